// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/download_profile.h"

#include <map>

#include <gtest/gtest.h>

namespace pullvex {
namespace {

// The totals add up to 87, one kind for each number the loop walks. They matter because the kind
// decides how a property is stored: flags and choices as 4-byte integers, the two text kinds as
// characters.
TEST(DownloadProfile, KindsCountAsTheFileFormatNeeds) {
  std::map<PropertyKind, int> counts;
  for (int n = 1; n <= kProfilePropertyCount; ++n) ++counts[propertyKind(n)];
  EXPECT_EQ(counts[PropertyKind::Flag], 54);
  EXPECT_EQ(counts[PropertyKind::Choice], 4);
  EXPECT_EQ(counts[PropertyKind::Text], 21);
  EXPECT_EQ(counts[PropertyKind::NumberText], 8);
  EXPECT_EQ(propertyKind(ProfileProperty::SpeedUnit), PropertyKind::Choice);
  EXPECT_EQ(propertyKind(ProfileProperty::UserAgent), PropertyKind::Choice);
  EXPECT_EQ(propertyKind(ProfileProperty::SegmentCount), PropertyKind::NumberText);
  EXPECT_EQ(propertyKind(ProfileProperty::ProxyPassword), PropertyKind::Text);
  EXPECT_EQ(propertyKind(ProfileProperty::NoParent), PropertyKind::Flag);
}

// The enum's numeric value gives the id, 29 becoming "A029" with zeros up to three digits. Putting
// an enumerator in the middle would shift the ids after it, so profiles already saved would read
// wrongly.
TEST(DownloadProfile, IdsAreNumberedFromA001) {
  EXPECT_EQ(propertyId(1), "A001");
  EXPECT_EQ(propertyId(static_cast<int>(ProfileProperty::ProxyAddress)), "A029");
  EXPECT_EQ(propertyId(static_cast<int>(ProfileProperty::OwnUserAgent)), "A055");
  EXPECT_EQ(propertyId(86), "A086");
}

// An unset text is nullopt and not "", a difference the file format keeps.
TEST(DownloadProfile, FreshProfileHasZeroIntegersAndNoTexts) {
  const DownloadProfile profile;
  for (int n = 1; n <= kProfilePropertyCount; ++n) {
    EXPECT_EQ(profile.integer(propertyAt(n)), 0) << n;
    EXPECT_FALSE(profile.text(propertyAt(n)).has_value()) << n;
  }
}

}  // namespace
}  // namespace pullvex
