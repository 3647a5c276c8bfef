// SPDX-License-Identifier: GPL-3.0-or-later
// Link extraction on a thread of its own, one page at a time, so that parsing a page
// overlaps with fetching the next file. The crawl hands over the bytes and takes the
// links back before it needs them; the parse itself touches nothing shared.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "worker/recursive/html_links.h"

namespace pullvex::recursive {

struct ParseJob {
  std::string text;
  std::string base;
  bool css = false;
  ExtractOptions options;
};

class PageParser {
 public:
  PageParser();
  ~PageParser();
  PageParser(const PageParser&) = delete;
  PageParser& operator=(const PageParser&) = delete;

  // Starts parsing; the previous job's links must have been taken.
  void start(ParseJob job);
  [[nodiscard]] bool busy() const { return m_started; }
  // Waits for the links of the job in progress.
  [[nodiscard]] PageLinks take();

 private:
  void loop();
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::optional<ParseJob> m_job;
  std::optional<PageLinks> m_result;
  bool m_started = false;
  bool m_quit = false;
  std::thread m_thread;
};

}  // namespace pullvex::recursive
