// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/iff.h"

#include <algorithm>
#include <cstring>

namespace pullvex::iff {
namespace {

constexpr std::size_t kHeaderSize = 8;  // id + size
constexpr std::size_t kTypeSize = 4;

void appendId(std::vector<std::uint8_t>& out, std::string_view id) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(i < id.size() ? id[i] : ' '));
}

void appendU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t readU32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::string readId(const std::uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

bool isForm(const std::uint8_t* p) { return std::memcmp(p, "FORM", 4) == 0; }

// Walks the chunks of one FORM's contents (after its type). Every size is checked
// against what the parent really holds before anything is touched or allocated, so
// the walk is linear and never leaves `contents`. With `out`, the chunks found so far
// are copied there. Returns false at the first fault.
bool scanChunks(std::span<const std::uint8_t> contents, int depth, std::vector<IffChunk>* out) {
  std::size_t pos = 0;
  while (pos < contents.size()) {
    if (contents.size() - pos < kHeaderSize) return false;
    const std::uint8_t* header = contents.data() + pos;
    const std::uint64_t size = readU32(header + 4);
    const std::size_t available = contents.size() - pos - kHeaderSize;
    if (size > available) return false;
    const auto data = contents.subspan(pos + kHeaderSize, static_cast<std::size_t>(size));
    if (isForm(header)) {
      if (depth + 1 > kMaxFormDepth || data.size() < kTypeSize) return false;
      if (!scanChunks(data.subspan(kTypeSize), depth + 1, nullptr)) return false;
    }
    if (out) out->push_back(IffChunk{readId(header), std::vector<std::uint8_t>(data.begin(), data.end())});
    // The pad byte after odd data; a FORM whose size leaves out its last pad is taken.
    pos += kHeaderSize + data.size() + (data.size() & 1);
  }
  return true;
}

}  // namespace

void IffWriter::beginForm(std::string_view type) {
  appendId(m_bytes, "FORM");
  m_openForms.push_back(m_bytes.size());
  appendU32(m_bytes, 0);
  appendId(m_bytes, type);
}

void IffWriter::endForm() {
  if (m_openForms.empty()) return;
  const std::size_t sizeAt = m_openForms.back();
  m_openForms.pop_back();
  const auto size = static_cast<std::uint32_t>(m_bytes.size() - sizeAt - 4);
  for (int i = 0; i < 4; ++i) m_bytes[sizeAt + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
}

void IffWriter::chunk(std::string_view id, std::span<const std::uint8_t> data) {
  appendId(m_bytes, id);
  appendU32(m_bytes, static_cast<std::uint32_t>(data.size()));
  m_bytes.insert(m_bytes.end(), data.begin(), data.end());
  if (data.size() & 1) m_bytes.push_back(0);
}

void IffWriter::chunk(std::string_view id, std::string_view data) {
  chunk(id, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

void IffWriter::chunkU32(std::string_view id, std::uint32_t value) {
  std::vector<std::uint8_t> data;
  appendU32(data, value);
  chunk(id, data);
}

IffReadResult readIff(std::span<const std::uint8_t> bytes) {
  IffReadResult result;
  if (bytes.size() < kHeaderSize + kTypeSize || !isForm(bytes.data())) return result;
  result.readable = true;
  result.formType = readId(bytes.data() + kHeaderSize);
  const std::uint64_t declared = readU32(bytes.data() + 4);
  if (declared < kTypeSize) return result;
  // A FORM that claims more than the file holds is read as far as the bytes go.
  const std::uint64_t available = bytes.size() - kHeaderSize;
  const bool truncated = declared > available;
  const auto contents =
    bytes.subspan(kHeaderSize + kTypeSize, static_cast<std::size_t>(std::min(declared, available)) - kTypeSize);
  result.complete = scanChunks(contents, 1, &result.chunks) && !truncated;
  return result;
}

std::uint32_t chunkU32(const IffChunk& chunk) { return chunk.data.size() < 4 ? 0 : readU32(chunk.data.data()); }

}  // namespace pullvex::iff
