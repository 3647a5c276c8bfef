// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cookie_files.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/paths.h"

namespace pullvex {
namespace {

namespace fs = std::filesystem;

// Writes cookie text to a private file and later deletes such files by path. Creation and checking
// both start from cookieFileDir, which makes the directory when needed, and removeCookieFile and
// removeAllCookieFiles delete just what ownCookieFile accepts. errnoError reads errno, so it must
// be called before anything else can change it.
PlatformError errnoError(const std::string& what) { return PlatformError{errno, what + ": " + std::strerror(errno)}; }

}  // namespace

PlatformResult<fs::path> cookieFileDir() {
  PlatformResult<fs::path> runtime = runtimeDir();
  if (!runtime) return runtime;
  const fs::path dir = runtime.value() / kCookieDirName;
  if (PlatformStatus made = ensureOwnDirectory(dir, true); !made) return made.error();
  return dir;
}

PlatformResult<fs::path> writeCookieFile(std::string_view text) {
  PlatformResult<fs::path> dir = cookieFileDir();
  if (!dir) return dir;
  std::string name = (dir.value() / kCookieFilePrefix).string() + "XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);  // mode 0600
  if (fd < 0) return errnoError("cannot create a cookie file");
  const bool written = writeAll(fd, text) == 0;
  const int saved = errno;
  ::close(fd);
  if (!written) {
    ::unlink(name.c_str());
    errno = saved;
    return errnoError("cannot write the cookie file");
  }
  return fs::path(name);
}

std::optional<fs::path> ownCookieFile(std::string_view path) {
  const fs::path file(path);
  if (!file.is_absolute() || !file.filename().string().starts_with(kCookieFilePrefix)) return std::nullopt;
  const PlatformResult<fs::path> dir = cookieFileDir();
  // The paths are compared as written, not resolved, so another spelling of the directory, such as
  // one with "..", is refused.
  if (!dir || file.parent_path() != dir.value()) return std::nullopt;
  struct stat status {};
  if (::lstat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  // Mode 0600 leaves 0 under the mask 077 and passes; 0640 leaves 040 and is refused.
  if (status.st_uid != ::geteuid() || (status.st_mode & 077) != 0) return std::nullopt;
  return file;
}

void removeCookieFile(std::string_view path) {
  if (const std::optional<fs::path> file = ownCookieFile(path)) ::unlink(file->c_str());
}

void removeAllCookieFiles() {
  const PlatformResult<fs::path> dir = cookieFileDir();
  if (!dir) return;
  std::error_code error;
  // With the error code given, a directory that cannot be opened yields an empty loop instead of
  // an exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(dir.value(), error)) {
    removeCookieFile(entry.path().string());
  }
}

}  // namespace pullvex
