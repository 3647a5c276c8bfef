// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/crawl_run.h"

#include <algorithm>
#include <cctype>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include <curl/curl.h>

#include "platform/beneath_path.h"
#include "worker/recursive/ascii_text.h"
#include "worker/recursive/crawl_url.h"
#include "worker/recursive/ftp_listing.h"
#include "worker/recursive/link_conversion.h"
#include "worker/recursive/page_parser.h"
#include "worker/recursive/robots_rules.h"

namespace pullvex::recursive {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kRobotsBytes = 512 * 1024;
constexpr std::size_t kPagesInFlight = 8;

std::optional<std::string> readUpTo(const fs::path& file, std::int64_t maxBytes) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::error_code error;
  const auto size = static_cast<std::int64_t>(fs::file_size(file, error));
  if (error) return std::nullopt;
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(std::min(size, maxBytes)));
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// A message about a file reached through its folder's descriptor, with the folder's
// name as the user knows it.
std::string shownAs(std::string message, const fs::path& disk, const fs::path& shown) {
  const std::string from = disk.string();
  if (message.rfind(from, 0) == 0) message.replace(0, from.size(), shown.string());
  return message;
}

bool isHtmlFile(const std::string& contentType, const fs::path& file) {
  const std::string type = lowered(contentType);
  if (!type.empty()) return type.rfind("text/html", 0) == 0 || type.rfind("application/xhtml+xml", 0) == 0;
  const std::string name = lowered(file.filename().string());
  if (name.empty()) return true;  // a directory's index
  return endsWith(name, ".html") || endsWith(name, ".htm") || endsWith(name, ".xhtml") || endsWith(name, ".shtml");
}

// Servers without a type for .css send a generic one; the name then decides.
bool isCssFile(const std::string& contentType, const fs::path& file) {
  return lowered(contentType).rfind("text/css", 0) == 0 || endsWith(lowered(file.filename().string()), ".css");
}

std::string escapedName(const std::string& name) {
  char* escaped = curl_easy_escape(nullptr, name.data(), static_cast<int>(name.size()));
  std::string out = escaped ? escaped : "";
  curl_free(escaped);
  return out;
}

std::string serverKey(const CrawlUrl& url) { return url.scheme + "://" + url.host + ":" + std::to_string(url.port); }

// URL → value, one entry a resource however its URL is spelt.
template <typename Value> class ByResource {
 public:
  Value& operator[](const std::string& url) { return m_map[sameResourceKey(url)]; }
  void erase(const std::string& url) { m_map.erase(sameResourceKey(url)); }
  [[nodiscard]] const Value* find(const std::string& url) const {
    const auto at = m_map.find(sameResourceKey(url));
    return at == m_map.end() ? nullptr : &at->second;
  }

 private:
  std::unordered_map<std::string, Value> m_map;
};

struct SavedPage {
  std::string url;  // what its relative links resolve against
  fs::path file;
  fs::path fetchedAs;  // the name asked for, before -E added ".html"
  bool css = false;
  std::string contentType;
};

class CrawlRun {
 public:
  CrawlRun(const CrawlSettings& settings, CrawlFetcher& fetcher, CrawlReporter& reporter)
      : m_settings(settings), m_fetcher(fetcher), m_reporter(reporter), m_frontier(settings.limits) {
    m_followExtract = settings.extract;
    m_followExtract.everyOccurrence = false;
    if (settings.parserThreads > 0) m_parser = std::make_unique<PageParser>(settings.parserThreads);
  }

  CrawlTotals run(const std::vector<std::string>& startUrls) {
    for (std::size_t i = 0; i < startUrls.size(); ++i) addStart(startUrls[i], i);
    while (!m_totals.stopped) {
      auto item = m_frontier.next();
      if (!item) {
        // The page being parsed may still add links.
        if (!m_parser || m_parser->pending() == 0) break;
        mergeParsedLinks();
        continue;
      }
      process(*item);
    }
    while (m_parser && m_parser->pending() > 0) (void)m_parser->take();
    m_totals.quotaExceeded = m_frontier.quotaExceeded();
    if (m_totals.quotaExceeded) m_reporter.report(CrawlReport::QuotaExceeded, std::to_string(m_frontier.quota()));
    if (m_settings.convertLinks && !m_totals.stopped) convertSavedPages();
    m_totals.files = m_frontier.fileCount();
    m_totals.bytes = m_frontier.totalBytes();
    return m_totals;
  }

 private:
  void addStart(const std::string& raw, std::size_t origin) {
    auto url = parseCrawlUrl(raw);
    m_starts.resize(std::max(m_starts.size(), origin + 1));
    if (!url) {
      // Not a URL the crawl can follow: the fetcher says why.
      (void)m_fetcher.fetch({raw, {}, {}, false});
      ++m_totals.failures;
      return;
    }
    m_starts[origin] = *url;
    const auto slash = raw.rfind('/');
    const std::string lastPiece = slash == std::string::npos ? std::string() : raw.substr(slash + 1);
    if (url->scheme == "ftp" && m_settings.globbing && isGlobPattern(lastPiece)) {
      const auto directory = parseCrawlUrl(raw.substr(0, slash + 1));
      if (directory) {
        m_globs[directory->text] = percentDecode(lastPiece);
        m_starts[origin] = *directory;
        (void)m_frontier.addStart(directory->text, origin);
        return;
      }
    }
    (void)m_frontier.addStart(url->text, origin);
  }

  // Without directories two URLs may want one name: the second one gets ".1". In the
  // hierarchy one name is one resource ("/" and "/index.html"), saved once.
  fs::path fileFor(const CrawlUrl& url) {
    const fs::path wanted = localPathFor(url, m_settings.layout);
    return m_settings.numberSharedNames ? m_names.claim(wanted, url.text) : wanted;
  }

  [[nodiscard]] bool inside(const fs::path& file) const { return staysInside(m_settings.layout.saveDirectory, file); }

  // The "Unlink <reason>" line that goes with each kind of "Removing".
  static CrawlReport unlinkKindOf(CrawlReport removing) {
    if (removing == CrawlReport::Removed) return CrawlReport::FtpUnlinkListing;
    if (removing == CrawlReport::FtpRemoving) return CrawlReport::FtpUnlink;
    if (removing == CrawlReport::DeleteAfterRemoving) return CrawlReport::DeleteAfterUnlink;
    return CrawlReport::Unlink;
  }

  // The file through its folder, opened below the save folder without following a
  // symlink; the reason in `error` when a symlink or a file is in the way.
  [[nodiscard]] std::optional<BeneathPath> beneath(const fs::path& file, std::error_code& error) const {
    PlatformResult<BeneathPath> opened = openBeneath(m_settings.layout.saveDirectory, file, false);
    if (opened) return std::move(opened).value();
    error = std::error_code(opened.error().code, std::generic_category());
    return std::nullopt;
  }

  // A file outside the save folder is the user's own (-O).
  [[nodiscard]] std::optional<std::string> readSaved(const fs::path& file, std::int64_t maxBytes) const {
    if (!inside(file)) return readUpTo(file, maxBytes);
    std::error_code error;
    const std::optional<BeneathPath> disk = beneath(file, error);
    return disk ? readUpTo(disk->path, maxBytes) : std::nullopt;
  }

  void removeFile(const fs::path& file, CrawlReport kind, const std::string& shown) {
    if (!inside(file)) return;
    std::error_code error;
    const std::optional<BeneathPath> disk = beneath(file, error);
    if (disk && fs::remove(disk->path, error)) {
      m_reporter.report(kind, shown);
    } else if (error) {
      // "Removing x", then why it stayed: "Unlink <reason>".
      m_reporter.report(kind, shown);
      m_reporter.report(unlinkKindOf(kind), error.message());
    }
  }

  bool robotsAllow(const CrawlUrl& url) {
    if (!m_settings.robots || url.scheme == "ftp") return true;
    const std::string key = serverKey(url);
    auto at = m_robots.find(key);
    if (at == m_robots.end()) at = m_robots.emplace(key, loadRobots(url)).first;
    return at->second.allows(url.query.empty() ? url.path : url.path + "?" + url.query);
  }

  // The URL is shown without its user name and password.
  void reportRobotsForbid(const CrawlUrl& url) {
    m_reporter.report(CrawlReport::RobotsNoteHead,
                      serverKey(url) + url.path + (url.query.empty() ? "" : "?" + url.query));
    m_reporter.report(CrawlReport::RobotsNoteText, " robots.txt forbids it, not following");
  }

  RobotsRules loadRobots(const CrawlUrl& url) {
    m_reporter.report(CrawlReport::LoadingRobots, {});
    const auto parsed = parseCrawlUrl(url.scheme + "://" + url.host + ":" + std::to_string(url.port) + "/robots.txt");
    if (!parsed) return {};
    const FetchOutcome outcome = m_fetcher.fetch({parsed->text, {}, fileFor(*parsed), false, false, true});
    if (outcome.status == FetchOutcome::Status::Stopped) m_totals.stopped = true;
    if (outcome.status != FetchOutcome::Status::Saved && outcome.status != FetchOutcome::Status::AlreadyThere)
      return {};
    if (!inside(outcome.savedFile)) return {};
    m_frontier.markSeen(parsed->text);
    if (outcome.status == FetchOutcome::Status::Saved) m_frontier.countFile(outcome.bytes);
    const auto text = readSaved(outcome.savedFile, kRobotsBytes);
    if (!nameAccepted("robots.txt", m_settings.rules))
      removeFile(outcome.savedFile, CrawlReport::RemovingRejected, outcome.savedFile.string());
    else if (m_settings.deleteAfter)
      removeFile(outcome.savedFile, CrawlReport::Removing, outcome.savedFile.string());
    else
      m_savedByUrl[parsed->text] = outcome.savedFile;
    return text ? RobotsRules::parse(*text, m_settings.agentToken) : RobotsRules();
  }

  void process(const CrawlItem& item) {
    const auto url = parseCrawlUrl(item.url);
    if (!url) return;
    const bool isStart = item.depth == 0;
    const std::string name = fileNameOf(*url);
    const bool nameRejected = !nameAccepted(name, m_settings.rules);
    if (!isStart) {
      if (!robotsAllow(*url)) {
        if (!m_totals.stopped) reportRobotsForbid(*url);
        return;
      }
      if (m_totals.stopped) return;
      // A rejected page is still fetched when its links lead on; it is removed afterwards.
      if (nameRejected && !(looksLikeHtml(name) && m_frontier.descendsInto(item))) return;
    }
    if (url->scheme == "ftp" && endsWith(url->path, "/")) {
      // A directory at the depth limit would give only entries too deep to fetch.
      if (!isStart && !m_frontier.descendsInto(item)) {
        std::string path = percentDecode(url->path);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        m_reporter.report(CrawlReport::SkippingDirectory, path);
        return;
      }
      processListing(item, *url);
      return;
    }
    if (m_settings.spider) {
      const FetchOutcome check = m_fetcher.fetch({item.url, item.referer, {}, false, true});
      if (!usable(check, item)) return;
      const std::string name = fileNameOf(*url);
      const bool page = isHtmlFile(check.contentType, name) || isCssFile(check.contentType, name);
      if (!page || !m_frontier.takesRequisitesOf(item)) return;  // it is there; its bytes tell nothing more
    }
    const auto namedAfter = item.namedAfter.empty() ? url : parseCrawlUrl(item.namedAfter);
    const fs::path asked = fileFor(namedAfter ? *namedAfter : *url);
    const FetchOutcome outcome = m_fetcher.fetch({item.url, item.referer, asked, false});
    if (!usable(outcome, item)) return;
    if (!inside(outcome.savedFile)) return;
    if (outcome.status == FetchOutcome::Status::Saved) m_frontier.countFile(outcome.bytes);
    std::string base = item.url;
    if (!outcome.finalUrl.empty()) {
      if (const auto final = parseCrawlUrl(outcome.finalUrl)) {
        base = final->text;
        m_frontier.markSeen(base);
        m_savedByUrl[base] = outcome.savedFile;
      }
    }
    m_savedByUrl[item.url] = outcome.savedFile;
    const bool html = isHtmlFile(outcome.contentType, outcome.savedFile);
    const bool css = !html && isCssFile(outcome.contentType, outcome.savedFile);
    if ((html || css) && m_frontier.takesRequisitesOf(item)) followLinksOf(item, base, outcome, css);
    // A start URL is fetched whatever its name; like any page that -A or -R would
    // reject, it is removed once its links are known. The saved name decides, so "/"
    // is judged as "index.html".
    if (!nameAccepted(outcome.savedFile.filename().string(), m_settings.rules)) {
      m_savedByUrl.erase(item.url);
      m_savedByUrl.erase(base);
      removeFile(outcome.savedFile, CrawlReport::RemovingRejected, outcome.savedFile.string());
    } else if (m_settings.deleteAfter) {
      m_savedByUrl.erase(item.url);
      m_savedByUrl.erase(base);
      removeFile(outcome.savedFile, url->scheme == "ftp" ? CrawlReport::FtpRemoving : CrawlReport::DeleteAfterRemoving,
                 outcome.savedFile.string());
    } else if ((html || css) && m_settings.convertLinks) {
      m_pages.push_back({base, outcome.savedFile, asked, css, outcome.contentType});
    }
  }

  // False when there is nothing to read: stopped, failed, or redirected (the target then
  // takes the URL's place in the crawl).
  bool usable(const FetchOutcome& outcome, const CrawlItem& item) {
    switch (outcome.status) {
      case FetchOutcome::Status::Stopped:
        m_totals.stopped = true;
        return false;
      case FetchOutcome::Status::Failed:
        ++m_totals.failures;
        return false;
      case FetchOutcome::Status::Redirected:
        followRedirect(item, outcome.finalUrl);
        return false;
      default:
        return true;
    }
  }

  // The target is judged as a link of the page that led to `item` (a start URL's as a new
  // start), and saved under the name of the URL that was asked for, as a single download
  // is. Only "/dir" answered by "/dir/" takes the target's name, dir/index.html, so that
  // the directory's files fit beside it.
  void followRedirect(const CrawlItem& item, const std::string& location) {
    const auto target = parseCrawlUrl(location);
    if (!target) return;
    const auto asked = parseCrawlUrl(item.namedAfter.empty() ? item.url : item.namedAfter);
    CrawlItem named = item;
    if (!asked || isDirectorySlash(*asked, *target))
      named.namedAfter.clear();
    else if (named.namedAfter.empty())
      named.namedAfter = item.url;
    m_redirects[item.url] = target->text;
    if (item.depth > 0) {
      const Verdict verdict = judgeLink({}, *target, m_starts[item.origin], m_settings.rules);
      const bool parentRequisite = verdict == Verdict::Parent && !item.expectHtml && m_settings.limits.pageRequisites;
      if (verdict != Verdict::Follow && !parentRequisite) return;
    } else if (item.origin < m_starts.size()) {
      m_starts[item.origin] = *target;
    }
    noteIfFull(m_frontier.addRedirect(named, target->text));
  }

  [[nodiscard]] static bool isDirectorySlash(const CrawlUrl& asked, const CrawlUrl& target) {
    return target.scheme == asked.scheme && target.host == asked.host && target.port == asked.port &&
           target.query == asked.query && target.path == asked.path + "/";
  }

  // The page is read now (it may be removed next) and parsed while the next files are
  // fetched. The queue is first in, first out, only merged links are appended to it and
  // pages are merged in the order they were fetched, so taking the links a few fetches
  // later keeps the order of a crawl that waits for each page.
  void followLinksOf(const CrawlItem& item, const std::string& base, const FetchOutcome& outcome, bool css) {
    auto text = readSaved(outcome.savedFile, m_settings.extract.maxPageBytes);
    if (!text) return;
    if (!m_parser) {
      const PageLinks links = css ? extractCssFileLinks(*text, base, m_followExtract)
                                  : extractHtmlLinks(*text, base, m_followExtract, outcome.contentType);
      mergeLinks(item, links);
      return;
    }
    if (m_parser->pending() >= kPagesInFlight) mergeParsedLinks();
    m_parsedItems.push_back(item);
    m_parser->start({std::move(*text), base, outcome.contentType, css, m_followExtract});
  }

  void mergeParsedLinks() {
    const PageLinks links = m_parser->take();
    const CrawlItem item = std::move(m_parsedItems.front());
    m_parsedItems.pop_front();
    mergeLinks(item, links);
  }

  void mergeLinks(const CrawlItem& item, const PageLinks& links) {
    const bool descend = m_frontier.descendsInto(item) && !links.noFollow;
    const CrawlUrl& start = m_starts[item.origin];
    for (const HtmlLink& link : links.links) {
      if (link.url.empty() || m_frontier.seen(link.url)) continue;
      if (!link.requisite && !descend) continue;
      const auto target = parseCrawlUrl(link.url);
      if (!target) continue;
      const Verdict verdict = judgeLink(link.written, *target, start, m_settings.rules);
      // What a page needs to be shown is taken from above the start directory too.
      const bool parentRequisite = verdict == Verdict::Parent && link.requisite && m_settings.limits.pageRequisites;
      if (verdict != Verdict::Follow && !parentRequisite) continue;
      noteIfFull(m_frontier.addLink(item, link.url, link.requisite, link.expectHtml));
    }
  }

  void processListing(const CrawlItem& item, const CrawlUrl& directory) {
    fs::path listingFile = localPathFor(directory, m_settings.layout).parent_path() / ".listing";
    const FetchOutcome outcome = m_fetcher.fetch({item.url, item.referer, listingFile, true});
    if (outcome.status == FetchOutcome::Status::Stopped) {
      m_totals.stopped = true;
      return;
    }
    if (outcome.status == FetchOutcome::Status::Failed) {
      ++m_totals.failures;
      return;
    }
    if (!outcome.savedFile.empty()) listingFile = outcome.savedFile;
    if (!inside(listingFile)) return;
    const auto text = readSaved(listingFile, m_settings.extract.maxPageBytes);
    if (!m_settings.keepListings) removeFile(listingFile, CrawlReport::Removed, listingFile.string());
    if (!text) return;
    const FtpListing listing = parseFtpListing(*text, m_settings.now());
    if (listing.unknownForm) m_reporter.report(CrawlReport::UnsupportedListing, {});
    for (const std::string& name : listing.unsafeNames) m_reporter.report(CrawlReport::Rejecting, name);
    const auto glob = m_globs.find(item.url);
    int matched = 0;
    for (const FtpEntry& entry : listing.entries) {
      if (glob != m_globs.end() && !globMatches(glob->second, entry.name)) continue;
      ++matched;
      addListingEntry(item, entry, glob != m_globs.end());
    }
    if (glob != m_globs.end() && matched == 0) m_reporter.report(CrawlReport::NoMatches, glob->second);
  }

  void addListingEntry(const CrawlItem& item, const FtpEntry& entry, bool fromGlob) {
    FtpEntryType type = entry.type;
    if (type == FtpEntryType::Symlink) {
      if (!m_settings.retrSymlinks) {
        // A link without " -> target" in the listing is no link that can be told.
        if (entry.linkTarget.empty())
          m_reporter.report(CrawlReport::InvalidSymlinkName, {});
        else
          m_reporter.report(CrawlReport::SymlinkSkipped, entry.name);
        return;
      }
      type = FtpEntryType::File;  // fetched through its own name, saved under it
    }
    if (type == FtpEntryType::Other) {
      m_reporter.report(CrawlReport::UnknownFileType, entry.name);
      return;
    }
    const bool directory = type == FtpEntryType::Directory;
    const std::string child = resolveLink(item.url, escapedName(entry.name) + (directory ? "/" : ""));
    const auto target = parseCrawlUrl(child);
    if (!target) return;
    if (directory) {
      std::string path = percentDecode(target->path);
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      if (!directoryAccepted(path, m_settings.rules)) {
        m_reporter.report(CrawlReport::NotDescending, path);
        return;
      }
    } else {
      if (!nameAccepted(entry.name, m_settings.rules)) {
        m_reporter.report(CrawlReport::Rejecting, entry.name);
        return;
      }
      if (m_settings.timestamping && entry.timeBad) m_reporter.report(CrawlReport::CorruptTimestamp, entry.name);
    }
    const AddResult added =
      fromGlob ? m_frontier.addStart(child, item.origin) : m_frontier.addLink(item, child, false, directory);
    if (added == AddResult::Queued) m_reporter.report(CrawlReport::FtpAdd, entry.name + (directory ? "/" : ""));
    noteIfFull(added);
  }

  // A server that makes up endless or endlessly long URLs ends the crawl's growth, once
  // and said so.
  void noteIfFull(AddResult result) {
    const FrontierLimits& limits = m_frontier.limits();
    if (result == AddResult::TooLong && !m_longNoted) {
      m_longNoted = true;
      m_reporter.report(CrawlReport::CrawlNoteHead, "Warning");
      m_reporter.report(CrawlReport::CrawlNoteText,
                        "links longer than " + std::to_string(limits.maxLinkBytes) + " bytes are not followed");
    }
    if (result != AddResult::Full || m_fullNoted) return;
    m_fullNoted = true;
    m_reporter.report(CrawlReport::CrawlNoteHead, "Warning");
    m_reporter.report(CrawlReport::CrawlNoteText, "this run knows " + std::to_string(m_frontier.seenCount()) +
                                                    " URLs (" + std::to_string(m_frontier.knownBytes() >> 20) +
                                                    " MiB of them, " + std::to_string(m_frontier.pending()) +
                                                    " waiting); links to further ones are not followed");
  }

  // -K keeps the page as it came, under the name it was fetched as: "index.php.orig"
  // beside the "index.php.html" of -E.
  [[nodiscard]] fs::path backupOf(const SavedPage& page) const {
    if (!m_settings.backupConverted) return {};
    fs::path backup =
      page.fetchedAs.empty() || page.fetchedAs.parent_path() != page.file.parent_path() ? page.file : page.fetchedAs;
    backup += ".orig";
    return backup;
  }

  // The file a URL was saved to, through the redirections it led to; empty when there is
  // none (any more).
  [[nodiscard]] std::optional<fs::path> savedFileOf(const std::string& url) const {
    const fs::path* at = m_savedByUrl.find(url);
    std::string hop = url;
    for (int hops = 0; at == nullptr && hops < 20; ++hops) {
      const std::string* next = m_redirects.find(hop);
      if (next == nullptr) return std::nullopt;
      hop = *next;
      at = m_savedByUrl.find(hop);
    }
    if (at == nullptr) return std::nullopt;
    std::error_code error;
    if (!fs::exists(*at, error)) return std::nullopt;
    return *at;
  }

  void convertSavedPages() {
    // Nothing is saved or removed any more: what a URL leads to is looked up once.
    std::unordered_map<std::string, std::optional<fs::path>> found;
    const LocalFileLookup lookup = [this, &found](const std::string& url) -> std::optional<fs::path> {
      auto [known, added] = found.try_emplace(url);
      if (added) known->second = savedFileOf(url);
      return known->second;
    };
    int converted = 0;
    for (const SavedPage& page : m_pages) {
      if (!inside(page.file)) continue;
      std::error_code unreachable;
      const std::optional<BeneathPath> disk = beneath(page.file, unreachable);
      if (!disk) continue;
      const auto text = readUpTo(disk->path, m_settings.extract.maxPageBytes);
      if (!text) continue;
      const PageLinks links = page.css ? extractCssFileLinks(*text, page.url, m_settings.extract)
                                       : extractHtmlLinks(*text, page.url, m_settings.extract, page.contentType);
      const ConvertedPage result = convertPageLinks(*text, links, page.file, lookup);
      std::string error;
      // A page without a link to change is left as it is, and -K keeps no copy of it.
      if (result.changedLinks == 0) {
        ++converted;
        continue;
      }
      // -K: a backup of an earlier run is replaced by this run's.
      const fs::path backup = backupOf(page);
      std::error_code noFile;
      if (!backup.empty() && fs::exists(fs::symlink_status(backup, noFile)))
        m_reporter.report(CrawlReport::BackupRemoving, backup.string());
      const fs::path diskBackup = backup.empty() ? fs::path() : disk->path.parent_path() / backup.filename();
      if (!replaceSavedPage(disk->path, result.text, diskBackup, error)) {
        error = shownAs(error, disk->path.parent_path(), page.file.parent_path());
        if (!backup.empty() && error.rfind(backup.string() + ":", 0) == 0)
          m_reporter.report(CrawlReport::BackupUnlink, error.substr(backup.string().size() + 2));
        m_reporter.report(CrawlReport::CrawlNoteHead, "Warning");
        m_reporter.report(CrawlReport::CrawlNoteText, "links not converted in " + page.file.string() + ": " + error);
        continue;
      }
      ++converted;
    }
    m_reporter.report(CrawlReport::Converted, std::to_string(converted));
  }

  const CrawlSettings& m_settings;
  ExtractOptions m_followExtract;  // the links a crawl follows: each target once
  CrawlFetcher& m_fetcher;
  CrawlReporter& m_reporter;
  CrawlFrontier m_frontier;
  CrawlTotals m_totals;
  std::vector<CrawlUrl> m_starts;
  std::map<std::string, std::string> m_globs;  // listing URL → pattern
  std::unordered_map<std::string, RobotsRules> m_robots;
  ByResource<fs::path> m_savedByUrl;
  ByResource<std::string> m_redirects;  // URL → where the server sent us
  std::vector<SavedPage> m_pages;
  LocalNames m_names;
  bool m_fullNoted = false;
  bool m_longNoted = false;
  std::deque<CrawlItem> m_parsedItems;
  std::unique_ptr<PageParser> m_parser;  // last, so that its threads end before the rest goes
};

}  // namespace

std::vector<std::string> linksOfInputFile(const fs::path& file, const std::string& base, const ExtractOptions& extract,
                                          CrawlReporter& reporter) {
  std::vector<std::string> urls;
  std::unordered_set<std::string> taken;
  const auto text = readUpTo(file, extract.maxPageBytes);
  if (!text) {
    std::error_code error;
    (void)fs::status(file, error);
    reporter.report(CrawlReport::HtmlLoadError, file.string());
    reporter.report(CrawlReport::HtmlLoadReason, error ? error.message() : "cannot be read");
    return urls;
  }
  {
    for (const HtmlLink& link : extractHtmlLinks(*text, base, extract).links)
      if (!link.url.empty() && taken.insert(link.url).second) urls.push_back(link.url);
  }
  if (urls.empty()) reporter.report(CrawlReport::NoUrlsFound, file.string());
  return urls;
}

CrawlTotals runCrawl(const std::vector<std::string>& startUrls, const CrawlSettings& settings, CrawlFetcher& fetcher,
                     CrawlReporter& reporter) {
  return CrawlRun(settings, fetcher, reporter).run(startUrls);
}

}  // namespace pullvex::recursive
