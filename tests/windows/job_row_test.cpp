// SPDX-License-Identifier: GPL-3.0-or-later
// A download of many files is one row of its own: a recursive job keeps its URL, shows
// the bytes and the count of the files it wrote in Size and Done, and the desktop is
// told the job's name, not its last file's.
#include <gtest/gtest.h>

#include <fstream>

#include <QTest>

#include "automation/download_end_watch.h"
#include "ui/download_list_model.h"
#include "ui/main_window.h"
#include "windows/program_fixture.h"

namespace pullvex::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class JobRowTest : public ProgramFixture {
 protected:
  void SetUp() override {
    // Six files, two of them named pic.png: without folders they must be two files.
    writePage("site/index.html", R"(<a href="a.html">a</a> <img src="pic.png"> <a href="more/c.txt">c</a>)");
    writePage("site/a.html", R"(<img src="more/pic.png"> <a href="d.bin">d</a>)");
    fs::create_directories(docs() / "site/more");
    ASSERT_TRUE(writePatternFile(docs() / "site/pic.png", 1500));
    ASSERT_TRUE(writePatternFile(docs() / "site/more/pic.png", 700));
    ASSERT_TRUE(writePatternFile(docs() / "site/more/c.txt", 300));
    ASSERT_TRUE(writePatternFile(docs() / "site/d.bin", 900));
    DownloadProfile crawl;
    crawl.setInteger(ProfileProperty::Recursive, 1);
    crawl.setInteger(ProfileProperty::NoDirectories, 1);
    addProfile("Crawl", crawl);
  }
  void writePage(const std::string& path, const std::string& html) {
    fs::create_directories((docs() / path).parent_path());
    std::ofstream(docs() / path) << "<html><body>" << html << "</body></html>\n";
  }
  [[nodiscard]] QString cell(RowId row, Column column, int role = Qt::DisplayRole) const {
    return window().listModel()->indexOfRow(row, static_cast<int>(column)).data(role).toString();
  }
};

TEST_F(JobRowTest, ARecursiveJobShowsItsOwnUrlAndTheTotalsOfTheFilesItWrote) {
  startProgram();
  std::vector<DownloadNotice> told;
  DownloadEndWatch watch(
    list(), m_program->messages(), [] { return true; }, [&](const DownloadNotice& n) { told.push_back(n); },
    [](RowId) { return false; });
  const std::string url = nginx().url("/site/");
  const RowId row = addThroughDialog(url, "Crawl");
  ASSERT_NE(row, noRow);
  ASSERT_TRUE(waitFor([&] { return entry(row).finished == 1; }, 60s));
  ASSERT_EQ(entry(row).state, stateDone) << entry(row).logText;

  std::int64_t bytes = 0;
  int files = 0;
  for (const auto& file : fs::recursive_directory_iterator(saveDir())) {
    if (!file.is_regular_file()) continue;
    ++files;
    bytes += static_cast<std::int64_t>(file.file_size());
  }
  ASSERT_EQ(files, 6) << entry(row).logText;
  EXPECT_TRUE(fs::exists(saveDir() / "pic.png.1"));

  QTest::qWait(20);
  EXPECT_EQ(cell(row, Column::url).toStdString(), url);
  EXPECT_EQ(cell(row, Column::type).toStdString(), "text/html");
  const QString totals =
    QStringLiteral("6 files, ") + QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeIecFormat);
  EXPECT_EQ(cell(row, Column::size), totals);
  EXPECT_EQ(cell(row, Column::done), totals);
  EXPECT_EQ(cell(row, Column::size, Qt::ToolTipRole),
            QLocale().toString(static_cast<qlonglong>(bytes)) + QStringLiteral(" bytes"));

  ASSERT_EQ(told.size(), 1u);
  EXPECT_TRUE(told[0].succeeded);
  EXPECT_EQ(told[0].body, "site");
  EXPECT_EQ(told[0].folder, saveDir());

  // The stored list keeps the job and its count.
  stopProgram();
  startProgram();
  const RowId loaded = list().childAt(noRow, 0);
  QTest::qWait(20);
  EXPECT_EQ(cell(loaded, Column::size), totals);
  EXPECT_EQ(cell(loaded, Column::url).toStdString(), url);
}

}  // namespace
}  // namespace pullvex::test
