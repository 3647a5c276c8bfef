// SPDX-License-Identifier: GPL-3.0-or-later
// A download profile: a named set of worker settings, stored as the IFF chunks "A001"
// to "A087" (the number is the property's position), and those added since ("A088" on).
// A087 came last of the chunks always written: a file without it (every older profile)
// has it off.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pullvex {

inline constexpr int kProfilePropertyCount = 87;
// The properties added after the first 87 (A088 to kLastProfileProperty) are written
// only when set (a flag or choice not 0, a text not empty): a profile that sets none of
// them keeps the file it always had, and a reader that knows only the 87 skips them.
inline constexpr int kLastProfileProperty = 93;

// One name per property, in file order; the value is the property's number (A001 = 1).
enum class ProfileProperty : int {
  ChangeSaveDir = 1,  // flag, enables SaveDir
  SaveDir,            // text (A002)
  ForceHtml,          // flag "-F "
  UseBaseUrl,         // flag
  BaseUrl,            // text "-B " (A005)
  UseBindAddress,     // flag
  BindAddress,        // text "--bind-address=" (A007)
  Retries,            // number text "-t " (A008)
  UseOutputDocument,  // flag
  OutputDocument,     // text "-O " (A010)
  NoClobber,          // flag "-nc "
  Continue,           // flag "-c "
  TimeStamping,       // flag "-N "
  PrintHeaders,       // flag "-S "
  Spider,             // flag "--spider " (A015)
  Segmented,          // flag (A016): "-c " and the segmented-download switch
  SegmentCount,       // number text (A017)
  Timeout,            // number text "-T " (A018)
  LimitSpeed,         // flag
  SpeedLimit,         // number text "--limit-rate=" (A020)
  SpeedUnit,          // choice, kRateUnits (A021)
  UseWait,            // flag
  Wait,               // number text "-w " (A023)
  WaitUnit,           // choice, kTimeUnits (A024)
  UseWaitRetry,       // flag
  WaitRetry,          // number text "--waitretry=" (A026)
  RandomWait,         // flag "--random-wait " (A027)
  UseProxy,           // flag "-Y on " / "-Y off " (A028)
  ProxyAddress,       // text (A029), handed back as the proxy text
  UseQuota,           // flag (A030)
  Quota,              // number text "-Q " (A031)
  QuotaUnit,          // choice, kSizeUnits (A032)
  NoDirectories,      // flag "-nd "
  ForceDirectories,   // flag "-x "
  NoHostDirectories,  // flag "-nH " (A035)
  UseCutDirs,         // flag
  CutDirs,            // text "--cut-dirs=" (A037)
  AddHtmlExtension,   // flag "-E "
  DisableCache,       // flag "-C on " / "-C off " (A039)
  DisableCookies,     // flag "--cookies=off " / "--cookies=on " (A040)
  UseLoadCookies,     // flag
  LoadCookiesFile,    // text "--load-cookies " (A042)
  UseSaveCookies,     // flag
  SaveCookiesFile,    // text "--save-cookies " (A044)
  IgnoreLength,       // flag "--ignore-length " (A045)
  UseHeader,          // flag
  Header,             // text "--header=" (A047)
  UseProxyAuth,       // flag (A048)
  ProxyUser,          // text "--proxy-user=" (A049)
  ProxyPassword,      // text "--proxy-passwd=" (A050)
  UseReferer,         // flag
  Referer,            // text "--referer=" (A052)
  SaveHeaders,        // flag "-s " (A053)
  UserAgent,          // choice, kUserAgents or kOwnUserAgent (A054)
  OwnUserAgent,       // text (A055)
  KeepListing,        // flag "-nr " (A056)
  UseWildcards,       // flag "-g on " / "-g off " (A057)
  PassiveFtp,         // flag "--passive-ftp "
  RetrSymlinks,       // flag "--retr-symlinks "
  Recursive,          // flag "-r " (A060)
  MaxDepth,           // number text "-l " (A061)
  DeleteAfter,        // flag "--delete-after "
  ConvertLinks,       // flag "-k "
  BackupConverted,    // flag "-K "
  Mirror,             // flag "-m " (A065)
  PageRequisites,     // flag "-p "
  UseAcceptList,      // flag
  AcceptList,         // text "-A " (A068)
  UseRejectList,      // flag
  RejectList,         // text "-R " (A070)
  UseIncludeDomains,  // flag
  IncludeDomains,     // text "-D " (A072)
  UseExcludeDomains,  // flag
  ExcludeDomains,     // text "--exclude-domains " (A074)
  FollowFtp,          // flag "--follow-ftp " (A075)
  UseFollowTags,      // flag
  FollowTags,         // text "--follow-tags=" (A077)
  UseIgnoreTags,      // flag
  IgnoreTags,         // text "-G " (A079)
  SpanHosts,          // flag "-H " (A080)
  RelativeOnly,       // flag "-L "
  UseIncludeDirs,     // flag
  IncludeDirs,        // text "-I " (A083)
  UseExcludeDirs,     // flag
  ExcludeDirs,        // text "-X " (A085)
  NoParent,           // flag "-np " (A086)
  ServerNames,        // flag "--content-disposition " (A087)
  // HTTPS
  CaCertificateFile,   // text "--ca-certificate=" (A088)
  CaDirectory,         // text "--ca-directory=" (A089)
  ClientCertificate,   // text "--certificate=" (A090)
  CertificateType,     // choice, kCertificateTypes: "--certificate-type=" (A091)
  PrivateKeyFile,      // text "--private-key=" (A092)
  NoCheckCertificate,  // flag "--no-check-certificate " (A093)
};
static_assert(static_cast<int>(ProfileProperty::ServerNames) == kProfilePropertyCount);
static_assert(static_cast<int>(ProfileProperty::NoCheckCertificate) == kLastProfileProperty);

enum class PropertyKind {
  Flag,        // integer, 1 = on, anything else off; 4 bytes in the file
  Choice,      // integer index into a fixed table; 4 bytes in the file
  Text,        // text; no chunk when absent or empty
  NumberText,  // decimal digits; an absent or empty text is stored as "0"
};

[[nodiscard]] PropertyKind propertyKind(int number);  // number 1..kLastProfileProperty
// A property added after the first 87: its chunk is written only when set.
[[nodiscard]] inline bool isAddedProperty(int number) { return number > kProfilePropertyCount; }
[[nodiscard]] inline PropertyKind propertyKind(ProfileProperty p) { return propertyKind(static_cast<int>(p)); }
[[nodiscard]] inline bool isTextKind(PropertyKind kind) {
  return kind == PropertyKind::Text || kind == PropertyKind::NumberText;
}
// "A001" .. "A093".
[[nodiscard]] std::string propertyId(int number);

// Choice tables: the index is the stored value, the text is what the editor shows.
inline constexpr std::array<std::string_view, 3> kRateUnits = {"Bytes/s", "KiloBytes/s", "MegaBytes/s"};
inline constexpr std::array<std::string_view, 4> kTimeUnits = {"Seconds", "Minutes", "Hours", "Days"};
inline constexpr std::array<std::string_view, 3> kSizeUnits = {"Bytes", "KiloBytes", "MegaBytes"};
// User agents sent for A054 = 0..7; A054 = kOwnUserAgent sends the text of A055.
inline constexpr std::array<std::string_view, 8> kUserAgents = {
  "Pullvex (Linux) 1.0",
  "Wget/1.8.2",
  "Mozilla/4.0 (compatible; MSIE 6.0; Win98)",
  "Mozilla/4.6 (i386; Win9x; D)",
  "Mozilla/6.0 (PPC; Mozilla; MorphOS)",
  "IBrowse/2.3 (MorphOS 1.4)",
  "AmigaVoyager/3.4.4 (MorphOS; PPC native)",
  "Opera/7.23 (X11; Linux ppc; U) [en]",
};
inline constexpr int kOwnUserAgent = 8;
// A091: the form of the client certificate (and of a key in its file).
inline constexpr std::array<std::string_view, 2> kCertificateTypes = {"PEM", "DER"};
inline constexpr std::string_view kOwnUserAgentLabel = "other...";

// The values in property order. A flag or choice holds an integer, a text or number
// text holds an optional text; a never-saved profile has every integer 0 and every
// text absent. Accessors of the wrong kind are harmless: each slot has both.
class DownloadProfile {
 public:
  [[nodiscard]] std::int32_t integer(ProfileProperty p) const { return m_integers[index(p)]; }
  void setInteger(ProfileProperty p, std::int32_t value) { m_integers[index(p)] = value; }
  [[nodiscard]] bool isOn(ProfileProperty p) const { return integer(p) == 1; }

  [[nodiscard]] const std::optional<std::string>& text(ProfileProperty p) const { return m_texts[index(p)]; }
  // The text, "" when absent.
  [[nodiscard]] std::string_view textOrEmpty(ProfileProperty p) const {
    const auto& t = m_texts[index(p)];
    return t ? std::string_view(*t) : std::string_view();
  }
  void setText(ProfileProperty p, std::optional<std::string> value) { m_texts[index(p)] = std::move(value); }

  friend bool operator==(const DownloadProfile&, const DownloadProfile&) = default;

 private:
  static std::size_t index(ProfileProperty p) { return static_cast<std::size_t>(p) - 1; }
  std::array<std::int32_t, kLastProfileProperty> m_integers{};
  std::array<std::optional<std::string>, kLastProfileProperty> m_texts{};
};

[[nodiscard]] inline ProfileProperty propertyAt(int number) { return static_cast<ProfileProperty>(number); }

}  // namespace pullvex
