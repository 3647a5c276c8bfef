// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer module's HTML link extraction: it stands in for html_links.cpp there and
// passes each page to libpullvex-html.so, which it loads on first use.
#include <string>

#include <dlfcn.h>

#include "worker/html_module.h"
#include "worker/recursive/html_links.h"
#include "worker/transfer_loader.h"

namespace pullvex::recursive {

namespace {

struct LoadedTokenizer {
  worker::HtmlLinksEntry extract = nullptr;
  std::string problem;  // why extract is missing
};

LoadedTokenizer load() {
  LoadedTokenizer loaded;
  const std::string cannot = std::string("cannot load ") + worker::kHtmlModule + ": ";
  const std::filesystem::path path = worker::besideProgram(worker::kHtmlModule);
  if (path.empty()) {
    loaded.problem = cannot + "the program's own path is unknown";
    return loaded;
  }
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (module) loaded.extract = reinterpret_cast<worker::HtmlLinksEntry>(dlsym(module, worker::kHtmlEntry));
  if (!loaded.extract) {
    const char* why = dlerror();
    loaded.problem = cannot + (why ? why : "unknown error");
  }
  return loaded;
}

// Loaded once, by whichever thread asks first.
const LoadedTokenizer& tokenizer() {
  static const LoadedTokenizer loaded = load();
  return loaded;
}

}  // namespace

std::string htmlTokenizerProblem() { return tokenizer().problem; }

PageLinks extractHtmlLinks(std::string_view page, const std::string& pageUrl, const ExtractOptions& options,
                           std::string_view contentType) {
  PageLinks out;
  // Without the module a crawl does not begin (htmlTokenizerProblem), so no page gets here.
  if (const auto extract = tokenizer().extract) extract(page, pageUrl, options, contentType, out);
  return out;
}

}  // namespace pullvex::recursive
