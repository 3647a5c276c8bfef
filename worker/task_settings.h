// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "platform/worker_messages.h"

namespace pullvex::worker {

// What Pullvex said in the handshake (or the defaults of a worker run alone).
struct TaskSettings {
  std::int32_t mode = 0;
  std::int64_t rangeFirst = 0;  // from 1
  std::int64_t rangeLast = 0;   // inclusive
  std::uint32_t segmentIndex = 0;
  std::string proxyText;
  // The update check saves Update.dat in the current directory, replacing the old one.
  bool updateCheck = false;
  // A probe that keeps its answer as segment 0's block: it asks for the file from byte
  // 0 to its end, which is also its range's (rangeLast 0 until the total is known)
  // until Pullvex moves the end.
  bool firstSegment = false;

  [[nodiscard]] bool isProbe() const { return mode == kModeProbe; }
  [[nodiscard]] bool isSegment() const { return mode == kModeSegment; }
  // The segment's bytes, 0-based: first and count.
  [[nodiscard]] std::int64_t segmentFirst() const { return rangeFirst - 1; }
  [[nodiscard]] std::int64_t segmentLength() const { return rangeLast - rangeFirst + 1; }
};

}  // namespace pullvex::worker
