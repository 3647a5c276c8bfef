// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/file_note.h"

#include <algorithm>

#include <sys/stat.h>
#include <sys/xattr.h>

namespace pullvex {

namespace {

bool setAttribute(const std::filesystem::path& file, const char* name, std::string_view text) {
  if (text.size() > kMaxFileNoteLength) return false;
  return ::setxattr(file.c_str(), name, text.data(), text.size(), 0) == 0;
}

std::string readAttribute(const std::filesystem::path& file, const char* name) {
  const ssize_t size = ::getxattr(file.c_str(), name, nullptr, 0);
  if (size <= 0 || static_cast<std::size_t>(size) > kMaxFileNoteLength) return {};
  std::string note(static_cast<std::size_t>(size), '\0');
  const ssize_t got = ::getxattr(file.c_str(), name, note.data(), note.size());
  if (got < 0) return {};  // changed in between (ERANGE) or vanished
  note.resize(static_cast<std::size_t>(got));
  return note;
}

}  // namespace

bool setFileNote(const std::filesystem::path& file, std::string_view text) {
  return setAttribute(file, kFileNoteAttribute, text);
}

std::string readFileNote(const std::filesystem::path& file) { return readAttribute(file, kFileNoteAttribute); }

bool setDownloadMark(const std::filesystem::path& file, std::string_view mark) {
  return setAttribute(file, kDownloadMarkAttribute, mark);
}

std::string readDownloadMark(const std::filesystem::path& file) { return readAttribute(file, kDownloadMarkAttribute); }

void removeDownloadMark(const std::filesystem::path& file) {
  (void)::removexattr(file.c_str(), kDownloadMarkAttribute);
}

FileFacts fileFacts(const std::filesystem::path& file) {
  struct stat info {};
  FileFacts facts;
  if (::lstat(file.c_str(), &info) != 0) return facts;
  facts.exists = true;
  facts.regular = S_ISREG(info.st_mode);
  facts.size = info.st_size;
  facts.device = info.st_dev;
  facts.inode = info.st_ino;
  return facts;
}

std::string removeUrlCredentials(std::string_view url) {
  const auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  const std::size_t authorityStart = scheme + 3;
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
  const std::string_view authority = url.substr(authorityStart, authorityEnd - authorityStart);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authorityStart)) + std::string(url.substr(authorityStart + at + 1));
}

std::string urlWithoutCredentials(std::string_view url) {
  if (url.find("://") != std::string_view::npos) return removeUrlCredentials(url);
  // Entered without a scheme: the authority starts at once.
  const std::size_t authorityEnd = std::min(url.find_first_of("/?#"), url.size());
  const std::size_t at = url.substr(0, authorityEnd).rfind('@');
  return std::string(at == std::string_view::npos ? url : url.substr(at + 1));
}

}  // namespace pullvex
