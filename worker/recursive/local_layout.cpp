// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/local_layout.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "worker_shared/local_name.h"

namespace pullvex::recursive {

namespace fs = std::filesystem;

namespace {

// Maps a URL to a path and keeps the paths of a run distinct. localPathFor splits the path while
// it is still percent-encoded, then decodes and cleans the pieces one by one, so an encoded slash
// cannot add a directory. It keeps no state and may give two URLs the same path; passing its
// result to LocalNames::claim settles that. staysInside is a separate check on the path text that
// does not look at the disk.
std::vector<std::string> encodedPieces(const std::string& path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto slash = path.find('/', start);
    std::string piece = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!piece.empty()) pieces.push_back(std::move(piece));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return pieces;
}

bool endsWithHtmlSuffix(const std::string& name) {
  auto folded = [&](std::size_t length) {
    // Guards the subtraction below, which would wrap for a shorter name.
    if (name.size() < length) return std::string();
    std::string tail = name.substr(name.size() - length);
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail;
  };
  return folded(5) == ".html" || folded(4) == ".htm";
}

// Lets localPathFor leave a usual port out of the host directory: http on 8080 gives "host:8080",
// on 80 just "host".
int defaultPort(const std::string& scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  if (scheme == "ftp") return 21;
  return 0;
}

}  // namespace

std::string safeNamePiece(const std::string& decoded) { return worker::safeNamePiece(decoded); }

fs::path localPathFor(const CrawlUrl& url, const LayoutOptions& options, bool isHtml) {
  std::vector<std::string> directories = encodedPieces(url.path);
  std::string name;
  // "/a/b" yields directory a and name b; "/a/b/" yields directories a and b, and the name falls
  // back to index.html.
  if (!url.path.empty() && url.path.back() != '/' && !directories.empty()) {
    name = directories.back();
    directories.pop_back();
  }
  name = name.empty() ? std::string("index.html") : safeNamePiece(percentDecode(name));
  // Cleaned again because the decoded query can bring in slashes: "p?x=a/b" becomes "p?x=a_b".
  if (!url.query.empty()) name = safeNamePiece(name + "?" + percentDecode(url.query));
  if (options.htmlExtension && isHtml && !endsWithHtmlSuffix(name)) name += ".html";

  fs::path result = options.saveDirectory.empty() ? fs::path(".") : options.saveDirectory;
  const bool withDirectories = (options.hierarchy || options.forceDirectories) && !options.noDirectories;
  if (withDirectories) {
    if (!options.noHostDirectories)
      result /=
        safeNamePiece(url.port == defaultPort(url.scheme) ? url.host : url.host + ":" + std::to_string(url.port));
    // A negative count would turn into a huge index. The host directory is not counted, and a cut
    // beyond the depth leaves no path directories.
    const auto cut = static_cast<std::size_t>(std::max(0, options.cutDirs));
    for (std::size_t i = cut; i < directories.size(); ++i) result /= safeNamePiece(percentDecode(directories[i]));
  }
  return result / name;
}

bool staysInside(const fs::path& directory, const fs::path& path) {
  const fs::path base = directory.lexically_normal();
  const fs::path relative = path.lexically_normal().lexically_relative(base);
  if (relative.empty() || relative.is_absolute()) return false;
  const std::string first = relative.begin()->string();
  // ".." means the path climbs out, "." that it is the directory itself; both are refused.
  return first != ".." && first != ".";
}

fs::path LocalNames::claim(const fs::path& wanted, const std::string& url) {
  for (int n = 0;; ++n) {
    fs::path candidate = wanted;
    if (n > 0) candidate += std::string(".").append(std::to_string(n));
    const auto [at, inserted] = m_urlByPath.try_emplace(candidate.string(), url);
    // Asking again with the same URL and wanted path returns the same name, since the search stops
    // at the URL's own entry.
    if (inserted || at->second == url) return candidate;
  }
}

// The pointer leads into the map and stays valid while the map lives, as entries are not erased
// and rehashing does not move them.
const std::string* LocalNames::ownerOf(const fs::path& path) const {
  const auto at = m_urlByPath.find(path.string());
  return at == m_urlByPath.end() ? nullptr : &at->second;
}

}  // namespace pullvex::recursive
