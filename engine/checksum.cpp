// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/checksum.h"

#include <array>
#include <cctype>
#include <fstream>
#include <memory>
#include <vector>

#include <openssl/evp.h>

namespace pullvex {

namespace {

// Turns checksum text into a checked pair of algorithm and digest, hashes files piece by piece,
// and picks a digest out of a checksum file's text. One table of names and hex lengths serves
// parsing, printing and the filter on checksum lines, so all three agree on what fits an
// algorithm. Digests that are parsed, computed or looked up come out in lower case, so callers can
// compare them with plain string equality. The functions share no mutable state; the stop flag is
// the one thing another thread may change during a read.
struct AlgorithmRow {
  ChecksumAlgorithm algorithm;
  std::string_view name;
  std::size_t hexLength;
};

constexpr std::array<AlgorithmRow, 4> kAlgorithms = {{
  {ChecksumAlgorithm::sha256, "sha256", 64},
  {ChecksumAlgorithm::sha512, "sha512", 128},
  {ChecksumAlgorithm::sha1, "sha1", 40},
  {ChecksumAlgorithm::md5, "md5", 32},
}};

const AlgorithmRow& rowOf(ChecksumAlgorithm algorithm) {
  for (const AlgorithmRow& row : kAlgorithms) {
    if (row.algorithm == algorithm) return row;
  }
  // Reached only for a value without a row; the table has static storage, so the reference stays
  // valid.
  return kAlgorithms[0];
}

const EVP_MD* digestOf(ChecksumAlgorithm algorithm) {
  switch (algorithm) {
    case ChecksumAlgorithm::sha512:
      return EVP_sha512();
    case ChecksumAlgorithm::sha1:
      return EVP_sha1();
    case ChecksumAlgorithm::md5:
      return EVP_md5();
    case ChecksumAlgorithm::sha256:
      break;
  }
  return EVP_sha256();
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::string lowerCase(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, so bytes above 0x7F pass through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isHex(std::string_view text) {
  for (const char c : text) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  // Empty text passes the loop untested and is refused here.
  return !text.empty();
}

std::string hexOf(const unsigned char* bytes, unsigned int length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2u);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xAF gives "a", then "f".
    hex.push_back(kDigits[bytes[i] >> 4]);
    hex.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return hex;
}

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

std::optional<ChecksumSpec> parseChecksum(std::string_view text) {
  text = trimmed(text);
  const auto colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string name = lowerCase(trimmed(text.substr(0, colon)));
  const std::string_view digits = trimmed(text.substr(colon + 1));
  for (const AlgorithmRow& row : kAlgorithms) {
    if (row.name != name) continue;
    // A known name with unfitting digits ends the search: "sha1:" with 64 digits gives nothing, as
    // sha1 needs 40.
    if (digits.size() != row.hexLength || !isHex(digits)) return std::nullopt;
    return ChecksumSpec{row.algorithm, lowerCase(digits)};
  }
  return std::nullopt;
}

std::string_view algorithmName(ChecksumAlgorithm algorithm) { return rowOf(algorithm).name; }

std::string checksumText(const ChecksumSpec& checksum) {
  return std::string(algorithmName(checksum.algorithm)) + ":" + checksum.hex;
}

FileDigest fileDigest(const std::filesystem::path& file, ChecksumAlgorithm algorithm, const std::atomic<bool>* stop) {
  FileDigest result;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    result.error = "cannot open " + file.string();
    return result;
  }
  std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), digestOf(algorithm), nullptr) != 1) {
    result.error = "no digest context";
    return result;
  }
  std::vector<char> buffer(1 << 20);
  while (in) {
    // Looked at before each read of up to 1 MiB; a stop leaves both hex and error empty.
    if (stop && stop->load()) return result;
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read may fall short and set failbit, yet its bytes count: 2.5 MiB arrives as two
    // full buffers and a half.
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got > 0 && EVP_DigestUpdate(context.get(), buffer.data(), got) != 1) {
      result.error = "digest failed";
      return result;
    }
  }
  // End of file sets only eofbit and failbit. Without this test a read error would yield the
  // digest of a truncated file.
  if (in.bad()) {
    result.error = "read error in " + file.string();
    return result;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    result.error = "digest failed";
    return result;
  }
  result.hex = hexOf(digest.data(), length);
  return result;
}

std::optional<std::string> digestFromChecksumFile(std::string_view text, std::string_view fileName,
                                                  ChecksumAlgorithm algorithm) {
  const std::size_t hexLength = rowOf(algorithm).hexLength;
  std::optional<std::string> lone;
  int digests = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto blank = line.find_first_of(" \t");
    const std::string_view digits = line.substr(0, blank);
    // The length also drops lines meant for another algorithm, so they do not count as digests.
    if (digits.size() != hexLength || !isHex(digits)) continue;
    ++digests;
    std::string_view name = blank == std::string_view::npos ? std::string_view{} : trimmed(line.substr(blank));
    if (!name.empty() && name.front() == '*') name.remove_prefix(1);
    if (name.starts_with("./")) name.remove_prefix(2);
    if (name.empty()) lone = lowerCase(digits);
    if (!name.empty() && name == fileName) return lowerCase(digits);
  }
  // A nameless digest counts only when it is alone: beside a second one, digests is 2 and nothing
  // is returned. A single line naming another file leaves lone empty.
  return digests == 1 ? lone : std::nullopt;
}

}  // namespace pullvex
