// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/message_table.h"

#include <clocale>
#include <cstdlib>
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

std::string environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// LANGUAGE (a colon-separated list) first, then the locale that LC_ALL, LC_MESSAGES or
// LANG names, the first of them that is set.
std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> languages;
    const std::string list = environmentValue("LANGUAGE");
    std::size_t start = 0;
    while (start <= list.size() && !list.empty()) {
        std::size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        if (end > start)
            languages.push_back(list.substr(start, end - start));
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

bool isEnglish(const std::string& language)
{
    return language == "C" || language == "POSIX" || language.rfind("C.", 0) == 0
           || language == "en" || language.rfind("en_", 0) == 0 || language.rfind("en.", 0) == 0
           || language.rfind("en@", 0) == 0;
}

// "de_DE.UTF-8@euro" is looked for as itself, as "de_DE" and as "de".
std::vector<std::string> catalogNames(const std::string& language)
{
    std::vector<std::string> names{language};
    const std::string territory = language.substr(0, language.find_first_of(".@"));
    if (territory != language)
        names.push_back(territory);
    const std::string base = territory.substr(0, territory.find('_'));
    if (base != territory)
        names.push_back(base);
    return names;
}

bool isSafeName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

bool catalogExists(const std::string& localeDir, const std::string& name)
{
    const std::string path = localeDir + "/" + name + "/LC_MESSAGES/" + textDomain + ".mo";
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The catalog of the first preferred language that has one; none when English comes first.
std::optional<std::string> chooseCatalog(const std::string& localeDir)
{
    for (const std::string& language : preferredLanguages()) {
        if (isEnglish(language))
            return std::nullopt;
        for (const std::string& name : catalogNames(language)) {
            if (isSafeName(name) && catalogExists(localeDir, name))
                return name;
        }
    }
    return std::nullopt;
}

// Holds LANGUAGE and LC_MESSAGES at the chosen catalog while the table is translated and
// puts both back afterwards. glibc ignores LANGUAGE in the plain "C" locale, so the
// messages category moves to C.UTF-8 when the user's own locale is C or not installed.
class CatalogSelection {
public:
    explicit CatalogSelection(const std::string& catalog)
    {
        if (const char* language = std::getenv("LANGUAGE"))
            m_oldLanguage = language;
        if (const char* messagesLocale = std::setlocale(LC_MESSAGES, nullptr))
            m_oldMessagesLocale = messagesLocale;
        ::setenv("LANGUAGE", catalog.c_str(), 1);
        if (m_oldMessagesLocale == "C" || m_oldMessagesLocale == "POSIX")
            std::setlocale(LC_MESSAGES, "C.UTF-8");
        ++_nl_msg_cat_cntr;
    }
    ~CatalogSelection()
    {
        if (m_oldLanguage)
            ::setenv("LANGUAGE", m_oldLanguage->c_str(), 1);
        else
            ::unsetenv("LANGUAGE");
        if (!m_oldMessagesLocale.empty())
            std::setlocale(LC_MESSAGES, m_oldMessagesLocale.c_str());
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
std::string lookUp(int id, std::string_view english)
{
    std::string key = std::to_string(id);
    key += '\004';
    key += english;
    const char* translated = ::dgettext(textDomain, key.c_str());
    if (translated == nullptr || translated == key.c_str() || key == translated)
        return {};
    return translated;
}

}  // namespace

bool localizeMessages(MessageTable& messages, std::string_view progDir)
{
    // gettext needs the user's locale; readLocaleNumbers relies on the same call.
    std::setlocale(LC_ALL, "");

    const std::string localeDir = std::string(progDir) + "/locale";
    const std::optional<std::string> catalog = chooseCatalog(localeDir);
    if (!catalog)
        return false;
    if (::bindtextdomain(textDomain, localeDir.c_str()) == nullptr)
        return false;
    ::bind_textdomain_codeset(textDomain, "UTF-8");

    bool anyTranslated = false;
    {
        CatalogSelection selection(*catalog);
        for (int id = 0; id < messageCount; ++id) {
            std::string translated = lookUp(id, builtinMessage(id));
            if (!translated.empty()) {
                messages.setText(id, std::move(translated));
                anyTranslated = true;
            }
        }
    }
    if (anyTranslated)
        messages.setLanguage(*catalog);
    return anyTranslated;
}

void closeMessages(MessageTable& messages)
{
    for (int id = 0; id < messageCount; ++id)
        messages.setText(id, std::string(builtinMessage(id)));
    messages.setLanguage({});
}

}  // namespace pullvex
