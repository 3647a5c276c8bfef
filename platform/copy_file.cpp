// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/copy_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace pullvex {

namespace {

constexpr std::size_t copyBlockSize = 4096;

// A destination that is a symbolic link is replaced at the place it points to, so a
// linked settings file stays linked.
std::string resolvedDestination(const std::string& destination) {
  struct stat info {};
  if (::lstat(destination.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return destination;
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(destination.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : destination;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Copies the rest of in to out; returns 0 or the system's error code of a failed read or write.
int copyContents(int in, int out, char* buffer) {
  for (;;) {
    const ssize_t got = readRetrying(in, buffer, copyBlockSize);
    if (got < 0) return errno;
    if (got == 0) return 0;
    if (const int error = writeAll(out, std::string_view(buffer, static_cast<std::size_t>(got)))) return error;
  }
}

void syncDirectory(const std::string& directory) {
  UniqueFd dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.valid()) ::fsync(dir.get());
}

}  // namespace

int copyFile(std::string_view sourcePath, std::string_view destinationPath, CopyPermissions permissions) {
  if (sourcePath.empty() || destinationPath.empty()) return copyMissingArgument;

  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused just below.
  const std::string source(sourcePath);
  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!in.valid()) return errno;
  struct stat info {};
  if (::fstat(in.get(), &info) != 0 || !S_ISREG(info.st_mode)) return copyWrongType;
  ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);

  std::unique_ptr<char[]> buffer(new (std::nothrow) char[copyBlockSize]);
  if (!buffer) return copyNoMemory;

  const std::string destination = resolvedDestination(std::string(destinationPath));
  std::string temporary = destination + ".XXXXXX";
  UniqueFd out(::mkostemp(temporary.data(), O_CLOEXEC));
  if (!out.valid()) return errno;

  const mode_t mode = permissions == CopyPermissions::privateFile ? 0600 : (info.st_mode & 07777);
  int error = ::fchmod(out.get(), mode) != 0 ? errno : 0;
  if (error == 0) error = copyContents(in.get(), out.get(), buffer.get());
  if (error == 0 && ::fsync(out.get()) != 0) error = errno;
  if (const int closeError = out.close(); error == 0) error = closeError;
  if (error == 0 && ::rename(temporary.c_str(), destination.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  syncDirectory(directoryOf(destination));
  return copyOk;
}

}  // namespace pullvex
