// SPDX-License-Identifier: GPL-3.0-or-later
// The program's images: "PROGDIR:Images/<name>" as stored in texts and settings is
// looked up as <progDir>/Images/<name>.svg (or .png), falling back to the copy built
// into the program. The ".mbr" suffix of the stored codes is dropped.
#pragma once

#include <cstdint>
#include <string_view>

#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace pullvex {

// The image shown in front of a row's URL for its shown state ("dl-work"); empty outside 0..3.
[[nodiscard]] QString stateImageName(std::int32_t state);

// "PROGDIR:Images/dl-work.mbr" (or "4:PROGDIR:Images/dl-work.mbr") -> "dl-work".
[[nodiscard]] QString imageNameOfFile(std::string_view file);

class ImageLibrary {
 public:
  explicit ImageLibrary(QString progDir);

  // The file that holds image name: the program directory's copy, else the built-in one.
  [[nodiscard]] QString filePath(const QString& name) const;
  [[nodiscard]] QIcon icon(const QString& name) const;
  // The image at a fixed logical size, cached.
  [[nodiscard]] QPixmap pixmap(const QString& name, QSize size) const;

 private:
  QString m_imagesDir;
  mutable QHash<QString, QIcon> m_icons;
  mutable QHash<QString, QPixmap> m_pixmaps;
};

}  // namespace pullvex
