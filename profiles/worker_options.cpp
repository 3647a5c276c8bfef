// SPDX-License-Identifier: GPL-3.0-or-later
#include "profiles/worker_options.h"

#include <array>

#include "core/error_reporter.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "profiles/command_line.h"

namespace pullvex {
namespace {

using P = ProfileProperty;
using UnitSuffixes = std::array<std::string_view, 4>;  // by unit index; 0 adds nothing

// Indexed by the unit stored in the profile: a speed limit of "50" with unit 1 becomes "50k", with
// unit 2 "50m".
constexpr UnitSuffixes kRateSuffixes = {"", "k", "m", " "};
constexpr UnitSuffixes kWaitSuffixes = {"", "m", "h", "d"};
constexpr UnitSuffixes kQuotaSuffixes = {"", "k", "m", " "};

// Appends the option forms to one command line; every value goes through the one
// quoting rule and is followed by a blank.
class OptionWriter {
 public:
  // Keeps references to both arguments, so the chunks and the line must outlive the writer. New
  // text goes behind what the line already holds.
  OptionWriter(const ProfileChunks& chunks, std::string& line) : m_chunks(chunks), m_line(line) {}

  void flag(P p, std::string_view option) {
    // Doesn't go through append(), so the option text has to bring its own trailing blank.
    if (on(p)) m_line += option;
  }
  // Writes one of the two forms in either case; a missing chunk reads as 0 and gives whenOff.
  void onOff(P p, std::string_view whenOn, std::string_view whenOff) { m_line += on(p) ? whenOn : whenOff; }
  void text(P enable, P value, std::string_view option) {
    const std::string t = m_chunks.text(value);
    if (on(enable) && !t.empty()) append(option, t);
  }
  // Has no switch: the presence of the chunk decides. An empty chunk is written as "0", a missing
  // one leaves the option out.
  void number(P value, std::string_view option) {
    if (!m_chunks.has(value)) return;
    append(option, numberText(value));
  }
  void amount(P enable, P value, P unit, std::string_view option, const UnitSuffixes& suffixes) {
    const std::string t = m_chunks.text(value);
    if (!on(enable) || t.empty()) return;
    const std::int32_t index = m_chunks.integer(unit);
    // Unit 0 and an index out of range both give the bare number. The test for at least 1 must
    // precede the cast to size_t, which would turn -1 into a huge index.
    const bool known = index >= 1 && index < static_cast<std::int32_t>(suffixes.size());
    // Value and unit are joined before quoting so that they form one argument: "5" with unit 2 of
    // kWaitSuffixes is passed on as "5h".
    append(option, known ? t + std::string(suffixes[static_cast<std::size_t>(index)]) : t);
  }
  void pair(P enable, P first, std::string_view firstOption, P second, std::string_view secondOption) {
    const std::string a = m_chunks.text(first);
    const std::string b = m_chunks.text(second);
    // Both or neither: a user name without a password, or the reverse, writes nothing.
    if (!on(enable) || a.empty() || b.empty()) return;
    append(firstOption, a);
    append(secondOption, b);
  }
  void agent() {
    const std::int32_t choice = m_chunks.integer(P::UserAgent);
    if (choice == kOwnUserAgent) {
      const std::string own = m_chunks.text(P::OwnUserAgent);
      // An empty own text writes no -U at all, whereas an unknown choice below writes -U with an
      // empty value.
      if (!own.empty()) append("-U ", own);
      return;
    }
    const bool known = choice >= 0 && choice < static_cast<std::int32_t>(kUserAgents.size());
    append("-U ", known ? kUserAgents[static_cast<std::size_t>(choice)] : std::string_view());
  }

  // The HTTPS rows, each only when set: a profile without them gives the line it always gave.
  void https() {
    plainText(P::CaCertificateFile, "--ca-certificate=");
    plainText(P::CaDirectory, "--ca-directory=");
    if (!m_chunks.text(P::ClientCertificate).empty()) {
      plainText(P::ClientCertificate, "--certificate=");
      if (m_chunks.integer(P::CertificateType) == 1) append("--certificate-type=", kCertificateTypes[1]);
    }
    plainText(P::PrivateKeyFile, "--private-key=");
    flag(P::NoCheckCertificate, "--no-check-certificate ");
  }
  // A text without an enabling flag: emitted when not empty.
  void plainText(P value, std::string_view option) {
    const std::string t = m_chunks.text(value);
    if (!t.empty()) append(option, t);
  }

  // A number text as handed back: "0" for an empty chunk, "" for a missing one.
  [[nodiscard]] std::string numberText(P p) const {
    if (!m_chunks.has(p)) return {};
    const std::string t = m_chunks.text(p);
    return t.empty() ? std::string("0") : t;
  }
  // Only the value 1 is on; 0, 2 and a chunk that is missing or shorter than 4 bytes are off.
  [[nodiscard]] bool on(P p) const { return m_chunks.integer(p) == 1; }

 private:
  void append(std::string_view option, std::string_view value) {
    // Option and value are joined without a separator, so the option text ends in its own: the
    // blank of "-t " or the "=" of "--referer=".
    m_line += option;
    m_line += quoteArgument(value);
    m_line += ' ';
  }

  const ProfileChunks& m_chunks;
  std::string& m_line;
};

}  // namespace

std::string workerPath(std::string_view progDir) {
  std::string path(progDir);
  // The empty test comes first because back() on an empty string is undefined. "Work:" gives
  // "Work:worker/wget", "Work:Tools" gives "Work:Tools/worker/wget".
  if (path.empty() || (path.back() != ':' && path.back() != '/')) path += '/';
  return path + "worker/wget";
}

std::string workerPart(std::string_view progDir) {
  return quoteArgument(workerPath(progDir)) + " --progress=bar:force ";
}

void appendProfileOptions(const ProfileChunks& chunks, ProfileCommandLine& options) {
  if (!chunks.reachedEnd()) return;
  OptionWriter w(chunks, options.commandLine);
  w.flag(P::ForceHtml, "-F ");
  w.text(P::UseBaseUrl, P::BaseUrl, "-B ");
  w.text(P::UseBindAddress, P::BindAddress, "--bind-address=");
  w.number(P::Retries, "-t ");
  w.text(P::UseOutputDocument, P::OutputDocument, "-O ");
  w.flag(P::NoClobber, "-nc ");
  w.flag(P::Continue, "-c ");
  w.flag(P::TimeStamping, "-N ");
  w.flag(P::PrintHeaders, "-S ");
  w.flag(P::Spider, "--spider ");
  // A segmented download always continues into its block files.
  options.segmented = chunks.integer(P::Segmented);
  w.flag(P::Segmented, "-c ");
  options.segmentCountText = w.numberText(P::SegmentCount);
  w.number(P::Timeout, "-T ");
  w.amount(P::LimitSpeed, P::SpeedLimit, P::SpeedUnit, "--limit-rate=", kRateSuffixes);
  w.amount(P::UseWait, P::Wait, P::WaitUnit, "-w ", kWaitSuffixes);
  w.text(P::UseWaitRetry, P::WaitRetry, "--waitretry=");
  w.flag(P::RandomWait, "--random-wait ");
  w.onOff(P::UseProxy, "-Y on ", "-Y off ");
  options.proxyText = chunks.text(P::ProxyAddress);
  w.amount(P::UseQuota, P::Quota, P::QuotaUnit, "-Q ", kQuotaSuffixes);
  w.flag(P::NoDirectories, "-nd ");
  w.flag(P::ForceDirectories, "-x ");
  w.flag(P::NoHostDirectories, "-nH ");
  w.text(P::UseCutDirs, P::CutDirs, "--cut-dirs=");
  w.flag(P::AddHtmlExtension, "-E ");
  w.onOff(P::DisableCache, "-C on ", "-C off ");
  w.onOff(P::DisableCookies, "--cookies=off ", "--cookies=on ");
  w.text(P::UseLoadCookies, P::LoadCookiesFile, "--load-cookies ");
  w.text(P::UseSaveCookies, P::SaveCookiesFile, "--save-cookies ");
  w.flag(P::IgnoreLength, "--ignore-length ");
  w.text(P::UseHeader, P::Header, "--header=");
  w.pair(P::UseProxyAuth, P::ProxyUser, "--proxy-user=", P::ProxyPassword, "--proxy-passwd=");
  w.text(P::UseReferer, P::Referer, "--referer=");
  w.flag(P::SaveHeaders, "-s ");
  w.agent();
  w.flag(P::KeepListing, "-nr ");
  w.onOff(P::UseWildcards, "-g on ", "-g off ");
  w.flag(P::PassiveFtp, "--passive-ftp ");
  w.flag(P::RetrSymlinks, "--retr-symlinks ");
  w.flag(P::Recursive, "-r ");
  w.number(P::MaxDepth, "-l ");
  w.flag(P::DeleteAfter, "--delete-after ");
  w.flag(P::ConvertLinks, "-k ");
  w.flag(P::BackupConverted, "-K ");
  w.flag(P::Mirror, "-m ");
  w.flag(P::PageRequisites, "-p ");
  w.text(P::UseAcceptList, P::AcceptList, "-A ");
  w.text(P::UseRejectList, P::RejectList, "-R ");
  w.text(P::UseIncludeDomains, P::IncludeDomains, "-D ");
  w.text(P::UseExcludeDomains, P::ExcludeDomains, "--exclude-domains ");
  w.flag(P::FollowFtp, "--follow-ftp ");
  w.text(P::UseFollowTags, P::FollowTags, "--follow-tags=");
  w.text(P::UseIgnoreTags, P::IgnoreTags, "-G ");
  w.flag(P::SpanHosts, "-H ");
  w.flag(P::RelativeOnly, "-L ");
  w.text(P::UseIncludeDirs, P::IncludeDirs, "-I ");
  w.text(P::UseExcludeDirs, P::ExcludeDirs, "-X ");
  w.flag(P::NoParent, "-np ");
  w.flag(P::ServerNames, "--content-disposition ");
  w.https();
  options.profileRead = true;
}

ProfileCommandLine buildProfileCommandLine(std::string_view profileName, std::string_view progDir,
                                           const MessageTable& messages, ErrorReporter& errors) {
  ProfileCommandLine options;
  options.commandLine = workerPart(progDir);
  const ProfilePath path = envProfilePath(profileName);
  const auto chunks = path.ok() ? readProfileFile(path.path) : std::nullopt;
  if (!chunks) {
    errors.showErrorWindow(messages.text(msg::couldntOpenConfig));
    return options;
  }
  appendProfileOptions(*chunks, options);
  return options;
}

ProfileCommandLine buildProfileCommandLine(const ProfileNameTable& names, std::size_t profileIndex,
                                           std::string_view progDir, const MessageTable& messages,
                                           ErrorReporter& errors) {
  return buildProfileCommandLine(names.at(profileIndex), progDir, messages, errors);
}

}  // namespace pullvex
