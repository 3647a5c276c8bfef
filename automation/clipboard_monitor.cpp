// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/clipboard_monitor.h"

#include <utility>

#include "core/program_settings.h"
#include "engine/engine_views.h"
#include "engine/text_format.h"
#include "platform/clip_bytes.h"
#include "platform/clip_reader.h"

namespace pullvex {

TextClipboardSource::TextClipboardSource(std::function<std::optional<std::string>()> readText)
    : m_readText(std::move(readText)) {}

std::optional<std::vector<std::uint8_t>> TextClipboardSource::currentClip() {
  if (!m_readText) return std::nullopt;
  std::optional<std::string> text = m_readText();
  // A clipboard without text holds no FTXT clip: an empty clip is not a form.
  if (!text) return std::vector<std::uint8_t>{};
  return clipFromText(*text);
}

ClipboardMonitor::ClipboardMonitor(const ProgramSettings& settings, ClipboardSource* source, UrlDialogOpener& dialog)
    : m_settings(settings), m_source(source), m_dialog(dialog) {}

void ClipboardMonitor::checkClipboardForUrl() {
  if (m_settings.clipboardSupport == 0 || m_source == nullptr || m_settings.clipboardPattern.empty()) return;
  std::optional<std::vector<std::uint8_t>> clip = m_source->currentClip();
  if (!clip) return;
  testClip(std::move(*clip));
}

void ClipboardMonitor::check(std::string_view clipText) {
  if (m_settings.clipboardSupport == 0 || m_settings.clipboardPattern.empty()) return;
  testClip(clipFromText(clipText));
}

void ClipboardMonitor::testClip(std::vector<std::uint8_t> clip) {
  ClipRequest request(std::move(clip));
  if (!beginClipRead(request)) return;
  PatternMatcher* matcher = matcherFor(m_settings.clipboardPattern);
  std::optional<ClipText> first = nextClipText(request);
  // A URL copied from a terminal brings its line break, often blanks too.
  const std::string url = first ? trimmedText(first->text) : std::string();
  if (!url.empty() && matcher != nullptr && matcher->matches(url)) {
    DialogFill fill;
    fill.url = url;
    m_dialog.openUrlDialog(fill);
  }
  // Only the first text is tested; the others are read and dropped.
  if (first) {
    while (nextClipText(request)) {}
  }
  finishClipRead(request);
}

PatternMatcher* ClipboardMonitor::matcherFor(const std::string& pattern) {
  if (!m_compiled || pattern != m_compiledPattern) {
    m_matcher = PatternMatcher::compile(pattern);
    m_compiledPattern = pattern;
    m_compiled = true;
  }
  return m_matcher ? &*m_matcher : nullptr;
}

}  // namespace pullvex
