// SPDX-License-Identifier: GPL-3.0-or-later
// IFF-85 files: a FORM with a four-character type holding chunks, each an id, a
// big-endian 32-bit size and the data, padded to an even length (the pad byte is not
// counted in the size). Every file of the program (profiles, the URL list, the
// settings, clipboard clips) goes through this reader and writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pullvex::iff {

// Writes one top-level FORM (nested FORMs are allowed); sizes are filled in when a
// FORM is closed.
class IffWriter {
 public:
  void beginForm(std::string_view type);
  void endForm();
  void chunk(std::string_view id, std::span<const std::uint8_t> data);
  void chunk(std::string_view id, std::string_view data);
  void chunkU32(std::string_view id, std::uint32_t value);  // 4 big-endian bytes
  // The finished file; every FORM must have been closed.
  [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
  std::vector<std::size_t> m_openForms;  // offsets of the size fields
};

struct IffChunk {
  std::string id;                  // four characters; "FORM" for a nested FORM
  std::vector<std::uint8_t> data;  // a nested FORM keeps its type and contents here
  [[nodiscard]] std::string_view text() const { return {reinterpret_cast<const char*>(data.data()), data.size()}; }
};

struct IffReadResult {
  bool readable = false;  // a FORM header with a type was found
  bool complete = false;  // the whole FORM was read without a fault
  std::string formType;
  // The top-level chunks in file order, as far as they could be read: a reader that
  // stops at a chunk ("CONT") sees exactly what an incremental parser would have seen.
  std::vector<IffChunk> chunks;
};

inline constexpr int kMaxFormDepth = 16;

// Takes any byte sequence: a chunk that claims more than its parent holds, a truncated
// header, a size of 0xFFFFFFFF or FORMs nested deeper than kMaxFormDepth end the read
// cleanly (complete = false), never out of bounds.
[[nodiscard]] IffReadResult readIff(std::span<const std::uint8_t> bytes);

[[nodiscard]] std::uint32_t chunkU32(const IffChunk& chunk);  // 0 when shorter than 4 bytes

}  // namespace pullvex::iff
