// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clip_reader.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pullvex {
namespace {

// Walks a clip chunk by chunk, with the offset in ClipRequest as the one position that all steps
// share. beginClipRead rewinds and checks the 12-byte header; each nextClipText call then skips
// other chunks and returns one CHRS text, or drains the clip when it finds none. firstClipText
// runs the whole sequence on a copy of the bytes.
constexpr std::size_t kFinishPiece = 254;

// Up to count bytes at the offset; the offset advances by what was read.
std::size_t readClip(ClipRequest& request, std::uint8_t* into, std::size_t count) {
  if (request.offset >= request.clip.size()) return 0;
  // The check above keeps this subtraction from wrapping below zero.
  const std::size_t got = std::min(count, request.clip.size() - request.offset);
  if (into != nullptr) std::memcpy(into, request.clip.data() + request.offset, got);
  request.offset += got;
  return got;
}

bool readExactly(ClipRequest& request, std::uint8_t* into, std::size_t count) {
  if (readClip(request, into, count) == count) return true;
  request.failed = true;
  return false;
}

std::uint32_t bigEndian32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) | (std::uint32_t{bytes[2]} << 8) |
         std::uint32_t{bytes[3]};
}

bool isId(const std::uint8_t* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

std::optional<ClipText> readChrs(ClipRequest& request, std::uint32_t size) {
  // Rounds up to even: 5 gives 6, and 6 stays 6. In 32 bits a size of 0xFFFFFFFF would wrap to 0
  // and pass the check below.
  const std::uint64_t padded = (std::uint64_t{size} + 1) & ~std::uint64_t{1};
  // A size beyond what is left cannot be read whole; no buffer is made for it.
  if (padded > request.clip.size() - std::min(request.offset, request.clip.size())) {
    // A missing pad byte also leads here: size 5 with 5 bytes left needs 6.
    request.offset = request.clip.size();
    request.failed = true;
    return std::nullopt;
  }
  ClipText text;
  text.allocated =
    static_cast<std::int32_t>(std::min<std::uint64_t>(padded + 1, std::numeric_limits<std::int32_t>::max()));
  const std::uint8_t* data = request.clip.data() + request.offset;
  request.offset += static_cast<std::size_t>(padded);
  text.text.reserve(size);
  for (std::uint32_t i = 0; i < size; ++i) {
    // The bytes 'a', 0, 'b' give length 2, while allocated is 5 (3 rounded up to 4, plus 1).
    if (data[i] != 0) text.text.push_back(static_cast<char>(data[i]));
  }
  text.length = static_cast<std::int32_t>(text.text.size());
  return text;
}

}  // namespace

bool beginClipRead(ClipRequest& request) {
  request.offset = 0;
  request.failed = false;
  std::uint8_t header[12];
  if (readClip(request, header, sizeof header) == sizeof header && isId(header, "FORM") && isId(header + 8, "FTXT")) {
    return true;
  }
  finishClipRead(request);
  return false;
}

std::optional<ClipText> nextClipText(ClipRequest& request) {
  for (;;) {
    std::uint8_t id[4];
    std::uint8_t sizeBytes[4];
    // The plain end of the clip also stops here and sets failed, because reading the next id gets
    // 0 bytes.
    if (!readExactly(request, id, 4) || !readExactly(request, sizeBytes, 4)) break;
    const std::uint32_t size = bigEndian32(sizeBytes);
    if (isId(id, "CHRS")) {
      // An empty CHRS ends the reading, even when another CHRS with text follows.
      if (size == 0) break;
      std::optional<ClipText> text = readChrs(request, size);
      if (!text) break;
      return text;
    }
    const std::uint64_t padded = (std::uint64_t{size} + 1) & ~std::uint64_t{1};
    const std::size_t left = request.clip.size() - std::min(request.offset, request.clip.size());
    // A chunk that claims more than is left moves the offset just to the end, so the next id read
    // fails and the loop stops.
    request.offset += static_cast<std::size_t>(std::min<std::uint64_t>(padded, left));
  }
  finishClipRead(request);
  return std::nullopt;
}

void finishClipRead(ClipRequest& request) {
  while (readClip(request, nullptr, kFinishPiece) != 0) {}
}

std::optional<std::string> firstClipText(std::span<const std::uint8_t> clip) {
  ClipRequest request(std::vector<std::uint8_t>(clip.begin(), clip.end()));
  if (!beginClipRead(request)) return std::nullopt;
  std::optional<ClipText> text = nextClipText(request);
  finishClipRead(request);
  // A chunk of nothing but zero bytes has length 0 and counts as no text; later chunks are not
  // tried.
  if (!text || text->length == 0) return std::nullopt;
  return std::move(text->text);
}

}  // namespace pullvex
