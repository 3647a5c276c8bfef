// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/secret_file.h"

#include <sys/stat.h>
#include <unistd.h>

namespace pullvex {

SecretFileState secretFileState(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return SecretFileState::Private;  // what cannot be read says so when read
  if (info.st_uid != getuid()) return SecretFileState::OtherOwner;
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) return SecretFileState::OthersCanRead;
  return SecretFileState::Private;
}

}  // namespace pullvex
