// SPDX-License-Identifier: GPL-3.0-or-later
// The clipboard monitor: on each clipboard change (and on SIGUSR1) the clip's first
// text is tested against the user's pattern; a match opens the Add/Edit URL dialog
// with the text as its URL. The toolkit side only says that the clipboard changed and
// serves its current contents through ClipboardSource.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "automation/pattern_match.h"

namespace pullvex {

struct ProgramSettings;
class UrlDialogOpener;

// The system clipboard as the clip reader sees it.
class ClipboardSource {
 public:
  virtual ~ClipboardSource() = default;
  // The current clip as IFF bytes (a text as FTXT with one CHRS chunk); none when
  // there is no clipboard.
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> currentClip() = 0;
};

// A clipboard that holds a text (or nothing): the form the toolkit gives.
class TextClipboardSource final : public ClipboardSource {
 public:
  // readText: the clipboard's text; none when it holds no text or no clipboard exists.
  explicit TextClipboardSource(std::function<std::optional<std::string>()> readText);
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> currentClip() override;

 private:
  std::function<std::optional<std::string>()> m_readText;
};

class ClipboardMonitor {
 public:
  // source may be null: no clipboard, and every check does nothing.
  ClipboardMonitor(const ProgramSettings& settings, ClipboardSource* source, UrlDialogOpener& dialog);

  // checkClipboardForUrl. Reads nothing while "Clipboard support" is off or no
  // pattern is set.
  void checkClipboardForUrl();
  // The same test on a given text, served as the clip would be.
  void check(std::string_view clipText);

 private:
  void testClip(std::vector<std::uint8_t> clip);
  // The compiled pattern of the current setting; null when it is malformed.
  PatternMatcher* matcherFor(const std::string& pattern);

  const ProgramSettings& m_settings;
  ClipboardSource* m_source;
  UrlDialogOpener& m_dialog;
  std::string m_compiledPattern;
  std::optional<PatternMatcher> m_matcher;
  bool m_compiled = false;
};

}  // namespace pullvex
