// SPDX-License-Identifier: GPL-3.0-or-later
// A small child for the process tests: `fd3_echo MODE OUTFILE [N]`.
//   echo         copies everything on fd 3 to OUTFILE
//   fds          writes the open fds and where 0, 1 and 2 lead, one per line
//   wait-sigint  writes "ready", then on SIGINT writes "interrupted" and exits 3
//   ignore-fd3   sleeps without reading fd 3
//   exit N       exits with N
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) std::exit(10);
    data += put;
    size -= static_cast<std::size_t>(put);
  }
}

void writeFile(const char* path, const std::string& text) {
  const std::string temporary = std::string(path) + ".part";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) std::exit(11);
  writeAll(fd, text.data(), text.size());
  ::close(fd);
  ::rename(temporary.c_str(), path);  // the test sees the whole text or nothing
}

std::string readFd3() {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(3, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) std::exit(12);
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

std::string openFds() {
  std::string text;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) std::exit(13);
  const int own = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = std::atoi(entry->d_name);
    if (fd == own) continue;
    text += "fd " + std::to_string(fd);
    char target[4096];
    const ssize_t length =
      ::readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof target - 1);
    if (length > 0) text += " " + std::string(target, static_cast<std::size_t>(length));
    text += "\n";
  }
  ::closedir(dir);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[1];
  const char* out = argv[2];
  if (mode == "echo") {
    writeFile(out, readFd3());
    return 0;
  }
  if (mode == "fds") {
    writeFile(out, openFds());
    return 0;
  }
  if (mode == "wait-sigint") {
    struct sigaction action {};
    action.sa_handler = [](int) { g_interrupted = 1; };
    ::sigaction(SIGINT, &action, nullptr);
    writeFile(out, "ready");
    for (int i = 0; i < 3000 && !g_interrupted; ++i) ::usleep(10000);
    if (!g_interrupted) return 1;
    writeFile(out, "interrupted");
    return 3;
  }
  if (mode == "ignore-fd3") {
    ::sleep(30);
    return 0;
  }
  if (mode == "exit" && argc > 3) return std::atoi(argv[3]);
  return 2;
}
