// SPDX-License-Identifier: GPL-3.0-or-later
// Errors as values for the platform layer: a result holds either a value or an error
// with the system's errno (0 when the fault is not a system call's) and a message that
// can be shown to the user as it stands.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace pullvex {

struct PlatformError {
  int code = 0;  // errno of the failing call, 0 when none applies
  std::string message;
};

template <typename T> class [[nodiscard]] PlatformResult {
 public:
  PlatformResult(T value) : m_value(std::move(value)) {}              // NOLINT: implicit by design
  PlatformResult(PlatformError error) : m_error(std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return m_value.has_value(); }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] T& value() & { return *m_value; }
  [[nodiscard]] const T& value() const& { return *m_value; }
  [[nodiscard]] T&& value() && { return std::move(*m_value); }
  [[nodiscard]] const PlatformError& error() const { return m_error; }

 private:
  std::optional<T> m_value;
  PlatformError m_error;
};

class [[nodiscard]] PlatformStatus {
 public:
  PlatformStatus() = default;                                                         // success
  PlatformStatus(PlatformError error) : m_failed(true), m_error(std::move(error)) {}  // NOLINT

  [[nodiscard]] bool ok() const { return !m_failed; }
  explicit operator bool() const { return ok(); }
  [[nodiscard]] const PlatformError& error() const { return m_error; }

 private:
  bool m_failed = false;
  PlatformError m_error;
};

}  // namespace pullvex
