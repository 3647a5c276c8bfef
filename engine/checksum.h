// SPDX-License-Identifier: GPL-3.0-or-later
// Checksums of finished downloads: the expected digest as the user writes it
// ("sha256:HEX", also sha512, sha1 and md5), a file's digest through OpenSSL's EVP,
// and the digest that a checksum file (sha256sum's format) gives for a file name.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pullvex {

enum class ChecksumAlgorithm { sha256, sha512, sha1, md5 };

struct ChecksumSpec {
  ChecksumAlgorithm algorithm = ChecksumAlgorithm::sha256;
  std::string hex;  // lower case, as long as the algorithm's digest

  friend bool operator==(const ChecksumSpec&, const ChecksumSpec&) = default;
};

// "sha256:HEX" (the name in any case, the digits in either case, blanks around them
// ignored); empty when it is not one of the four or the digits do not fit it.
[[nodiscard]] std::optional<ChecksumSpec> parseChecksum(std::string_view text);
[[nodiscard]] std::string_view algorithmName(ChecksumAlgorithm algorithm);
// The text parseChecksum reads back.
[[nodiscard]] std::string checksumText(const ChecksumSpec& checksum);

struct FileDigest {
  std::string hex;    // lower case; empty on failure
  std::string error;  // why the file could not be read
};
// Reads the whole file; a stop request ends it early with an empty result.
[[nodiscard]] FileDigest fileDigest(const std::filesystem::path& file, ChecksumAlgorithm algorithm,
                                    const std::atomic<bool>* stop = nullptr);

// From a checksum file's text: the digest on the line that names fileName ("HEX  name",
// "HEX *name", "./name" as well), or the only digest of a file that holds one digest
// and no name. Empty when there is none of the algorithm's length.
[[nodiscard]] std::optional<std::string> digestFromChecksumFile(std::string_view text, std::string_view fileName,
                                                                ChecksumAlgorithm algorithm);

}  // namespace pullvex
