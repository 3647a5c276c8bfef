// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/ftp_listing.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include <fnmatch.h>

namespace pullvex::recursive {

namespace {

// Reads an FTP directory listing line by line into typed entries. parseFtpListing picks a parser
// for each line by its shape, one of these values, so a listing may mix forms. The Unix and DOS
// parsers cut the line into token positions, the EPLF parser into comma-separated facts, and each
// returns nothing when the line does not fit. Names are sorted last: "." and ".." are dropped,
// those that isSafeListingName refuses are set apart, and the rest become entries.
enum class Form { Unix, Dos, Eplf, Unknown };

// Positions rather than text, so that a parser can cut the name from the line itself and keep the
// blanks inside it.
struct Token {
  std::size_t start;
  std::size_t end;
};

std::vector<Token> tokensOf(std::string_view line) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    tokens.push_back({start, at});
  }
  return tokens;
}

bool allDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Expects digits only, which callers check through allDigits or formOf. A value too large for 64
// bits gives -1, which as a size reads the same as one not given.
std::int64_t toNumber(std::string_view text) {
  std::int64_t value = 0;
  for (char c : text) {
    if (value > (INT64_MAX - 9) / 10) return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Counts from 0 for January, as tm_mon does, in upper or lower case; anything else gives -1.
int monthIndex(std::string_view text) {
  static constexpr std::array<const char*, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  if (text.size() != 3) return -1;
  for (std::size_t i = 0; i < kMonths.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[0])) == kMonths[i][0] &&
        std::tolower(static_cast<unsigned char>(text[1])) == kMonths[i][1] &&
        std::tolower(static_cast<unsigned char>(text[2])) == kMonths[i][2])
      return static_cast<int>(i);
  return -1;
}

// Values out of range return nothing instead of reaching timegm, which would carry an hour of 25
// over into the next day.
std::optional<std::time_t> utcTime(int year, int month, int day, int hour, int minute) {
  if (month < 0 || month > 11 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      year < 1970 || year > 9999)
    return std::nullopt;
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  return timegm(&tm);
}

int yearOf(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  return tm.tm_year + 1900;
}

Form formOf(std::string_view line) {
  if (!line.empty() && line.front() == '+') return Form::Eplf;
  // The type letter and nine permission characters must fill the first ten places, as in
  // "drwxr-xr-x"; the columns after them are left to parseUnixLine.
  if (line.size() >= 10 && std::strchr("-dlbcps", line[0]) != nullptr) {
    bool permissions = true;
    for (std::size_t i = 1; i < 10; ++i)
      if (std::strchr("rwxsStTl-", line[i]) == nullptr) permissions = false;
    if (permissions) return Form::Unix;
  }
  if (line.size() >= 8 && std::isdigit(static_cast<unsigned char>(line[0])) &&
      std::isdigit(static_cast<unsigned char>(line[1])) && line[2] == '-' &&
      std::isdigit(static_cast<unsigned char>(line[3])) && std::isdigit(static_cast<unsigned char>(line[4])) &&
      line[5] == '-')
    return Form::Dos;
  return Form::Unknown;
}

// "drwxr-xr-x 2 owner group 4096 Jan 10 12:34 name" (the group may be missing).
std::optional<FtpEntry> parseUnixLine(std::string_view line, std::time_t now) {
  const std::vector<Token> tokens = tokensOf(line);
  auto text = [&](std::size_t i) { return line.substr(tokens[i].start, tokens[i].end - tokens[i].start); };
  // The month is the anchor, as the columns before it vary: it counts only between two numbers,
  // the size and the day. In "drwxr-xr-x 2 jan staff 4096 Jan 10 12:34 name" the owner "jan" is
  // followed by "staff" and passed over, so m stops at 5. The bound guarantees a time and a name
  // token after the day.
  for (std::size_t m = 2; m + 3 < tokens.size(); ++m) {
    const int month = monthIndex(text(m));
    if (month < 0 || !allDigits(text(m - 1)) || !allDigits(text(m + 1))) continue;
    const std::string_view when = text(m + 2);
    FtpEntry entry;
    entry.size = toNumber(text(m - 1));
    const int day = static_cast<int>(toNumber(text(m + 1)));
    const auto colon = when.find(':');
    if (colon != std::string_view::npos && allDigits(when.substr(0, colon)) && allDigits(when.substr(colon + 1))) {
      const int hour = static_cast<int>(toNumber(when.substr(0, colon)));
      const int minute = static_cast<int>(toNumber(when.substr(colon + 1)));
      int year = yearOf(now);
      auto stamp = utcTime(year, month, day, hour, minute);
      // These dates carry no year. With now at 5 January 2024, "Dec 30 12:00" would lie almost a
      // year ahead and becomes 2023. Up to a day ahead is kept, as the server's clock may show a
      // zone ahead of UTC.
      if (stamp && *stamp > now + 86400) stamp = utcTime(year - 1, month, day, hour, minute);
      entry.mtime = stamp;
    } else if (allDigits(when) && when.size() == 4) {
      // This form gives a year in place of the clock, so the time is set to midnight.
      entry.mtime = utcTime(static_cast<int>(toNumber(when)), month, day, 0, 0);
    }
    entry.timeBad = !entry.mtime;
    // The name is the rest of the line after one blank: names may hold blanks.
    std::string_view name = line.substr(tokens[m + 2].end + 1);
    switch (line[0]) {
      case '-':
        entry.type = FtpEntryType::File;
        break;
      case 'd':
        entry.type = FtpEntryType::Directory;
        break;
      case 'l':
        entry.type = FtpEntryType::Symlink;
        break;
      default:
        entry.type = FtpEntryType::Other;
        break;
    }
    if (entry.type == FtpEntryType::Symlink) {
      // The first arrow splits name and target; without one the whole rest is the name and
      // linkTarget stays empty.
      const auto arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) {
        entry.linkTarget = std::string(name.substr(arrow + 4));
        name = name.substr(0, arrow);
      }
    }
    entry.name = std::string(name);
    return entry;
  }
  return std::nullopt;
}

// "01-10-23  12:34PM       <DIR>          name" or "... 1234 name".
std::optional<FtpEntry> parseDosLine(std::string_view line) {
  const std::vector<Token> tokens = tokensOf(line);
  if (tokens.size() < 4) return std::nullopt;
  auto text = [&](std::size_t i) { return line.substr(tokens[i].start, tokens[i].end - tokens[i].start); };
  const std::string_view date = text(0);
  const std::string_view clock = text(1);
  // Lengths are checked first because the cuts below take fixed places, and substr throws when it
  // starts past the end.
  if (date.size() < 8 || clock.size() < 6 || clock[2] != ':') return std::nullopt;
  int month = static_cast<int>(toNumber(date.substr(0, 2))) - 1;
  int day = static_cast<int>(toNumber(date.substr(3, 2)));
  const std::string_view yearText = date.substr(6);
  if (!allDigits(yearText) || !allDigits(clock.substr(0, 2)) || !allDigits(clock.substr(3, 2))) return std::nullopt;
  int year = static_cast<int>(toNumber(yearText));
  // Two digits below 70 belong to the 2000s: "23" is 2023, "98" is 1998.
  if (yearText.size() == 2) year += year < 70 ? 2000 : 1900;
  int hour = static_cast<int>(toNumber(clock.substr(0, 2)));
  const int minute = static_cast<int>(toNumber(clock.substr(3, 2)));
  const std::string_view half = clock.substr(5);
  // "01:34PM" becomes hour 13 and "12:34PM" stays 12, while "12:34AM" becomes 0.
  if (!half.empty() && (half[0] == 'P' || half[0] == 'p') && hour < 12) hour += 12;
  if (!half.empty() && (half[0] == 'A' || half[0] == 'a') && hour == 12) hour = 0;
  FtpEntry entry;
  entry.mtime = utcTime(year, month, day, hour, minute);
  entry.timeBad = !entry.mtime;
  const std::string_view third = text(2);
  if (third == "<DIR>") {
    entry.type = FtpEntryType::Directory;
  } else if (allDigits(third)) {
    entry.size = toNumber(third);
  } else {
    return std::nullopt;
  }
  // Taken from the fourth token to the end of the line, so blanks inside the name are kept.
  entry.name = std::string(line.substr(tokens[3].start));
  return entry;
}

// "+i8388621.48594,m825718503,r,s280,\tname"
std::optional<FtpEntry> parseEplfLine(std::string_view line) {
  const auto tab = line.find('\t');
  if (tab == std::string_view::npos) return std::nullopt;
  FtpEntry entry;
  entry.type = FtpEntryType::Other;
  std::string_view facts = line.substr(1, tab - 1);
  // In the line above, "r" makes the entry a File and "s280" gives size 280; a fact not known
  // here, such as "i8388621.48594", is passed over. With neither "/" nor "r" the type stays Other.
  while (!facts.empty()) {
    const auto comma = facts.find(',');
    const std::string_view fact = facts.substr(0, comma);
    if (fact == "/")
      entry.type = FtpEntryType::Directory;
    else if (fact == "r")
      entry.type = FtpEntryType::File;
    else if (fact.size() > 1 && fact[0] == 's' && allDigits(fact.substr(1)))
      entry.size = toNumber(fact.substr(1));
    else if (fact.size() > 1 && fact[0] == 'm' && allDigits(fact.substr(1)))
      entry.mtime = static_cast<std::time_t>(toNumber(fact.substr(1)));
    if (comma == std::string_view::npos) break;
    facts.remove_prefix(comma + 1);
  }
  entry.name = std::string(line.substr(tab + 1));
  return entry;
}

}  // namespace

// Refuses separators and control characters, so the name stays a single path piece. Bytes from
// 0x80 up pass, and with them names in UTF-8 or Latin-1.
bool isSafeListingName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) return false;
  }
  return true;
}

FtpListing parseFtpListing(std::string_view text, std::time_t now, std::size_t maxEntries) {
  FtpListing listing;
  std::size_t start = 0;
  // Only accepted entries count toward maxEntries; skipped, unknown and refused lines do not.
  while (start < text.size() && listing.entries.size() < maxEntries) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // Lines may end in CR LF; a CR left here would become part of the name, which
    // isSafeListingName then refuses.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.substr(0, 6) == "total ") continue;
    std::optional<FtpEntry> entry;
    switch (formOf(line)) {
      case Form::Unix:
        entry = parseUnixLine(line, now);
        break;
      case Form::Dos:
        entry = parseDosLine(line);
        break;
      case Form::Eplf:
        entry = parseEplfLine(line);
        break;
      case Form::Unknown:
        // Stays set for the whole listing, even when the Unix parser manages to read this line.
        listing.unknownForm = true;
        entry = parseUnixLine(line, now);
        break;
    }
    if (!entry) {
      listing.unknownLines.emplace_back(line);
      continue;
    }
    if (entry->name == "." || entry->name == "..") continue;
    if (!isSafeListingName(entry->name)) {
      listing.unsafeNames.push_back(std::move(entry->name));
      continue;
    }
    listing.entries.push_back(std::move(*entry));
  }
  return listing;
}

bool isGlobPattern(std::string_view name) { return name.find_first_of("*?[") != std::string_view::npos; }

bool globMatches(const std::string& pattern, const std::string& name) {
  // Without flags "*" also matches a leading dot, and a backslash in the pattern quotes the next
  // character. An error from fnmatch counts as no match.
  return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

}  // namespace pullvex::recursive
