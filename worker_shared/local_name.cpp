// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/local_name.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>

#include "worker_shared/name_length.h"

namespace pullvex::worker {

namespace fs = std::filesystem;

// Maps a parsed URL to a local file path and creates the folders above it. localPathFor splits the
// path while it is still percent-encoded and decodes each piece afterwards, so an encoded slash
// turns into an underscore inside one name and not into another level. What it takes from the URL
// goes through safeNamePiece, which also shortens long pieces.
std::string safeNamePiece(const std::string& decoded) {
  std::string out;
  out.reserve(decoded.size());
  for (char c : decoded) {
    const auto u = static_cast<unsigned char>(c);
    out += (c == '/' || u < 0x20 || u == 0x7F) ? '_' : c;
  }
  if (out.empty()) return "_";
  if (out == "." || out == "..") return "_" + out;
  return fittedName(out);
}

namespace {
std::vector<std::string> pathPieces(const std::string& path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    const std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!piece.empty()) pieces.push_back(piece);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return pieces;
}
}  // namespace

fs::path localPathFor(const UrlParts& url, const WorkerOptions& options) {
  std::vector<std::string> directories = pathPieces(url.path);
  std::string name;
  // "/pub/" keeps pub as a directory and the name falls back to index.html; "/pub/a.iso" gives the
  // name a.iso.
  if (!url.path.empty() && url.path.back() != '/' && !directories.empty()) {
    name = directories.back();
    directories.pop_back();
  }
  name = name.empty() ? std::string("index.html") : safeNamePiece(percentDecoded(name));
  // The query joins the name before cleaning, so "list" with the query "dir=a%2Fb" is saved as
  // "list?dir=a_b".
  if (!url.query.empty()) name = safeNamePiece(name + "?" + percentDecoded(url.query));

  fs::path result = options.directoryPrefix.empty() ? fs::path(".") : fs::path(options.directoryPrefix);
  const bool withDirectories =
    (options.forceDirectories || options.recursive || options.mirror) && !options.noDirectories;
  if (withDirectories) {
    if (!options.noHostDirectories) {
      const bool defaultPort = (url.scheme == "http" && url.port == 80) || (url.scheme == "https" && url.port == 443) ||
                               (url.scheme == "ftp" && url.port == 21);
      result /= safeNamePiece(defaultPort ? url.host : url.host + ":" + std::to_string(url.port));
    }
    // With cutDirs 1, /pub/linux/a.iso keeps only linux; a count beyond the depth keeps none. The
    // host folder is not counted.
    for (std::size_t i = static_cast<std::size_t>(std::max(0, options.cutDirs)); i < directories.size(); ++i)
      result /= safeNamePiece(percentDecoded(directories[i]));
  }
  return result / name;
}

bool makeParentDirectories(const fs::path& file, std::string& error) {
  // Most files of a run land in a folder that is already there: one look, not one a level.
  struct stat parent {};
  if (stat(file.parent_path().c_str(), &parent) == 0 && S_ISDIR(parent.st_mode)) return true;
  fs::path at;
  for (const auto& piece : file.parent_path()) {
    at /= piece;
    struct stat info {};
    if (stat(at.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) continue;
      error = at.string() + ": not a directory";
      return false;
    }
    // EEXIST is no error, since another process may create the folder between the stat and the
    // mkdir.
    if (mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) {
      error = at.string() + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace pullvex::worker
