// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/netrc_file.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <sys/stat.h>

#include "platform/secret_file.h"

namespace pullvex::worker {

// Finds the user's .netrc and reads one host's login out of it. findNetrc gives either a path or
// the reason for a refusal; without HOME or a regular file both stay empty. netrcLoginFor does not
// repeat that test, so its caller has to pass a path that is fit for use. It reads the whole file,
// has netrcWords cut it into a flat list of words and walks that list, so outside a macdef a line
// break is just another blank.
NetrcLookup findNetrc() {
  NetrcLookup lookup;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return lookup;
  const std::filesystem::path path = std::filesystem::path(home) / ".netrc";
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return lookup;
  lookup.refusal = secretFileRefusal(path);
  if (lookup.refusal.empty()) lookup.path = path;
  return lookup;
}

namespace {

// The file's words: blanks separate them, a double-quoted word may hold blanks and
// backslash escapes. A "macdef" runs to the next empty line and is skipped.
std::vector<std::string> netrcWords(const std::string& text) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (at < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[at]))) {
      ++at;
      continue;
    }
    std::string word;
    if (text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        // The character after a backslash is taken as it is, so an escaped quote joins the word
        // instead of ending it.
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        word += text[at];
      }
      // Steps over the closing quote. Without one the word ran to the end of the text, and the
      // outer loop then stops.
      ++at;
    } else {
      while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at]))) word += text[at++];
    }
    if (word == "macdef") {
      // The search starts right after the word, so the macro's name and body are skipped together;
      // with no empty line the rest of the file goes too.
      const auto end = text.find("\n\n", at);
      at = end == std::string::npos ? text.size() : end + 2;
      continue;
    }
    words.push_back(std::move(word));
  }
  return words;
}

bool sameHost(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<NetrcLogin> netrcLoginFor(const std::filesystem::path& file, std::string_view host) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> words = netrcWords(text);
  std::optional<NetrcLogin> found;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "machine" || word == "default") {
      // The next entry ends the one found, so the first match wins even if it holds no login or
      // password.
      if (found) return found;
      if (word == "machine" && i + 1 < words.size() && sameHost(words[i + 1], host)) found.emplace();
      // Skips the host name, so a host called "login" or "default" is not read as a keyword.
      if (word == "machine") ++i;
    } else if (found && i + 1 < words.size() && (word == "login" || word == "password")) {
      (word == "login" ? found->login : found->password) = words[++i];
    }
  }
  return found;
}

std::string secretFileRefusal(const std::filesystem::path& path) {
  switch (secretFileState(path)) {
    case SecretFileState::OtherOwner:
      return path.string() + " belongs to another user; not used";
    case SecretFileState::OthersCanRead:
      return path.string() + " can be read by others; not used (chmod 600 makes it usable)";
    case SecretFileState::Private:
      break;
  }
  return {};
}

}  // namespace pullvex::worker
