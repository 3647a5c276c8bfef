// SPDX-License-Identifier: GPL-3.0-or-later
#include "fuzz/fuzz_entry_points.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "engine/report_processing.h"
#include "platform/clip_bytes.h"
#include "platform/iff.h"
#include "platform/worker_messages.h"
#include "profiles/command_line.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "profiles/worker_options.h"
#include "queue/url_list_file.h"
#include "app/settings_file.h"
#include "support/silent_views.h"
#include "worker/recursive/html_links.h"
#include "worker/recursive/link_conversion.h"
#include "platform/clip_reader.h"
#include "automation/pattern_match.h"
#include "automation/script_template.h"
#include "automation/native_messaging.h"

namespace pullvex::fuzz {
namespace {

// A broken round trip is as much a finding as a crash: stop where the fuzzer sees it.
void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  // abort skips destructors and exit handlers, so a failed check leaves the temporary directory of
  // that run on disk.
  std::abort();
}

// Readers that report bad input need somewhere to put the text. Here it goes into memory, the
// newest replacing the one before, so a run never waits at a window.
class CountingErrors final : public ErrorReporter {
 public:
  void showErrorWindow(std::string_view text) override { m_last.assign(text); }

 private:
  std::string m_last;
};

// Time depends on the number of readings alone, so the same packets replay the same way. The step
// is added before the value is returned: the first reading gives 1000250, the second 1000500.
class FixedClock final : public EngineClock {
 public:
  [[nodiscard]] std::int64_t nowMilliseconds() const override { return m_now += 250; }

 private:
  mutable std::int64_t m_now = 1000000;
};

// Private ENV:, ENVARC: and runtime directories for the whole process, removed at exit.
struct FuzzEnvironment {
  std::filesystem::path root;
  // mkdtemp writes the final name over the XXXXXX in place, which is why the template is a
  // writable string and not a path. The variables have to be set before a reader resolves ENV: or
  // ENVARC:, so callers go through environment() first.
  FuzzEnvironment() {
    std::string templ = (std::filesystem::temp_directory_path() / "pullvex-fuzz-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    root = templ;
    for (const char* sub : {"env", "envarc", "runtime"}) std::filesystem::create_directory(root / sub);
    // The final 1 replaces a value inherited from the shell, so the directories under root win
    // over the user's own.
    setenv("PULLVEX_ENV", (root / "env").c_str(), 1);
    setenv("PULLVEX_ENVARC", (root / "envarc").c_str(), 1);
    setenv("PULLVEX_RUNTIME", (root / "runtime").c_str(), 1);
    std::filesystem::create_directory(root / "env" / "Pullvex");
    std::filesystem::create_directory(root / "envarc" / "Pullvex");
  }
  ~FuzzEnvironment() {
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the process.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
  // A copy would remove the directory in its destructor while the original still uses it.
  FuzzEnvironment(const FuzzEnvironment&) = delete;
  FuzzEnvironment& operator=(const FuzzEnvironment&) = delete;
};

// Built at the first call and destroyed at normal exit, so targets that never touch a file create
// no directory. Later inputs in the same process find the files of earlier ones, and each target
// overwrites the file it reads.
FuzzEnvironment& environment() {
  static FuzzEnvironment env;
  return env;
}

const MessageTable& messages() {
  static const MessageTable table;
  return table;
}

// Truncation matters because the same name is written for input after input: a shorter one must
// not keep the tail of a longer one. A file that did not open fails the check as well, since the
// stream is already in its failed state.
void writeBytes(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  require(static_cast<bool>(out), "writing the input file");
}

// The view borrows the bytes and carries their length, so zero bytes inside stay part of the text.
// It must not outlive the span's storage.
std::string_view asText(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Readable is weaker than complete: input that breaks off may still yield some chunks. The
// rewritten FORM is held to the stricter test, because the writer closed it properly.
void runIff(std::span<const std::uint8_t> bytes) {
  const iff::IffReadResult read = iff::readIff(bytes);
  if (!read.readable) return;
  // Whatever whole chunks were read come back as a complete FORM of the same chunks.
  iff::IffWriter writer;
  writer.beginForm(read.formType);
  for (const auto& chunk : read.chunks) writer.chunk(chunk.id, chunk.data);
  writer.endForm();
  const iff::IffReadResult again = iff::readIff(writer.bytes());
  require(again.complete, "a rewritten FORM reads completely");
  require(again.formType == read.formType, "the FORM type survives");
  // The counts are compared first because the loop below indexes both lists with the count of the
  // first.
  require(again.chunks.size() == read.chunks.size(), "the chunk count survives");
  for (std::size_t i = 0; i < read.chunks.size(); ++i) {
    require(again.chunks[i].id == read.chunks[i].id && again.chunks[i].data == read.chunks[i].data,
            "every chunk survives");
  }
  // The number reader gets every chunk, whatever its length; the value is dropped, since only
  // returning without a fault counts.
  for (const auto& chunk : read.chunks) (void)iff::chunkU32(chunk);
}

// Decodes onto a default-constructed profile and encodes the result, which brings arbitrary bytes
// into the form the writer uses.
std::vector<std::uint8_t> profileBytesOf(std::span<const std::uint8_t> bytes) {
  DownloadProfile profile;
  decodeProfile(bytes).applyTo(profile);
  return encodeProfile(profile);
}

void runProfile(std::span<const std::uint8_t> bytes) {
  const auto& env = environment();
  // Fuzzed bytes need not equal what the writer makes of them, so the raw input is not compared.
  // The first pass normalises it, and a second pass over that result must change nothing.
  const std::vector<std::uint8_t> once = profileBytesOf(bytes);
  require(profileBytesOf(once) == once, "a profile survives its own writer");

  // The real entry points read ENV:Pullvex/<name>.prefs.
  writeBytes(env.root / "env" / "Pullvex" / "Fuzz.prefs", bytes);
  CountingErrors errors;
  DownloadProfile loaded;
  (void)loadProfile("Fuzz", loaded, messages(), errors);
  (void)readProfileSaveDir("Fuzz");
  // This takes the profile's name and not the loaded object, so it depends on Fuzz.prefs having
  // been written above.
  const ProfileCommandLine options = buildProfileCommandLine("Fuzz", "/opt/pullvex", messages(), errors);
  // The launcher splits the finished line; it must come apart without a fault.
  (void)splitCommandLine(options.commandLine);
}

// Loads ENVARC:Pullvex/Url.list as the program does at start-up and saves it again.
std::vector<std::uint8_t> reloadedUrlList() {
  // A new list for each load keeps rows of the previous one from leaking into the comparison.
  DownloadList list;
  CountingErrors errors;
  (void)loadUrlList(list, messages(), errors);
  return encodeUrlList(list);
}

void runUrlList(std::span<const std::uint8_t> bytes) {
  const auto file = environment().root / "envarc" / "Pullvex" / "Url.list";
  writeBytes(file, bytes);
  // The first load turns the fuzzed file into a queue the program would save. That saved form
  // replaces the file, and loading it must give the same bytes again.
  const std::vector<std::uint8_t> once = reloadedUrlList();
  writeBytes(file, once);
  require(reloadedUrlList() == once, "a loaded queue saves and loads unchanged");
}

// The import's result is ignored on purpose of the check: even rejected input leaves some settings
// behind, and those must export stably too. The chunks gathered in layout are handed back to the
// exporter, so they take part in the round trip.
std::vector<std::uint8_t> settingsBytesOf(std::span<const std::uint8_t> bytes) {
  ProgramSettings settings;
  ProfileNameTable profiles;
  std::vector<iff::IffChunk> layout;
  (void)importSettings(bytes, settings, profiles, &layout);
  return exportSettings(settings, profiles.names(), layout);
}

void runSettings(std::span<const std::uint8_t> bytes) {
  const std::vector<std::uint8_t> once = settingsBytesOf(bytes);
  require(settingsBytesOf(once) == once, "imported settings export and import unchanged");
}

void runReport(std::span<const std::uint8_t> bytes) {
  const auto report = decodeReport(bytes);
  (void)isReportReply(bytes);
  if (!report) return;
  require(report->reportText.size() <= kMaxMessageText, "a decoded text stays within the limit");
  // Both sides are optionals, so an encoded report that the decoder refuses fails here just as one
  // with a changed field does.
  require(decodeReport(encodeReport(*report)) == report, "a report survives its encoder");
}

// Stricter than the other round trips: the encoding is compared with the input itself, not with a
// second pass. A decoder that accepted a spare trailing byte would fail.
void runInitMessage(std::span<const std::uint8_t> bytes) {
  const auto message = decodeInitMessage(bytes);
  if (!message) return;
  const auto encoded = encodeInitMessage(*message);
  require(std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == encoded, "an init message has exactly one encoding");
}

// The original line may use any spacing and quoting, so the words are compared and not the lines.
// An empty word must come out of quoteArgument as something the splitter sees, or the second list
// would be one word short.
void runCommandLine(std::span<const std::uint8_t> bytes) {
  const std::vector<std::string> words = splitCommandLine(asText(bytes));
  std::string rebuilt;
  for (const auto& word : words) {
    if (!rebuilt.empty()) rebuilt += ' ';
    rebuilt += quoteArgument(word);
  }
  require(splitCommandLine(rebuilt) == words, "quoted words split back into the same words");
}

// The queue a running program has when reports arrive: a plain download (id 1), the
// probe of a segmented one (id 2) and a split download (id 3) with four segments.
void fillRunningQueue(DownloadList& list) {
  auto running = [](std::int32_t id) {
    auto entry = std::make_unique<DownloadEntry>();
    entry->downloadId = id;
    entry->urlText = entry->nodeName = "http://127.0.0.1/file" + std::to_string(id) + ".iso";
    entry->running = 1;
    entry->state = stateWorking;
    entry->logStarted = 1;
    return entry;
  };
  list.insertRow(running(1));
  auto probe = running(2);
  probe->segmented = 1;
  probe->segMode = segModeProbe;
  probe->segCount = 3;
  list.insertRow(std::move(probe));
  auto parent = running(3);
  parent->segmented = 1;
  parent->segMode = segModeSplit;
  parent->segCount = 4;
  parent->totalBytes = 4000;
  // The reference is still used after the entry has moved into the list. Moving the unique_ptr
  // leaves the entry where it is on the heap, so the loop below can go on marking segments as
  // running.
  SegmentTables& tables = parent->ensureSegmentTables();
  const RowId parentRow = list.insertRow(std::move(parent));
  // The segments share the parent's id 3 and are told apart by segIndex. Bounds count from 1 and
  // include both ends: index 0 covers 1 to 1000 and index 3 covers 3001 to 4000, which adds up to
  // the parent's 4000 bytes.
  for (int i = 0; i < 4; ++i) {
    auto segment = running(3);
    segment->segParentId = 3;
    segment->segMode = segModeSegment;
    segment->segIndex = i;
    segment->segFirst = i * 1000 + 1;
    segment->segLast = (i + 1) * 1000;
    segment->segLength = 999;
    tables.segRunning[static_cast<std::size_t>(i)] = 1;
    list.insertRow(std::move(segment), parentRow);
  }
  list.setActiveRow(parentRow);
}

// The bytes are report packets one after the other, as a worker sends them.
void runReportProcessing(std::span<const std::uint8_t> bytes) {
  DownloadList list;
  // Every input starts from the same freshly filled queue, so a finding does not depend on the
  // inputs run before it.
  fillRunningQueue(list);
  ProgramSettings settings;  // no command after success or failure: nothing is started
  ProfileNameTable profiles;
  // The log list shows 10 lines from the top.
  test::SilentViews views{test::SilentLogList{.visibleLines = 10, .followsLastLine = false}};
  CountingErrors errors;
  FixedClock clock;
  // One views object serves as three of the engine's arguments. The list, settings and clock keep
  // their state from packet to packet, so a later report meets what earlier ones left.
  Engine engine{list, messages(), settings, profiles, views, views, views, errors, clock};
  const int rows = list.rowCount();
  std::size_t at = 0;
  // The subtraction cannot wrap, because at never advances past the end. A tail shorter than a
  // header is ignored.
  while (bytes.size() - at >= kReportHeaderSize) {
    const auto header = bytes.subspan(at, kReportHeaderSize);
    // The text length is the big-endian number in header bytes 24 to 27: 00 00 01 02 means 258.
    // The 64-bit type keeps the sum with the header size from wrapping where size_t has 32 bits.
    const std::uint64_t textLength = (std::uint64_t{header[24]} << 24) | (std::uint64_t{header[25]} << 16) |
                                     (std::uint64_t{header[26]} << 8) | header[27];
    // A length that claims more than is left is cut to the remaining bytes, and decodeReport
    // judges the stump. The result is at least one header long, so every pass advances.
    const std::size_t length =
      static_cast<std::size_t>(std::min<std::uint64_t>(kReportHeaderSize + textLength, bytes.size() - at));
    if (const auto report = decodeReport(bytes.subspan(at, length))) processWorkerReport(engine, *report);
    at += length;
  }
  require(list.rowCount() <= rows, "reports add no rows without a launcher");
}

void runClipReader(std::span<const std::uint8_t> bytes) {
  // The request gets its own copy of the input, leaving the span untouched for firstClipText
  // below.
  ClipRequest request(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  if (beginClipRead(request)) {
    // Each text takes at least its chunk header, so the loop is bounded by the size.
    std::size_t texts = 0;
    while (auto text = nextClipText(request)) {
      // The bound allows one text per 8 bytes plus one: a 40-byte clip may give at most 6. A
      // reader stuck on one chunk trips this instead of hanging.
      require(++texts <= bytes.size() / 8 + 1, "the clip reader advances");
      require(text->text.find('\0') == std::string::npos, "zero bytes are left out");
    }
    finishClipRead(request);
  }
  const auto first = firstClipText(bytes);
  // Only a text with content goes through the writer; a missing or empty one has nothing to
  // compare.
  if (first && !first->empty()) {
    require(firstClipText(clipFromText(*first)) == first, "a clip's text survives the clip writer");
  }
}

// The bytes before the first zero are the pattern, the rest is the text to match. Compiled and
// one-shot matching must agree, including on patterns that do not compile.
void runPatternMatch(std::span<const std::uint8_t> bytes) {
  const SplitInput input = splitAtZero(bytes);
  auto matcher = PatternMatcher::compile(input.first);
  const bool oneShot = patternMatches(input.first, input.second);
  if (!matcher) {
    require(!oneShot, "a malformed pattern matches nothing");
    return;
  }
  // The same matcher runs twice to show that the first match leaves no state that sways the
  // second.
  const bool first = matcher->matches(input.second);
  require(matcher->matches(input.second) == first, "matching twice gives the same answer");
  require(oneShot == first, "the one-shot form agrees with the compiled one");
}

void runScriptTemplate(std::span<const std::uint8_t> bytes) {
  const SplitInput input = splitAtZero(bytes);
  if (auto items = parseTemplate(input.first)) {
    const ParsedArguments parsed = parseArguments(*items, splitCommandLine(input.second));
    // The count is checked for successful parses only; optional items must still have their slot
    // in values.
    if (parsed.ok) require(parsed.values.size() == items->size(), "one value per template item");
  }
  (void)parseArguments(input.first, input.second);
  // The whole input, zero bytes included, is also tried as a line for a fixed template. Inputs
  // whose first half is no valid template thus still reach the argument parser.
  const ParsedArguments download = parseArguments("URL/K/A,CONFIG/K/A,SAVEDIR/K/A", asText(bytes));
  if (download.ok) require(download.values.size() == 3, "DOWNLOAD has three values");
}

// What the browser host makes of a message: nothing with a control character reaches
// a cookie file line, and a frame reads back as it was written.
void checkBrowserMessage(std::string_view json) {
  const ParsedBrowserMessage parsed = parseBrowserMessage(json);
  // Exactly one of the two must be present: the comparison also fails when there is neither a
  // message nor a reason.
  require(parsed.message.has_value() != !parsed.error.empty(), "a message or a reason, never both");
  if (!parsed.message) return;
  const std::string cookies = cookieFileText(parsed.message->cookies);
  // Counting newlines exposes a cookie field that carries one of its own. Two cookies must give
  // three lines, as the file has one line beyond those of the cookies.
  const auto lines = static_cast<std::size_t>(std::count(cookies.begin(), cookies.end(), '\n'));
  require(lines == parsed.message->cookies.size() + 1, "one cookie file line per cookie");
}

void runNativeMessaging(std::span<const std::uint8_t> bytes) {
  // The unframed input goes to the parser first, so JSON without a length prefix is exercised too.
  checkBrowserMessage(asText(bytes));
  std::span<const std::uint8_t> rest = bytes;
  for (;;) {
    const Frame frame = readFrame(rest);
    if (frame.status != FrameStatus::complete) break;
    // Checked before body and used are relied on. At least 4 bytes used means rest shrinks on
    // every pass and the loop ends; no more than rest.size() is what subspan requires.
    require(frame.used >= 4 && frame.used <= rest.size() && frame.body.size() <= kMaxNativeMessage,
            "a frame stays inside its input and its limit");
    const std::string again = frameOf(frame.body);
    const auto* againBytes = reinterpret_cast<const std::uint8_t*>(again.data());
    require(readFrame(std::span<const std::uint8_t>(againBytes, again.size())).body == frame.body,
            "a frame survives its writer");
    checkBrowserMessage(frame.body);
    rest = rest.subspan(frame.used);
  }
}

// A crawled page: each link's range lies in the page, and the page rewritten for local
// viewing (half the targets saved, half not) reads again.
void runHtmlLinks(std::span<const std::uint8_t> bytes) {
  namespace rc = pullvex::recursive;
  const std::string_view page = asText(bytes);
  // The first byte picks whether the server names a charset, so that both ways are taken.
  const std::string_view type = !page.empty() && (page[0] & 1) ? "text/html; charset=windows-1252" : "";
  const std::string pageUrl = "http://127.0.0.1/d/p.html";
  const rc::PageLinks links = rc::extractHtmlLinks(page, pageUrl, {}, type);
  // A negative offset marks a link with no range in the page, so the range test applies to the
  // others.
  for (const rc::HtmlLink& link : links.links)
    require(link.offset < 0 || (link.length > 0 && link.offset + link.length <= static_cast<std::int64_t>(page.size())),
            "a link's range lies in the page");
  // The answer depends on the URL's length alone, which keeps runs repeatable: an odd length
  // counts as saved. The space in the saved name makes the conversion deal with a character that
  // links need escaped.
  const rc::LocalFileLookup lookup = [](const std::string& url) -> std::optional<std::filesystem::path> {
    if (url.size() % 2 == 0) return std::nullopt;
    return std::filesystem::path("save/127.0.0.1/x y.html");
  };
  const rc::ConvertedPage converted = rc::convertPageLinks(page, links, "save/127.0.0.1/d/p.html", lookup);
  rc::ExtractOptions once;
  once.everyOccurrence = false;
  (void)rc::extractHtmlLinks(converted.text, pageUrl, once, type);
}

// The seed writer uses these names as its corpus keys, so a target added or renamed here needs the
// same key there.
constexpr FuzzTarget kTargets[] = {
  {"iff", runIff},
  {"profile", runProfile},
  {"url_list", runUrlList},
  {"settings", runSettings},
  {"report", runReport},
  {"report_processing", runReportProcessing},
  {"init_message", runInitMessage},
  {"command_line", runCommandLine},
  {"html_links", runHtmlLinks},
  {"clip_reader", runClipReader},
  {"pattern_match", runPatternMatch},
  {"script_template", runScriptTemplate},
  {"native_messaging", runNativeMessaging},
};

}  // namespace

std::span<const FuzzTarget> fuzzTargets() { return kTargets; }

// Returns a pointer into the static table, valid for the whole run, or null for an unknown name;
// the fuzzer's main aborts on null.
const FuzzTarget* findFuzzTarget(std::string_view name) {
  for (const auto& target : kTargets) {
    if (target.name == name) return &target;
  }
  return nullptr;
}

// Both views point into the caller's bytes. Only the first zero divides: "a", 0, "b", 0, "c" gives
// "a" and a second text that still holds the later zero.
SplitInput splitAtZero(std::span<const std::uint8_t> bytes) {
  const std::string_view text = asText(bytes);
  const std::size_t zero = text.find('\0');
  if (zero == std::string_view::npos) return {text, {}};
  return {text.substr(0, zero), text.substr(zero + 1)};
}

}  // namespace pullvex::fuzz
