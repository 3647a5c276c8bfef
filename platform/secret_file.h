// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a file of secrets (~/.netrc, a private key) is the user's alone. The worker
// does not use one that is not; the profile editor says so when such a file is chosen.
#pragma once

#include <filesystem>

namespace pullvex {

enum class SecretFileState {
  Private,        // the user's, and only the user may read it (or it is not there)
  OtherOwner,     // another user owns it
  OthersCanRead,  // its group or others may read or write it
};

[[nodiscard]] SecretFileState secretFileState(const std::filesystem::path& path);

}  // namespace pullvex
