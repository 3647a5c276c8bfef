// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/warm_messages.h"

#include <algorithm>

#include "platform/packet_codec.h"

namespace pullvex {
namespace {

// count NUL-terminated strings from the front of bytes; what is left, or empty on a
// short packet.
std::optional<std::span<const std::uint8_t>> takeStrings(std::span<const std::uint8_t> bytes, std::uint32_t count,
                                                         std::vector<std::string>& into) {
  into.reserve(count);
  // With count 2, the bytes a NUL b c NUL x give "a" and "bc", and x is what is left.
  for (std::uint32_t i = 0; i < count; ++i) {
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    if (end == bytes.end()) return std::nullopt;
    into.emplace_back(bytes.begin(), end);
    bytes = bytes.subspan(static_cast<std::size_t>(end - bytes.begin()) + 1);
  }
  return bytes;
}

void putStrings(PacketWriter& w, const std::vector<std::string>& strings) {
  for (const std::string& s : strings) {
    w.bytes(s);
    // The length is given because a view made from the literal alone would stop at the NUL and be
    // empty.
    w.bytes(std::string_view("\0", 1));
  }
}

}  // namespace

std::vector<std::uint8_t> encodeWarmRequest(const WarmRequest& request) {
  // The fixed head: 4 for the tag, 8 for the ticket and 4 for each of the two counts. One argument
  // "-c" and one variable "A=1" make 20 + 3 + 4 = 27 bytes.
  std::size_t size = 20;
  for (const std::string& s : request.args) size += s.size() + 1;
  for (const std::string& s : request.environment) size += s.size() + 1;
  PacketWriter w(size);
  w.tag("PVWQ");
  w.u64(request.ticket);
  w.u32(static_cast<std::uint32_t>(request.args.size()));
  w.u32(static_cast<std::uint32_t>(request.environment.size()));
  // No string may contain a NUL: it would be read back as two, leaving bytes over, and the decoder
  // would refuse the packet.
  putStrings(w, request.args);
  putStrings(w, request.environment);
  return w.take();
}

std::optional<std::uint64_t> warmRequestTicket(std::span<const std::uint8_t> packet) {
  PacketReader r(packet);
  if (!r.tag("PVWQ")) return std::nullopt;
  const std::uint64_t ticket = r.u64();
  // Room for the two counts is all that is asked after the ticket; the strings are not looked at,
  // so a request whose strings are malformed still yields its ticket.
  if (r.rest().size() < 8) return std::nullopt;
  return ticket;
}

std::optional<WarmRequest> decodeWarmRequest(std::span<const std::uint8_t> packet) {
  PacketReader r(packet);
  WarmRequest request;
  if (!r.tag("PVWQ")) return std::nullopt;
  request.ticket = r.u64();
  const std::uint32_t argCount = r.u32();
  const std::uint32_t envCount = r.u32();
  // Every string takes at least its NUL: a count beyond the packet is a lie.
  const std::span<const std::uint8_t> strings = r.rest();
  // Tested before takeStrings reserves memory by these counts. One count is widened first, so that
  // with a 64-bit size_t 0xFFFFFFFF + 1 does not wrap to 0 and pass.
  if (strings.size() < std::size_t{argCount} + envCount) return std::nullopt;
  const auto afterArgs = takeStrings(strings, argCount, request.args);
  if (!afterArgs) return std::nullopt;
  const auto afterEnv = takeStrings(*afterArgs, envCount, request.environment);
  // Bytes left after the last string mean the counts do not match the content, so the whole
  // request is refused.
  if (!afterEnv || !afterEnv->empty()) return std::nullopt;
  return request;
}

std::vector<std::uint8_t> encodeWarmReply(const WarmReply& reply) {
  PacketWriter w(kWarmReplySize);
  w.tag("PVWA");
  w.u64(reply.ticket);
  w.u32(static_cast<std::uint32_t>(reply.pid));
  w.u32(static_cast<std::uint32_t>(reply.error));
  return w.take();
}

std::optional<WarmReply> decodeWarmReply(std::span<const std::uint8_t> packet) {
  PacketReader r(packet);
  WarmReply reply;
  if (!r.tag("PVWA")) return std::nullopt;
  reply.ticket = r.u64();
  // Undoes the encoder's cast to unsigned: -1 travels as 0xFFFFFFFF and comes back as -1.
  reply.pid = static_cast<std::int32_t>(r.u32());
  reply.error = static_cast<std::int32_t>(r.u32());
  // The fields above are read unchecked; this one test after the last of them decides whether the
  // reply counts.
  if (!r.complete()) return std::nullopt;
  return reply;
}

}  // namespace pullvex
