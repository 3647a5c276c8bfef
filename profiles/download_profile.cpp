// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/download_profile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <span>

namespace pullvex {
namespace {

using P = ProfileProperty;

constexpr std::array<ProfileProperty, 25> kTextProperties = {
  P::SaveDir,         P::BaseUrl,         P::BindAddress, P::OutputDocument,    P::ProxyAddress,   P::CutDirs,
  P::LoadCookiesFile, P::SaveCookiesFile, P::Header,      P::ProxyUser,         P::ProxyPassword,  P::Referer,
  P::OwnUserAgent,    P::AcceptList,      P::RejectList,  P::IncludeDomains,    P::ExcludeDomains, P::FollowTags,
  P::IgnoreTags,      P::IncludeDirs,     P::ExcludeDirs, P::CaCertificateFile, P::CaDirectory,    P::ClientCertificate,
  P::PrivateKeyFile};
constexpr std::array<ProfileProperty, 8> kNumberTextProperties = {
  P::Retries, P::SegmentCount, P::Timeout, P::SpeedLimit, P::Wait, P::WaitRetry, P::Quota, P::MaxDepth};
constexpr std::array<ProfileProperty, 5> kChoiceProperties = {P::SpeedUnit, P::WaitUnit, P::QuotaUnit, P::UserAgent,
                                                              P::CertificateType};

bool contains(std::span<const ProfileProperty> properties, int number) {
  return std::find(properties.begin(), properties.end(), static_cast<ProfileProperty>(number)) != properties.end();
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
  // The remainder limits the number to three digits, so the name fits the buffer: 7 gives A007.
  std::snprintf(id, sizeof id, "A%03d", number % 1000);
  return id;
}

}  // namespace pullvex
