// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/worker_messages.h"

#include <algorithm>
#include <csignal>
#include <cstring>

namespace pullvex {
namespace {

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
  // True when every field was there and nothing is left over.
  bool complete() const { return m_ok && m_pos == m_bytes.size(); }

 private:
  bool has(std::size_t n) const { return m_ok && m_bytes.size() - m_pos >= n; }
  bool fail() { return m_ok = false; }

  std::span<const std::uint8_t> m_bytes;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

}  // namespace

std::vector<std::uint8_t> encodeInitMessage(const WorkerInitMessage& message) {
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
  return packet.size() == 4 && std::equal(packet.begin(), packet.end(), kReportReply);
}

int rateLimitSignal() { return SIGRTMIN + 3; }

}  // namespace pullvex
