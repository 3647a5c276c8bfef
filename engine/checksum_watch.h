// SPDX-License-Identifier: GPL-3.0-or-later
// Checks a download's checksum once it has succeeded, whole or joined: the one given
// with it, or, when it is to look for one, the digest that URL.sha256 or SHA256SUMS
// beside the file on the server names. The file is read on a thread of its own (and the
// checksum file fetched there with libcurl), so the loop never waits; the row then says
// "verified", or fails with "checksum mismatch" and keeps its file.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/download_list.h"
#include "engine/checksum.h"
#include "platform/unique_fd.h"

namespace pullvex {

struct Engine;

// Where a download's checksum files would be: URL.sha256 and SHA256SUMS in its folder
// (query and fragment left off). Empty for a URL without a path.
[[nodiscard]] std::vector<std::string> checksumFileUrls(const std::string& url);

class ChecksumWatch final : public DownloadListObserver {
 public:
  explicit ChecksumWatch(Engine& engine);
  // Stops the checks that still read and waits for them.
  ~ChecksumWatch() override;
  ChecksumWatch(const ChecksumWatch&) = delete;
  ChecksumWatch& operator=(const ChecksumWatch&) = delete;

  // For the loop: readable when a check has ended; then call handleReadable.
  [[nodiscard]] int pollFd() const { return m_wake.get(); }
  void handleReadable();
  [[nodiscard]] std::size_t checksRunning() const { return m_checks.size(); }

  void rowChanged(RowId row) override;

 private:
  struct Check;
  void start(RowId row, const DownloadEntry& download);
  void settle(Check& check);

  Engine& m_engine;
  UniqueFd m_wake;
  std::vector<std::unique_ptr<Check>> m_checks;
  std::set<std::pair<RowId, std::int32_t>> m_started;  // row and launch
};

}  // namespace pullvex
