// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/page_charset.h"

#include <algorithm>
#include <cerrno>

#include <iconv.h>
#include <myencoding/encoding.h>

namespace pullvex::recursive {

namespace {

// Where a page's <meta charset> may stand.
constexpr std::size_t kPrescanBytes = 1024;

// The first source that answers wins: byte order mark, then the server's charset, then a scan of
// the page's start, and UTF-8 if none does.
myencoding_t settledEncoding(std::string_view page, std::string_view contentType) {
  myencoding_t encoding = MyENCODING_DEFAULT;
  if (myencoding_detect_bom(page.data(), page.size(), &encoding)) return encoding;
  if (!contentType.empty() &&
      myencoding_extracting_character_encoding_from_charset(contentType.data(), contentType.size(), &encoding))
    return encoding;
  encoding = myencoding_prescan_stream_to_determine_encoding(page.data(), std::min(page.size(), kPrescanBytes));
  return encoding == MyENCODING_NOT_DETERMINED ? MyENCODING_UTF_8 : encoding;
}

}  // namespace

PageCharset PageCharset::of(std::string_view page, std::string_view contentType) {
  PageCharset charset;
  const myencoding_t encoding = settledEncoding(page, contentType);
  charset.encoding = static_cast<int>(encoding);
  charset.asciiCompatible =
    encoding != MyENCODING_UTF_16LE && encoding != MyENCODING_UTF_16BE && encoding != MyENCODING_ISO_2022_JP;
  // `name` stays empty for UTF-8 and for encodings that are not ASCII compatible; fromUtf8 takes
  // that as a sign not to convert.
  if (encoding != MyENCODING_UTF_8 && charset.asciiCompatible) {
    std::size_t length = 0;
    if (const char* name = myencoding_name_by_id(encoding, &length)) charset.name.assign(name, length);
  }
  return charset;
}

std::string PageCharset::fromUtf8(std::string_view text) const {
  // ASCII text has the same bytes in the encodings that get a name, so iconv is not needed.
  if (name.empty() ||
      std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(text);
  const iconv_t converter = iconv_open(name.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(text);
  // Room for four bytes per input byte, trimmed below by what iconv left over: a two-byte
  // character that becomes one byte leaves 7 of 8.
  std::string out(text.size() * 4, '\0');
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* to = out.data();
  std::size_t outLeft = out.size();
  const bool converted = iconv(converter, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
  iconv_close(converter);
  // A character missing from the target encoding fails the whole conversion, and the UTF-8 text is
  // returned rather than a partial result.
  if (!converted) return std::string(text);
  out.resize(out.size() - outLeft);
  return out;
}

}  // namespace pullvex::recursive
