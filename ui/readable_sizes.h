// SPDX-License-Identifier: GPL-3.0-or-later
// Sizes and speeds on screen in one style, "20.0 MiB" and "1.99 MiB/s" in the user's
// locale, read from the texts the list stores as they are: a byte count ("20971520",
// "20,971,520"), a count with its share ("1,234,567 (45%)"), a pair of counts
// ("[31457280/31457280]") and a speed in any of the units the worker and the engine
// write ("287.23 K/s", "300.00 KB/s", "10239 B/s"). Other texts are left alone.
#pragma once

#include <optional>
#include <string_view>

#include <QLocale>
#include <QString>

namespace pullvex {

struct ReadableText {
  QString shown;
  QString exact;  // the byte counts in full, for a tooltip
};

// bytesWord follows an exact count in the tooltip (" bytes").
[[nodiscard]] std::optional<ReadableText> readableSize(std::string_view text, const QLocale& locale,
                                                       const QString& bytesWord);
[[nodiscard]] std::optional<QString> readableSpeed(std::string_view text, const QLocale& locale);
// A text that ends with a speed ("Queue: running, 2 of 3 left, Total speed: 300.00 KB/s").
[[nodiscard]] QString withReadableSpeed(std::string_view text, const QLocale& locale);

}  // namespace pullvex
