// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/response_head.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace pullvex::worker {

namespace {

// Trailing spaces go as well as CR and LF, so the "\r\n" that closes a head comes out empty, which
// is how take() recognises the end. The result is a view into the caller's buffer.
std::string_view withoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
  return line;
}

// Fallback for a status line without a phrase, as HTTP/2 sends it. A code not listed gives an
// empty string, and the status report then shows the number alone.
std::string standardReason(long status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 407:
      return "Proxy Authentication Required";
    case 416:
      return "Requested Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

// The reason phrase of "HTTP/1.1 404 Not Found": libcurl keeps no copy of it.
std::string reasonOf(std::string_view statusLine) {
  const auto space = statusLine.find(' ');
  if (space == std::string_view::npos) return {};
  // The phrase starts after the second space: in "HTTP/1.1 404 Not Found" the first is at 8 and
  // the second at 12, so the text from 13 on is kept, inner spaces included.
  const auto reasonAt = statusLine.find(' ', space + 1);
  return reasonAt == std::string_view::npos ? std::string()
                                            : std::string(withoutLineEnd(statusLine.substr(reasonAt + 1)));
}

std::string lastValue(CURL* curl, const char* name) {
  curl_header* header = nullptr;
  // Request -1 means the last one of the transfer, and CURLH_HEADER leaves out trailers and the
  // heads of 1xx and CONNECT answers. Index 0 is asked first because only a found header tells how
  // many share the name.
  if (curl_easy_header(curl, name, 0, CURLH_HEADER, -1, &header) != CURLHE_OK) return {};
  if (header->amount > 1) (void)curl_easy_header(curl, name, header->amount - 1, CURLH_HEADER, -1, &header);
  // Copied into a string, since libcurl may reuse the header struct on the next call.
  return header->value;
}

std::vector<std::string> allValues(CURL* curl, const char* name) {
  std::vector<std::string> values;
  curl_header* header = nullptr;
  for (std::size_t i = 0; curl_easy_header(curl, name, i, CURLH_HEADER, -1, &header) == CURLHE_OK && i < header->amount;
       ++i)
    values.emplace_back(header->value);
  return values;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// "Digest realm=..." → "digest"
std::string schemeOf(std::string_view challenge) {
  // Without a space find() gives npos and the whole challenge is the scheme, as in a bare
  // "Negotiate".
  std::string scheme(challenge.substr(0, challenge.find(' ')));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme;
}

}  // namespace

ContentRange parseContentRange(const std::string& value) {
  ContentRange range;
  long long first = 0, last = 0, total = 0;
  char star = 0;
  if (std::sscanf(value.c_str(), "bytes %lld-%lld/%lld", &first, &last, &total) == 3) {
    range = {true, first, last, total};
  } else if (std::sscanf(value.c_str(), "bytes %lld-%lld/%c", &first, &last, &star) == 3 && star == '*') {
    range = {true, first, last, -1};
  } else if (std::sscanf(value.c_str(), "bytes */%lld", &total) == 1) {
    // valid stays false here because no bytes are described; a caller handling a 416 reads total
    // alone.
    range.total = total;
  }
  // A reversed range such as "bytes 200-100/1000" keeps its numbers but is not valid, so check
  // valid before using first and last.
  if (range.valid && (range.first < 0 || range.last < range.first)) range.valid = false;
  return range;
}

bool isRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void ResponseHead::clear() { *this = ResponseHead(); }

ResponseHead::Line ResponseHead::take(CURL* curl, std::string_view line) {
  // Each status line starts a new head, so what a 1xx or an earlier answer left behind is wiped,
  // public fields included.
  if (line.rfind("HTTP/", 0) == 0) {
    clear();
    m_reason = reasonOf(line);
    m_raw.append(line);
    return Line::Part;
  }
  m_raw.append(line);
  if (!withoutLineEnd(line).empty()) return Line::Part;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &m_status);
  // The blank line ended only an interim head; the final answer's status line is still to come.
  if (m_status >= 100 && m_status < 200) return Line::Part;
  if (m_reason.empty()) m_reason = standardReason(m_status);
  readFields(curl);
  m_complete = true;
  return Line::End;
}

// authSchemes is appended to, not replaced, so this relies on the clear() that take() does at the
// status line.
void ResponseHead::readFields(CURL* curl) {
  contentLength = lastValue(curl, "Content-Length");
  contentRange = lastValue(curl, "Content-Range");
  contentType = lastValue(curl, "Content-Type");
  contentDisposition = lastValue(curl, "Content-Disposition");
  etag = lastValue(curl, "ETag");
  lastModified = lastValue(curl, "Last-Modified");
  location = lastValue(curl, "Location");
  proxyAuthenticate = lastValue(curl, "Proxy-Authenticate");
  for (const std::string& challenge : allValues(curl, "WWW-Authenticate")) authSchemes.push_back(schemeOf(challenge));
  contentLengths = allValues(curl, "Content-Length");
}

// True when there is no Content-Length at all. Values are compared as text: "12, 12" passes, while
// "12, 13", "12," (an empty last value) and "12, 012" fail.
bool ResponseHead::lengthIsSound() const {
  std::string_view agreed;
  for (const std::string& field : contentLengths) {
    std::string_view rest(field);
    while (true) {
      const auto comma = rest.find(',');
      const std::string_view value = trimmed(rest.substr(0, comma));
      const bool digits = !value.empty() && std::all_of(value.begin(), value.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
      });
      if (!digits || (!agreed.empty() && value != agreed)) return false;
      agreed = value;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return true;
}

// The comparison is exact and the stored schemes are lower case, so pass "digest", not "Digest".
bool ResponseHead::offersAuth(const std::string& scheme) const {
  return std::find(authSchemes.begin(), authSchemes.end(), scheme) != authSchemes.end();
}

std::vector<std::pair<std::string, std::string>> ResponseHead::lines() const {
  std::vector<std::pair<std::string, std::string>> result;
  std::string_view rest(m_raw);
  bool statusLine = true;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const std::string_view line = withoutLineEnd(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // exchange() yields true just once, so the first line is skipped even if its reason phrase
    // holds a colon.
    if (std::exchange(statusLine, false) || line.empty()) continue;
    // Only the first colon splits: "Date: 10:20:30" gives "Date" and "10:20:30".
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    result.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return result;
}

}  // namespace pullvex::worker
