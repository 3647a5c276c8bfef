// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/worker_messages.h"

#include <algorithm>
#include <csignal>
#include <cstring>

#include "platform/packet_codec.h"

namespace pullvex {

std::vector<std::uint8_t> encodeInitMessage(const WorkerInitMessage& message) {
  // The 40 fixed bytes are tag 4, mode 4, range 16, three numbers 12 and text length 4.
  PacketWriter w(kInitHeaderSize + message.proxyText.size());
  w.tag("PVIN");
  w.u32(static_cast<std::uint32_t>(message.mode));
  w.u64(static_cast<std::uint64_t>(message.rangeFirst));
  w.u64(static_cast<std::uint64_t>(message.rangeLast));
  w.u32(message.segmentIndex);
  w.u32(message.downloadId);
  w.u32(static_cast<std::uint32_t>(message.workerTask));
  w.text(message.proxyText);
  return w.take();
}

std::optional<WorkerInitMessage> decodeInitMessage(std::span<const std::uint8_t> packet) {
  PacketReader r(packet);
  WorkerInitMessage m;
  r.tag("PVIN");
  m.mode = static_cast<std::int32_t>(r.u32());
  m.rangeFirst = static_cast<std::int64_t>(r.u64());
  m.rangeLast = static_cast<std::int64_t>(r.u64());
  m.segmentIndex = r.u32();
  m.downloadId = r.u32();
  m.workerTask = static_cast<std::int32_t>(r.u32());
  m.proxyText = r.text();
  if (!r.complete()) return std::nullopt;
  return m;
}

std::vector<std::uint8_t> encodeReport(const WorkerReport& report) {
  PacketWriter w(kReportHeaderSize + report.reportText.size());
  w.tag("PVRP");
  w.u32(static_cast<std::uint32_t>(report.kind));
  // Eight bytes that decodeReport reads and discards; without them the later fields would be read
  // from the wrong place.
  w.u64(0);
  w.u32(report.segmentIndex);
  w.u32(report.downloadId);
  w.text(report.reportText);
  return w.take();
}

std::optional<WorkerReport> decodeReport(std::span<const std::uint8_t> packet) {
  PacketReader r(packet);
  WorkerReport rep;
  r.tag("PVRP");
  rep.kind = static_cast<std::int32_t>(r.u32());
  (void)r.u64();  // reserved
  rep.segmentIndex = r.u32();
  rep.downloadId = r.u32();
  rep.reportText = r.text();
  if (!r.complete()) return std::nullopt;
  return rep;
}

bool isReportReply(std::span<const std::uint8_t> packet) {
  // The size comes first because std::equal walks the packet's length, and kReportReply has just
  // four bytes to compare.
  return packet.size() == 4 && std::equal(packet.begin(), packet.end(), kReportReply);
}

int rateLimitSignal() { return SIGRTMIN + 3; }

}  // namespace pullvex
