// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/ftp_index.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include <curl/curl.h>

#include "worker/recursive/ftp_listing.h"

namespace pullvex::worker {

namespace {

namespace rc = pullvex::recursive;

// Each input character is looked at once, so the ampersand of an entity just written is never
// escaped again. Single quotes pass unchanged, which is enough because the attributes built from
// this text stand in double quotes.
std::string escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// A listing name as one URL path piece.
std::string pathPiece(const std::string& name) {
  // Escapes "/" too, so a name stays a single segment below the directory. The buffer belongs to
  // libcurl and goes back through curl_free.
  char* piece = curl_easy_escape(nullptr, name.c_str(), static_cast<int>(name.size()));
  std::string out = piece ? piece : "";
  curl_free(piece);
  return out;
}

std::string entryLine(const rc::FtpEntry& entry, const std::string& directoryUrl) {
  const bool directory = entry.type == rc::FtpEntryType::Directory;
  // Percent-encoding comes first, HTML escaping second: an entry "a&b" is linked as "a%26b", while
  // its visible text gets the entity.
  const std::string href = directoryUrl + pathPiece(entry.name) + (directory ? "/" : "");
  std::string line = "<li><a href=\"" + escaped(href) + "\">" + escaped(entry.name) + (directory ? "/" : "") + "</a>";
  // A negative size adds nothing to the line; 0 is shown as a size.
  if (!directory && entry.size >= 0) line += " (" + std::to_string(entry.size) + " bytes)";
  return line + "</li>\n";
}

std::string indexPage(const rc::FtpListing& listing, const std::string& text, const std::string& directoryUrl) {
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Index of " + escaped(directoryUrl) +
                     "</title></head>\n<body><h1>Index of " + escaped(directoryUrl) + "</h1>\n<ul>\n";
  for (const rc::FtpEntry& entry : listing.entries) page += entryLine(entry, directoryUrl);
  page += "</ul>\n";
  if (listing.unknownForm || !listing.unknownLines.empty()) page += "<pre>" + escaped(text) + "</pre>\n";
  return page + "</body></html>\n";
}

}  // namespace

WrittenIndex writeHtmlIndex(const std::filesystem::path& file, const std::string& directoryUrl) {
  WrittenIndex result;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    result.error = std::strerror(errno);
    return result;
  }
  // The page overwrites the file it is made from, so the whole listing must be in memory before
  // the truncating open below.
  std::ostringstream text;
  text << in.rdbuf();
  in.close();
  const rc::FtpListing listing = rc::parseFtpListing(text.str(), std::time(nullptr));
  const std::string page = indexPage(listing, text.str(), directoryUrl);
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << page;
  // Closing flushes the buffer, so a write that fails only now still shows in the stream state
  // tested next.
  out.close();
  if (!out) {
    result.error = std::strerror(errno);
    return result;
  }
  result.written = true;
  // The same condition as in indexPage, where it appends the raw text; change both together, or
  // the reported form will not match the page.
  result.form = listing.unknownForm || !listing.unknownLines.empty() ? IndexForm::RawText : IndexForm::Entries;
  return result;
}

}  // namespace pullvex::worker
