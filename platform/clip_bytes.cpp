// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/clip_bytes.h"

#include "platform/iff.h"

namespace pullvex {

// Builds the clip that firstClipText reads back; empty text gives a CHRS of size 0, read as none.
std::vector<std::uint8_t> clipFromText(std::string_view text) {
  iff::IffWriter writer;
  writer.beginForm("FTXT");
  writer.chunk("CHRS", text);
  writer.endForm();
  return writer.bytes();
}

}  // namespace pullvex
