// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_table.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <libintl.h>
#include <sys/stat.h>

// glibc's counter of catalog changes; bumped after LANGUAGE changes so that no cached
// translation of an earlier language is returned.
extern "C" int _nl_msg_cat_cntr;

namespace pullvex {

namespace {

constexpr const char* textDomain = "Pullvex";

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::string() : std::string(value);
}

// LANGUAGE (a colon-separated list) first, then the locale that LC_ALL, LC_MESSAGES or
// LANG names, the first of them that is set.
std::vector<std::string> preferredLanguages() {
  std::vector<std::string> languages;
  const std::string list = environmentValue("LANGUAGE");
  std::size_t start = 0;
  while (start <= list.size() && !list.empty()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) languages.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string value = environmentValue(name);
    if (!value.empty()) {
      languages.push_back(std::move(value));
      break;
    }
  }
  return languages;
}

bool isEnglish(const std::string& language) {
  return language == "C" || language == "POSIX" || language.rfind("C.", 0) == 0 || language == "en" ||
         language.rfind("en_", 0) == 0 || language.rfind("en.", 0) == 0 || language.rfind("en@", 0) == 0;
}

// "de_DE.UTF-8@euro" is looked for as itself, as "de_DE" and as "de".
std::vector<std::string> catalogNames(const std::string& language) {
  std::vector<std::string> names{language};
  const std::string territory = language.substr(0, language.find_first_of(".@"));
  if (territory != language) names.push_back(territory);
  const std::string base = territory.substr(0, territory.find('_'));
  if (base != territory) names.push_back(base);
  return names;
}

bool isSafeName(const std::string& name) {
  return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

constexpr std::uint32_t moMagic = 0x950412de;
constexpr std::uint32_t moMagicSwapped = 0xde120495;
constexpr std::uint64_t maxCatalogSize = 64u << 20;

// glibc trusts the offsets in a .mo file, so a damaged catalog is checked here first: a
// header of known revision without system-dependent strings, every string inside the
// file and NUL-terminated, every hash slot naming an existing string.
class CatalogCheck {
 public:
  explicit CatalogCheck(std::string bytes) : m_bytes(std::move(bytes)) {}

  bool readable() {
    if (m_bytes.size() < 28) return false;
    const std::uint32_t magic = word(0);
    if (magic != moMagic && magic != moMagicSwapped) return false;
    m_swapped = magic == moMagicSwapped;
    const std::uint32_t revision = word(4);
    if ((revision >> 16) > 1) return false;
    if ((revision & 0xffff) != 0 && !noSystemDependentStrings()) return false;
    const std::uint32_t count = word(8);
    if (!stringTable(word(12), count) || !stringTable(word(16), count)) return false;
    return hashTable(word(24), word(20), count);
  }

 private:
  bool inside(std::uint64_t offset, std::uint64_t length) const {
    return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
  }
  std::uint32_t word(std::uint64_t offset) const {
    const auto* p = reinterpret_cast<const unsigned char*>(m_bytes.data() + offset);
    if (m_swapped) return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
  }
  bool noSystemDependentStrings() const { return inside(0, 48) && word(28) == 0 && word(36) == 0; }
  bool stringTable(std::uint64_t offset, std::uint64_t count) const {
    if (!inside(offset, count * 8)) return false;
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t length = word(offset + 8 * i);
      const std::uint64_t start = word(offset + 8 * i + 4);
      if (!inside(start, length + 1) || m_bytes[start + length] != '\0') return false;
    }
    return true;
  }
  bool hashTable(std::uint64_t offset, std::uint64_t size, std::uint64_t count) const {
    if (size == 0) return true;
    if (size < 3 || !inside(offset, size * 4)) return false;
    for (std::uint64_t i = 0; i < size; ++i) {
      if (word(offset + 4 * i) > count) return false;
    }
    return true;
  }

  std::string m_bytes;
  bool m_swapped = false;
};

bool catalogReadable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
      static_cast<std::uint64_t>(info.st_size) > maxCatalogSize)
    return false;
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return in.good() || in.eof() ? CatalogCheck(std::move(bytes)).readable() : false;
}

bool catalogExists(const std::string& localeDir, const std::string& name) {
  return catalogReadable(localeDir + "/" + name + "/LC_MESSAGES/" + textDomain + ".mo");
}

// The catalog of the first preferred language that has one; none when English comes first.
std::optional<std::string> chooseCatalog(const std::string& localeDir) {
  for (const std::string& language : preferredLanguages()) {
    if (isEnglish(language)) return std::nullopt;
    for (const std::string& name : catalogNames(language)) {
      if (isSafeName(name) && catalogExists(localeDir, name)) return name;
    }
  }
  return std::nullopt;
}

// Holds LANGUAGE and LC_MESSAGES at the chosen catalog while the table is translated and
// puts both back afterwards. glibc ignores LANGUAGE in the plain "C" locale, so the
// messages category moves to C.UTF-8 when the user's own locale is C or not installed.
class CatalogSelection {
 public:
  explicit CatalogSelection(const std::string& catalog) {
    if (const char* language = std::getenv("LANGUAGE")) m_oldLanguage = language;
    if (const char* messagesLocale = std::setlocale(LC_MESSAGES, nullptr)) m_oldMessagesLocale = messagesLocale;
    ::setenv("LANGUAGE", catalog.c_str(), 1);
    if (m_oldMessagesLocale == "C" || m_oldMessagesLocale == "POSIX") std::setlocale(LC_MESSAGES, "C.UTF-8");
    ++_nl_msg_cat_cntr;
  }
  ~CatalogSelection() {
    if (m_oldLanguage)
      ::setenv("LANGUAGE", m_oldLanguage->c_str(), 1);
    else
      ::unsetenv("LANGUAGE");
    if (!m_oldMessagesLocale.empty()) std::setlocale(LC_MESSAGES, m_oldMessagesLocale.c_str());
    ++_nl_msg_cat_cntr;
  }
  CatalogSelection(const CatalogSelection&) = delete;
  CatalogSelection& operator=(const CatalogSelection&) = delete;

 private:
  std::optional<std::string> m_oldLanguage;
  std::string m_oldMessagesLocale;
};

// The catalog's text for a message: its id is the message context, its English text the
// key. Empty when the catalog lacks it.
std::string lookUp(int id, std::string_view english) {
  std::string key = std::to_string(id);
  key += '\004';
  key += english;
  const char* translated = ::dgettext(textDomain, key.c_str());
  if (translated == nullptr || translated == key.c_str() || key == translated) return {};
  return translated;
}

// A count for each form of the rule, the smallest that picks it. Rules look at n, n % 10,
// n % 100 and, for the forms of millions, n % 1000000.
std::vector<std::optional<std::uint64_t>> countPerForm(const PluralRule& rule) {
  std::vector<std::optional<std::uint64_t>> counts(rule.formCount());
  const auto note = [&](std::uint64_t n) {
    std::optional<std::uint64_t>& slot = counts[rule.formOf(n)];
    if (!slot) slot = n;
  };
  for (std::uint64_t n = 0; n < 1000; ++n) note(n);
  for (const std::uint64_t n : {1'000'000ull, 1'000'000'000ull}) note(n);
  return counts;
}

// The catalog's forms of one pair (empty when it lacks the pair): dngettext with the
// singular's id as context, for a count of each form. An entry without msgid_plural (a
// catalog of the time before pairs) gives its one text for every count: it is no pair,
// and its plural stays the plural id's own text.
std::vector<std::string> pluralFormsOf(const PluralPair& pair,
                                       const std::vector<std::optional<std::uint64_t>>& counts) {
  std::string key = std::to_string(pair.singularId);
  key += '\004';
  key += builtinMessage(pair.singularId);
  const std::string plural(builtinMessage(pair.pluralId));
  std::vector<std::string> forms(counts.size());
  std::vector<const char*> found;
  for (std::size_t form = 0; form < counts.size(); ++form) {
    if (!counts[form]) continue;
    const char* text = ::dngettext(textDomain, key.c_str(), plural.c_str(), static_cast<unsigned long>(*counts[form]));
    if (text == nullptr || text == key.c_str() || text == plural.c_str()) continue;
    forms[form] = text;
    found.push_back(text);
  }
  const bool oneText = found.size() > 1 &&
                       std::all_of(found.begin(), found.end(), [&](const char* text) { return text == found.front(); });
  return found.empty() || oneText ? std::vector<std::string>{} : forms;
}

// Reads the catalog's plural rule and the forms of every pair. A plural id that the
// catalog does not hold on its own reads as the pair's second form.
void localizePluralPairs(MessageTable& messages) {
  const char* header = ::dgettext(textDomain, "");
  PluralRule rule = PluralRule::fromHeader(header == nullptr ? "" : header);
  const auto counts = countPerForm(rule);
  for (const PluralPair& pair : pluralPairs()) {
    std::vector<std::string> forms = pluralFormsOf(pair, counts);
    if (forms.empty()) continue;
    const std::string& second = forms[std::min<std::size_t>(1, forms.size() - 1)];
    if (messages.text(pair.pluralId) == builtinMessage(pair.pluralId) && !second.empty())
      messages.setText(pair.pluralId, second);
    messages.setPluralForms(pair.singularId, std::move(forms));
  }
  messages.setPluralRule(std::move(rule));
}

}  // namespace

bool localizeMessages(MessageTable& messages, std::string_view progDir) {
  return localizeMessagesIn(messages, std::string(progDir) + "/locale");
}

bool localizeMessagesIn(MessageTable& messages, std::string_view localeDirectory) {
  // gettext needs the user's locale; readLocaleNumbers relies on the same call.
  std::setlocale(LC_ALL, "");

  const std::string localeDir(localeDirectory);
  const std::optional<std::string> catalog = chooseCatalog(localeDir);
  if (!catalog) return false;
  if (::bindtextdomain(textDomain, localeDir.c_str()) == nullptr) return false;
  ::bind_textdomain_codeset(textDomain, "UTF-8");

  bool anyTranslated = false;
  {
    CatalogSelection selection(*catalog);
    for (int id = 0; id < messageIdLimit; ++id) {
      const std::string_view english = builtinMessage(id);
      if (english.empty()) continue;
      std::string translated = lookUp(id, english);
      if (!translated.empty()) {
        messages.setText(id, std::move(translated));
        anyTranslated = true;
      }
    }
    if (anyTranslated) localizePluralPairs(messages);
  }
  if (anyTranslated) messages.setLanguage(*catalog);
  return anyTranslated;
}

void closeMessages(MessageTable& messages) {
  for (int id = 0; id < messageIdLimit; ++id) messages.setText(id, std::string(builtinMessage(id)));
  for (const PluralPair& pair : pluralPairs()) messages.setPluralForms(pair.singularId, {});
  messages.setPluralRule(PluralRule());
  messages.setLanguage({});
}

}  // namespace pullvex
