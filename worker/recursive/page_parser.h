// SPDX-License-Identifier: GPL-3.0-or-later
// Link extraction on threads of their own, so that parsing pages overlaps with fetching
// the next files. The crawl hands over the bytes and takes the links back in the order
// it handed them over; a parse touches nothing shared.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "worker/recursive/html_links.h"

namespace pullvex::recursive {

struct ParseJob {
  std::string text;
  std::string base;
  std::string contentType;
  bool css = false;
  ExtractOptions options;
};

class PageParser {
 public:
  explicit PageParser(std::size_t threads);
  ~PageParser();
  PageParser(const PageParser&) = delete;
  PageParser& operator=(const PageParser&) = delete;

  void start(ParseJob job);
  [[nodiscard]] std::size_t pending() const { return m_pending; }
  // Waits for the links of the oldest job not taken yet.
  [[nodiscard]] PageLinks take();

 private:
  struct Slot {
    ParseJob job;
    bool claimed = false;
    std::optional<PageLinks> links;
  };
  void loop();
  std::mutex m_mutex;
  std::condition_variable m_work;
  std::condition_variable m_done;
  std::deque<std::shared_ptr<Slot>> m_slots;
  std::size_t m_pending = 0;  // touched by the crawl's thread only
  bool m_quit = false;
  std::vector<std::thread> m_threads;
};

}  // namespace pullvex::recursive
