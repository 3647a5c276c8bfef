// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace pullvex::recursive::test {

// Reads a test data file byte for byte; one that cannot be opened gives an empty string, not an
// error.
inline std::string readTestData(const std::string& name) {
  std::ifstream in(std::string(PULLVEX_TEST_DATA) + "/recursive/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace pullvex::recursive::test
