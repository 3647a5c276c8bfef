// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/download_profile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace pullvex {
namespace {

constexpr std::array<int, 25> kTextProperties = {2,  5,  7,  10, 29, 37, 42, 44, 47, 49, 50, 52, 55,
                                                 68, 70, 72, 74, 77, 79, 83, 85, 88, 89, 90, 92};
constexpr std::array<int, 8> kNumberTextProperties = {8, 17, 18, 20, 23, 26, 31, 61};
constexpr std::array<int, 5> kChoiceProperties = {21, 24, 32, 54, 91};

bool contains(std::span<const int> numbers, int number) {
  return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

}  // namespace

PropertyKind propertyKind(int number) {
  if (contains(kTextProperties, number)) return PropertyKind::Text;
  if (contains(kNumberTextProperties, number)) return PropertyKind::NumberText;
  if (contains(kChoiceProperties, number)) return PropertyKind::Choice;
  return PropertyKind::Flag;
}

std::string propertyId(int number) {
  char id[8];
  std::snprintf(id, sizeof id, "A%03d", number % 1000);
  return id;
}

}  // namespace pullvex
