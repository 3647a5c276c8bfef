// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/name_length.h"

#include <cstdint>
#include <cstdio>

namespace pullvex::worker {

namespace {
// The end kept: an extension up to this long, else this many last bytes.
constexpr std::size_t kTailBytes = 24;

bool continuesLetter(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// FNV-1a, 32 bits: stable across runs, so the same URL always gets the same name.
std::string hashText(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  char out[9];
  std::snprintf(out, sizeof out, "%08x", hash);
  return out;
}

std::string tailOf(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && name.size() - dot <= kTailBytes &&
      name.find('?', dot) == std::string::npos)
    return name.substr(dot);
  std::size_t start = name.size() - kTailBytes;
  while (start < name.size() && continuesLetter(name[start])) ++start;
  return name.substr(start);
}
}  // namespace

std::string fittedName(const std::string& name) {
  if (name.size() <= kMaxPieceBytes) return name;
  const std::string middle = "~" + hashText(name);
  const std::string tail = tailOf(name);
  std::size_t headBytes = kMaxPieceBytes - middle.size() - tail.size();
  while (headBytes > 0 && continuesLetter(name[headBytes])) --headBytes;
  return name.substr(0, headBytes) + middle + tail;
}

}  // namespace pullvex::worker
