// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/user_dirs.h"

#include <cstdlib>
#include <fstream>
#include <string>

namespace pullvex {
namespace fs = std::filesystem;

namespace {

// Looks the download folder up in the user-dirs file first, then in the environment, then settles
// for a fixed name under the home folder. Each line of the file goes to userDirsValue, which
// matches the name left of the equals sign and has the right side unquoted; a line that fails a
// step yields nothing and is passed over. Unset and empty environment variables count as the same,
// since envText gives an empty string for both.
std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// The file names values with "$HOME" and quotes only; \" \\ \$ \` are the escapes the
// writer of the file uses.
std::optional<std::string> unquoted(std::string_view value) {
  // The length test keeps a lone quote character from serving as both the opening and the closing
  // one.
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  value = value.substr(1, value.size() - 2);
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // The backslash is dropped and the byte after it is kept without a look at what it is, so an
    // escaped quote gets past the test below, which refuses a bare one.
    if (value[i] == '\\' && i + 1 < value.size())
      ++i;
    else if (value[i] == '"')
      return std::nullopt;
    out += value[i];
  }
  return out;
}

}  // namespace

std::optional<fs::path> userDirsValue(std::string_view line, std::string_view name, const fs::path& home) {
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  const std::size_t equals = line.find('=');
  if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != name) return std::nullopt;
  const std::optional<std::string> value = unquoted(trimmed(line.substr(equals + 1)));
  if (!value) return std::nullopt;
  if (*value == "$HOME") return home;
  // The slash is cut off with the name, because joining a path that starts with one would replace
  // home instead of extending it. With home /home/u, "$HOME/Files" gives /home/u/Files.
  if (value->starts_with("$HOME/")) return home / value->substr(6);
  if (value->starts_with("/")) return fs::path(*value);
  return std::nullopt;
}

fs::path userDownloadDir() {
  const fs::path home = envText("HOME").empty() ? fs::path("/") : fs::path(envText("HOME"));
  const std::string configHome = envText("XDG_CONFIG_HOME");
  const fs::path file = (configHome.empty() ? home / ".config" : fs::path(configHome)) / "user-dirs.dirs";
  std::optional<fs::path> found;
  std::ifstream in(file);
  // The last usable entry wins, and a later unusable line does not undo an earlier good one. A
  // file that cannot be opened simply gives no lines.
  for (std::string line; std::getline(in, line);)
    if (auto value = userDirsValue(line, "XDG_DOWNLOAD_DIR", home)) found = std::move(value);
  if (found) return *found;
  if (const std::string fromEnvironment = envText("XDG_DOWNLOAD_DIR"); fromEnvironment.starts_with("/"))
    return fromEnvironment;
  return home / "Downloads";
}

}  // namespace pullvex
