// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/dropped_url.h"

#include <QMimeData>
#include <QString>
#include <QUrl>

namespace pullvex {
namespace {

// Finds a usable link in dropped data, trying the URL list before the plain text and returning the
// first match percent-encoded, or nullopt. The host check turns away bare words and local paths.
bool isWebUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp"));
}

}  // namespace

std::optional<std::string> droppedWebUrl(const QMimeData& data) {
  if (data.hasUrls()) {
    for (const QUrl& url : data.urls())
      if (isWebUrl(url)) return url.toString(QUrl::FullyEncoded).toStdString();
  }
  if (data.hasText()) {
    const QString text = data.text().trimmed();
    const QUrl url(text, QUrl::StrictMode);
    // Trimming has removed outer line breaks; a space or newline still inside means more than one
    // URL, so the text is refused.
    if (!text.contains(QLatin1Char(' ')) && !text.contains(QLatin1Char('\n')) && isWebUrl(url))
      return url.toString(QUrl::FullyEncoded).toStdString();
  }
  return std::nullopt;
}

}  // namespace pullvex
