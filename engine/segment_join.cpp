// SPDX-License-Identifier: GPL-3.0-or-later
// Joining the block files of a segmented download into the target file.
//
// Speed: the data goes file -> pipe -> output with splice(2), so the kernel copies each
// byte once (a read/write loop copies it twice); measured on ext4 this takes about 0.6
// of the time of `cat` (see bench/engine_join). Block 0 is not copied at all where the
// file system allows and the caller knows that nothing writes to it any more: the target
// becomes a second name of block 0 (link(2), which also refuses an existing target
// atomically) and the other blocks are appended to it. The engine's join checks every
// block against its planned length first, so a short or foreign block is never joined.
// Each block is deleted as soon as it is appended, so the join needs no room for a
// second copy; a failed join cuts the appended blocks off again, back into their files.
// Where splice or link is not supported, a plain 1 MiB read/write loop does the work.
#include "engine/segments.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/fd_io.h"
#include "platform/unique_fd.h"

namespace pullvex {
namespace {

// Copies whole files onto the end of one output: splice through a private pipe while
// the kernel takes it, else a read/write loop with one large buffer.
class BlockCopier {
 public:
  // 0, or ENOMEM when no buffer can be had for the fallback.
  int prepare() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      m_pipeRead = std::make_unique<UniqueFd>(fds[0]);
      m_pipeWrite = std::make_unique<UniqueFd>(fds[1]);
      // A larger pipe means fewer round trips; the default size still works.
      m_chunk = static_cast<std::size_t>(::fcntl(m_pipeWrite->get(), F_SETPIPE_SZ, static_cast<int>(kJoinBlockSize)) > 0
                                           ? ::fcntl(m_pipeWrite->get(), F_GETPIPE_SZ)
                                           : 65536);
    }
    return 0;
  }

  // Appends file to outputFd: the whole file with expected -1, else exactly expected
  // bytes from a file that holds exactly that many (EBADMSG when it holds another
  // number, or changes length while it is copied).
  int append(int outputFd, const std::string& file, std::int64_t expected = -1) {
    UniqueFd input(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!input.valid()) return errno;
    if (expected >= 0) {
      struct stat st {};
      if (::fstat(input.get(), &st) != 0) return errno;
      if (!S_ISREG(st.st_mode) || st.st_size != expected) return EBADMSG;
    }
    m_left = expected;
    int error = m_pipeRead ? spliceAll(input.get(), outputFd) : EINVAL;
    if (error == EINVAL || error == ENOSYS) error = copyRest(input.get(), outputFd);
    if (error == 0 && m_left > 0) error = EBADMSG;  // the block got shorter meanwhile
    const int closeError = input.close();
    return error != 0 ? error : closeError;
  }

 private:
  // How much the next read may take: a chunk, or what is left of a bounded copy.
  std::size_t nextLength(std::size_t chunk) const {
    if (m_left < 0) return chunk;
    return static_cast<std::size_t>(std::min<std::int64_t>(m_left, static_cast<std::int64_t>(chunk)));
  }

  void took(ssize_t length) {
    if (m_left >= 0) m_left -= length;
  }

  // EINVAL before the first byte moved: splice does not work for these files.
  int spliceAll(int input, int output) {
    bool moved = false;
    for (;;) {
      if (m_left == 0) return 0;
      const ssize_t got = retryingSignals(
        [&] { return ::splice(input, nullptr, m_pipeWrite->get(), nullptr, nextLength(m_chunk), SPLICE_F_MOVE); });
      if (got == 0) return 0;
      if (got < 0) return (!moved && (errno == EINVAL || errno == ENOSYS)) ? EINVAL : errno;
      took(got);
      ssize_t left = got;
      while (left > 0) {
        const ssize_t put = retryingSignals([&] {
          return ::splice(m_pipeRead->get(), nullptr, output, nullptr, static_cast<std::size_t>(left), SPLICE_F_MOVE);
        });
        if (put < 0 && errno == EINVAL && !moved) {
          // The output takes no splice: write out what the pipe holds, then
          // go on with the read/write loop.
          const int error = writeFromPipe(output, left);
          m_pipeRead.reset();
          m_pipeWrite.reset();
          return error != 0 ? error : copyRest(input, output);
        }
        if (put <= 0) return put == 0 ? EIO : errno;
        left -= put;
        moved = true;
      }
    }
  }

  int writeFromPipe(int output, ssize_t length) {
    if (!ensureBuffer()) return ENOMEM;
    while (length > 0) {
      const ssize_t got = readRetrying(m_pipeRead->get(), m_buffer.get(),
                                       static_cast<std::size_t>(std::min<ssize_t>(length, kJoinBlockSize)));
      if (got <= 0) return got == 0 ? EIO : errno;
      if (const int error = writeAll(output, std::string_view(m_buffer.get(), static_cast<std::size_t>(got)));
          error != 0)
        return error;
      length -= got;
    }
    return 0;
  }

  bool ensureBuffer() {
    if (!m_buffer) m_buffer.reset(new (std::nothrow) char[kJoinBlockSize]);
    return m_buffer != nullptr;
  }

  // The read/write loop, from the input's current position.
  int copyRest(int input, int output) {
    if (!ensureBuffer()) return ENOMEM;
    for (;;) {
      if (m_left == 0) return 0;
      const ssize_t got = readRetrying(input, m_buffer.get(), nextLength(kJoinBlockSize));
      if (got == 0) return 0;
      // A failed read is an error: joining on would lose the rest of the block.
      if (got < 0) return errno;
      took(got);
      if (const int error = writeAll(output, std::string_view(m_buffer.get(), static_cast<std::size_t>(got)));
          error != 0)
        return error;
    }
  }

  std::unique_ptr<UniqueFd> m_pipeRead;
  std::unique_ptr<UniqueFd> m_pipeWrite;
  std::size_t m_chunk = 65536;
  std::unique_ptr<char[]> m_buffer;
  std::int64_t m_left = -1;  // bytes still to copy of a bounded append; -1: to the end
};

// Closing the last descriptor of a deleted file frees its cached pages, which for a
// gigabyte of blocks takes about as long as half the copy: a short-lived thread does it,
// so the caller (the event loop) is not held up. Where no thread can be had, the
// descriptors are closed here.
constexpr std::size_t kDeferredCloseBatch = 64;

void closeLater(std::vector<int> fds) {
  if (fds.empty()) return;
  try {
    std::thread([fds] {
      for (const int fd : fds) ::close(fd);
    }).detach();
  } catch (const std::system_error&) {
    for (const int fd : fds) ::close(fd);
  }
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The output of the join, opened at its end. With linked set, the output is a second
// name of block 0 whose size was block0Size before the join.
struct JoinOutput {
  UniqueFd fd;
  bool linked = false;
  off_t block0Size = 0;
  int error = 0;
};

JoinOutput openOutput(const JoinRequest& request, std::int64_t block0Length) {
  JoinOutput out;
  const std::string& output = request.output;
  const bool mayLink = request.mayLink;
  const std::string block0 = blockFileAt(request, 0);
  struct stat st {};
  const bool block0Fits =
    ::lstat(block0.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (block0Length < 0 || st.st_size == block0Length);
  if (mayLink && block0Fits && ::link(block0.c_str(), output.c_str()) == 0) {
    // Read and write: a failed join reads the appended blocks back out of it.
    out.fd = UniqueFd(::open(output.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
    if (!out.fd.valid()) {
      out.error = errno;
      ::unlink(output.c_str());
      return out;
    }
    out.linked = true;
    out.block0Size = st.st_size;
    if (::lseek(out.fd.get(), 0, SEEK_END) < 0) out.error = errno;
    return out;
  }
  if (mayLink && block0Fits && errno == EEXIST) {
    out.error = EEXIST;
    return out;
  }
  // No link wanted or possible: a new file that may not exist yet.
  out.fd = UniqueFd(::open(output.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.fd.valid()) out.error = errno;
  return out;
}

// Undoes a failed join: block 0 gets back its own length, the output name goes.
int discardOutput(const std::string& name, JoinOutput& out) {
  int error = 0;
  if (out.linked && out.fd.valid() && ::ftruncate(out.fd.get(), out.block0Size) != 0) error = errno;
  (void)out.fd.close();
  if (::unlink(name.c_str()) != 0 && error == 0) error = errno;
  return error;
}

// Every block is there with its planned length, before anything is written.
JoinOutcome checkBlocks(const JoinRequest& request) {
  for (std::size_t i = 0; i < request.blockLengths.size(); ++i) {
    const auto index = static_cast<std::int32_t>(i);
    const std::string file = blockFileAt(request, i);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {errno, index, -1};
    if (!S_ISREG(st.st_mode) || st.st_size != request.blockLengths[i]) return {EBADMSG, index, st.st_size};
  }
  return {};
}

// A block appended to the output goes at once, so the join needs no room for a second
// copy of the file. Undoing a join cuts the appended blocks off the output's end again,
// last first, each back into its own file: only one block's room is needed at a time.
int restoreBlocks(const JoinRequest& request, int outputFd, const std::vector<std::int64_t>& lengths,
                  std::int32_t first, std::int32_t appended, std::int64_t end) {
  for (std::int32_t i = appended - 1; i >= first; --i) {
    const std::int64_t length = lengths[static_cast<std::size_t>(i)];
    end -= length;
    const std::string file = blockFileAt(request, static_cast<std::size_t>(i));
    UniqueFd block(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!block.valid()) return errno;
    off_t from = static_cast<off_t>(end);
    std::int64_t left = length;
    while (left > 0) {
      const ssize_t moved = retryingSignals(
        [&] { return ::copy_file_range(outputFd, &from, block.get(), nullptr, static_cast<std::size_t>(left), 0); });
      if (moved <= 0) return moved == 0 ? EIO : errno;
      left -= moved;
    }
    if (const int error = block.close(); error != 0) return error;
    if (::ftruncate(outputFd, static_cast<off_t>(end)) != 0) return errno;
  }
  return 0;
}

JoinOutcome joinInto(const JoinRequest& request, bool checked) {
  const auto count = static_cast<std::int32_t>(request.blockLengths.size());
  if (request.blockName.empty() || request.output.empty() || count <= 0) return {EINVAL};
  if (checked) {
    if (JoinOutcome bad = checkBlocks(request); bad.error != 0) return bad;
  }
  if (exists(request.output)) return {EEXIST};

  BlockCopier copier;
  if (const int error = copier.prepare(); error != 0) return {error};
  JoinOutput out = openOutput(request, checked ? request.blockLengths[0] : -1);
  if (out.error != 0) {
    if (out.fd.valid()) (void)discardOutput(request.output, out);
    return {out.error};
  }

  JoinOutcome outcome;
  const std::int32_t first = out.linked ? 1 : 0;
  std::vector<std::int64_t> lengths(static_cast<std::size_t>(count), 0);
  if (out.linked) lengths[0] = static_cast<std::int64_t>(out.block0Size);
  std::int64_t total = out.linked ? static_cast<std::int64_t>(out.block0Size) : 0;
  std::int32_t appended = first;
  for (std::int32_t i = first; i < count && outcome.error == 0; ++i) {
    const std::int64_t expected = checked ? request.blockLengths[static_cast<std::size_t>(i)] : -1;
    const std::string block = blockFileAt(request, static_cast<std::size_t>(i));
    struct stat st {};
    const std::int64_t before = ::fstat(out.fd.get(), &st) == 0 ? st.st_size : -1;
    outcome.error = copier.append(out.fd.get(), block, expected);
    if (outcome.error == 0 && ::fstat(out.fd.get(), &st) != 0) outcome.error = errno;
    if (outcome.error != 0) {
      outcome.block = i;
      // What this block put into the output goes again; the block itself is whole.
      if (before >= 0) (void)::ftruncate(out.fd.get(), static_cast<off_t>(before));
      break;
    }
    lengths[static_cast<std::size_t>(i)] = st.st_size - before;
    total += lengths[static_cast<std::size_t>(i)];
    if (::unlink(block.c_str()) != 0) {
      outcome = {errno, i, -1};
      lengths[static_cast<std::size_t>(i)] = 0;
      if (::ftruncate(out.fd.get(), static_cast<off_t>(before)) != 0) outcome.error = errno;
      break;
    }
    appended = i + 1;
  }
  if (outcome.error == 0 && checked) {
    // A linked block 0 that grew while the rest was appended is caught here.
    struct stat st {};
    std::int64_t planned = 0;
    for (const std::int64_t length : request.blockLengths) planned += length;
    if (::fstat(out.fd.get(), &st) != 0)
      outcome.error = errno;
    else if (st.st_size != planned)
      outcome = {EBADMSG, 0, st.st_size - (planned - request.blockLengths[0])};
  }
  if (outcome.error == 0) outcome.error = out.fd.close();
  if (outcome.error != 0) {
    // The blocks appended so far come back, then no incomplete output stays behind.
    if (out.fd.valid()) {
      struct stat st {};
      const std::int64_t end = ::fstat(out.fd.get(), &st) == 0 ? st.st_size : total;
      if (const int restoreError = restoreBlocks(request, out.fd.get(), lengths, first, appended, end);
          restoreError != 0)
        return {restoreError, outcome.block, outcome.blockSize};
    }
    if (const int discardError = discardOutput(request.output, out); discardError != 0)
      return {discardError, outcome.block, outcome.blockSize};
    return outcome;
  }
  // With a linked block 0, its block name is only a second name of the target now.
  if (out.linked && ::unlink(blockFileAt(request, 0).c_str()) != 0) return {errno, 0, -1};
  return {};
}

}  // namespace

std::string blockFileAt(const JoinRequest& request, std::size_t place) {
  const auto index =
    place < request.blockIndexes.size() ? request.blockIndexes[place] : static_cast<std::int32_t>(place);
  return segmentFileName(request.blockName, index);
}

int appendFile(int outputFd, const std::string& file) {
  BlockCopier copier;
  if (const int error = copier.prepare(); error != 0) return error;
  return copier.append(outputFd, file);
}

int deleteSegments(const std::string& name, std::int32_t count) {
  int error = 0;
  std::vector<int> held;
  for (std::int32_t i = 0; i < count; ++i) {
    const std::string file = segmentFileName(name, i);
    // With the file held open, unlink only drops the name; the data goes at the
    // last close, which happens off this thread.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (::unlink(file.c_str()) != 0) error = errno;
    if (fd < 0) continue;
    held.push_back(fd);
    if (held.size() == kDeferredCloseBatch) closeLater(std::exchange(held, {}));
  }
  closeLater(std::move(held));
  return error;
}

JoinOutcome joinBlocks(const JoinRequest& request) { return joinInto(request, true); }

int joinSegments(const std::string& name, std::int32_t count) {
  if (name.empty() || count <= 0) return EINVAL;
  JoinRequest request;
  request.blockName = name;
  request.blockLengths.assign(static_cast<std::size_t>(count), -1);
  request.output = name;
  request.mayLink = true;
  return joinInto(request, false).error;
}

}  // namespace pullvex
