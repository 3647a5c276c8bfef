// SPDX-License-Identifier: GPL-3.0-or-later
// The two message layouts between Pullvex and its workers, as they travel over the
// PullvexInitP and PullvexMsgP sockets. All integers are big-endian; texts travel
// inline as a length and the bytes.
#pragma once

#include <csignal>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pullvex {

inline constexpr const char* kInitPortName = "PullvexInitP";
inline constexpr const char* kReportPortName = "PullvexMsgP";
inline constexpr const char* kScriptPortName = "Pullvex";

// A text longer than this makes the packet invalid.
inline constexpr std::size_t kMaxMessageText = 64 * 1024;
inline constexpr std::size_t kInitHeaderSize = 40;
inline constexpr std::size_t kReportHeaderSize = 28;
// What Pullvex answers to every report, once it has copied it.
inline constexpr char kReportReply[4] = {'P', 'V', 'O', 'K'};

inline constexpr std::int32_t kModeProbe = 10;
inline constexpr std::int32_t kModeSegment = 20;
// What a worker sends as its mode; Pullvex leaves it for a plain download.
inline constexpr std::int32_t kModePlain = 0;
// Moves the end of a running segment: queued with the new last byte (from 1, inclusive)
// as its value. The worker answers with its length report (kind 103): the length it now
// fetches from its first byte, shorter when it took the new end, unchanged when not.
inline constexpr int kSegmentCutSignal = SIGUSR2;

struct WorkerInitMessage {
  std::int32_t mode = kModePlain;
  std::int64_t rangeFirst = 0;  // from 1
  std::int64_t rangeLast = 0;   // inclusive
  std::uint32_t segmentIndex = 0;
  std::uint32_t downloadId = 0;
  std::int32_t workerTask = 0;  // the worker's pid
  std::string proxyText;

  bool operator==(const WorkerInitMessage&) const = default;
};

struct WorkerReport {
  std::int32_t kind = 0;
  std::uint32_t segmentIndex = 0;
  std::uint32_t downloadId = 0;
  std::string reportText;

  bool operator==(const WorkerReport&) const = default;
};

[[nodiscard]] std::vector<std::uint8_t> encodeInitMessage(const WorkerInitMessage& message);
// Empty when the packet does not match the layout exactly (magic, sizes, text length).
[[nodiscard]] std::optional<WorkerInitMessage> decodeInitMessage(std::span<const std::uint8_t> packet);

[[nodiscard]] std::vector<std::uint8_t> encodeReport(const WorkerReport& report);
[[nodiscard]] std::optional<WorkerReport> decodeReport(std::span<const std::uint8_t> packet);

[[nodiscard]] bool isReportReply(std::span<const std::uint8_t> packet);

// Pullvex changes a running worker's speed limit without a message: it queues this
// real-time signal to the worker's pidfd (as sigqueue does, si_code SI_QUEUE) with the
// new limit in bytes a second as the value (sival_ptr, 64 bits), 0 for none. Real-time signals queue in
// order, so the last one sent is the one in force. The worker blocks the signal from
// before its handshake until its handler is in place, so none is lost or fatal, and
// takes it only from its own user. The report layout and its reply stay as they are.
[[nodiscard]] int rateLimitSignal();

}  // namespace pullvex
