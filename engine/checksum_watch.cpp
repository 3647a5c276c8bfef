// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/checksum_watch.h"

#include <optional>

#include <curl/curl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "core/download_entry.h"
#include "core/message_ids.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/worker_launcher.h"

namespace pullvex {

namespace {

// A checksum file larger than this is none.
constexpr std::size_t kMaxChecksumFile = 4 << 20;
// Limit for one whole transfer, not for a stall; lookUp reads the stop flag between fetches, not
// during one.
constexpr long kFetchTimeoutSeconds = 30;

enum class Outcome { verified, mismatch, noneFound, unreadable };

struct CurlFree {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto& text = *static_cast<std::string*>(target);
  const std::size_t bytes = size * count;
  // Taking fewer bytes than offered makes libcurl abort the transfer, so fetchText returns nothing
  // instead of a list cut short.
  if (text.size() + bytes > kMaxChecksumFile) return 0;
  text.append(data, bytes);
  return bytes;
}

// The body of url, or nothing when it cannot be had (an error status included).
std::optional<std::string> fetchText(const std::string& url, const std::string& user, const std::string& password) {
  std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
  if (!curl) return std::nullopt;
  std::string text;
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  // Redirects need their own list: the server chooses their target, and this holds it to the
  // schemes allowed for the first URL.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Without this the page sent with a 404 would pass for the checksum file.
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // This runs on a check's thread, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kFetchTimeoutSeconds);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &text);
  if (!user.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  if (curl_easy_perform(c) != CURLE_OK) return std::nullopt;
  return text;
}

// The saved file, under the save directory when it was named relative to it.
std::filesystem::path savedFileOf(const DownloadEntry& download) {
  std::filesystem::path file(download.savedFile);
  if (file.is_relative() && !download.saveDir.empty()) file = std::filesystem::path(download.saveDir) / file;
  return file;
}

std::string lastSegment(const std::string& url) {
  const auto slash = url.rfind('/');
  return slash == std::string::npos ? url : url.substr(slash + 1);
}

}  // namespace

std::vector<std::string> checksumFileUrls(const std::string& url) {
  const std::string base = url.substr(0, url.find_first_of("?#"));
  const auto scheme = base.find("://");
  if (scheme == std::string::npos) return {};
  // Starts behind "://", whose slashes would otherwise pass for the start of a path.
  const auto pathStart = base.find('/', scheme + 3);
  if (pathStart == std::string::npos || base.back() == '/') return {};
  // lookUp tries these in order, the file's own digest before the folder's list. A path
  // /pub/a.iso?x=1 gives /pub/a.iso.sha256, then /pub/SHA256SUMS.
  return {base + ".sha256", base.substr(0, base.rfind('/') + 1) + "SHA256SUMS"};
}

// One check with its thread. The loop fills the input fields before the thread starts; from then
// on the thread alone uses them and the results until it sets done, and only afterwards does the
// loop read them. In between, both sides may touch just the atomics done and stop.
struct ChecksumWatch::Check {
  RowId row = noRow;
  std::int32_t downloadId = 0;
  // In
  std::filesystem::path file;
  std::optional<ChecksumSpec> expected;
  std::string url;
  std::string user;
  std::string password;
  // Out, once done
  Outcome outcome = Outcome::noneFound;
  std::string got;
  std::string error;
  std::atomic<bool> done{false};
  std::atomic<bool> stop{false};
  std::thread thread;

  void run(int wakeFd) {
    // A digest given with the download wins. When the lookup finds none either, compare is skipped
    // and outcome keeps noneFound.
    if (!expected) lookUp();
    if (expected) compare();
    // Must come before the write: woken earlier, the loop could empty the counter, find the check
    // unfinished and get no second wake-up for it.
    done.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woke = ::write(wakeFd, &one, sizeof one);  // full only when already readable
  }

  void lookUp() {
    const std::string name = lastSegment(url.substr(0, url.find_first_of("?#")));
    for (const std::string& candidate : checksumFileUrls(url)) {
      if (stop.load()) return;
      const std::optional<std::string> text = fetchText(candidate, user, password);
      if (!text) continue;
      // A file without a digest for this name is passed over like a failed fetch, so the next
      // candidate still gets its turn.
      if (auto digest = digestFromChecksumFile(*text, name, ChecksumAlgorithm::sha256)) {
        expected = ChecksumSpec{ChecksumAlgorithm::sha256, std::move(*digest)};
        return;
      }
    }
  }

  void compare() {
    const FileDigest digest = fileDigest(file, expected->algorithm, &stop);
    got = digest.hex;
    error = digest.error;
    // Empty after a failed open, a read or digest error, or a stop; without this test those would
    // count as a mismatch.
    if (got.empty())
      outcome = Outcome::unreadable;
    else
      outcome = got == expected->hex ? Outcome::verified : Outcome::mismatch;
  }
};

// Non-blocking, so a read with nothing counted returns at once instead of holding up the loop.
ChecksumWatch::ChecksumWatch(Engine& engine) : m_engine(engine), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  m_engine.list.addObserver(this);
}

// Leaves the list first, so no new check starts. Each stop flag is set before the first join,
// letting the checks wind down side by side. The joins must finish before the members go, because
// the threads still use their Check and the wake descriptor.
ChecksumWatch::~ChecksumWatch() {
  m_engine.list.removeObserver(this);
  for (auto& check : m_checks) check->stop.store(true);
  for (auto& check : m_checks) {
    if (check->thread.joinable()) check->thread.join();
  }
}

void ChecksumWatch::rowChanged(RowId row) {
  // Rows below a parent are passed over, so a segmented download is checked once, through its top
  // row.
  if (m_engine.list.parentOf(row) != noRow) return;
  const DownloadEntry* download = m_engine.list.entry(row);
  if (!download || (download->checksum.empty() && download->checksumLookup == 0)) return;
  if (download->running != 0 || download->finished != 1 || download->state != stateDone) return;
  // The pair stays in the set after the check ends, so later changes of the row start no second
  // one. A launch under a new downloadId makes a new pair and is checked again.
  if (!m_started.emplace(row, download->downloadId).second) return;
  start(row, *download);
}

void ChecksumWatch::start(RowId row, const DownloadEntry& download) {
  auto check = std::make_unique<Check>();
  check->row = row;
  check->downloadId = download.downloadId;
  check->file = savedFileOf(download);
  // An empty text parses to nothing, which sends run into lookUp.
  check->expected = parseChecksum(download.checksum);
  // fillTemplate stores the request's URL here as it came, while urlText goes through the setter
  // that may cut long strings.
  check->url = download.nodeName;
  if (download.httpAuth == 1) {
    check->user = download.httpUser;
    check->password = download.httpPassword;
  }
  appendRowLog(m_engine, row, m_engine.messages.text(msg::verifyingChecksum));
  // The Check stays at its heap address when the unique_ptr moves or the vector grows, so the
  // thread can keep this pointer until it is joined.
  Check* running = check.get();
  const int wakeFd = m_wake.get();
  check->thread = std::thread([running, wakeFd] { running->run(wakeFd); });
  m_checks.push_back(std::move(check));
}

void ChecksumWatch::handleReadable() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t taken = ::read(m_wake.get(), &count, sizeof count);  // empty: nothing ended
  // One read clears the counter however many checks have written to it, so the whole vector is
  // gone through.
  for (auto it = m_checks.begin(); it != m_checks.end();) {
    Check& check = **it;
    if (!check.done.load()) {
      ++it;
      continue;
    }
    // The thread has at most its wake-up write left, so this wait is short; erasing a Check whose
    // thread is still joinable would terminate the program.
    check.thread.join();
    settle(check);
    it = m_checks.erase(it);
  }
}

void ChecksumWatch::settle(Check& check) {
  DownloadEntry* download = m_engine.list.entry(check.row);
  // While the file was read the row may have gone or been launched again under a new id; the
  // result then belongs to an earlier launch and is dropped.
  if (!download || download->downloadId != check.downloadId || download->running != 0) return;
  const MessageTable& messages = m_engine.messages;
  const bool cut = m_engine.settings.cutLongStrings != 0;
  switch (check.outcome) {
    case Outcome::verified:
      setEntryText(*download, &DownloadEntry::infoText, messages.text(msg::checksumVerifiedState), cut);
      appendRowLog(m_engine, check.row, messages.text(msg::checksumVerified) + checksumText(*check.expected));
      break;
    case Outcome::mismatch:
      download->state = stateFailed;
      setEntryText(*download, &DownloadEntry::infoText, messages.text(msg::checksumMismatch), cut);
      appendRowLog(m_engine, check.row,
                   messages.text(msg::checksumMismatchExpected) + checksumText(*check.expected) +
                     messages.text(msg::checksumGot) + check.got);
      break;
    case Outcome::unreadable:
      // Shows the same info text as a mismatch; the log line carries the actual reason.
      download->state = stateFailed;
      setEntryText(*download, &DownloadEntry::infoText, messages.text(msg::checksumMismatch), cut);
      appendRowLog(m_engine, check.row, messages.text(msg::checksumReadFailed) + check.error);
      break;
    case Outcome::noneFound:
      // Having nothing to compare with is no failure, so state and info text stay as they were.
      appendRowLog(m_engine, check.row, messages.text(msg::noChecksumFileWas));
      break;
  }
  m_engine.list.notifyRowChanged(check.row);
}

}  // namespace pullvex
