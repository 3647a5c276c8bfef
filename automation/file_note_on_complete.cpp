// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/file_note_on_complete.h"

#include <algorithm>

#include "core/download_entry.h"
#include "core/download_list.h"
#include "engine/download_state.h"
#include "engine/engine_views.h"
#include "platform/file_note.h"

namespace pullvex {

// Ties a saved file to the URL it came from: noteCompletedFile picks the URL with noteUrlFor and
// stores it, and offerDroppedFile later reads it back with noteForDroppedFile to fill the dialog.
// The lookup considers rows with running equal to 1, so the note must be made before the row
// stops; after that the reported URL is used.
std::string noteUrlFor(Engine& engine, const std::string& savedFile, const std::string& reportedUrl) {
  std::string entered;
  if (!savedFile.empty()) {
    engine.list.forEachRow([&](RowId row, DownloadEntry& entry) {
      // An owner with an empty nodeName leaves entered empty, so the search goes on to later rows.
      if (!entered.empty() || entry.running != 1 || entry.savedFile != savedFile) return;
      const RowId parent = engine.list.parentOf(row);
      const DownloadEntry* owner = parent == noRow ? &entry : engine.list.entry(parent);
      // An owner that uses an input file gives no entered URL, so reportedUrl stands in.
      if (owner != nullptr && owner->useInputFile == 0) entered = owner->nodeName;
    });
  }
  return urlWithoutCredentials(entered.empty() ? reportedUrl : entered);
}

void noteCompletedFile(Engine& engine, const std::string& savedFile, const std::string& reportedUrl) {
  if (savedFile.empty()) return;
  const std::string url = noteUrlFor(engine, savedFile, reportedUrl);
  if (url.empty()) return;
  (void)setFileNote(savedFile, url);  // no extended attributes here: no note, no error
}

std::optional<std::string> noteForDroppedFile(const std::filesystem::path& file) {
  std::string note = readFileNote(file);
  if (note.empty()) return std::nullopt;
  return note;
}

void offerDroppedFile(UrlDialogOpener& dialog, const std::filesystem::path& file) {
  std::optional<std::string> note = noteForDroppedFile(file);
  if (!note) return;
  DialogFill fill;
  fill.url = std::move(*note);
  dialog.openUrlDialog(fill);
}

}  // namespace pullvex
