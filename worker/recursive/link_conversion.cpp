// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/link_conversion.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "platform/fd_io.h"

namespace pullvex::recursive {

namespace fs = std::filesystem;

namespace {

// Keeps letters, digits and the listed punctuation, with "/" left as the separator, and turns each
// other byte into "%" and two hex digits. "?", "#" and "%" must not stay bare, or part of a file
// name would be read as a query, a fragment or an escape: "a?b#1.html" becomes "a%3Fb%231.html".
std::string escapedPath(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : path) {
    // The cast keeps bytes above 127 from being negative, which isalnum does not accept and which
    // would break the index into kHex.
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || std::strchr("-._~/!$&'()*+,;=@", c) != nullptr) {
      out += c;
    } else {
      out += '%';
      out += kHex[u >> 4];
      out += kHex[u & 15];
    }
  }
  return out;
}

std::string htmlEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else
      out += c;
  }
  return out;
}

// A bare quote, parenthesis or blank would end or spoil an unquoted url(...), so each gets a
// backslash: "a(1).png" becomes "a\(1\).png".
std::string cssEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\'' || c == '(' || c == ')' || c == '\\' || std::isspace(static_cast<unsigned char>(c)))
      out += '\\';
    out += c;
  }
  return out;
}

// A srcset URL ends at a blank, and a comma at its end would end the candidate.
std::string srcsetEscaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == ',')
      out += "%2C";
    else if (std::isspace(static_cast<unsigned char>(c)))
      out += "%20";
    else
      out += c;
  }
  return out;
}

std::string valueBytes(const HtmlLink& link, const std::string& value) {
  switch (link.form) {
    case ValueForm::HtmlAttribute: {
      // The link's range includes the quotes, so they are written here too; a value that stood
      // without quotes gains them.
      std::string quoted(1, '"');
      quoted += htmlEscaped(value);
      quoted += '"';
      return quoted;
    }
    case ValueForm::CssInAttribute:
      // The CSS escape goes in first because a browser undoes the HTML layer before it parses the
      // CSS: a"b becomes a\"b, then a\&quot;b.
      return htmlEscaped(cssEscaped(value));
    case ValueForm::CssText:
      return cssEscaped(value);
    case ValueForm::UrlInAttribute:
      return htmlEscaped(srcsetEscaped(value));
    case ValueForm::None:
      break;
  }
  return {};
}

}  // namespace

std::string relativeReference(const fs::path& fromFile, const fs::path& toFile) {
  // References resolve against the directory of the page, hence parent_path: from /s/a/p.html to
  // /s/img/x.png gives "../img/x.png". The work is on path text alone, so symbolic links are not
  // resolved.
  const fs::path from = fs::absolute(fromFile).lexically_normal().parent_path();
  const fs::path to = fs::absolute(toFile).lexically_normal();
  fs::path relative = to.lexically_relative(from);
  // The result is empty when no relative path exists, for example between different roots; the
  // absolute path then stands in.
  if (relative.empty()) relative = to;
  return escapedPath(relative.generic_string());
}

ConvertedPage convertPageLinks(std::string_view page, const PageLinks& links, const fs::path& pageFile,
                               const LocalFileLookup& lookup) {
  struct Replacement {
    const HtmlLink* link;
    std::string value;
  };
  const auto fits = [&](const HtmlLink& link) {
    return link.form != ValueForm::None && link.offset >= 0 &&
           link.offset + link.length <= static_cast<std::int64_t>(page.size());
  };
  std::vector<Replacement> replacements;
  std::unordered_map<std::string, std::string> valueOf;  // a page names one target many times
  for (const HtmlLink& link : links.links) {
    if (link.url.empty() || !fits(link)) continue;
    // The lookup runs once per distinct URL. The fragment stays out of the stored value, since
    // links to one target can differ in it.
    auto [known, added] = valueOf.try_emplace(link.url);
    if (added) {
      const auto local = lookup(link.url);
      known->second = local ? relativeReference(pageFile, *local) : link.url;
    }
    std::string value = known->second;
    if (!link.fragment.empty()) value += "#" + link.fragment;
    replacements.push_back({&link, std::move(value)});
  }
  // Relative links now point at local files: a <base href> would send them back to the
  // server, so the base becomes the page itself.
  if (fits(links.baseHref)) replacements.push_back({&links.baseHref, relativeReference(pageFile, pageFile)});
  // The copy loop below moves forward through the page only, and the base link was appended last
  // wherever it stands, so ascending offsets are required.
  std::sort(replacements.begin(), replacements.end(),
            [](const Replacement& a, const Replacement& b) { return a.link->offset < b.link->offset; });

  ConvertedPage out;
  out.text.reserve(page.size());
  std::int64_t copied = 0;
  for (const Replacement& replacement : replacements) {
    const HtmlLink& link = *replacement.link;
    if (link.offset < copied) continue;  // overlapping ranges: keep the first
    // An unchanged link keeps its original bytes and is not counted. As `copied` stays put, those
    // bytes go out with the next append.
    if (replacement.value == link.written) continue;
    out.text.append(page.substr(static_cast<std::size_t>(copied), static_cast<std::size_t>(link.offset - copied)));
    out.text += valueBytes(link, replacement.value);
    // Continues behind the old value, whatever the length of the new one: a link at 10 of length 5
    // resumes the copy at 15.
    copied = link.offset + link.length;
    ++out.changedLinks;
  }
  out.text.append(page.substr(static_cast<std::size_t>(copied)));
  return out;
}

bool replaceSavedPage(const fs::path& file, std::string_view text, const fs::path& backup, std::string& error) {
  // The temporary file sits beside the target, so that the rename stays within one file system.
  fs::path temporary = file;
  temporary += ".pullvex-tmp";
  // O_TRUNC drops what an earlier run may have left under this name, and O_NOFOLLOW makes the open
  // fail if the name is a symbolic link.
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) {
    error = temporary.string() + ": " + std::strerror(errno);
    return false;
  }
  const bool written = writeAll(fd, text) == 0;
  // Closed even after a failed write, so that the descriptor does not leak; close can itself
  // report a late write error, so its result counts too.
  const bool closed = close(fd) == 0;
  if (!written || !closed) {
    error = temporary.string() + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  // The old page is moved only once the new text is completely written, so a failure up to here
  // leaves it in place.
  if (!backup.empty()) {
    if (rename(file.c_str(), backup.c_str()) != 0) {
      error = backup.string() + ": " + std::strerror(errno);
      unlink(temporary.c_str());
      return false;
    }
  }
  if (rename(temporary.c_str(), file.c_str()) != 0) {
    error = file.string() + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace pullvex::recursive
