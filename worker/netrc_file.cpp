// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/netrc_file.h"

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

namespace pullvex::worker {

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

std::string secretFileRefusal(const std::filesystem::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return {};  // what cannot be read says so when it is read
  if (info.st_uid != getuid()) return path.string() + " belongs to another user; not used";
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return path.string() + " can be read by others; not used (chmod 600 makes it usable)";
  return {};
}

}  // namespace pullvex::worker
