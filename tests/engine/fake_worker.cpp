// SPDX-License-Identifier: GPL-3.0-or-later
// A small real worker for the launcher tests. It speaks the worker contract (arguments
// on the fd named by --pullvex-args-fd=, the init handshake, one report connection) and
// runs a script instead of downloading. The script is the file named by an argument
// "--fake-script=PATH" or by a target "fake:PATH" (the URL of the download), else by the
// environment variable PULLVEX_FAKE_SCRIPT (for downloads of ordinary URLs).
//
// Script lines, run in order ("#" starts a comment):
//   record PATH          append one line with what this worker received to PATH
//   init [MODE]          the handshake, sending MODE (default 0) as the mode
//   init-garbage         send an init packet that does not match the layout
//   init-silent          connect to PullvexInitP and send nothing
//   connect              open the report connection
//   report KIND [TEXT]   one report; {first} {last} {index} {length} in TEXT are replaced
//   block BASE           mode 20: write BASE.block.<index> with the pattern bytes of the
//                        range and report it as the saved file (kind 78)
//   block-output         the same with BASE = the value of the last -O argument
//   foreign              send a packet that is no report; record whether it was closed
//   sleep MS | hang | exit CODE | crash | ignore-stop (SIGINT is ignored from then on)
//   unlink PATH          delete PATH (a probe takes the worker program away from its segments)
//   rename FROM TO       rename FROM to TO (a probe gives the workers after it another script)
//   if-mode M LINE       run LINE only when the handshake answered mode M
//   if-index I LINE      run LINE only for segment index I
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/message_port.h"
#include "platform/worker_messages.h"
#include "support/test_support.h"

namespace {

using namespace pullvex;

struct WorkerState {
  std::vector<std::string> args;
  WorkerInitMessage init;
  bool initDone = false;
  PortConnection reports;
};

std::vector<std::string> readArgsFromFd(int fd) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  std::vector<std::string> args;
  std::size_t start = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == '\0') {
      args.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return args;
}

std::string scriptPath(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg.rfind("--fake-script=", 0) == 0) return arg.substr(14);
    if (arg.rfind("fake:", 0) == 0) return arg.substr(5);
  }
  const char* fromEnvironment = std::getenv("PULLVEX_FAKE_SCRIPT");
  return fromEnvironment ? fromEnvironment : "";
}

std::string outputArgument(const std::vector<std::string>& args) {
  std::string output;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] == "-O") output = args[i + 1];
  }
  return output;
}

std::string substitute(std::string text, const WorkerInitMessage& init) {
  const std::pair<std::string, std::string> pairs[] = {
    {"{first}", std::to_string(init.rangeFirst)},
    {"{last}", std::to_string(init.rangeLast)},
    {"{index}", std::to_string(init.segmentIndex)},
    {"{length}", std::to_string(init.rangeLast - init.rangeFirst + 1)},
  };
  for (const auto& [key, value] : pairs) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
      text.replace(at, key.size(), value);
  }
  return text;
}

void appendRecord(const std::string& path, const WorkerState& state) {
  std::ostringstream line;
  line << "pid=" << ::getpid() << " init=" << (state.initDone ? 1 : 0) << " mode=" << state.init.mode
       << " first=" << state.init.rangeFirst << " last=" << state.init.rangeLast << " index=" << state.init.segmentIndex
       << " id=" << state.init.downloadId << " proxy=" << state.init.proxyText << " args=";
  for (std::size_t i = 0; i < state.args.size(); ++i) line << (i ? "|" : "") << state.args[i];
  line << "\n";
  const std::string text = line.str();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  (void)!::write(fd, text.data(), text.size());
  ::close(fd);
}

[[noreturn]] void hangForever() {
  for (;;) ::pause();
}

int handshake(WorkerState& state, std::int32_t mode) {
  PlatformResult<PortConnection> port = connectPort(kInitPortName, std::chrono::seconds(5));
  if (!port) return 10;
  WorkerInitMessage message;
  message.mode = mode;
  message.workerTask = static_cast<std::int32_t>(::getpid());
  if (!port.value().send(encodeInitMessage(message))) return 11;
  ReceiveResult answer = port.value().receive(std::chrono::seconds(30));
  if (!answer.hasPacket()) return 12;
  std::optional<WorkerInitMessage> decoded = decodeInitMessage(answer.packet);
  if (!decoded) return 13;
  state.init = *decoded;
  state.initDone = true;
  return 0;
}

int sendReport(WorkerState& state, std::int32_t kind, const std::string& text) {
  WorkerReport report{kind, state.init.segmentIndex, state.init.downloadId, substitute(text, state.init)};
  if (!state.reports.send(encodeReport(report))) return 20;
  ReceiveResult reply = state.reports.receive(std::chrono::seconds(30));
  if (!reply.hasPacket() || !isReportReply(reply.packet)) return 21;
  return 0;
}

int writeBlock(WorkerState& state, const std::string& base) {
  const std::string file = base + ".block." + std::to_string(state.init.segmentIndex);
  const std::int64_t length = state.init.rangeLast - state.init.rangeFirst + 1;
  if (!pullvex::test::writeFile(file, pullvex::test::patternBytes(state.init.rangeFirst - 1, length))) return 30;
  return sendReport(state, 78, file);
}

int sendForeign(WorkerState& state, const std::string& recordPath) {
  const std::string junk = "NOPE this is no report";
  const std::vector<std::uint8_t> bytes(junk.begin(), junk.end());
  if (!state.reports.send(bytes)) return 40;
  ReceiveResult reply = state.reports.receive(std::chrono::seconds(5));
  std::ofstream(recordPath + ".foreign", std::ios::app)
    << (reply.status == ReceiveStatus::Closed ? "closed" : "answered") << "\n";
  return 0;
}

// Runs one script line; a non-negative result ends the worker with that exit code.
int runLine(WorkerState& state, const std::string& line, std::string& recordPath) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  std::string rest;
  std::getline(in >> std::ws, rest);
  if (command.empty() || command[0] == '#') return -1;
  if (command == "if-mode" || command == "if-index") {
    std::istringstream conditional(rest);
    long want = 0;
    conditional >> want;
    std::string inner;
    std::getline(conditional >> std::ws, inner);
    const long have = command == "if-mode" ? state.init.mode : static_cast<long>(state.init.segmentIndex);
    return have == want ? runLine(state, inner, recordPath) : -1;
  }
  if (command == "record") {
    recordPath = rest;
    appendRecord(rest, state);
    return -1;
  }
  if (command == "init") {
    const int code = handshake(state, rest.empty() ? 0 : std::atoi(rest.c_str()));
    if (!recordPath.empty()) appendRecord(recordPath, state);
    return code == 0 ? -1 : code;
  }
  if (command == "init-garbage" || command == "init-silent") {
    PlatformResult<PortConnection> port = connectPort(kInitPortName, std::chrono::seconds(5));
    if (!port) return 10;
    if (command == "init-garbage") {
      const std::vector<std::uint8_t> junk = {'P', 'V', 'I', 'N', 0, 0};
      (void)port.value().send(junk);
      (void)port.value().receive(std::chrono::seconds(30));
      return 0;
    }
    hangForever();
  }
  if (command == "connect") {
    PlatformResult<PortConnection> port = connectPort(kReportPortName, std::chrono::seconds(5));
    if (!port) return 14;
    state.reports = std::move(port).value();
    return -1;
  }
  if (command == "report") {
    std::istringstream words(rest);
    std::int32_t kind = 0;
    words >> kind;
    std::string text;
    std::getline(words >> std::ws, text);
    const int code = sendReport(state, kind, text);
    return code == 0 ? -1 : code;
  }
  if (command == "block") {
    const int code = writeBlock(state, rest);
    return code == 0 ? -1 : code;
  }
  if (command == "block-output") {
    const std::string output = outputArgument(state.args);
    if (output.empty()) return 31;
    const int code = writeBlock(state, output);
    return code == 0 ? -1 : code;
  }
  if (command == "foreign") {
    const int code = sendForeign(state, recordPath);
    return code == 0 ? -1 : code;
  }
  if (command == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(rest.c_str())));
    return -1;
  }
  if (command == "hang") hangForever();
  if (command == "rename") {
    std::istringstream paths(rest);
    std::string from;
    std::string to;
    paths >> from >> to;
    return std::rename(from.c_str(), to.c_str()) == 0 ? -1 : 32;
  }
  if (command == "unlink") {
    ::unlink(rest.c_str());
    return -1;
  }
  if (command == "ignore-stop") {
    std::signal(SIGINT, SIG_IGN);
    return -1;
  }
  if (command == "exit") return std::atoi(rest.c_str());
  if (command == "crash") {
    std::signal(SIGSEGV, SIG_DFL);
    std::raise(SIGSEGV);
  }
  std::fprintf(stderr, "fake worker: unknown script line: %s\n", line.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  WorkerState state;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--pullvex-args-fd=", 0) == 0) {
      std::vector<std::string> more = readArgsFromFd(std::atoi(arg.c_str() + 18));
      state.args.insert(state.args.end(), more.begin(), more.end());
    } else {
      state.args.push_back(arg);
    }
  }
  const std::string path = scriptPath(state.args);
  std::ifstream script(path);
  if (path.empty() || !script) {
    std::fprintf(stderr, "fake worker: no script\n");
    return 3;
  }
  std::string recordPath;
  for (std::string line; std::getline(script, line);) {
    const int code = runLine(state, line, recordPath);
    if (code >= 0) return code;
  }
  return 0;
}
