// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed corpus of every fuzz target: real files and packets made by the
// program's own writers (profiles, the queue, Main.cfg, clips, worker messages,
// worker command lines), one folder per target under the given directory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/download_list.h"
#include "core/error_reporter.h"
#include "core/message_table.h"
#include "core/program_settings.h"
#include "engine/report_processing.h"
#include "platform/clip_bytes.h"
#include "platform/iff.h"
#include "platform/worker_messages.h"
#include "profiles/command_line.h"
#include "profiles/download_profile.h"
#include "profiles/profile_file.h"
#include "profiles/worker_options.h"
#include "queue/url_list_file.h"
#include "app/first_run.h"
#include "automation/native_messaging.h"
#include "app/settings_file.h"

namespace pullvex {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Corpus = std::map<std::string, std::vector<Bytes>>;

// Profile saving and command line building want an error sink; this one drops the text, so the
// generator runs without a window.
class SilentErrors final : public ErrorReporter {
 public:
  void showErrorWindow(std::string_view) override {}
};

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Turns on every flag and gives the text fields awkward contents. The quotes, backslashes and
// spaces are there because these values end up in a worker command line and must survive its
// quoting.
DownloadProfile richProfile() {
  DownloadProfile profile = editorInitialProfile();
  // Property numbers start at 1, hence the inclusive upper bound.
  for (int number = 1; number <= kProfilePropertyCount; ++number) {
    const ProfileProperty p = propertyAt(number);
    const PropertyKind kind = propertyKind(p);
    if (kind == PropertyKind::Flag) profile.setInteger(p, 1);
    // Spreads the choices over 0, 1 and 2 by position: property 7 gets 1, property 9 gets 0.
    if (kind == PropertyKind::Choice) profile.setInteger(p, number % 3);
  }
  profile.setText(ProfileProperty::SaveDir, "/home/user/Downloads");
  profile.setText(ProfileProperty::Header, "X-Token: \"a b\" \\ c");
  profile.setText(ProfileProperty::ProxyAddress, "127.0.0.1:3128");
  profile.setText(ProfileProperty::ProxyUser, "proxy user");
  profile.setText(ProfileProperty::ProxyPassword, "p\"ss\\word");
  profile.setText(ProfileProperty::Referer, "http://example.org/?q=1&r=2");
  profile.setText(ProfileProperty::OwnUserAgent, "Agent/1.0 (X11)");
  profile.setText(ProfileProperty::SegmentCount, "16");
  profile.setText(ProfileProperty::SpeedLimit, "200");
  profile.setText(ProfileProperty::Retries, "3");
  profile.setText(ProfileProperty::LoadCookiesFile, "/tmp/cookies in.txt");
  return profile;
}

// The order matters to the callers: the first profile is reused as an IFF seed, and the position
// becomes the number in the names Seed0, Seed1 and so on. The last is default-constructed, unlike
// the others, which begin with the editor's initial values.
std::vector<DownloadProfile> seedProfiles() {
  DownloadProfile plain = editorInitialProfile();
  DownloadProfile segmented = editorInitialProfile();
  segmented.setInteger(ProfileProperty::Segmented, 1);
  segmented.setText(ProfileProperty::SegmentCount, "999");
  return {plain, segmented, richProfile(), DownloadProfile{}};
}

// Derives every variation from n, so the same row count gives the same entries. Priorities cycle
// through 0, 1 and 2, rows 1, 5, 9 carry a login and rows 2, 7, 12 an input file; row 17 is the
// first with both.
DownloadEntry queuedEntry(int n, bool segmented) {
  DownloadEntry e;
  e.urlText = "http://127.0.0.1:8080/file" + std::to_string(n) + ".zip";
  e.nodeName = "file" + std::to_string(n) + ".zip";
  e.infoText = "Waiting";
  e.commandLine = "\"/opt/pullvex/worker/wget\" --progress=bar:force -t 3 -P \"/tmp/dl\" \"" + e.urlText + "\"";
  e.saveDir = "/tmp/dl";
  e.profileName = "Default";
  e.priority = n % 3;
  if (n % 4 == 1) {
    e.httpAuth = 1;
    e.httpUser = "user";
    e.httpPassword = "se cr\"et";
  }
  if (n % 5 == 2) {
    e.useInputFile = 1;
    e.inputFile = "/tmp/urls.txt";
  }
  if (segmented) {
    e.segmented = 1;
    e.segCountText = "16";
  }
  return e;
}

// Every third row is segmented, beginning with row 0. Three rows are therefore enough for one
// segmented entry, one with a login and one with an input file.
Bytes urlListOf(int rows) {
  const MessageTable messages;
  DownloadList list;
  for (int n = 0; n < rows; ++n) list.insertFromTemplate(queuedEntry(n, n % 3 == 0), messages);
  return encodeUrlList(list);
}

Bytes settingsFile(bool full) {
  ProgramSettings settings;
  std::vector<std::string> names{"Default"};
  if (full) {
    settings.clipboardSupport = 1;
    settings.clipboardPattern = std::string(kDefaultClipboardPattern);
    settings.runAfterSuccess = 1;
    settings.successCommand = "notify-send \"done\"";
    settings.runAfterFailure = 1;
    settings.failureCommand = "logger failed";
    settings.updateFrequency = 5;
    settings.cutLongStrings = 1;
    settings.toolbarAppearance = 2;
    names = {"Default", "Segmented", "Slow link", "Proxy"};
  }
  iff::IffChunk layout{"LAYO", bytesOf("column widths 10 20 30")};
  // The span has length 0 for the small file, so the layout chunk is built but left out.
  return exportSettings(settings, names, std::span<const iff::IffChunk>(&layout, full ? 1 : 0));
}

Bytes twoTextClip() {
  iff::IffWriter writer;
  writer.beginForm("FTXT");
  writer.chunk("CHRS", std::string_view("ftp://127.0.0.1/pub/a.lha"));
  // The explicit length 9 covers four zero bytes and "topaz"; without it the view would end at the
  // first zero and be empty. The chunk sits between the two texts, so the reader has to step over
  // it to reach the second.
  writer.chunk("FONS", std::string_view("\0\0\0\0topaz", 9));
  writer.chunk("CHRS", std::string_view("http://127.0.0.1/b.zip\n"));
  writer.endForm();
  return writer.bytes();
}

// endForm is called once per beginForm, the inner form first. The CONT chunk carries no data,
// which seeds the zero-length case.
Bytes nestedForms() {
  iff::IffWriter writer;
  writer.beginForm("PREF");
  writer.chunkU32("ENTR", 1);
  writer.beginForm("URLX");
  writer.chunk("URL/", std::string_view("http://x/y"));
  writer.endForm();
  writer.chunk("CONT", std::string_view());
  writer.endForm();
  return writer.bytes();
}

// Saves each profile and builds its command line from the name, so the environment must point into
// scratch before the first save. Otherwise the seeds would land among the user's own profiles.
std::vector<std::string> workerCommandLines(const std::filesystem::path& scratch) {
  setenv("PULLVEX_ENV", (scratch / "env").c_str(), 1);
  setenv("PULLVEX_ENVARC", (scratch / "envarc").c_str(), 1);
  const MessageTable messages;
  SilentErrors errors;
  std::vector<std::string> lines;
  int n = 0;
  for (const DownloadProfile& profile : seedProfiles()) {
    const std::string name = "Seed" + std::to_string(n++);
    // A profile that cannot be saved is left out. Its number is used up already, so the later
    // names stay the same.
    if (saveProfile(profile, name, false, messages, errors) != ProfileFileStatus::ok) continue;
    ProfileCommandLine options = buildProfileCommandLine(name, "/opt/pullvex", messages, errors);
    // The save directory has a space and the URL both a space and quotes, so each goes through
    // quoteArgument to remain one word.
    lines.push_back(options.commandLine + " -P " + quoteArgument("/tmp/save dir") + " " +
                    quoteArgument("http://user:pa ss@127.0.0.1/a \"b\".zip"));
  }
  return lines;
}

Corpus buildCorpus(const std::filesystem::path& scratch) {
  Corpus corpus;
  for (const DownloadProfile& profile : seedProfiles()) corpus["profile"].push_back(encodeProfile(profile));
  corpus["url_list"] = {urlListOf(0), urlListOf(3), urlListOf(260)};
  corpus["settings"] = {settingsFile(false), settingsFile(true)};
  corpus["clip_reader"] = {clipFromText("http://127.0.0.1/file.zip"), clipFromText(""), twoTextClip()};
  // Takes its first seed from the profile corpus, so that one must be filled before this line; on
  // an empty vector the index 0 would be out of range.
  corpus["iff"] = {corpus["profile"][0], urlListOf(3), settingsFile(true), twoTextClip(), nestedForms()};

  WorkerReport progress{10, 3, 7, "  1,024K ........ ........  50% 1.2M 3s"};
  WorkerReport length{4, 0, 7, "104,857,600"};
  WorkerReport done{999, 2, 12, ""};
  for (const auto& report : {progress, length, done}) corpus["report"].push_back(encodeReport(report));
  // Not a report but the bare four-byte reply, for the reply test that the report target also
  // runs.
  corpus["report"].push_back(bytesOf(std::string_view(kReportReply, 4)));
  // Every kind the program acts on, for each running download of the fuzzer's queue, in
  // the order a worker's life has them; plus a few texts of the number kinds.
  for (std::uint32_t id : {1u, 2u, 3u}) {
    // One seed holds all packets of a download end to end, which is how the report_processing
    // target reads them.
    Bytes stream;
    for (std::int32_t kind = 0; kind <= 1000; ++kind) {
      if (!isActedOnKind(kind)) continue;
      // The text follows the kind: 103 gets "4,000", the total of the split download in the
      // fuzzer's queue written with a comma, 75 and 92 get a time, and the rest "1024".
      const std::string text = kind == 103 ? "4,000" : kind == 75 || kind == 92 ? "12:00:01" : "1024";
      // For download 3 the second field runs through 0 to 3, matching its four segments: kind 103
      // gives 3. The other downloads have no segments and get 0.
      const Bytes packet =
        encodeReport(WorkerReport{kind, id == 3 ? static_cast<std::uint32_t>(kind % 4) : 0u, id, text});
      stream.insert(stream.end(), packet.begin(), packet.end());
    }
    corpus["report_processing"].push_back(stream);
  }
  // These reports carry the ids 7 and 12, which the fuzzer's queue does not have, so they seed the
  // case of a report without a matching download.
  for (const auto& report : {progress, length, done}) corpus["report_processing"].push_back(encodeReport(report));

  WorkerInitMessage plain{kModePlain, 0, 0, 0, 0, 4242, ""};
  WorkerInitMessage segment{kModeSegment, 1, 16777216, 15, 9, 4243, "127.0.0.1:3128"};
  for (const auto& message : {plain, segment}) corpus["init_message"].push_back(encodeInitMessage(message));

  for (const std::string& line : workerCommandLines(scratch)) corpus["command_line"].push_back(bytesOf(line));
  // Added by hand for what quoted output does not contain: a quote that is never closed, with an
  // escaped quote inside it.
  corpus["command_line"].push_back(bytesOf("a \"\" \"unclosed \\\" quote"));

  // Built from a count and a character, because a "\0" literal converted to a string would be
  // empty. It separates the two texts where splitAtZero divides them.
  const std::string zero(1, '\0');
  for (const std::string& seed :
       {std::string(kDefaultClipboardPattern) + zero + "http://host/pub/file.zip",
        std::string("~(#?.txt)") + zero + "notes.md", std::string("[a-z]#[0-9]'?(x|y|%)") + zero + "q123?y"}) {
    corpus["pattern_match"].push_back(bytesOf(seed));
  }
  for (const std::string& seed : {std::string("URL/K/A,CONFIG/K/A,SAVEDIR/K/A") + zero +
                                    "URL=http://127.0.0.1/f.zip CONFIG=Default SAVEDIR=\"/tmp/a b\"",
                                  std::string("FILE/A,TO=AS/K,QUIET/S") + zero + "in.txt as out.txt QUIET"}) {
    corpus["script_template"].push_back(bytesOf(seed));
  }
  const std::string add =
    R"({"action":"add","command":"DOWNLOAD","url":"http://127.0.0.1/f.zip","referrer":"http://127.0.0.1/",)"
    R"("cookies":[{"name":"s","value":"1","domain":"127.0.0.1","path":"/","secure":false,"hostOnly":true,)"
    R"("httpOnly":true,"expires":1700000000}],"config":"Default","saveDir":"/tmp","match":""})";
  // Two frames in a row take the reader's loop past its first pass. The same message without a
  // frame follows, for the direct parse.
  corpus["native_messaging"].push_back(bytesOf(frameOf(R"({"action":"status"})") + frameOf(add)));
  corpus["native_messaging"].push_back(bytesOf(add));
  // The first bytes, '<' (even) and 0xEF (odd), take the html_links target through both of its
  // charset cases. The second literal is split after \xe7 because the next letter, a, is a hex
  // digit and would be read as part of the escape.
  for (const char* page :
       {"<html><head><base href=\"/b/\"><link rel=stylesheet href=s.css><style>p{background:url(i.png)}</style>"
        "<meta http-equiv=refresh content=\"0; url=n.html\"></head><body style=\"background:url('a b.png')\">"
        "<a href=\"x.html?a=1&amp;b=2#f\">x</a><img src=i.png srcset=\"i1.png 1x, i2.png 2x\">"
        "<script>var s = '<a href=in.html>';</script><!-- <a href=c.html> --></body></html>",
        "\xef\xbb\xbf<meta charset=iso-8859-1><a href='fran\xe7"
        "ais.html'>f</a><a href=caf&eacute;.html>c</a>"}) {
    corpus["html_links"].push_back(bytesOf(page));
  }
  return corpus;
}

// Seeds are numbered from 0 within each target's folder and overwrite files of the same name. The
// first failed write ends the run with false, leaving the files written so far.
bool writeCorpus(const Corpus& corpus, const std::filesystem::path& out) {
  for (const auto& [target, seeds] : corpus) {
    const auto dir = out / target;
    std::filesystem::create_directories(dir);
    for (std::size_t i = 0; i < seeds.size(); ++i) {
      std::ofstream file(dir / ("seed-" + std::to_string(i)), std::ios::binary | std::ios::trunc);
      file.write(reinterpret_cast<const char*>(seeds[i].data()), static_cast<std::streamsize>(seeds[i].size()));
      if (!file) return false;
    }
  }
  return true;
}

}  // namespace
}  // namespace pullvex

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const auto scratch = out / ".scratch";
  // Creates the output directory along the way, and has to come before buildCorpus, which saves
  // profiles below scratch.
  std::filesystem::create_directories(scratch);
  const bool ok = pullvex::writeCorpus(pullvex::buildCorpus(scratch), out);
  std::error_code ignored;
  // Removed so that the output keeps only target folders. A failed removal is ignored and does not
  // change the exit status, which reports the writing alone.
  std::filesystem::remove_all(scratch, ignored);
  return ok ? 0 : 1;
}
