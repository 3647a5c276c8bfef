// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/message_port.h"

#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/second_user.h"
#include "support/test_support.h"

namespace pullvex {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Serves as both user id and group id.
constexpr uid_t kNobody = 65534;

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// SOCK_SEQPACKET is connection-based and keeps packet boundaries. A raw socket lets a test send
// what PortConnection itself would refuse.
int rawSocket() { return ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0); }

// The address starts zeroed, and snprintf cuts a path too long for sun_path and still terminates
// it, so such a path makes connect fail or miss rather than overrun the field.
bool rawConnect(int fd, const fs::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Starts `body` in a child process that has dropped to uid nobody.
template <typename Body> pid_t startAsNobody(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The group goes first: once the uid is dropped, the process has no right to change its gid.
    // Code 90 marks a failed drop, apart from the codes body returns.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    ::_exit(body());
  }
  return pid;
}

// Waits for the child to end. A child killed by a signal has no exit code and is reported as 99,
// which no test here expects.
int exitCodeOf(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

class PortTest : public ::testing::Test {
 protected:
  // Must come before m_dirs, which is built from its path and destroyed before it.
  test::TempDir m_root{"pullvex-port"};
  test::PullvexEnvOverride m_dirs{m_root.path()};

  // EXPECT cannot stop the calling test, so a failure is recorded and a default-constructed server
  // returned. The error text is evaluated only when the check fails.
  PortServer openServer(std::string_view name = "PullvexMsgP") {
    auto server = PortServer::open(name);
    EXPECT_TRUE(server.ok()) << server.error().message;
    return server.ok() ? std::move(server).value() : PortServer();
  }
  // Connecting needs no accept at the other end, as the kernel queues the connection on the
  // listening socket. That is why these tests can run client and server in one thread.
  PortConnection connectClient(std::string_view name = "PullvexMsgP") {
    auto client = connectPort(name, 2s);
    EXPECT_TRUE(client.ok()) << client.error().message;
    return client.ok() ? std::move(client).value() : PortConnection();
  }
};

TEST_F(PortTest, PacketsTravelBothWaysWithTheirBoundaries) {
  PortServer server = openServer();
  EXPECT_EQ(server.path(), m_dirs.runtimeDir() / "PullvexMsgP");
  PortConnection client = connectClient();
  auto accepted = server.accept(2s);
  ASSERT_TRUE(accepted);

  // A text, a single zero byte and a packet of exactly the permitted size. All are sent before the
  // first is read, so they wait in the queue together and must not run into one another.
  const std::vector<Bytes> packets = {bytesOf("PVRP first"), Bytes{0}, bytesOf(std::string(kMaxPacketSize, 'm'))};
  for (const auto& packet : packets) ASSERT_TRUE(client.send(packet).ok());
  for (const auto& packet : packets) {
    const auto received = accepted->receive(2s);
    ASSERT_EQ(received.status, ReceiveStatus::Packet);
    EXPECT_EQ(received.packet, packet);
  }
  ASSERT_TRUE(accepted->send(bytesOf("PVOK")).ok());
  const auto reply = client.receive(2s);
  ASSERT_TRUE(reply.hasPacket());
  EXPECT_EQ(reply.packet, bytesOf("PVOK"));
}

TEST_F(PortTest, ReceiveNeverBlocksAndTimesOutInTime) {
  PortServer server = openServer();
  EXPECT_FALSE(server.accept()) << "nobody has connected";
  PortConnection client = connectClient();
  auto accepted = server.accept(2s);
  ASSERT_TRUE(accepted);
  // Without a time-out an empty connection gives WouldBlock at once; with one it gives TimedOut
  // after the wait. Neither closes the connection.
  EXPECT_EQ(accepted->receive().status, ReceiveStatus::WouldBlock);
  EXPECT_EQ(accepted->receive(50ms).status, ReceiveStatus::TimedOut);
  // Closing counts as an event too, so the next receive ends with Closed instead of waiting out
  // its 2 seconds.
  client.close();
  EXPECT_EQ(accepted->receive(2s).status, ReceiveStatus::Closed);
}

TEST_F(PortTest, TheFdsSignalReadinessToAPoll) {
  PortServer server = openServer();
  PortConnection client = connectClient();
  // A pending connection makes a listening socket readable, so an event loop can watch fd() and
  // then call accept() without a wait, as done here.
  pollfd entry{server.fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&entry, 1, 2000), 1);
  auto accepted = server.accept();
  ASSERT_TRUE(accepted);
  ASSERT_TRUE(client.send(bytesOf("x")).ok());
  pollfd data{accepted->fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&data, 1, 2000), 1);
  EXPECT_TRUE(accepted->receive().hasPacket());
}

TEST_F(PortTest, APacketLongerThanTheLimitClosesTheConnection) {
  PortServer server = openServer();
  PortConnection client = connectClient();
  auto accepted = server.accept(2s);
  ASSERT_TRUE(accepted);
  const Bytes tooLong(kMaxPacketSize + 1, 'x');
  EXPECT_EQ(client.send(tooLong).error().code, EMSGSIZE) << "refused before sending";

  // The client refused to send the packet, so the receiving side's own limit can only be reached
  // through a raw socket.
  const int raw = rawSocket();
  ASSERT_TRUE(rawConnect(raw, server.path()));
  auto rawPeer = server.accept(2s);
  ASSERT_TRUE(rawPeer);
  ASSERT_EQ(::send(raw, tooLong.data(), tooLong.size(), 0), static_cast<ssize_t>(tooLong.size()));
  EXPECT_EQ(rawPeer->receive(2s).status, ReceiveStatus::TooLong);
  // The receiver drops the connection after an over-long packet rather than carrying on with the
  // next one.
  EXPECT_FALSE(rawPeer->isOpen());
  char byte = 0;
  const ssize_t got = ::recv(raw, &byte, 1, 0);
  EXPECT_TRUE(got == 0 || (got < 0 && errno == ECONNRESET)) << "the sender sees the close";
  ::close(raw);
}

TEST_F(PortTest, ReceiveIntoKeepsBoundariesAndRefusesAnOverLongPacket) {
  PortServer server = openServer();
  const int raw = rawSocket();
  ASSERT_TRUE(rawConnect(raw, server.path()));
  auto peer = server.accept(2s);
  ASSERT_TRUE(peer);
  // The buffer holds exactly the limit. A packet one byte longer would be cut to fit by the
  // kernel, so it must be reported as TooLong and not as a full packet.
  Bytes buffer(kMaxPacketSize, 0);
  EXPECT_EQ(peer->receiveInto(buffer).status, ReceiveStatus::WouldBlock);

  // The single byte follows a full-size packet in the same buffer, so old bytes lie behind it and
  // only the returned length tells what is valid.
  const std::vector<Bytes> packets = {bytesOf("PVRP first"), Bytes(kMaxPacketSize, 'm'), Bytes{7},
                                      Bytes(kMaxPacketSize + 1, 'x')};
  for (const auto& packet : packets)
    ASSERT_EQ(::send(raw, packet.data(), packet.size(), 0), static_cast<ssize_t>(packet.size()));
  // Stops before the last packet, the over-long one, which is checked on its own below.
  for (std::size_t i = 0; i + 1 < packets.size(); ++i) {
    const ReceivedLength received = peer->receiveInto(buffer);
    ASSERT_EQ(received.status, ReceiveStatus::Packet) << "packet " << i;
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(received.length)), packets[i]);
  }
  EXPECT_EQ(peer->receiveInto(buffer).status, ReceiveStatus::TooLong);
  EXPECT_FALSE(peer->isOpen());
  ::close(raw);
}

TEST_F(PortTest, ALiveNameIsNotTakenOverButAStaleOneIs) {
  PortServer first = openServer();
  auto second = PortServer::open("PullvexMsgP");
  ASSERT_FALSE(second.ok());
  // The name is taken only if no server answers there; here the probe reaches the first one.
  EXPECT_EQ(second.error().code, EADDRINUSE);
  EXPECT_TRUE(fs::exists(first.path())) << "the live server keeps its name";
  (void)first.accept(100ms);  // the probe connection

  // A socket left behind by a program that ended without removing it.
  const fs::path stalePath = m_dirs.runtimeDir() / "PullvexInitP";
  const int stale = rawSocket();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stalePath.c_str());
  // bind creates the socket file and close does not remove it. With nothing listening, a
  // connection to it is refused, which marks the name as stale.
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  PortServer replaced = openServer("PullvexInitP");
  EXPECT_TRUE(replaced.isOpen());
  PortConnection client = connectClient("PullvexInitP");
  EXPECT_TRUE(replaced.accept(2s));
}

TEST_F(PortTest, ClosingRemovesTheNameOnlyWhileItIsStillOurs) {
  PortServer server = openServer("PullvexInitP");
  // Copied now, as the path is still needed after the server is closed.
  const fs::path path = server.path();
  server.close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(connectPort("PullvexInitP").ok());

  PortServer old = openServer("PullvexInitP");
  // Removing the file by hand lets a second server bind the same path while the old one is still
  // open. If old.close() then removed whatever bears its name, the newer server could no longer be
  // reached.
  fs::remove(path);
  PortServer newer = openServer("PullvexInitP");
  old.close();
  EXPECT_TRUE(fs::exists(path)) << "the newer server's name stays";
}

TEST_F(PortTest, AClientWaitsForAPortThatAppearsWithinItsTimeOut) {
  EXPECT_FALSE(connectPort("PullvexInitP", 50ms).ok());
  PortServer server;
  std::thread later([&] {
    std::this_thread::sleep_for(100ms);
    server = openServer("PullvexInitP");
  });
  // The wait of 5 seconds is far longer than the 100 ms the thread sleeps, so the client must keep
  // trying after its first attempts find nothing.
  auto client = connectPort("PullvexInitP", 5s);
  // Joined before the ASSERT, because leaving the test with a joinable thread would end the
  // program. It also makes the thread's write to server visible before accept uses it.
  later.join();
  ASSERT_TRUE(client.ok()) << client.error().message;
  EXPECT_TRUE(server.accept(2s));
}

TEST_F(PortTest, BadNamesAreRefused) {
  // Empty and dot names, and names with a slash, could lead out of the runtime directory, so both
  // ends refuse them.
  for (const char* name : {"", ".", "..", "../PullvexMsgP", "a/b"}) {
    EXPECT_FALSE(PortServer::open(name).ok()) << name;
    EXPECT_FALSE(connectPort(name).ok()) << name;
  }
}

TEST_F(PortTest, TheRuntimeDirectoryIsMadePrivateBeforeAPortOpens) {
  // chmod is not subject to the umask, so the directory really is open to all before the server
  // starts.
  ASSERT_EQ(::chmod(m_dirs.runtimeDir().c_str(), 0777), 0);
  PortServer server = openServer();
  struct stat info {};
  ASSERT_EQ(::stat(m_dirs.runtimeDir().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PortTest, APeerOfAnotherUserIsRefused) {
  if (test::ranAsRootElsewhere()) return;
  PortServer server = openServer();
  // Open the way on purpose, as a careless set-up might: only the uid check remains.
  ASSERT_EQ(::chmod(m_root.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(m_dirs.runtimeDir().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(server.path().c_str(), 0777), 0);
  const fs::path path = server.path();
  const pid_t stranger = startAsNobody([&] {
    const int fd = rawSocket();
    if (!rawConnect(fd, path)) return 1;
    const char packet[] = "PVRP from a stranger";
    (void)::send(fd, packet, sizeof packet, MSG_NOSIGNAL);
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 5000) != 1) return 2;  // the server must close it
    char byte = 0;
    // 0, or ECONNRESET when the server closed before it read what was sent.
    const ssize_t got = ::recv(fd, &byte, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 3;
  });
  EXPECT_FALSE(server.accept(1500ms));
  EXPECT_EQ(exitCodeOf(stranger), 0) << "the stranger connected and saw its connection closed";
  EXPECT_EQ(server.refusedPeers(), 1);

  PortConnection own = connectClient();
  EXPECT_TRUE(server.accept(2s)) << "the user's own peers still get through";
}

TEST_F(PortTest, AServerOfAnotherUserIsRefusedByTheClient) {
  if (test::ranAsRootElsewhere()) return;
  ASSERT_EQ(::chmod(m_root.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(m_dirs.runtimeDir().c_str(), 0777), 0);
  const fs::path path = m_dirs.runtimeDir() / "PullvexMsgP";
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(90);
    const int fd = rawSocket();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0)
      ::_exit(91);
    (void)::write(ready[1], "r", 1);
    ::sleep(10);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(::chmod(m_dirs.runtimeDir().c_str(), 0700), 0);
  auto client = connectPort("PullvexMsgP", 1s);
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.error().code, EPERM);
}

}  // namespace
}  // namespace pullvex
