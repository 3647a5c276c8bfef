// SPDX-License-Identifier: GPL-3.0-or-later
// The head of one HTTP answer. libcurl parses the status code and the header fields;
// only the reason phrase and the raw lines (for -S and --save-headers) are kept here as
// they came.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <curl/curl.h>

namespace pullvex::worker {

struct ContentRange {
  bool valid = false;
  std::int64_t first = -1;
  std::int64_t last = -1;
  std::int64_t total = -1;  // −1 for "*"
};

// "bytes 100-199/1000", "bytes 100-199/*", "bytes */1000" (only the total).
[[nodiscard]] ContentRange parseContentRange(const std::string& value);
[[nodiscard]] bool isRedirect(long status);

class ResponseHead {
 public:
  enum class Line { Part, End };

  void clear();
  // One line as libcurl's header callback hands it over. End: the head of the final
  // answer (not a 1xx) is complete, and its fields have been read from `curl`.
  [[nodiscard]] Line take(CURL* curl, std::string_view line);

  [[nodiscard]] bool complete() const { return m_complete; }
  [[nodiscard]] long status() const { return m_status; }
  [[nodiscard]] const std::string& reason() const { return m_reason; }
  // The head as received, status line included.
  [[nodiscard]] const std::string& raw() const { return m_raw; }
  // Each header line split at its colon, in the order received.
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> lines() const;

  // Fields of the complete head; empty when absent. A field given twice: the last.
  std::string contentLength;
  std::string contentRange;
  std::string contentType;
  std::string contentDisposition;
  std::string etag;
  std::string lastModified;
  std::string location;
  std::string proxyAuthenticate;
  // The schemes of every WWW-Authenticate field, lower case ("basic", "digest").
  std::vector<std::string> authSchemes;
  std::vector<std::string> contentLengths;  // every Content-Length value

  // What identifies this version of the file: the ETag, else Last-Modified.
  [[nodiscard]] bool offersAuth(const std::string& scheme) const;
  // Every Content-Length field holds digits only, and they all agree ("12, 12" too).
  // libcurl takes "12abc" for 12 and the last of disagreeing fields: either means the
  // body's end is not known.
  [[nodiscard]] bool lengthIsSound() const;
  [[nodiscard]] std::string validator() const { return etag.empty() ? lastModified : etag; }

 private:
  void readFields(CURL* curl);

  long m_status = 0;
  std::string m_reason;
  std::string m_raw;
  bool m_complete = false;
};

}  // namespace pullvex::worker
