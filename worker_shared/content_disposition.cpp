// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker_shared/content_disposition.h"

#include <cctype>
#include <vector>

#include "worker_shared/name_length.h"

namespace pullvex::worker {
namespace {

// Finds the file name in a Content-Disposition header and turns it into one that can be saved. The
// header is split into name=value parameters, filename* values are decoded to UTF-8, and namesOf
// puts them ahead of the plain filename values whatever their order in the header.
// contentDispositionName hands out the first name as decoded, while contentDispositionFileName
// passes them through serverFileName in turn until one leaves something. The parsing helpers share
// a position `at` by reference and move it past what they have read.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void skipBlanks(std::string_view text, std::size_t& at) {
  while (at < text.size() && isBlank(text[at])) ++at;
}

// A token or a quoted string (RFC 7230) at `at`; the quoted form unescaped.
std::string parameterValue(std::string_view text, std::size_t& at) {
  std::string value;
  if (at < text.size() && text[at] == '"') {
    for (++at; at < text.size() && text[at] != '"'; ++at) {
      // A backslash stands for the character after it, so an escaped quote joins the value instead
      // of ending it; a backslash that ends the text is kept as it is.
      if (text[at] == '\\' && at + 1 < text.size()) ++at;
      value += text[at];
    }
    if (at < text.size()) ++at;  // the closing quote
    return value;
  }
  while (at < text.size() && text[at] != ';' && !isBlank(text[at])) value += text[at++];
  return value;
}

struct Parameter {
  std::string name;  // lower case
  std::string value;
};

// The parameters behind the disposition type: "; name=value" pairs.
std::vector<Parameter> parameters(std::string_view header) {
  std::vector<Parameter> out;
  std::size_t at = header.find(';');
  while (at != std::string_view::npos && at < header.size()) {
    ++at;  // the ';'
    skipBlanks(header, at);
    const std::size_t equals = header.find_first_of("=;", at);
    // A piece without "=" is skipped: `at` stays on its ";" for the loop to step over, or becomes
    // npos and ends the loop.
    if (equals == std::string_view::npos || header[equals] == ';') {
      at = equals;
      continue;
    }
    std::string_view name = header.substr(at, equals - at);
    while (!name.empty() && isBlank(name.back())) name.remove_suffix(1);
    at = equals + 1;
    skipBlanks(header, at);
    Parameter parameter{lower(name), parameterValue(header, at)};
    out.push_back(std::move(parameter));
    // The search starts behind the value, so the ";" inside filename="a;b.txt" has been read
    // already and splits nothing.
    at = header.find(';', at);
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string latin1ToUtf8(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      // The top two bits go into the first byte and the low six into the second: 0xE9 becomes 0xC3
      // 0xA9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// RFC 5987's ext-value: charset ' [language] ' percent-encoded bytes.
std::optional<std::string> extendedValue(std::string_view value) {
  const std::size_t first = value.find('\'');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = value.find('\'', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string charset = lower(value.substr(0, first));
  if (charset != "utf-8" && charset != "iso-8859-1") return std::nullopt;
  std::string bytes;
  for (std::size_t i = second + 1; i < value.size(); ++i) {
    if (value[i] == '%') {
      // Without two more characters `high` is -1, and value[i + 2] is then not read. "%C3" gives
      // 12 * 16 + 3 = 195. One broken escape rejects the whole value, which lets a plain filename
      // take its place.
      const int high = i + 2 < value.size() ? hexValue(value[i + 1]) : -1;
      const int low = high >= 0 ? hexValue(value[i + 2]) : -1;
      if (low < 0) return std::nullopt;
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      bytes += value[i];
    }
  }
  return charset == "utf-8" ? bytes : latin1ToUtf8(bytes);
}

}  // namespace

namespace {

// The names the header gives, the one to prefer first.
std::vector<std::string> namesOf(std::string_view header) {
  std::vector<std::string> extended;
  std::vector<std::string> plain;
  for (const Parameter& parameter : parameters(header)) {
    if (parameter.name == "filename*") {
      if (std::optional<std::string> value = extendedValue(parameter.value)) extended.push_back(std::move(*value));
    } else if (parameter.name == "filename") {
      plain.push_back(parameter.value);
    }
  }
  extended.insert(extended.end(), plain.begin(), plain.end());
  return extended;
}

}  // namespace

std::optional<std::string> contentDispositionName(std::string_view header) {
  std::vector<std::string> names = namesOf(header);
  if (names.empty()) return std::nullopt;
  return names.front();
}

std::string contentDispositionFileName(std::string_view header) {
  for (const std::string& name : namesOf(header)) {
    if (std::string safe = serverFileName(name); !safe.empty()) return safe;
  }
  return {};
}

std::string serverFileName(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  // Control characters go before the leading dots are looked for, since one standing in front of a
  // dot would hide it from that search.
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) out += c;
  }
  // A name of nothing but dots and blanks, such as "..", ends here as empty; "dir/.profile" has
  // become ".profile" by now and leaves "profile".
  const std::size_t start = out.find_first_not_of(" \t.");
  if (start == std::string::npos) return {};
  out.erase(0, start);
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  return fittedName(out);
}

}  // namespace pullvex::worker
