// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/page_parser.h"

namespace pullvex::recursive {

PageParser::PageParser() : m_thread([this] { loop(); }) {}

PageParser::~PageParser() {
  {
    std::lock_guard lock(m_mutex);
    m_quit = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void PageParser::start(ParseJob job) {
  {
    std::lock_guard lock(m_mutex);
    m_job = std::move(job);
    m_result.reset();
    m_started = true;
  }
  m_changed.notify_all();
}

PageLinks PageParser::take() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [this] { return m_result.has_value(); });
  PageLinks links = std::move(*m_result);
  m_result.reset();
  m_started = false;
  return links;
}

void PageParser::loop() {
  for (;;) {
    ParseJob job;
    {
      std::unique_lock lock(m_mutex);
      m_changed.wait(lock, [this] { return m_quit || m_job.has_value(); });
      if (m_quit) return;
      job = std::move(*m_job);
      m_job.reset();
    }
    PageLinks links = job.css ? extractCssFileLinks(job.text, job.base, job.options)
                              : extractHtmlLinks(job.text, job.base, job.options);
    {
      std::lock_guard lock(m_mutex);
      m_result = std::move(links);
    }
    m_changed.notify_all();
  }
}

}  // namespace pullvex::recursive
