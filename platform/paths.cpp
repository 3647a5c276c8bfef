// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/copy_file.h"

namespace pullvex {
namespace fs = std::filesystem;
namespace {

// Works out where the program keeps its files, creates missing directories and refuses those of
// other users. Each lookup picks a path from environment variables with fallbacks, then passes it
// through ensured and ensureOwnDirectory to checkOwnDirectory, so a returned directory existed and
// belonged to the user at that moment. Nothing is cached: every call reads the environment and
// checks the disk again. fillEnvFromEnvArc has to run before the first envPullvexDir or envPath,
// because these create the directory whose absence tells it to copy the settings.
PlatformError systemError(int code, const std::string& what) {
  return PlatformError{code, what + ": " + std::strerror(code)};
}

// A variable that is unset and one set to nothing give the same result, so callers fall back to
// their default in both cases.
std::string envText(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

std::string uidText() { return std::to_string(static_cast<unsigned long>(::geteuid())); }

fs::path homeDir() {
  if (auto home = envText("HOME"); !home.empty()) return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // getpwuid_r() returns 0 even when the user has no entry, so found must be tested too. Its
  // strings live in buffer and are copied into the returned path before that goes away.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

// The variable's value, else $XDG_RUNTIME_DIR/suffix, else /tmp/<fallbackPrefix><uid>.
fs::path runtimeBased(const char* variable, const char* suffix, const char* fallbackPrefix) {
  if (auto value = envText(variable); !value.empty()) return value;
  if (auto xdg = envText("XDG_RUNTIME_DIR"); !xdg.empty()) return fs::path(xdg) / suffix;
  // The uid keeps users apart in the shared /tmp: for uid 1000 and the prefix "pullvex-" the
  // result is /tmp/pullvex-1000.
  return fs::path("/tmp") / (std::string(fallbackPrefix) + uidText());
}

PlatformResult<fs::path> ensured(fs::path dir, bool makePrivate) {
  if (auto status = ensureOwnDirectory(dir, makePrivate); !status) return status.error();
  return dir;
}

// Only whole names are refused: ".." fails, while "a..b" passes because without a slash it cannot
// leave the directory.
bool isPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// Takes the directory as a result, so a failed lookup passes straight through and is reported
// ahead of a bad name. The file itself is neither created nor checked.
PlatformResult<fs::path> fileIn(PlatformResult<fs::path> dir, std::string_view name) {
  if (!dir) return dir.error();
  if (!isPlainName(name)) return PlatformError{EINVAL, "Not a valid file name: \"" + std::string(name) + "\""};
  return dir.value() / fs::path(std::string(name));
}

// The comparison is exact and case-sensitive. "Default.prefs" matches, but "Default.prefs.tmp" has
// the extension ".tmp" and does not.
bool belongsInEnv(const fs::path& file) { return file.filename() == "Main.cfg" || file.extension() == ".prefs"; }

// Copies one file as a 0600 file, through a temporary name, so a reader never sees
// half of it.
PlatformStatus copyPrivateFile(const fs::path& from, const fs::path& to) {
  const int error = copyFile(from.string(), to.string(), CopyPermissions::privateFile);
  if (error == copyOk) return {};
  const int code = error == copyNoMemory ? ENOMEM : error > 1000 ? EINVAL : error;
  return systemError(code, "Cannot copy " + from.string() + " to " + to.string());
}

}  // namespace

PlatformStatus checkOwnDirectory(const fs::path& dir, bool makePrivate) {
  struct stat link {};
  if (::lstat(dir.c_str(), &link) != 0) return systemError(errno, "Cannot use the directory " + dir.string());
  const uid_t me = ::geteuid();
  // The link itself is judged before stat() follows it, since its owner could point it elsewhere
  // at will. Links of this user or of root are accepted.
  if (S_ISLNK(link.st_mode) && link.st_uid != me && link.st_uid != 0)
    return PlatformError{EPERM, "The directory " + dir.string() + " is a link that belongs to another user (uid " +
                                  std::to_string(link.st_uid) + "); Pullvex does not use it."};
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) return systemError(errno, "Cannot use the directory " + dir.string());
  if (!S_ISDIR(info.st_mode)) return PlatformError{ENOTDIR, dir.string() + " is not a directory."};
  if (info.st_uid != me)
    return PlatformError{EPERM, "The directory " + dir.string() + " belongs to another user (uid " +
                                  std::to_string(info.st_uid) + "); Pullvex does not use it."};
  // Runs after the owner check, so only the user's own directory is changed. Mode 0755 has 055 in
  // common with 077 and becomes 0700; 0700 has nothing in common and is left alone.
  if (makePrivate && (info.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return systemError(errno, "Cannot make the directory " + dir.string() + " private");
  return {};
}

namespace {

// mkdir -p with 0700 for every directory it has to make.
int makeDirectories(const fs::path& dir) {
  struct stat info {};
  // Anything under this name ends the recursion, even a plain file or a dangling link;
  // checkOwnDirectory reports those afterwards.
  if (::lstat(dir.c_str(), &info) == 0) return 0;
  const fs::path parent = dir.parent_path();
  // The root is its own parent, so the second test stops the recursion there. A relative name of
  // one part has an empty parent and is made in the current directory.
  if (!parent.empty() && parent != dir) {
    if (const int error = makeDirectories(parent)) return error;
  }
  // EEXIST means another process made the directory after the lstat() above, which serves just as
  // well.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  return 0;
}

}  // namespace

PlatformStatus ensureOwnDirectory(const fs::path& dir, bool makePrivate) {
  if (dir.empty()) return PlatformError{EINVAL, "An empty directory name"};
  if (const int error = makeDirectories(dir)) return systemError(error, "Cannot create the directory " + dir.string());
  return checkOwnDirectory(dir, makePrivate);
}

PlatformResult<fs::path> runtimeDir() { return ensured(runtimeBased("PULLVEX_RUNTIME", "pullvex", "pullvex-"), true); }

PlatformResult<fs::path> envDir() { return ensured(runtimeBased("PULLVEX_ENV", "pullvex-env", "pullvex-env-"), true); }

PlatformResult<fs::path> envArcDir() {
  if (auto value = envText("PULLVEX_ENVARC"); !value.empty()) return ensured(value, false);
  if (auto xdg = envText("XDG_CONFIG_HOME"); !xdg.empty()) return ensured(xdg, false);
  return ensured(homeDir() / ".config", false);
}

fs::path progDir() {
  std::error_code error;
  const fs::path exe = fs::read_symlink("/proc/self/exe", error);
  return error ? fs::path() : exe.parent_path();
}

PlatformResult<fs::path> envPullvexDir() {
  auto base = envDir();
  if (!base) return base.error();
  return ensured(base.value() / kProgramDirName, true);
}

PlatformResult<fs::path> envArcPullvexDir() {
  auto base = envArcDir();
  if (!base) return base.error();
  return ensured(base.value() / kProgramDirName, false);
}

PlatformResult<fs::path> envPath(std::string_view name) { return fileIn(envPullvexDir(), name); }

PlatformResult<fs::path> envArcPath(std::string_view name) { return fileIn(envArcPullvexDir(), name); }

PlatformStatus fillEnvFromEnvArc() {
  auto env = envDir();
  if (!env) return env.error();
  const fs::path target = env.value() / kProgramDirName;
  struct stat info {};
  // Whatever exists under this name, even an empty directory, counts as filled and ends the call.
  if (::lstat(target.c_str(), &info) == 0) return {};

  // Filled under a temporary name and renamed, so an interrupted fill is redone at the
  // next start instead of leaving a half-filled ENV:Pullvex behind.
  std::string pattern = (env.value() / (std::string(kProgramDirName) + ".fill-XXXXXX")).string();
  // mkdtemp() replaces the X's in pattern with a unique ending and makes the directory with mode
  // 0700, so starts running at the same time do not share one. The name is valid only after this
  // call.
  if (!::mkdtemp(pattern.data())) return systemError(errno, "Cannot create a directory in " + env.value().string());
  const fs::path staging = pattern;

  PlatformStatus result;
  if (auto arc = envArcDir(); arc) {
    const fs::path source = arc.value() / kProgramDirName;
    std::error_code error;
    // A missing source directory only sets error and skips the loop, so a first start without
    // saved settings ends with an empty directory and no failure.
    for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
      if (!it->is_regular_file() || !belongsInEnv(it->path())) continue;
      auto copied = copyPrivateFile(it->path(), staging / it->path().filename());
      // One failed copy does not stop the others. The first failure is kept and returned at the
      // end, after the directory has been put in place.
      if (!copied && result) result = copied;
    }
  } else {
    result = arc.error();
  }
  // Staging lies in the same parent directory, so the rename shows the whole set of files at once.
  // It replaces an empty target directory but fails on one that has files.
  if (::rename(staging.c_str(), target.c_str()) != 0) {
    const int error = errno;
    std::error_code ignored;
    fs::remove_all(staging, ignored);
    // Another start filled it in the meantime: that copy is as good as ours.
    if (error == EEXIST || error == ENOTEMPTY) return {};
    return systemError(error, "Cannot create " + target.string());
  }
  return result;
}

}  // namespace pullvex
