// SPDX-License-Identifier: GPL-3.0-or-later
// File notes: when a worker reports that the local file is complete, the file gets
// the download's URL as its note (the extended attribute user.xdg.origin.url); a file
// dropped on the main window offers its note again in the Add/Edit URL dialog.
//
// The note is the URL as the user entered it (the row's column may show it shortened)
// and never holds a user name or password.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_note.h"

namespace pullvex {

struct Engine;
class UrlDialogOpener;

// The URL to store for savedFile: the entered URL of the running download that saves
// it (its top-level row's, for a segment), else reportedUrl; credentials removed.
[[nodiscard]] std::string noteUrlFor(Engine& engine, const std::string& savedFile, const std::string& reportedUrl);

// Kind 903. A file system without extended attributes is no error: nothing happens.
void noteCompletedFile(Engine& engine, const std::string& savedFile, const std::string& reportedUrl);

// The note of a dropped file; none when it has none.
[[nodiscard]] std::optional<std::string> noteForDroppedFile(const std::filesystem::path& file);
// A file dropped on the main window: the dialog with its note as URL, when it has one.
void offerDroppedFile(UrlDialogOpener& dialog, const std::filesystem::path& file);

}  // namespace pullvex
