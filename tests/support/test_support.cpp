// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/test_support.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>

// Gives tests their surroundings and their means of checking results. Temporary directories and
// environment variables are tied to object lifetimes, so leaving a scope undoes them. File
// contents come from a pattern computed from the offset alone, so an expected hash needs no
// reference file. Waits repeat a condition against a steady-clock deadline, and port checks use
// real loopback sockets. runProgram() spawns a child, feeds fd 3 if asked, collects both output
// pipes while it runs and reaps it before returning.
extern char** environ;

namespace pullvex::test {

namespace fs = std::filesystem;

// mkdtemp overwrites the six X characters in place, so it gets a writable, NUL-terminated copy of
// the pattern. If it fails, m_path stays empty and the destructor removes nothing.
TempDir::TempDir(std::string_view prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + std::string(prefix) + "-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) != nullptr) m_path = buffer.data();
}

TempDir::~TempDir() {
  if (m_path.empty()) return;
  std::error_code ignored;
  // The error_code overload reports a failed removal through its argument; a filesystem exception
  // leaving a destructor would end the test binary.
  fs::remove_all(m_path, ignored);
}

std::string TempDir::file(std::string_view relative) const { return (m_path / relative).string(); }

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
  // The old value is copied before the change because setenv may invalidate the pointer from
  // getenv. An empty m_old means the variable was not set, which differs from being set to an
  // empty string.
  if (const char* old = std::getenv(m_name.c_str())) m_old = old;
  if (value)
    setenv(m_name.c_str(), value->c_str(), 1);
  else
    unsetenv(m_name.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (m_old)
    setenv(m_name.c_str(), m_old->c_str(), 1);
  else
    unsetenv(m_name.c_str());
}

namespace {
fs::path makePrivateDir(const fs::path& dir) {
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  // create_directories applies the umask and leaves an existing directory's mode alone; chmod
  // gives 0700 in both cases.
  chmod(dir.c_str(), 0700);
  return dir;
}
}  // namespace

// Members are initialized in the order of their declaration, so the three directories exist before
// the variables name them. The variables are restored when the ScopedEnv members are destroyed;
// the directories stay for the owner of root to remove.
PullvexEnvOverride::PullvexEnvOverride(const fs::path& root)
    : m_env(makePrivateDir(root / "env")), m_envarc(makePrivateDir(root / "envarc")),
      m_runtime(makePrivateDir(root / "runtime")), m_envVar("PULLVEX_ENV", m_env.string()),
      m_envarcVar("PULLVEX_ENVARC", m_envarc.string()), m_runtimeVar("PULLVEX_RUNTIME", m_runtime.string()) {}

namespace {
class Sha256 {
 public:
  Sha256() : m_ctx(EVP_MD_CTX_new()) { EVP_DigestInit_ex(m_ctx, EVP_sha256(), nullptr); }
  ~Sha256() { EVP_MD_CTX_free(m_ctx); }
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void add(const void* data, std::size_t size) { EVP_DigestUpdate(m_ctx, data, size); }
  // Finalizes the digest, so it may be called only once per object and no add() may follow.
  std::string hex() {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_ctx, digest.data(), &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
      // High half first: the byte 0xA5 becomes "a5".
      out += kHex[digest[i] >> 4];
      out += kHex[digest[i] & 15];
    }
    return out;
  }

 private:
  EVP_MD_CTX* m_ctx;
};

// Upper bound for one read, write or generated piece, which keeps memory use flat for large files.
constexpr std::int64_t kChunk = 1 << 20;
}  // namespace

std::string sha256OfFile(const fs::path& file) {
  int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  Sha256 sha;
  std::vector<char> buffer(kChunk);
  for (;;) {
    ssize_t got = read(fd, buffer.data(), buffer.size());
    // A signal interrupted the read before any data arrived, so it is tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      close(fd);
      return {};
    }
    if (got == 0) break;
    sha.add(buffer.data(), static_cast<std::size_t>(got));
  }
  close(fd);
  return sha.hex();
}

std::string sha256OfBytes(std::string_view bytes) {
  Sha256 sha;
  sha.add(bytes.data(), bytes.size());
  return sha.hex();
}

char patternByte(std::int64_t offset) {
  // Mix the 4 KiB block number into every byte so blocks differ from each other.
  const auto block = static_cast<std::uint64_t>(offset >> 12);
  // Keeps the top 8 bits of the product: block 0 gives 0 and block 1 gives 0x9E (158). Without it
  // the pattern would repeat every 256 bytes, since 256 * 31 is 0 modulo 256. So offset 0 yields 0
  // and offset 4096 yields 158.
  const auto mixed = (block * 0x9E3779B97F4A7C15ULL) >> 56;
  return static_cast<char>((static_cast<std::uint64_t>(offset) * 31 + mixed) & 0xFF);
}

std::string patternBytes(std::int64_t offset, std::int64_t length) {
  std::string out(static_cast<std::size_t>(length), '\0');
  for (std::int64_t i = 0; i < length; ++i) out[static_cast<std::size_t>(i)] = patternByte(offset + i);
  return out;
}

bool writePatternFile(const fs::path& file, std::int64_t size) {
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok = true;
  for (std::int64_t at = 0; at < size && ok; at += kChunk) {
    // The last piece may be shorter: a size of 1572864 gives pieces of 1048576 and 524288 bytes.
    const std::string piece = patternBytes(at, std::min(kChunk, size - at));
    // A short write counts as failure and ends the loop.
    ok = write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
  }
  // close() stands first so that it also runs after a failed write, and its own error makes the
  // result false.
  return close(fd) == 0 && ok;
}

std::string sha256OfPattern(std::int64_t offset, std::int64_t length) {
  Sha256 sha;
  for (std::int64_t at = 0; at < length; at += kChunk) {
    // Hashing piece by piece gives the same digest as hashing the whole range at once.
    const std::string piece = patternBytes(offset + at, std::min(kChunk, length - at));
    sha.add(piece.data(), piece.size());
  }
  return sha.hex();
}

bool writeFile(const fs::path& file, std::string_view bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  // A read that fails on the way (/proc/<pid>/stat of a process that just ended: ESRCH)
  // throws from the stream buffer; the file is then as good as gone.
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return {};
  }
}

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is tested before the clock, so a zero time-out still gives one check, and a
    // condition met during the last sleep still counts.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

sockaddr_in loopbackAddress(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

std::uint16_t freeTcpPort() {
  // Mixing in the pid helps parallel test processes draw different ports, and each thread has its
  // own generator.
  static thread_local std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
  std::uniform_int_distribution<int> pick(20000, 32000);
  for (int attempt = 0; attempt < 200; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    sockaddr_in address = loopbackAddress(port);
    const bool free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    // The probe socket is already closed here, so the caller can bind the port, but another
    // process may take it first. After 200 unsuccessful attempts the result is 0.
    if (free && !canConnect(port)) return port;
  }
  return 0;
}

bool canConnect(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address = loopbackAddress(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

bool waitForPort(std::uint16_t port, std::chrono::milliseconds timeout) {
  return waitUntil([port] { return canConnect(port); }, timeout, std::chrono::milliseconds(20));
}

namespace {
// Reads until end of file, an error or, on a non-blocking descriptor, until the pipe is empty for
// now. On a blocking descriptor it would wait as long as a writer keeps the pipe open.
void drainInto(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      out.append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    return;
  }
}
}  // namespace

ProgramRun runProgram(const std::vector<std::string>& argv, std::chrono::milliseconds timeout, const fs::path& workDir,
                      const std::optional<std::vector<std::string>>& fd3Args) {
  ProgramRun run;
  int outPipe[2], errPipe[2], argPipe[2] = {-1, -1};
  // O_CLOEXEC keeps the original pipe ends out of the child; the copies that dup2 makes at 1, 2
  // and 3 lack the flag and survive the exec.
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return run;
  if (fd3Args && pipe2(argPipe, O_CLOEXEC) != 0) return run;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  if (fd3Args) posix_spawn_file_actions_adddup2(&actions, argPipe[0], 3);
  if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (fd3Args) {
    close(argPipe[0]);
    std::string payload;
    // The strings "a" and "bc" become five bytes: a, NUL, b, c, NUL.
    for (const auto& a : *fd3Args) payload.append(a).push_back('\0');
    // The child may end or close fd 3 before reading everything. The write must then fail with
    // EPIPE and end the loop, not kill the test process.
    signal(SIGPIPE, SIG_IGN);
    std::size_t sent = 0;
    while (spawned == 0 && sent < payload.size()) {
      ssize_t n = write(argPipe[1], payload.data() + sent, payload.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    // Closing the write end gives the child its end of file on fd 3.
    close(argPipe[1]);
  }
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return run;
  }

  // The loop below must get back to its waitpid and deadline checks even when the child is silent,
  // so reads may not block.
  fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(errPipe[0], F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  bool reaped = false;
  while (!reaped) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // The 20 ms limit bounds how late an exit or the deadline is noticed when no output arrives.
    poll(fds, 2, 20);
    drainInto(outPipe[0], run.stdoutText);
    drainInto(errPipe[0], run.stderrText);
    if (waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
    } else if (std::chrono::steady_clock::now() >= deadline) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this blocking wait ends soon and leaves no zombie.
      waitpid(pid, &status, 0);
      reaped = true;
    }
  }
  // Output written between the last drain and the exit is still in the pipes and is fetched here.
  drainInto(outPipe[0], run.stdoutText);
  drainInto(errPipe[0], run.stderrText);
  close(outPipe[0]);
  close(errPipe[0]);
  // A program killed after the time-out keeps exitStatus -1 and gets termSignal 9.
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.termSignal = WTERMSIG(status);
  return run;
}

fs::path progDir() { return fs::path(PULLVEX_TEST_SUPPORT_PROGDIR); }

std::vector<ChildProcess> childrenOfThisProcess() {
  std::vector<ChildProcess> children;
  DIR* dir = ::opendir("/proc");
  if (!dir) return children;
  while (const dirent* entry = ::readdir(dir)) {
    // Names that do not start with a number, such as "self", give 0 and are skipped.
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in brackets may hold blanks: the fields start after its last ')'.
    const auto close = line.rfind(')');
    // A process that ended after readdir leaves the line empty, so no bracket is found.
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    ChildProcess child{pid, 0};
    int parent = 0;
    // From "42 (a b) S 7 ..." this reads state S and parent 7.
    rest >> child.state >> parent;
    if (parent == ::getpid()) children.push_back(child);
  }
  ::closedir(dir);
  return children;
}

}  // namespace pullvex::test
