// SPDX-License-Identifier: GPL-3.0-or-later
// Reading texts out of a clip: an IFF FORM "FTXT" whose text lies in "CHRS" chunks.
// The reader works like a device read: each read takes up to n bytes at the request's
// offset and advances it by what it got, so a damaged or truncated clip simply ends
// the reading. Any byte sequence is safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pullvex {

// One text of a CHRS chunk, zero bytes left out.
struct ClipText {
  std::int32_t allocated = 0;  // the chunk size rounded up to even, plus 1
  std::int32_t length = 0;     // characters kept
  std::string text;
};

// The clip being read and the position in it.
struct ClipRequest {
  std::vector<std::uint8_t> clip;
  std::size_t offset = 0;
  bool failed = false;  // a read came short where a whole field was needed

  ClipRequest() = default;
  explicit ClipRequest(std::vector<std::uint8_t> bytes) : clip(std::move(bytes)) {}
};

// Starts at offset 0; true when the clip is an FTXT form, otherwise the clip is
// finished and false returned.
[[nodiscard]] bool beginClipRead(ClipRequest& request);
// The next CHRS chunk's text; none (and the clip finished) when no further chunk
// holds text, or a chunk is cut short.
[[nodiscard]] std::optional<ClipText> nextClipText(ClipRequest& request);
// Reads the rest of the clip in 254-byte pieces until a read returns nothing.
void finishClipRead(ClipRequest& request);

// The first CHRS text of a clip, as "Paste from clipboard" takes it; none for a clip
// that is not FTXT or has no text.
[[nodiscard]] std::optional<std::string> firstClipText(std::span<const std::uint8_t> clip);

}  // namespace pullvex
