// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/image_library.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

#include "ui/ui_text.h"

// The built-in images live in this static library: register them before first use.
static void registerBuiltInImages() {
  // A function-local static runs its initialiser once, however many libraries are built.
  static const bool registered = [] {
    // Q_INIT_RESOURCE declares a global function, so it has to be used outside the pullvex
    // namespace.
    Q_INIT_RESOURCE(images);
    return true;
  }();
  (void)registered;
}

namespace pullvex {

QString stateImageName(std::int32_t state) {
  static const char* const names[] = {"dl-stop", "dl-work", "dl-error", "dl-ok"};
  // Checked before indexing, as the array has entries for 0 to 3 only.
  if (state < 0 || state > 3) return {};
  return QString::fromLatin1(names[state]);
}

QString imageNameOfFile(std::string_view file) {
  // Drop a leading "4:" (the image kind), the "PROGDIR:" volume and the drawer.
  const std::size_t slash = file.find_last_of("/:");
  std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
  constexpr std::string_view suffix = ".mbr";
  // The strict comparison keeps a file called just ".mbr" from becoming an empty name.
  if (name.size() > suffix.size() && name.substr(name.size() - suffix.size()) == suffix) {
    name.remove_suffix(suffix.size());
  }
  return toQString(name);
}

ImageLibrary::ImageLibrary(QString progDir) : m_imagesDir(QDir(progDir).filePath(QStringLiteral("Images"))) {
  registerBuiltInImages();
}

QString ImageLibrary::filePath(const QString& name) const {
  // A name must be a plain file stem: "a/b" or "../x" would point outside the Images folder.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.'))) {
    return {};
  }
  // An SVG on disk wins over a PNG, and either wins over the built-in copy.
  for (const auto* extension : {".svg", ".png"}) {
    const QString onDisk = QDir(m_imagesDir).filePath(name + QLatin1String(extension));
    if (QFileInfo::exists(onDisk)) return onDisk;
  }
  const QString builtIn = QStringLiteral(":/pullvex/Images/") + name + QStringLiteral(".svg");
  return QFileInfo::exists(builtIn) ? builtIn : QString();
}

QIcon ImageLibrary::icon(const QString& name) const {
  const auto found = m_icons.constFind(name);
  if (found != m_icons.constEnd()) return *found;
  const QString path = filePath(name);
  const QIcon icon = path.isEmpty() ? QIcon() : QIcon(path);
  // A missing image is remembered too, as a null icon, so later requests skip the disk.
  m_icons.insert(name, icon);
  return icon;
}

QPixmap ImageLibrary::pixmap(const QString& name, QSize size) const {
  // Each size has its own entry, for example "info@16x16".
  const QString key =
    name + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x') + QString::number(size.height());
  const auto found = m_pixmaps.constFind(key);
  if (found != m_pixmaps.constEnd()) return *found;
  // Without an application object there is no screen ratio to ask for, so 1.0 is used.
  const QPixmap pixmap = icon(name).pixmap(size, qApp ? qApp->devicePixelRatio() : 1.0);
  m_pixmaps.insert(key, pixmap);
  return pixmap;
}

}  // namespace pullvex
