// SPDX-License-Identifier: GPL-3.0-or-later
// Writing and reading the fixed layouts that travel between Pullvex and its workers:
// 4-byte tags, big-endian integers, texts as a length and the bytes.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/worker_messages.h"

namespace pullvex {

class PacketWriter {
 public:
  explicit PacketWriter(std::size_t reserve) { m_bytes.reserve(reserve); }
  void tag(const char (&id)[5]) { m_bytes.insert(m_bytes.end(), id, id + 4); }
  void u32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) m_bytes.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void u64(std::uint64_t v) {
    u32(static_cast<std::uint32_t>(v >> 32));
    u32(static_cast<std::uint32_t>(v));
  }
  void bytes(std::string_view b) { m_bytes.insert(m_bytes.end(), b.begin(), b.end()); }
  void text(const std::string& t) {
    u32(static_cast<std::uint32_t>(t.size()));
    m_bytes.insert(m_bytes.end(), t.begin(), t.end());
  }
  std::vector<std::uint8_t> take() { return std::move(m_bytes); }

 private:
  std::vector<std::uint8_t> m_bytes;
};

class PacketReader {
 public:
  explicit PacketReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  bool tag(const char (&id)[5]) {
    if (!has(4) || std::memcmp(m_bytes.data() + m_pos, id, 4) != 0) return fail();
    m_pos += 4;
    return true;
  }
  std::uint32_t u32() {
    if (!has(4)) return fail(), 0;
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | m_bytes[m_pos++];
    return v;
  }
  std::uint64_t u64() {
    const std::uint64_t high = u32();
    return (high << 32) | u32();
  }
  std::string text() {
    const std::uint32_t length = u32();
    if (length > kMaxMessageText || !has(length)) return fail(), std::string();
    std::string t(reinterpret_cast<const char*>(m_bytes.data() + m_pos), length);
    m_pos += length;
    return t;
  }
  // What is left after the fields read so far.
  std::span<const std::uint8_t> rest() const { return m_ok ? m_bytes.subspan(m_pos) : std::span<const std::uint8_t>{}; }
  // True when every field was there and nothing is left over.
  bool complete() const { return m_ok && m_pos == m_bytes.size(); }

 private:
  bool has(std::size_t n) const { return m_ok && m_bytes.size() - m_pos >= n; }
  bool fail() { return m_ok = false; }

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace pullvex
