// SPDX-License-Identifier: GPL-3.0-or-later
// A standalone case for the compiler fault that app/first_run.cpp works around.
//
//   g++ -std=c++20 -O2 -g optional_array_at_o2.cpp && ./a.out
//
// Debian's g++ 12.2 crashes here (SIGSEGV in the optional's move assignment; valgrind
// reports the engaged flag as uninitialised). The same source prints "[20] [900]" at
// -O0 and -O1, at -O2 with -fno-strict-aliasing, under -fsanitize=address or
// -fsanitize=undefined, and with clang++ 14 at -O2 with both sanitizers, so the code is
// well-defined and the fault is the optimiser's.
#include <array>
#include <cstdio>
#include <optional>
#include <string>

struct Profile {
  std::array<int, 86> ints{};
  std::array<std::optional<std::string>, 86> texts{};
  void setText(int i, std::optional<std::string> v) { texts[i] = std::move(v); }
};

__attribute__((noinline)) Profile make() {
  Profile p;
  p.setText(1, "20");
  p.setText(2, "900");
  return p;
}

int main() {
  const Profile p = make();
  std::printf("[%s] [%s]\n", p.texts[1] ? p.texts[1]->c_str() : "none", p.texts[2] ? p.texts[2]->c_str() : "none");
}
