// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/beneath_path.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pullvex {

namespace fs = std::filesystem;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The file's name relative to root, empty when it is not below it.
fs::path relativeBelow(const fs::path& root, const fs::path& file) {
  const fs::path base = (root.empty() ? fs::path(".") : root).lexically_normal();
  const fs::path relative = file.lexically_normal().lexically_relative(base);
  if (relative.empty() || relative.is_absolute()) return {};
  for (const fs::path& piece : relative) {
    if (piece == ".." || piece == ".") return {};
  }
  return relative;
}

PlatformError failure(int code, const fs::path& at) {
  std::string reason = std::strerror(code);
  if (code == ELOOP) reason = "a symbolic link is in the way";
  if (code == ENOTDIR) reason = "not a directory";
  return PlatformError{code, at.string() + ": " + reason};
}

// One folder below `parent`: opened, or made and opened. A symlink or a file of that
// name fails; so does a folder that turns into a symlink between the two calls.
int openFolderAt(int parent, const std::string& name, bool create) {
  int fd = ::openat(parent, name.c_str(), kFolderFlags);
  struct stat info {};
  // O_DIRECTORY answers a symlink with ENOTDIR: say what is in the way.
  if (fd < 0 && errno == ENOTDIR && ::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(info.st_mode))
    errno = ELOOP;
  if (fd >= 0 || errno != ENOENT || !create) return fd;
  if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  return ::openat(parent, name.c_str(), kFolderFlags);
}

}  // namespace

bool isBelow(const fs::path& root, const fs::path& file) { return !relativeBelow(root, file).empty(); }

PlatformResult<BeneathPath> openBeneath(const fs::path& root, const fs::path& file, bool create) {
  const fs::path relative = relativeBelow(root, file);
  if (relative.empty() || !relative.has_filename()) return failure(EXDEV, file);
  const fs::path top = root.empty() ? fs::path(".") : root;
  std::error_code made;
  if (create) fs::create_directories(top, made);
  if (made) return failure(made.value(), top);
  // The root is followed as the user named it; everything below it is not.
  UniqueFd folder(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return failure(errno, top);
  fs::path at = top;
  for (const fs::path& piece : relative.parent_path()) {
    at /= piece;
    UniqueFd next(openFolderAt(folder.get(), piece.string(), create));
    if (!next.valid()) return failure(errno, at);
    folder = std::move(next);
  }
  BeneathPath result;
  result.path = fs::path("/proc/self/fd") / std::to_string(folder.get()) / relative.filename();
  result.folder = std::move(folder);
  return result;
}

}  // namespace pullvex
