// SPDX-License-Identifier: GPL-3.0-or-later
// Build tool: renders the program's SVG icon as a square PNG of the given size, for the
// hicolor sizes a desktop looks in before it looks at the scalable icon.
// Usage: pullvex_icon_png <icon.svg> <size> <out.png>
#include <cstdio>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pullvex_icon_png <icon.svg> <size> <out.png>\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
  const int size = QString::fromLocal8Bit(argv[2]).toInt();
  if (!svg.isValid() || size < 1 || size > 1024) {
    std::fprintf(stderr, "pullvex_icon_png: cannot render %s at %s\n", argv[1], argv[2]);
    return 1;
  }
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  svg.render(&painter);
  painter.end();
  return image.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
