// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/download_entry.h"
#include "ui/image_library.h"
#include "ui/mui_text.h"

namespace pullvex {
namespace {

TEST(ImageCell, EachStateCodeNamesItsImage) {
    const struct {
        int32_t state;
        const char* image;
    } cases[] = {{stateWaiting, "dl-stop"}, {stateWorking, "dl-work"}, {stateFailed, "dl-error"}, {stateDone, "dl-ok"}};
    for (const auto& c : cases) {
        const std::string cell = stateImageCode(c.state) + "http://host/f.zip";
        const ImageCell split = splitImageCell(cell);
        EXPECT_EQ(split.imageName, QString::fromLatin1(c.image));
        EXPECT_EQ(split.text, "http://host/f.zip");
    }
}

TEST(ImageCell, TextWithoutCodeOrWithBrokenCodeIsShownWhole) {
    EXPECT_TRUE(splitImageCell("http://host/").imageName.isEmpty());
    const std::string broken = "\x1bI[4:PROGDIR:Images/dl-ok.mbr";
    const ImageCell split = splitImageCell(broken);
    EXPECT_TRUE(split.imageName.isEmpty());
    EXPECT_EQ(split.text, broken);
    EXPECT_EQ(imageNameOfFile("4:PROGDIR:Images/Logo.mbr"), QStringLiteral("Logo"));
}

TEST(ImageLibrary, RefusesNamesThatLeaveTheImagesDrawer) {
    const ImageLibrary images(QStringLiteral("/nonexistent"));
    EXPECT_TRUE(images.filePath(QStringLiteral("../etc/passwd")).isEmpty());
    EXPECT_TRUE(images.filePath(QStringLiteral(".hidden")).isEmpty());
    EXPECT_EQ(images.filePath(QStringLiteral("dl-ok")), QStringLiteral(":/pullvex/Images/dl-ok.svg"));
}

TEST(TextCodes, CentreAndBoldBecomeRichTextAndStripLeavesPlainText) {
    const std::string text = "\n\x1b" "cPullvex\n\x1b" "bbold\x1bn plain";
    const QString html = textCodesToHtml(text);
    EXPECT_TRUE(html.contains(QStringLiteral("align=\"center\">Pullvex")));
    EXPECT_TRUE(html.contains(QStringLiteral("<b>bold</b> plain")));
    EXPECT_EQ(stripTextCodes(text), QStringLiteral("\nPullvex\nbold plain"));
    EXPECT_TRUE(textCodesToHtml("<a&b>").contains(QStringLiteral("&lt;a&amp;b&gt;")));
}

}  // namespace
}  // namespace pullvex
