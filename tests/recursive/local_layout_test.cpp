// SPDX-License-Identifier: GPL-3.0-or-later
#include "worker/recursive/local_layout.h"

#include <gtest/gtest.h>

namespace pullvex::recursive {
namespace {

// Turns URLs and layout options into paths below a save directory and compares the resulting
// strings exactly. Each table row runs through parseCrawlUrl and then localPathFor, and the same
// path must also pass staysInside, so a row fixes both the name and its place in the tree. The
// plain tests after the table take the building blocks alone: how one name piece is cleaned, where
// the containment check draws its line, and how LocalNames keeps two URLs from sharing a file.
struct LayoutCase {
  const char* name;
  const char* url;
  LayoutOptions options;
  bool isHtml;
  const char* expected;
};

// Starts from the default options with "save" as directory, so a row spells out only the option it
// tests. The parameter is a plain function pointer, which means the lambdas in the table cannot
// capture anything.
LayoutOptions layout(void (*change)(LayoutOptions&)) {
  LayoutOptions options;
  options.saveDirectory = "save";
  change(options);
  return options;
}
// For rows that pin down the default layout.
void keep(LayoutOptions&) {}

class LocalLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LocalLayoutTest, PathBelowTheSaveDirectory) {
  const LayoutCase& c = GetParam();
  const auto url = parseCrawlUrl(c.url);
  // Stops the case here when parsing fails, because the lines below dereference url.
  ASSERT_TRUE(url) << c.url;
  const auto path = localPathFor(*url, c.options, c.isHtml);
  EXPECT_EQ(path.string(), c.expected);
  // "save" has to be the same directory that layout() sets, or this check would fail for each row.
  EXPECT_TRUE(staysInside("save", path)) << path;
}

INSTANTIATE_TEST_SUITE_P(
  Layouts, LocalLayoutTest,
  ::testing::Values(
    LayoutCase{"Hierarchy", "http://h/a/b/c.html", layout(keep), false, "save/h/a/b/c.html"},
    LayoutCase{"DirectoryIndex", "http://h/a/", layout(keep), false, "save/h/a/index.html"},
    LayoutCase{"PortInHostDirectory", "http://h:8080/x", layout(keep), false, "save/h:8080/x"},
    LayoutCase{"QueryInName", "http://h/s.php?q=a/b", layout(keep), false, "save/h/s.php?q=a_b"},
    LayoutCase{"NoDirectories", "http://h/a/b/c.html", layout([](LayoutOptions& o) { o.noDirectories = true; }), false,
               "save/c.html"},
    LayoutCase{"NoHostDirectories", "http://h/a/b/c.html", layout([](LayoutOptions& o) { o.noHostDirectories = true; }),
               false, "save/a/b/c.html"},
    LayoutCase{"CutDirs", "http://h/a/b/c.html", layout([](LayoutOptions& o) { o.cutDirs = 1; }), false,
               "save/h/b/c.html"},
    LayoutCase{"CutMoreDirsThanThere", "http://h/a/b/c.html", layout([](LayoutOptions& o) {
                 // The path has two directories, a and b. Cutting nine removes both and still
                 // keeps the file name, so the count may exceed what is there.
                 o.cutDirs = 9;
                 o.noHostDirectories = true;
               }),
               false, "save/c.html"},
    LayoutCase{"SingleFileWithoutHierarchy", "http://h/a/c.html", layout([](LayoutOptions& o) { o.hierarchy = false; }),
               false, "save/c.html"},
    LayoutCase{"ForceDirectories", "http://h/a/c.html", layout([](LayoutOptions& o) {
                 // forceDirectories wins over the switched-off hierarchy: with hierarchy = false
                 // alone the same URL gives save/c.html, as in the row above.
                 o.hierarchy = false;
                 o.forceDirectories = true;
               }),
               false, "save/h/a/c.html"},
    LayoutCase{"HtmlExtensionAdded", "http://h/page.php?id=1", layout([](LayoutOptions& o) { o.htmlExtension = true; }),
               true, "save/h/page.php?id=1.html"},
    LayoutCase{"HtmlExtensionKept", "http://h/page.HTM", layout([](LayoutOptions& o) { o.htmlExtension = true; }), true,
               "save/h/page.HTM"},
    LayoutCase{"HtmlExtensionOnlyForHtml", "http://h/data.php",
               layout([](LayoutOptions& o) { o.htmlExtension = true; }), false, "save/h/data.php"},
    // Traversal attempts: every piece is decoded alone and made safe.
    LayoutCase{"EncodedDotsCollapse", "http://h/a/%2e%2e/%2E%2E/%2e%2e/etc/passwd", layout(keep), false,
               "save/h/etc/passwd"},
    LayoutCase{"EncodedSlashStaysInPiece", "http://h/..%2f..%2fetc%2fpasswd", layout(keep), false,
               "save/h/.._.._etc_passwd"},
    LayoutCase{"EncodedSlashWithoutDirectories", "http://h/x/%2e%2e%2f%2e%2e%2fescape",
               layout([](LayoutOptions& o) { o.noDirectories = true; }), false, "save/.._.._escape"},
    LayoutCase{"DotDotNameBecomesSafe", "http://h/a/%2E%2E%2F", layout(keep), false, "save/h/a/.._"},
    LayoutCase{"ControlAndNul", "http://h/a%00b/c%0Ad%1b", layout(keep), false, "save/h/a_b/c_d_"},
    LayoutCase{"QueryWithDotDot", "http://h/?../../x", layout(keep), false, "save/h/index.html?.._.._x"}),
  [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

TEST(LocalLayoutTest, SafePiecesAndInsideCheck) {
  EXPECT_EQ(safeNamePiece(".."), "_..");
  EXPECT_EQ(safeNamePiece("."), "_.");
  EXPECT_EQ(safeNamePiece(""), "_");
  // The length is passed explicitly because a string built from the bare literal would end at the
  // NUL and hold only "a".
  EXPECT_EQ(safeNamePiece(std::string("a\0b", 3)), "a_b");
  // Dot segments are resolved before comparing: save/a/../b means save/b, while save/../b on the
  // next line leaves the directory.
  EXPECT_TRUE(staysInside("save", "save/a/../b"));
  EXPECT_FALSE(staysInside("save", "save/../b"));
  EXPECT_FALSE(staysInside("save", "/etc/passwd"));
  // The save directory itself does not count as a path inside it.
  EXPECT_FALSE(staysInside("save", "save"));
}

// A claim belongs to the pair of name and URL. Asking again with the same URL returns the same
// name, and each further URL gets the next number: index.html, index.html.1, index.html.2.
TEST(LocalNamesTest, SecondUrlOnOneNameGetsANumber) {
  LocalNames names;
  EXPECT_EQ(names.claim("save/index.html", "http://a/").string(), "save/index.html");
  EXPECT_EQ(names.claim("save/index.html", "http://a/").string(), "save/index.html");
  EXPECT_EQ(names.claim("save/index.html", "http://a/b/").string(), "save/index.html.1");
  EXPECT_EQ(names.claim("save/index.html", "http://a/c/").string(), "save/index.html.2");
  // Has to be fatal, since the next line dereferences the pointer.
  ASSERT_NE(names.ownerOf("save/index.html.1"), nullptr);
  EXPECT_EQ(*names.ownerOf("save/index.html.1"), "http://a/b/");
}

}  // namespace
}  // namespace pullvex::recursive
