// SPDX-License-Identifier: GPL-3.0-or-later
// A delaying link for the benches, for kernels without the netem queue discipline: every
// packet the firewall hands to an NFQUEUE queue is held for a fixed time and then let
// through, in the order it came. Run it in a network namespace of the bench's own, with
// the rules that send the server port's packets in both directions to the queue, and
// each direction's delay (half the round trip) adds up to the round trip a peer sees.
//
//   delay_link QUEUE DELAY_MS
//
// It runs until it is killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include <arpa/inet.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <sys/socket.h>

extern "C" {
#include <libnetfilter_queue/libnetfilter_queue.h>
}

namespace {

using Clock = std::chrono::steady_clock;

struct HeldPacket {
  std::uint32_t id;
  Clock::time_point due;
};

struct Link {
  nfq_q_handle* queue = nullptr;
  std::chrono::microseconds delay{};
  std::deque<HeldPacket> held;
};

int holdPacket(nfq_q_handle* /*queue*/, nfgenmsg* /*message*/, nfq_data* packet, void* data) {
  auto* link = static_cast<Link*>(data);
  const nfqnl_msg_packet_hdr* header = nfq_get_msg_packet_hdr(packet);
  if (header != nullptr) link->held.push_back({ntohl(header->packet_id), Clock::now() + link->delay});
  return 0;
}

void releaseDue(Link& link) {
  const auto now = Clock::now();
  while (!link.held.empty() && link.held.front().due <= now) {
    nfq_set_verdict(link.queue, link.held.front().id, NF_ACCEPT, 0, nullptr);
    link.held.pop_front();
  }
}

int msUntilNext(const Link& link) {
  if (link.held.empty()) return -1;
  const auto left = link.held.front().due - Clock::now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  return micros <= 0 ? 0 : static_cast<int>((micros + 999) / 1000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: delay_link QUEUE DELAY_MS\n");
    return 2;
  }
  Link link;
  link.delay = std::chrono::microseconds(std::atoll(argv[2]) * 1000);
  nfq_handle* handle = nfq_open();
  if (handle == nullptr) {
    std::perror("nfq_open");
    return 1;
  }
  link.queue = nfq_create_queue(handle, static_cast<std::uint16_t>(std::atoi(argv[1])), holdPacket, &link);
  if (link.queue == nullptr || nfq_set_mode(link.queue, NFQNL_COPY_META, 0) < 0) {
    std::perror("nfq_create_queue");
    return 1;
  }
  // A round trip's worth of packets of every connection waits in the kernel's queue.
  nfq_set_queue_maxlen(link.queue, 1 << 20);
  nfnl_rcvbufsiz(nfq_nfnlh(handle), 64 << 20);
  const int fd = nfq_fd(handle);
  char buffer[1 << 16];
  std::fprintf(stderr, "delay_link: queue %s, %s ms\n", argv[1], argv[2]);
  for (;;) {
    pollfd readable{fd, POLLIN, 0};
    poll(&readable, 1, msUntilNext(link));
    if ((readable.revents & POLLIN) != 0) {
      for (;;) {
        const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got <= 0) break;
        nfq_handle_packet(handle, buffer, static_cast<int>(got));
      }
    }
    releaseDue(link);
  }
}
