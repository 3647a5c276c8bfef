// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/page_parser.h"

namespace pullvex::recursive {

// Extracts links on a pool of at least one thread, while start() queues jobs and take() collects
// the results. Both work on one deque of slots under m_mutex: a thread claims the oldest unclaimed
// slot, parses it unlocked and stores the links in it. take() removes nothing but the front slot,
// so a quick second parse waits behind a slow first one.
PageParser::PageParser(std::size_t threads) {
  for (std::size_t i = 0; i < std::max<std::size_t>(1, threads); ++i) m_threads.emplace_back([this] { loop(); });
}

PageParser::~PageParser() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_work.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void PageParser::start(ParseJob job) {
  auto slot = std::make_shared<Slot>();
  slot->job = std::move(job);
  {
    std::lock_guard lock(m_mutex);
    m_slots.push_back(std::move(slot));
  }
  ++m_pending;
  m_work.notify_one();
}

PageLinks PageParser::take() {
  std::unique_lock lock(m_mutex);
  // Call this with pending() above zero: on an empty deque it keeps waiting.
  m_done.wait(lock, [this] { return !m_slots.empty() && m_slots.front()->links.has_value(); });
  PageLinks links = std::move(*m_slots.front()->links);
  m_slots.pop_front();
  --m_pending;
  return links;
}

void PageParser::loop() {
  for (;;) {
    std::shared_ptr<Slot> slot;
    {
      std::unique_lock lock(m_mutex);
      auto unclaimed = [this]() -> std::shared_ptr<Slot> {
        for (const auto& candidate : m_slots)
          if (!candidate->claimed) return candidate;
        return nullptr;
      };
      m_work.wait(lock, [&] { return m_quit || unclaimed() != nullptr; });
      // Quitting is tested before work, so destruction drops the jobs no thread has claimed.
      if (m_quit) return;
      slot = unclaimed();
      slot->claimed = true;
    }
    const ParseJob& job = slot->job;
    PageLinks links = job.css ? extractCssFileLinks(job.text, job.base, job.options)
                              : extractHtmlLinks(job.text, job.base, job.options, job.contentType);
    {
      std::lock_guard lock(m_mutex);
      slot->links = std::move(links);
    }
    m_done.notify_all();
  }
}

}  // namespace pullvex::recursive
