// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/html_links.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include <gumbo.h>

#include "worker/recursive/ascii_text.h"
#include "worker/recursive/crawl_url.h"
#include "worker/recursive/css_links.h"

namespace pullvex::recursive {

namespace {

enum class Role { Page, Requisite, Frame };

struct TagAttribute {
  GumboTag tag;
  const char* attribute;
  Role role;
};

// Which attribute of which element names another resource, and what it is to the page.
constexpr TagAttribute kLinkTable[] = {
    {GUMBO_TAG_A, "href", Role::Page},
    {GUMBO_TAG_AREA, "href", Role::Page},
    {GUMBO_TAG_LINK, "href", Role::Page},  // a style sheet or icon when rel says so
    {GUMBO_TAG_IMG, "src", Role::Requisite},
    {GUMBO_TAG_SCRIPT, "src", Role::Requisite},
    {GUMBO_TAG_FRAME, "src", Role::Frame},
    {GUMBO_TAG_IFRAME, "src", Role::Frame},
    {GUMBO_TAG_EMBED, "src", Role::Requisite},
    {GUMBO_TAG_BODY, "background", Role::Requisite},
    {GUMBO_TAG_TABLE, "background", Role::Requisite},
    {GUMBO_TAG_TD, "background", Role::Requisite},
    {GUMBO_TAG_TH, "background", Role::Requisite},
    {GUMBO_TAG_INPUT, "src", Role::Requisite},
    {GUMBO_TAG_OBJECT, "data", Role::Requisite},
    {GUMBO_TAG_BGSOUND, "src", Role::Requisite},
    {GUMBO_TAG_AUDIO, "src", Role::Requisite},
    {GUMBO_TAG_VIDEO, "src", Role::Requisite},
    {GUMBO_TAG_VIDEO, "poster", Role::Requisite},
    {GUMBO_TAG_SOURCE, "src", Role::Requisite},
    {GUMBO_TAG_TRACK, "src", Role::Requisite},
};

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

struct OutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

class LinkCollector {
 public:
  LinkCollector(std::string_view page, const std::string& pageUrl, const ExtractOptions& options, PageLinks& out)
      : m_page(page), m_options(options), m_out(out) {
    m_out.base = pageUrl;
  }

  void collect(GumboNode* root, bool withBase) {
    if (withBase) findBase(root);
    std::vector<GumboNode*> stack{root};
    while (!stack.empty() && m_out.links.size() < m_options.maxLinks) {
      GumboNode* node = stack.back();
      stack.pop_back();
      const GumboVector* children = childrenOf(node);
      if (children == nullptr) continue;
      if (node->type != GUMBO_NODE_DOCUMENT) visitElement(node->v.element);
      for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<GumboNode*>(children->data[i]));
    }
  }

 private:
  static const GumboVector* childrenOf(const GumboNode* node) {
    if (node->type == GUMBO_NODE_DOCUMENT) return &node->v.document.children;
    if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) return &node->v.element.children;
    return nullptr;
  }

  bool tagWanted(const std::string& name) const {
    auto listed = [&](const std::vector<std::string>& list) {
      return std::find(list.begin(), list.end(), name) != list.end();
    };
    if (!m_options.followTags.empty() && !listed(m_options.followTags)) return false;
    return !listed(m_options.ignoreTags);
  }

  void findBase(GumboNode* root) {
    std::vector<GumboNode*> stack{root};
    while (!stack.empty()) {
      GumboNode* node = stack.back();
      stack.pop_back();
      const GumboVector* children = childrenOf(node);
      if (children == nullptr) continue;
      if (node->type == GUMBO_NODE_DOCUMENT) {
        for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<GumboNode*>(children->data[i]));
        continue;
      }
      const GumboElement& element = node->v.element;
      if (element.tag == GUMBO_TAG_BASE) {
        if (const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href")) {
          const std::string resolved = m_out.base.empty() ? resolveAbsolute(href->value) : resolveLink(m_out.base, href->value);
          if (!resolved.empty()) m_out.base = resolved;
          m_out.baseHref.written = href->value;
          m_out.baseHref.url = resolved;
          m_out.baseHref.tag = "base";
          setRange(m_out.baseHref, href->original_value.data, href->original_value.length, ValueForm::HtmlAttribute);
          return;
        }
      }
      if (element.tag == GUMBO_TAG_BODY) continue;  // <base> belongs to the head
      for (unsigned i = children->length; i-- > 0;) stack.push_back(static_cast<GumboNode*>(children->data[i]));
    }
  }

  static std::string resolveAbsolute(std::string_view link) {
    if (!hasScheme(link)) return {};
    const auto parsed = parseCrawlUrl(link);
    return parsed ? parsed->text : std::string();
  }

  std::string resolved(std::string_view link, std::string* fragment) const {
    if (m_out.base.empty()) {
      const auto hash = link.find('#');
      if (fragment && hash != std::string_view::npos) *fragment = std::string(link.substr(hash + 1));
      return resolveAbsolute(link.substr(0, hash));
    }
    return resolveLink(m_out.base, link, fragment);
  }

  void visitElement(const GumboElement& element) {
    if (element.tag == GUMBO_TAG_UNKNOWN) return;
    const std::string name = gumbo_normalized_tagname(element.tag);
    if (element.tag == GUMBO_TAG_META) visitMeta(element);
    if (element.tag == GUMBO_TAG_STYLE && tagWanted("style")) visitStyleElement(element);
    if (const GumboAttribute* style = gumbo_get_attribute(&element.attributes, "style"); style && tagWanted("style"))
      addCss(style->value, *style);
    if (!tagWanted(name)) return;
    for (const TagAttribute& entry : kLinkTable) {
      if (entry.tag != element.tag) continue;
      const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, entry.attribute);
      if (attribute == nullptr) continue;
      Role role = entry.role;
      if (element.tag == GUMBO_TAG_LINK) role = linkRole(element);
      addAttributeLink(*attribute, name, role);
    }
  }

  static Role linkRole(const GumboElement& element) {
    const GumboAttribute* rel = gumbo_get_attribute(&element.attributes, "rel");
    if (rel && (containsWord(rel->value, "stylesheet") || containsWord(rel->value, "icon"))) return Role::Requisite;
    return Role::Page;
  }

  void addAttributeLink(const GumboAttribute& attribute, const std::string& tag, Role role) {
    HtmlLink link;
    link.written = attribute.value;
    link.url = resolved(link.written, &link.fragment);
    link.tag = tag;
    link.requisite = role != Role::Page;
    link.expectHtml = role != Role::Requisite;
    setRange(link, attribute.original_value.data, attribute.original_value.length, ValueForm::HtmlAttribute);
    m_out.links.push_back(std::move(link));
  }

  void visitMeta(const GumboElement& element) {
    const GumboAttribute* content = gumbo_get_attribute(&element.attributes, "content");
    if (content == nullptr) return;
    const GumboAttribute* name = gumbo_get_attribute(&element.attributes, "name");
    if (name && lowered(name->value) == "robots" && containsWord(content->value, "nofollow")) m_out.noFollow = true;
    const GumboAttribute* equiv = gumbo_get_attribute(&element.attributes, "http-equiv");
    if (!equiv || lowered(equiv->value) != "refresh" || !tagWanted("meta")) return;
    // content="5; url=next.html"
    const std::string value = content->value;
    const auto at = lowered(value).find("url=");
    if (at == std::string::npos) return;
    std::string target = value.substr(at + 4);
    if (target.size() >= 2 && (target.front() == '\'' || target.front() == '"') && target.back() == target.front())
      target = target.substr(1, target.size() - 2);
    HtmlLink link;
    link.written = target;
    link.url = resolved(target, &link.fragment);
    link.tag = "meta";
    link.expectHtml = true;
    m_out.links.push_back(std::move(link));
  }

  void visitStyleElement(const GumboElement& element) {
    for (unsigned i = 0; i < element.children.length; ++i) {
      const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
      if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE) continue;
      const GumboText& text = child->v.text;
      const char* start = text.original_text.data;
      const std::size_t size = text.original_text.length;
      const bool inPage = start >= m_page.data() && start + size <= m_page.data() + m_page.size();
      for (const CssLink& css : findCssLinks(std::string_view(text.text), m_options.maxLinks)) {
        HtmlLink link = cssLink(css.text);
        if (inPage && css.rewritable && std::string_view(start, size) == std::string_view(text.text))
          setRange(link, start + css.offset, static_cast<std::size_t>(css.length), ValueForm::CssText);
        m_out.links.push_back(std::move(link));
      }
    }
  }

  void addCss(const char* value, const GumboAttribute& attribute) {
    std::string_view raw(attribute.original_value.data, attribute.original_value.length);
    std::size_t skip = 0;
    if (!raw.empty() && (raw.front() == '"' || raw.front() == '\'')) {
      skip = 1;
      raw = raw.substr(1, raw.size() >= 2 ? raw.size() - 2 : 0);
    }
    const bool sameBytes = raw == std::string_view(value);
    for (const CssLink& css : findCssLinks(value, m_options.maxLinks)) {
      HtmlLink link = cssLink(css.text);
      if (sameBytes && css.rewritable)
        setRange(link, attribute.original_value.data + skip + css.offset, static_cast<std::size_t>(css.length),
                 ValueForm::CssInAttribute);
      m_out.links.push_back(std::move(link));
    }
  }

  HtmlLink cssLink(const std::string& text) const {
    HtmlLink link;
    link.written = text;
    link.url = resolved(text, &link.fragment);
    link.tag = "style";
    link.requisite = true;
    return link;
  }

  void setRange(HtmlLink& link, const char* data, std::size_t size, ValueForm form) const {
    if (data == nullptr || size == 0) return;
    if (data < m_page.data() || data + size > m_page.data() + m_page.size()) return;
    link.offset = data - m_page.data();
    link.length = static_cast<std::int64_t>(size);
    link.form = form;
  }

  std::string_view m_page;
  const ExtractOptions& m_options;
  PageLinks& m_out;
};

std::vector<std::string> tagListOf(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    std::string name = lowered(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               name.end());
    if (!name.empty()) names.push_back(std::move(name));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return names;
}

// The tree builder checks the open elements on every tag, so a page nested thousands
// deep costs time by the square of its depth. A page with very many tags is therefore
// parsed in slices of a bounded number of tags, each cut before a "<"; links inside one
// tag never straddle a cut, and every slice points into the same bytes.
std::vector<std::string_view> pageSlices(std::string_view page, std::size_t tagsPerSlice) {
  std::vector<std::string_view> slices;
  std::size_t sliceStart = 0;
  std::size_t tags = 0;
  for (std::size_t at = 0; at + 1 < page.size(); ++at) {
    if (page[at] != '<' || !std::isalpha(static_cast<unsigned char>(page[at + 1]))) continue;
    if (++tags <= tagsPerSlice) continue;
    slices.push_back(page.substr(sliceStart, at - sliceStart));
    sliceStart = at;
    tags = 1;
  }
  slices.push_back(page.substr(sliceStart));
  return slices;
}

}  // namespace

std::vector<std::string> tagList(std::string_view text) { return tagListOf(text); }

PageLinks extractHtmlLinks(std::string_view page, const std::string& pageUrl, const ExtractOptions& options) {
  PageLinks out;
  if (static_cast<std::int64_t>(page.size()) > options.maxPageBytes) {
    page = page.substr(0, static_cast<std::size_t>(options.maxPageBytes));
    out.truncated = true;
  }
  GumboOptions gumboOptions = kGumboDefaultOptions;
  gumboOptions.max_errors = 0;  // the error list would grow with a broken page
  LinkCollector collector(page, pageUrl, options, out);
  bool first = true;
  for (std::string_view slice : pageSlices(page, options.tagsPerSlice)) {
    std::unique_ptr<GumboOutput, OutputDeleter> output(
        gumbo_parse_with_options(&gumboOptions, slice.data(), slice.size()));
    if (!output) break;
    collector.collect(output->document, first);
    first = false;
    if (out.links.size() >= options.maxLinks) break;
  }
  return out;
}

PageLinks extractCssFileLinks(std::string_view css, const std::string& sheetUrl, const ExtractOptions& options) {
  PageLinks out;
  out.base = sheetUrl;
  if (static_cast<std::int64_t>(css.size()) > options.maxPageBytes) {
    css = css.substr(0, static_cast<std::size_t>(options.maxPageBytes));
    out.truncated = true;
  }
  for (const CssLink& found : findCssLinks(css, options.maxLinks)) {
    HtmlLink link;
    link.written = found.text;
    link.url = resolveLink(sheetUrl, found.text, &link.fragment);
    link.tag = "style";
    link.requisite = true;
    if (found.rewritable) {
      link.offset = found.offset;
      link.length = found.length;
      link.form = ValueForm::CssText;
    }
    out.links.push_back(std::move(link));
  }
  return out;
}

}  // namespace pullvex::recursive
