// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/download_entry.h"
#include "ui/image_library.h"
#include "ui/mui_text.h"

namespace pullvex {
namespace {

// Checks the small translations between stored texts and what the window shows: download states to
// image names, image names to files, and text codes to HTML or plain text. The image tests use a
// directory that does not exist, so a path that is found comes from the images built into the
// program.
TEST(StateImage, EachShownStateNamesItsImageAndOtherStatesNone) {
  const struct {
    int32_t state;
    const char* image;
  } cases[] = {{stateWaiting, "dl-stop"},
               {stateWorking, "dl-work"},
               {stateFailed, "dl-error"},
               {stateDone, "dl-ok"},
               {5, ""},
               {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(stateImageName(c.state), QString::fromLatin1(c.image)) << c.state;
  const ImageLibrary images(QStringLiteral("/nonexistent"));
  for (const int32_t state : {stateWaiting, stateWorking, stateFailed, stateDone})
    EXPECT_FALSE(images.filePath(stateImageName(state)).isEmpty()) << state;
}

TEST(ImageLibrary, StoredImageFileNamesLoseVolumeDrawerAndSuffix) {
  // The parts in front go one after the other: "4:", then "PROGDIR:", then the drawer, and last
  // the suffix, which leaves "Logo". The next case shows that the leading number may be absent.
  EXPECT_EQ(imageNameOfFile("4:PROGDIR:Images/Logo.mbr"), QStringLiteral("Logo"));
  EXPECT_EQ(imageNameOfFile("PROGDIR:Images/dl-ok.mbr"), QStringLiteral("dl-ok"));
}

TEST(ImageLibrary, RefusesNamesThatLeaveTheImagesDrawer) {
  const ImageLibrary images(QStringLiteral("/nonexistent"));
  // Both a path that climbs out and a name that starts with a dot give an empty path, while a
  // plain name falls back to the Qt resource.
  EXPECT_TRUE(images.filePath(QStringLiteral("../etc/passwd")).isEmpty());
  EXPECT_TRUE(images.filePath(QStringLiteral(".hidden")).isEmpty());
  EXPECT_EQ(images.filePath(QStringLiteral("dl-ok")), QStringLiteral(":/pullvex/Images/dl-ok.svg"));
}

TEST(TextCodes, CentreAndBoldBecomeRichTextAndStripLeavesPlainText) {
  // The literal is split after \x1b because a hex escape takes in every hex digit that follows,
  // and both "c" and "b" are hex digits. The "n" is not one, so it needs no split.
  const std::string text = "\n\x1b"
                           "cPullvex\n\x1b"
                           "bbold\x1bn plain";
  const QString html = textCodesToHtml(text);
  EXPECT_TRUE(html.contains(QStringLiteral("align=\"center\">Pullvex")));
  EXPECT_TRUE(html.contains(QStringLiteral("<b>bold</b> plain")));
  EXPECT_EQ(stripTextCodes(text), QStringLiteral("\nPullvex\nbold plain"));
  // Markup characters in the text itself are escaped, so that they are shown and not read as tags.
  EXPECT_TRUE(textCodesToHtml("<a&b>").contains(QStringLiteral("&lt;a&amp;b&gt;")));
}

}  // namespace
}  // namespace pullvex
