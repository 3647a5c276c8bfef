// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/html_links.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <unordered_map>

// The library's own headers (not api.h, which hides the token's fields).
#include <myhtml/myhtml.h>
#include <myhtml/token.h>

#include "worker/recursive/ascii_text.h"
#include "worker/recursive/crawl_url.h"
#include "worker/recursive/css_links.h"
#include "worker/recursive/page_charset.h"

namespace pullvex::recursive {

namespace {

enum class Role { Page, Requisite, Frame };

struct TagAttribute {
  myhtml_tag_id_t tag;
  const char* attribute;
  Role role;
};

// Which attribute of which element names another resource, and what it is to the page.
constexpr TagAttribute kLinkTable[] = {
  {MyHTML_TAG_A, "href", Role::Page},
  {MyHTML_TAG_AREA, "href", Role::Page},
  {MyHTML_TAG_LINK, "href", Role::Page},  // a style sheet or icon when rel says so
  {MyHTML_TAG_IMG, "src", Role::Requisite},
  {MyHTML_TAG_SCRIPT, "src", Role::Requisite},
  {MyHTML_TAG_FRAME, "src", Role::Frame},
  {MyHTML_TAG_IFRAME, "src", Role::Frame},
  {MyHTML_TAG_EMBED, "src", Role::Requisite},
  {MyHTML_TAG_BODY, "background", Role::Requisite},
  {MyHTML_TAG_TABLE, "background", Role::Requisite},
  {MyHTML_TAG_TD, "background", Role::Requisite},
  {MyHTML_TAG_TH, "background", Role::Requisite},
  {MyHTML_TAG_INPUT, "src", Role::Requisite},
  {MyHTML_TAG_OBJECT, "data", Role::Requisite},
  {MyHTML_TAG_BGSOUND, "src", Role::Requisite},
  {MyHTML_TAG_AUDIO, "src", Role::Requisite},
  {MyHTML_TAG_VIDEO, "src", Role::Requisite},
  {MyHTML_TAG_VIDEO, "poster", Role::Requisite},
  {MyHTML_TAG_SOURCE, "src", Role::Requisite},
  {MyHTML_TAG_TRACK, "src", Role::Requisite},
};

bool isSrcset(myhtml_tag_id_t tag, std::string_view attribute) {
  return (tag == MyHTML_TAG_IMG || tag == MyHTML_TAG_SOURCE) && attribute == "srcset";
}

// Whether an attribute of the element can name another resource (the table or srcset):
// most elements' attributes need only the look for a style.
bool namesResources(myhtml_tag_id_t tag) {
  static const auto kTags = [] {
    std::array<bool, MyHTML_TAG_LAST_ENTRY> tags{};
    for (const TagAttribute& entry : kLinkTable) tags[entry.tag] = true;
    tags[MyHTML_TAG_IMG] = tags[MyHTML_TAG_SOURCE] = true;
    return tags;
  }();
  return tag < kTags.size() && kTags[tag];
}

bool containsWord(std::string_view text, std::string_view word) {
  const std::string low = lowered(text);
  std::size_t at = 0;
  while ((at = low.find(word, at)) != std::string::npos) {
    const bool startOk = at == 0 || !std::isalnum(static_cast<unsigned char>(low[at - 1]));
    const std::size_t end = at + word.size();
    const bool endOk = end == low.size() || !std::isalnum(static_cast<unsigned char>(low[end]));
    if (startOk && endOk) return true;
    at = end;
  }
  return false;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The URLs of a srcset value ("a.png 1x, b.png 2x"): each one with where it starts.
std::vector<std::pair<std::size_t, std::string_view>> srcsetUrls(std::string_view value) {
  std::vector<std::pair<std::size_t, std::string_view>> urls;
  std::size_t at = 0;
  while (at < value.size()) {
    while (at < value.size() && (isBlank(value[at]) || value[at] == ',')) ++at;
    const std::size_t start = at;
    while (at < value.size() && !isBlank(value[at])) ++at;
    std::size_t end = at;
    while (end > start && value[end - 1] == ',') --end;
    if (end > start) urls.emplace_back(start, value.substr(start, end - start));
    if (end < at) continue;  // "a.png," ends its candidate at the comma
    int parens = 0;
    for (; at < value.size(); ++at) {
      if (value[at] == '(')
        ++parens;
      else if (value[at] == ')' && parens > 0)
        --parens;
      else if (value[at] == ',' && parens == 0)
        break;
    }
  }
  return urls;
}

// One MyHTML instance and one token tree per thread: setting up either costs more than
// a small page (the tree's pools and tag index about 160,000 instructions), while
// cleaning the tree for the next page keeps the memory it grew.
class Tokenizer {
 public:
  Tokenizer() {
    m_html = myhtml_create();
    if (m_html && myhtml_init(m_html, MyHTML_OPTIONS_PARSE_MODE_SINGLE, 1, 0) != MyHTML_STATUS_OK) {
      myhtml_destroy(m_html);
      m_html = nullptr;
    }
  }
  ~Tokenizer() {
    dropTree();
    if (m_html) myhtml_destroy(m_html);
  }
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // Calls `onToken` for every token of `page`, without building a tree: the tokenizer
  // still switches to raw text inside <script>, <style>, <title> and <textarea>.
  // `beforeDecoding` sees each token before its text and attributes are decoded.
  bool tokenize(std::string_view page, myencoding_t encoding, myhtml_callback_token_f beforeDecoding,
                myhtml_callback_token_f onToken, void* context) {
    // Only UTF-8 is read without the stream buffer, which a cleaned tree does not reset
    // for the next page; a huge page would leave the pools grown.
    const bool keep = encoding == MyENCODING_UTF_8 && page.size() <= kKeptTreeBytes;
    if (!keep) dropTree();
    if (!m_html || !readyTree()) return false;
    myhtml_callback_before_token_done_set(m_tree, beforeDecoding, context);
    myhtml_callback_after_token_done_set(m_tree, onToken, context);
    const bool done = myhtml_parse(m_tree, encoding, page.data(), page.size()) == MyHTML_STATUS_OK;
    if (!done || !keep) dropTree();  // a failed parse may leave the tree half-way
    return done;
  }

 private:
  static constexpr std::size_t kKeptTreeBytes = 4 << 20;

  bool readyTree() {
    if (m_tree) return true;  // myhtml_parse cleans a tree whose last parse ended
    m_tree = myhtml_tree_create();
    if (!m_tree) return false;
    if (myhtml_tree_init(m_tree, m_html) != MyHTML_STATUS_OK) {
      dropTree();
      return false;
    }
    myhtml_tree_parse_flags_set(m_tree, MyHTML_TREE_PARSE_FLAGS_WITHOUT_BUILD_TREE);
    return true;
  }

  void dropTree() {
    if (m_tree) myhtml_tree_destroy(m_tree);
    m_tree = nullptr;
  }

  myhtml_t* m_html = nullptr;
  myhtml_tree_t* m_tree = nullptr;
};

constexpr std::size_t kSliceBytes = 256 * 1024;

Tokenizer& threadTokenizer() {
  thread_local Tokenizer tokenizer;
  return tokenizer;
}

class LinkCollector {
 public:
  LinkCollector(std::string_view page, const ExtractOptions& options, const PageCharset& charset)
      : m_page(page), m_options(options), m_charset(charset) {}

  // Text and comments hold no links (but a style sheet's text does): MyHTML would copy
  // and decode each of them for nothing, so they reach it as tokens without a tag and
  // without attributes, which it leaves as they are. A text token is remembered to be
  // skipped after; a comment stays a place where a slice may end. Attribute values that
  // valueOf() takes as written are not decoded either (see holdRawValues).
  static void* beforeDecoding(myhtml_tree_t* /*tree*/, myhtml_token_node_t* token, void* context) {
    auto* collector = static_cast<LinkCollector*>(context);
    if (token->attr_first != nullptr && token->tag_id > MyHTML_TAG__COMMENT) {
      collector->holdRawValues(token);
      return context;
    }
    const bool text = token->tag_id == MyHTML_TAG__TEXT;
    if (text && collector->m_inStyle && collector->tagWanted("style")) return context;
    if (text || token->tag_id == MyHTML_TAG__COMMENT) {
      token->tag_id = MyHTML_TAG__UNDEF;
      token->attr_first = nullptr;
      token->attr_last = nullptr;
      if (text) collector->m_undecodedText = token;
    }
    return context;
  }

  static void* onToken(myhtml_tree_t* tree, myhtml_token_node_t* token, void* context) {
    auto* collector = static_cast<LinkCollector*>(context);
    collector->restoreRawValues();
    if (token == collector->m_undecodedText) {
      collector->m_undecodedText = nullptr;
      return context;
    }
    collector->visit(tree, token);
    collector->noteSafePoint(token);
    return context;
  }

  // A large page is read in slices, so that the tokens held at once stay few. A slice
  // ends at the last tag after which the tokenizer is surely back in plain text; what
  // follows it is read again as the start of the next slice.
  void collect(Tokenizer& tokenizer, myencoding_t encoding) {
    std::size_t start = 0;
    std::size_t size = m_charset.asciiCompatible ? kSliceBytes : m_page.size();
    while (start < m_page.size()) {
      const bool last = m_page.size() - start <= size;
      m_slice = m_page.substr(start, size);
      m_safeEnd = 0;
      m_keptLinks = m_found.size();
      m_keptBase = m_base.has_value();
      m_inStyle = false;
      m_undecodedText = nullptr;
      if (!tokenizer.tokenize(m_slice, encoding, &LinkCollector::beforeDecoding, &LinkCollector::onToken, this) || last)
        return;
      dropFoundAfter(m_keptLinks);
      if (!m_keptBase) m_base.reset();
      if (m_safeEnd == 0) {
        size *= 2;  // one comment or script fills the slice
        continue;
      }
      start += m_safeEnd;
      size = kSliceBytes;
    }
  }

  // A value without a character reference or a CR is read as written (valueOf), so
  // MyHTML need not decode it: its raw length is held back while MyHTML decodes the
  // token, which then leaves that value empty, and put back before the token is read.
  void holdRawValues(myhtml_token_node_t* token) {
    if (!m_charset.asciiCompatible) return;
    for (myhtml_token_attr_t* attribute = token->attr_first; attribute; attribute = attribute->next) {
      const std::string_view raw = inSlice({attribute->raw_value_begin, attribute->raw_value_length});
      if (raw.empty() || raw.size() != attribute->raw_value_length || raw.find('&') != std::string_view::npos ||
          raw.find('\r') != std::string_view::npos)
        continue;
      m_heldValues.emplace_back(attribute, attribute->raw_value_length);
      attribute->raw_value_length = 0;
    }
  }

  void restoreRawValues() {
    for (const auto& [attribute, length] : m_heldValues) attribute->raw_value_length = length;
    m_heldValues.clear();
  }

  // Resolves what was found against the page URL or the page's <base href>.
  void finish(const std::string& pageUrl, PageLinks& out) {
    out.base = pageUrl;
    out.noFollow = m_noFollow;
    if (m_base) {
      const std::string resolved =
        pageUrl.empty() ? resolveAbsolute(m_base->written) : resolveLink(pageUrl, m_base->written);
      if (!resolved.empty()) out.base = resolved;
      out.baseHref = std::move(*m_base);
      out.baseHref.url = resolved;
    }
    const LinkResolver resolver(out.base);
    std::unordered_map<std::string, std::pair<std::string, std::string>> known;  // written → url, fragment
    out.links.reserve(m_found.size());
    for (HtmlLink& link : m_found) {
      auto [at, added] = known.try_emplace(link.written);
      if (added) at->second.first = resolved(out.base, resolver, link.written, &at->second.second);
      link.url = at->second.first;
      link.fragment = at->second.second;
      out.links.push_back(std::move(link));
    }
  }

 private:
  // A crawl needs each target once; a rewrite needs every place a link stands.
  void add(HtmlLink&& link) {
    if (!m_options.everyOccurrence) {
      const auto [at, added] = m_firstOf.try_emplace(occurrenceKey(link), m_found.size());
      if (!added) return;
    }
    m_found.push_back(std::move(link));
  }

  static std::string occurrenceKey(const HtmlLink& link) {
    std::string key = link.written.substr(0, link.written.find('#'));
    key += '\0';
    key += static_cast<char>('0' + (link.requisite ? 1 : 0) + (link.expectHtml ? 2 : 0));
    return key;
  }

  void dropFoundAfter(std::size_t kept) {
    if (!m_options.everyOccurrence) {
      for (std::size_t i = kept; i < m_found.size(); ++i) m_firstOf.erase(occurrenceKey(m_found[i]));
    }
    m_found.resize(kept);
  }

  void noteSafePoint(myhtml_token_node_t* token) {
    const myhtml_tag_id_t tag = myhtml_token_node_tag_id(token);
    if (tag == MyHTML_TAG__TEXT || (!myhtml_token_node_is_close(token) && opensRawText(tag))) return;
    const myhtml_position_t at = myhtml_token_node_element_position(token);
    const std::size_t end = at.begin + at.length;
    if (at.length == 0 || end > m_slice.size() || m_slice[end - 1] != '>') return;
    m_safeEnd = end;
    m_keptLinks = m_found.size();
    m_keptBase = m_base.has_value();
  }

  static bool opensRawText(myhtml_tag_id_t tag) {
    switch (tag) {
      case MyHTML_TAG_SCRIPT:
      case MyHTML_TAG_STYLE:
      case MyHTML_TAG_TEXTAREA:
      case MyHTML_TAG_TITLE:
      case MyHTML_TAG_XMP:
      case MyHTML_TAG_IFRAME:
      case MyHTML_TAG_NOEMBED:
      case MyHTML_TAG_NOFRAMES:
      case MyHTML_TAG_NOSCRIPT:
      case MyHTML_TAG_PLAINTEXT:
        return true;
      default:
        return false;
    }
  }

  void visit(myhtml_tree_t* tree, myhtml_token_node_t* token) {
    const myhtml_tag_id_t tag = myhtml_token_node_tag_id(token);
    if (myhtml_token_node_is_close(token)) {
      if (tag == MyHTML_TAG_STYLE) m_inStyle = false;
      return;
    }
    if (tag == MyHTML_TAG__TEXT) {
      if (m_inStyle && tagWanted("style")) visitStyleText(token);
      return;
    }
    if (tag < MyHTML_TAG_FIRST_ENTRY || tag >= MyHTML_TAG_LAST_ENTRY || tag == MyHTML_TAG__COMMENT) return;
    if (m_found.size() >= m_options.maxLinks) return;
    if (tag == MyHTML_TAG_STYLE) m_inStyle = !myhtml_token_node_is_close_self(token);
    if (myhtml_token_node_attribute_first(token) == nullptr) return;
    const char* name = myhtml_tag_name_by_id(tree, tag, nullptr);
    if (name == nullptr) return;
    const bool wanted = tagWanted(name);
    const bool styleWanted = tagWanted("style");
    if (tag == MyHTML_TAG_META) visitMeta(token);
    if (tag == MyHTML_TAG_BASE && !m_base) visitBase(token);
    Role linkRole = Role::Page;
    if (tag == MyHTML_TAG_LINK) linkRole = relRole(token);
    const bool linksWanted = wanted && namesResources(tag);
    for (myhtml_tree_attr_t* attribute = myhtml_token_node_attribute_first(token); attribute;
         attribute = myhtml_attribute_next(attribute)) {
      const char* keyText = myhtml_attribute_key(attribute, nullptr);
      if (keyText == nullptr) continue;
      const std::string_view key(keyText);
      if (key == "style") {
        if (styleWanted) addStyleAttribute(attribute);
        continue;
      }
      if (!linksWanted) continue;
      if (isSrcset(tag, key)) {
        addSrcset(attribute, name);
        continue;
      }
      for (const TagAttribute& entry : kLinkTable) {
        if (entry.tag != tag || key != entry.attribute) continue;
        addAttributeLink(attribute, name, tag == MyHTML_TAG_LINK ? linkRole : entry.role);
      }
    }
  }

  bool tagWanted(std::string_view name) const {
    auto listed = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (!m_options.followTags.empty() && !listed(m_options.followTags)) return false;
    return !listed(m_options.ignoreTags);
  }

  static myhtml_tree_attr_t* attributeOf(myhtml_token_node_t* token, std::string_view key) {
    for (myhtml_tree_attr_t* attribute = myhtml_token_node_attribute_first(token); attribute;
         attribute = myhtml_attribute_next(attribute)) {
      const char* name = myhtml_attribute_key(attribute, nullptr);
      if (name && key == name) return attribute;
    }
    return nullptr;
  }

  // The raw bytes of a value in the page, without its quotes; empty when outside it.
  std::string_view rawValue(myhtml_tree_attr_t* attribute) const {
    return inSlice(myhtml_attribute_value_raw_position(attribute));
  }

  std::string_view inSlice(myhtml_position_t at) const {
    if (at.begin > m_slice.size() || at.length > m_slice.size() - at.begin) return {};
    return m_slice.substr(at.begin, at.length);
  }

  // What the value says, in the page's own bytes: as written when no character reference
  // changes it, so that bytes that are not valid in the page's charset pass unchanged.
  std::string valueOf(myhtml_tree_attr_t* attribute) const {
    const std::string_view raw = rawValue(attribute);
    if (m_charset.asciiCompatible && raw.find('&') == std::string_view::npos &&
        raw.find('\r') == std::string_view::npos)
      return std::string(raw);
    std::size_t size = 0;
    const char* decoded = myhtml_attribute_value(attribute, &size);
    if (decoded == nullptr) return {};
    return m_charset.fromUtf8(std::string_view(decoded, size));
  }

  Role relRole(myhtml_token_node_t* token) const {
    myhtml_tree_attr_t* rel = attributeOf(token, "rel");
    if (rel == nullptr) return Role::Page;
    const std::string value = valueOf(rel);
    return containsWord(value, "stylesheet") || containsWord(value, "icon") ? Role::Requisite : Role::Page;
  }

  void addAttributeLink(myhtml_tree_attr_t* attribute, const char* tag, Role role) {
    HtmlLink link;
    link.written = valueOf(attribute);
    link.tag = tag;
    link.requisite = role != Role::Page;
    link.expectHtml = role != Role::Requisite;
    setAttributeRange(link, attribute);
    add(std::move(link));
  }

  void addSrcset(myhtml_tree_attr_t* attribute, const char* tag) {
    const std::string value = valueOf(attribute);
    const std::string_view raw = rawValue(attribute);
    const bool sameBytes = m_charset.asciiCompatible && raw == value && !raw.empty();
    for (const auto& [offset, url] : srcsetUrls(value)) {
      HtmlLink link;
      link.written = std::string(url);
      link.tag = tag;
      link.requisite = true;
      if (sameBytes) setRange(link, raw.data() + offset, url.size(), ValueForm::UrlInAttribute);
      add(std::move(link));
    }
  }

  void visitBase(myhtml_token_node_t* token) {
    myhtml_tree_attr_t* href = attributeOf(token, "href");
    if (href == nullptr) return;
    m_base.emplace();
    m_base->written = valueOf(href);
    m_base->tag = "base";
    setAttributeRange(*m_base, href);
  }

  void visitMeta(myhtml_token_node_t* token) {
    myhtml_tree_attr_t* contentAttribute = attributeOf(token, "content");
    if (contentAttribute == nullptr) return;
    const std::string content = valueOf(contentAttribute);
    myhtml_tree_attr_t* name = attributeOf(token, "name");
    if (name && lowered(valueOf(name)) == "robots" && containsWord(content, "nofollow")) m_noFollow = true;
    myhtml_tree_attr_t* equiv = attributeOf(token, "http-equiv");
    if (!equiv || lowered(valueOf(equiv)) != "refresh" || !tagWanted("meta")) return;
    // content="5; url=next.html"
    const auto at = lowered(content).find("url=");
    if (at == std::string::npos) return;
    std::string target = content.substr(at + 4);
    if (target.size() >= 2 && (target.front() == '\'' || target.front() == '"') && target.back() == target.front())
      target = target.substr(1, target.size() - 2);
    HtmlLink link;
    link.written = target;
    link.tag = "meta";
    link.expectHtml = true;
    add(std::move(link));
  }

  // A <style> element's text is raw text: its bytes are the style sheet as written.
  void visitStyleText(myhtml_token_node_t* token) {
    std::string_view css;
    if (m_charset.asciiCompatible) {
      css = inSlice(myhtml_token_node_raw_position(token));
    } else {
      std::size_t size = 0;
      const char* text = myhtml_token_node_text(token, &size);
      if (text == nullptr) return;
      css = std::string_view(text, size);
    }
    for (const CssLink& found : findCssLinks(css, m_options.maxLinks)) {
      HtmlLink link = cssLink(found.text);
      if (m_charset.asciiCompatible && found.rewritable)
        setRange(link, css.data() + found.offset, static_cast<std::size_t>(found.length), ValueForm::CssText);
      add(std::move(link));
    }
  }

  void addStyleAttribute(myhtml_tree_attr_t* attribute) {
    const std::string value = valueOf(attribute);
    const std::string_view raw = rawValue(attribute);
    const bool sameBytes = m_charset.asciiCompatible && raw == value;
    for (const CssLink& found : findCssLinks(value, m_options.maxLinks)) {
      HtmlLink link = cssLink(found.text);
      if (sameBytes && found.rewritable)
        setRange(link, raw.data() + found.offset, static_cast<std::size_t>(found.length), ValueForm::CssInAttribute);
      add(std::move(link));
    }
  }

  static HtmlLink cssLink(const std::string& text) {
    HtmlLink link;
    link.written = text;
    link.tag = "style";
    link.requisite = true;
    return link;
  }

  // The whole value with its quotes, which a rewrite replaces by a quoted value.
  void setAttributeRange(HtmlLink& link, myhtml_tree_attr_t* attribute) const {
    if (!m_charset.asciiCompatible) return;
    const std::string_view raw = rawValue(attribute);
    if (raw.data() == nullptr) return;
    std::size_t begin = static_cast<std::size_t>(raw.data() - m_page.data());
    std::size_t end = begin + raw.size();
    if (begin > 0 && end < m_page.size() && (m_page[begin - 1] == '"' || m_page[begin - 1] == '\'') &&
        m_page[end] == m_page[begin - 1]) {
      --begin;
      ++end;
    }
    setRange(link, m_page.data() + begin, end - begin, ValueForm::HtmlAttribute);
  }

  void setRange(HtmlLink& link, const char* data, std::size_t size, ValueForm form) const {
    if (data == nullptr || size == 0) return;
    if (data < m_page.data() || data + size > m_page.data() + m_page.size()) return;
    link.offset = data - m_page.data();
    link.length = static_cast<std::int64_t>(size);
    link.form = form;
  }

  static std::string resolveAbsolute(std::string_view link) {
    if (!hasScheme(link)) return {};
    const auto parsed = parseCrawlUrl(link);
    return parsed ? parsed->text : std::string();
  }

  static std::string resolved(const std::string& base, const LinkResolver& resolver, std::string_view link,
                              std::string* fragment) {
    if (base.empty()) {
      const auto hash = link.find('#');
      if (fragment && hash != std::string_view::npos) *fragment = std::string(link.substr(hash + 1));
      return resolveAbsolute(link.substr(0, hash));
    }
    return resolver.resolve(link, fragment);
  }

  std::string_view m_page;
  std::string_view m_slice;  // the part being tokenized
  std::size_t m_safeEnd = 0;
  std::size_t m_keptLinks = 0;
  bool m_keptBase = false;
  const ExtractOptions& m_options;
  const PageCharset& m_charset;
  std::unordered_map<std::string, std::size_t> m_firstOf;  // occurrence key → index in m_found
  std::vector<HtmlLink> m_found;                           // resolved once the whole page (and its <base>) is read
  std::optional<HtmlLink> m_base;
  bool m_noFollow = false;
  bool m_inStyle = false;
  myhtml_token_node_t* m_undecodedText = nullptr;                          // a text token left undecoded, to skip
  std::vector<std::pair<myhtml_token_attr_t*, std::size_t>> m_heldValues;  // raw lengths held back
};

}  // namespace

std::string htmlTokenizerProblem() { return {}; }

PageLinks extractHtmlLinks(std::string_view page, const std::string& pageUrl, const ExtractOptions& options,
                           std::string_view contentType) {
  PageLinks out;
  if (static_cast<std::int64_t>(page.size()) > options.maxPageBytes) {
    page = page.substr(0, static_cast<std::size_t>(options.maxPageBytes));
    out.truncated = true;
  }
  const PageCharset charset = PageCharset::of(page, contentType);
  LinkCollector collector(page, options, charset);
  collector.collect(threadTokenizer(), static_cast<myencoding_t>(charset.encoding));
  collector.finish(pageUrl, out);
  return out;
}

}  // namespace pullvex::recursive
