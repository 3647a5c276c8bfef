// SPDX-License-Identifier: GPL-3.0-or-later
#include "automation/native_messaging.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/fd_io.h"

namespace pullvex {
namespace {

using Json = nlohmann::json;

// Turns framed bytes from the browser into a checked BrowserMessage, and builds reply frames and
// cookie files. Both readFrame overloads cut one body out of the input; parseBrowserMessage then
// walks the JSON through a table of FieldReaders that write straight into the message and return a
// reason at the first mismatch. The reasons are sentence fragments, joined on the way up into one
// error text. A refusal hands back no message, so half-filled fields stay inside the parser.
bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) {
           return p == std::tolower(static_cast<unsigned char>(t));
         });
}

bool hasScheme(std::string_view url, std::initializer_list<std::string_view> schemes) {
  return std::any_of(schemes.begin(), schemes.end(), [&](std::string_view scheme) {
    return startsWithIgnoringCase(url, scheme) && url.size() > scheme.size();
  });
}

// Reads one field into its place; the text is why the message is refused, empty when fine.
using FieldReader = std::function<std::string(const Json& value)>;

// The reader keeps a reference, so target must outlive it. Target is already overwritten when the
// control character test fails, which is harmless only while the caller drops the result on a
// refusal.
FieldReader text(std::string& target) {
  return [&target](const Json& value) -> std::string {
    if (!value.is_string()) return "is not a text";
    target = value.get<std::string>();
    // The JSON escapes are decoded by now, so an escaped line break is found as well as a raw one.
    if (hasControlCharacter(target)) return "holds a control character";
    return {};
  };
}

FieldReader flag(bool& target) {
  return [&target](const Json& value) -> std::string {
    if (!value.is_boolean()) return "is not true or false";
    target = value.get<bool>();
    return {};
  };
}

// Returns a fragment that fits after "has", such as: a field "wait" that is not true or false.
// Keys missing from the object are not reported, so required fields need a test of their own
// afterwards.
std::string readObject(const Json& object, const std::map<std::string, FieldReader>& fields) {
  if (!object.is_object()) return "something that is not an object";
  for (const auto& [key, value] : object.items()) {
    const auto field = fields.find(key);
    if (field == fields.end()) return "an unknown field \"" + key + "\"";
    if (std::string why = field->second(value); !why.empty()) return "a field \"" + key + "\" that " + why;
  }
  return {};
}

std::string readCookie(const Json& object, BrowserCookie& cookie) {
  std::string why = readObject(object, {
                                         {"name", text(cookie.name)},
                                         {"value", text(cookie.value)},
                                         {"domain", text(cookie.domain)},
                                         {"path", text(cookie.path)},
                                         {"secure", flag(cookie.secure)},
                                         {"hostOnly", flag(cookie.hostOnly)},
                                         {"httpOnly", flag(cookie.httpOnly)},
                                         {"expires",
                                          [&cookie](const Json& value) -> std::string {
                                            if (!value.is_number()) return "is not a number";
                                            const double seconds = value.get<double>();
                                            cookie.expires =
                                              seconds >= 1 && seconds < 1e15 ? static_cast<std::int64_t>(seconds) : 0;
                                            return {};
                                          }},
                                       });
  if (!why.empty()) return why;
  // An absent name or domain is caught here too, since both start empty.
  if (cookie.name.empty() || cookie.domain.empty()) return "no name or no domain";
  return {};
}

FieldReader cookieList(std::vector<BrowserCookie>& cookies) {
  return [&cookies](const Json& value) -> std::string {
    if (!value.is_array()) return "is not a list";
    for (const Json& item : value) {
      // A fresh cookie for each item keeps the defaults, such as the path "/", from being replaced
      // by an earlier item's values.
      BrowserCookie cookie;
      if (std::string why = readCookie(item, cookie); !why.empty()) return "has a cookie with " + why;
      cookies.push_back(std::move(cookie));
    }
    return {};
  };
}

ParsedBrowserMessage refused(std::string why) { return {std::nullopt, std::move(why)}; }

std::uint32_t lengthOf(const std::uint8_t* bytes) {
  std::uint32_t length = 0;
  // The bytes need not be aligned for a 32-bit read, so they are copied; the caller must supply at
  // least four.
  std::memcpy(&length, bytes, sizeof length);  // the machine's own byte order
  return length;
}

}  // namespace

ParsedBrowserMessage parseBrowserMessage(std::string_view json) {
  // With exceptions turned off, malformed JSON comes back as a discarded value, tested on the next
  // line.
  const Json parsed = Json::parse(json, nullptr, false);
  if (parsed.is_discarded()) return refused("the message is not JSON");
  BrowserMessage message;
  std::string action;
  std::string match;
  bool matchGiven = false;
  const std::string why = readObject(parsed, {
                                               {"action", text(action)},
                                               {"command", text(message.command)},
                                               {"url", text(message.url)},
                                               {"referrer", text(message.referrer)},
                                               {"cookies", cookieList(message.cookies)},
                                               {"config", text(message.config)},
                                               {"saveDir", text(message.saveDir)},
                                               {"name", text(message.fileName)},
                                               {"wait", flag(message.wait)},
                                               {"match",
                                                [&](const Json& value) {
                                                  // Noted apart from the text because an empty "match"
                                                  // means something else than an absent one.
                                                  matchGiven = true;
                                                  return text(match)(value);
                                                }},
                                             });
  // Tested before why, which is also set for a non-object, so that this case gets its own wording.
  if (!parsed.is_object()) return refused("the message is not a JSON object");
  if (!why.empty()) return refused("the message has " + why);
  if (matchGiven) message.match = match;
  if (action.empty()) action = "add";
  if (action == "status") {
    message.action = BrowserAction::status;
    // A status message returns before the URL test, so it needs no "url".
    return {message, {}};
  }
  if (action != "add") return refused("unknown action \"" + action + "\"");
  message.action = BrowserAction::add;
  // An absent "command" passes, as the field starts as "ADDURL"; an explicit empty one is refused.
  if (message.command != "ADDURL" && message.command != "DOWNLOAD")
    return refused("unknown command \"" + message.command + "\"");
  if (!hasScheme(message.url, {"http://", "https://", "ftp://"})) return refused("not an http, https or ftp URL");
  if (!message.referrer.empty() && !hasScheme(message.referrer, {"http://", "https://"}))
    return refused("the referrer is not an http or https URL");
  return {message, {}};
}

Frame readFrame(std::span<const std::uint8_t> bytes) {
  Frame frame;
  if (bytes.empty()) return frame;
  if (bytes.size() < 4) {
    frame.status = FrameStatus::truncated;
    return frame;
  }
  const std::uint32_t length = lengthOf(bytes.data());
  if (length > kMaxNativeMessage) {
    frame.status = FrameStatus::tooLong;
    return frame;
  }
  // The subtraction cannot wrap, since fewer than four bytes were turned away above. With 10 bytes
  // and a length of 7, 6 < 7 makes the frame truncated.
  if (bytes.size() - 4 < length) {
    frame.status = FrameStatus::truncated;
    return frame;
  }
  frame.status = FrameStatus::complete;
  frame.body.assign(reinterpret_cast<const char*>(bytes.data()) + 4, length);
  // Counts the prefix too, so the next frame starts at this offset: a 5-byte body gives 9.
  frame.used = 4 + length;
  return frame;
}

// Collects the bytes and leaves the verdict to the span overload, so both judge a frame by the
// same rules. It blocks until the frame is there or the stream ends.
Frame readFrame(int fd) {
  // Reads exactly n bytes; fewer only at the end of the stream.
  auto readSome = [fd](std::uint8_t* into, std::size_t n) {
    const ssize_t got = readFull(fd, into, n);
    // A read error counts as no bytes: it shows as ended at the prefix and as truncated in a
    // non-empty body.
    return got < 0 ? std::size_t{0} : static_cast<std::size_t>(got);
  };
  std::vector<std::uint8_t> bytes(4);
  const std::size_t prefix = readSome(bytes.data(), 4);
  // Zero bytes give ended, one to three give truncated.
  if (prefix < 4) return readFrame(std::span<const std::uint8_t>(bytes.data(), prefix));
  const std::uint32_t length = lengthOf(bytes.data());
  // Leaves before the buffer is resized, so a huge length costs no memory; its body stays unread
  // in the stream.
  if (length > kMaxNativeMessage) return readFrame(std::span<const std::uint8_t>(bytes));
  bytes.resize(4 + std::size_t{length});
  const std::size_t body = readSome(bytes.data() + 4, length);
  return readFrame(std::span<const std::uint8_t>(bytes.data(), 4 + body));
}

std::string frameOf(std::string_view json) {
  // The length field has 32 bits, so json must be shorter than 4 GiB for the prefix to be true.
  const auto length = static_cast<std::uint32_t>(json.size());
  std::string frame(sizeof length, '\0');
  std::memcpy(frame.data(), &length, sizeof length);
  frame += json;
  return frame;
}

std::string cookieFileText(const std::vector<BrowserCookie>& cookies) {
  std::string textOut = "# Netscape HTTP Cookie File\n";
  for (const BrowserCookie& cookie : cookies) {
    // A host-only cookie is the host's alone; a domain cookie (".example.org") also
    // goes to the hosts below it.
    std::string domain = cookie.domain;
    const bool subdomains = !cookie.hostOnly;
    // The leading dot has to agree with the TRUE or FALSE column: "example.org" becomes
    // ".example.org" for a domain cookie, and ".example.org" loses its dot for a host-only one.
    if (subdomains && !domain.starts_with('.')) domain.insert(domain.begin(), '.');
    if (!subdomains && domain.starts_with('.')) domain.erase(domain.begin());
    // Must come after the dot is settled, as the prefix hides the start of the domain from those
    // tests.
    if (cookie.httpOnly) domain = "#HttpOnly_" + domain;
    // Seven columns parted by tabs, one cookie per line. A tab or line break inside a value would
    // shift the columns; text() refuses both for cookies that come through the parser.
    textOut += domain + '\t' + (subdomains ? "TRUE" : "FALSE") + '\t' +
               (cookie.path.empty() ? std::string("/") : cookie.path) + '\t' + (cookie.secure ? "TRUE" : "FALSE") +
               '\t' + std::to_string(cookie.expires) + '\t' + cookie.name + '\t' + cookie.value + '\n';
  }
  return textOut;
}

}  // namespace pullvex
