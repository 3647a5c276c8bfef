// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/download_list.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/message_table.h"

namespace pullvex {
namespace {

// Records every notice as one line, and what the list looked like when it came.
class RecordingObserver : public DownloadListObserver {
 public:
  // Keeps a reference and no copy, so the list must outlive the recorder, and each notice sees the
  // list as it is at that moment.
  explicit RecordingObserver(const DownloadList& list) : m_list(list) {}
  void rowAboutToBeAdded(RowId parent, int index) override {
    log("aboutToAdd " + std::to_string(parent) + " " + std::to_string(index));
  }
  void rowAdded(RowId row) override { log("added " + std::to_string(row)); }
  // Logs the URL to prove that the entry can still be looked up during this notice; "?" would mean
  // that it was already gone.
  void rowAboutToBeRemoved(RowId row) override {
    // The row is still there and readable.
    log("aboutToRemove " + std::to_string(row) + " " + (m_list.entry(row) ? m_list.entry(row)->urlText : "?"));
  }
  // The row's handle is no longer valid by now, so the notice names the place it had: its parent
  // and its index there.
  void rowRemoved(RowId parent, int index) override {
    log("removed " + std::to_string(parent) + " " + std::to_string(index));
  }
  void rowChanged(RowId row) override { log("changed " + std::to_string(row)); }
  void allRowsChanged() override { log("all"); }
  void activeRowChanged(RowId row) override { log("active " + std::to_string(row)); }

  std::vector<std::string> events;

 private:
  void log(std::string line) { events.push_back(std::move(line)); }
  const DownloadList& m_list;
};

class DownloadListTest : public ::testing::Test {
 protected:
  // Builds a template and lets the list make its own entry from it. Returns the new row's handle,
  // or noRow when the list refuses the parent.
  RowId add(const std::string& url, RowId parent = noRow, int32_t segmented = 0, int32_t downloadId = 0,
            int32_t segIndex = 0) {
    DownloadEntry templ;
    templ.urlText = url;
    templ.nodeName = url;
    templ.segmented = segmented;
    templ.downloadId = downloadId;
    templ.segIndex = segIndex;
    // A row under a parent is a segment, so its mode is set to match.
    if (parent != noRow) templ.segMode = segModeSegment;
    return m_list.insertFromTemplate(templ, m_messages, parent);
  }
  std::vector<std::string> urlsInDisplayOrder() {
    std::vector<std::string> urls;
    // Visits a parent before its segments and these before the next top-level row, which is the
    // order on display.
    m_list.forEachRow([&](RowId, DownloadEntry& e) { urls.push_back(e.urlText); });
    return urls;
  }

  MessageTable m_messages;
  DownloadList m_list;
};

TEST_F(DownloadListTest, RowsStayInOrderOfAdditionWithSegmentsUnderTheirParent) {
  const RowId a = add("a");
  const RowId p = add("p", noRow, 1);
  const RowId s0 = add("p0", p);
  const RowId b = add("b");
  const RowId s1 = add("p1", p);

  // b was added before p1 but comes after it: a segment joins its parent's group and doesn't go to
  // the end of the list.
  EXPECT_EQ(urlsInDisplayOrder(), (std::vector<std::string>{"a", "p", "p0", "p1", "b"}));
  EXPECT_EQ(m_list.rowCount(), 5);
  EXPECT_EQ(m_list.children(noRow), (std::vector<RowId>{a, p, b}));
  EXPECT_EQ(m_list.children(p), (std::vector<RowId>{s0, s1}));
  EXPECT_EQ(m_list.parentOf(s1), p);
  EXPECT_EQ(m_list.parentOf(p), noRow);
  // A sibling index counts only rows with the same parent, while a display index counts all rows:
  // b is 2 among a, p, b but 4 in the whole list.
  EXPECT_EQ(m_list.siblingIndex(b), 2);
  EXPECT_EQ(m_list.siblingIndex(s1), 1);
  EXPECT_EQ(m_list.displayIndex(s1), 3);
  EXPECT_EQ(m_list.displayIndex(b), 4);
  EXPECT_EQ(m_list.childAt(p, 0), s0);
  // p has two segments, at 0 and 1, so index 2 is past the end and gives noRow.
  EXPECT_EQ(m_list.childAt(p, 2), noRow);
  EXPECT_TRUE(m_list.isNode(p));
  EXPECT_FALSE(m_list.isNode(a));
  EXPECT_EQ(m_list.entry(s0)->logText, "Waiting for start signal");  // the list's own copy
}

TEST_F(DownloadListTest, ThereAreNoDeeperLevels) {
  const RowId p = add("p", noRow, 1);
  const RowId s = add("s", p);
  // s is itself a segment and can't be a parent. This row, the one with an unknown parent and the
  // null entry are all refused without changing the list.
  EXPECT_EQ(add("deeper", s), noRow);
  EXPECT_EQ(add("orphan", 999), noRow);
  EXPECT_EQ(m_list.insertRow(nullptr), noRow);
  EXPECT_EQ(m_list.rowCount(), 2);
}

TEST_F(DownloadListTest, RemovingAParentTakesItsSegmentsAndKeepsHandlesStable) {
  const RowId a = add("a");
  const RowId p = add("p", noRow, 1, 5);
  const RowId s0 = add("p0", p, 0, 5, 0);
  const RowId b = add("b", noRow, 0, 6);

  ASSERT_TRUE(m_list.removeRow(p));
  EXPECT_FALSE(m_list.contains(p));
  EXPECT_FALSE(m_list.contains(s0));
  EXPECT_EQ(m_list.entry(s0), nullptr);
  EXPECT_EQ(m_list.rowCount(), 2);
  // b moves up from index 2 to 1, but its handle still finds the same entry. Keep handles across
  // removals, not indexes.
  EXPECT_EQ(m_list.siblingIndex(b), 1);
  EXPECT_EQ(m_list.entry(b)->urlText, "b");
  EXPECT_EQ(m_list.findByDownloadId(5), noRow);
  EXPECT_EQ(m_list.findByDownloadId(6), b);
  // The second removal finds no such row and reports false, with no other effect.
  EXPECT_FALSE(m_list.removeRow(p));

  // A new row never reuses a removed row's handle.
  const RowId c = add("c");
  EXPECT_NE(c, p);
  EXPECT_NE(c, s0);
  EXPECT_EQ(urlsInDisplayOrder(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(m_list.removeRow(a));
  EXPECT_EQ(m_list.siblingIndex(c), 1);
}

TEST_F(DownloadListTest, FindByDownloadIdTakesTheFirstTopLevelRowAndFollowsReindexing) {
  const RowId a = add("a", noRow, 0, 3);
  const RowId p = add("p", noRow, 1, 3);
  const RowId s = add("s", p, 0, 3, 0);
  const RowId waiting = add("w");

  EXPECT_EQ(m_list.findByDownloadId(3), a);  // segments never match: they are not top level
  // The row "w" has download ID 0, yet a search for 0 finds nothing: 0 stands for a download
  // without an ID.
  EXPECT_EQ(m_list.findByDownloadId(0), noRow);
  EXPECT_EQ(m_list.findByDownloadId(17), noRow);

  // This setter brings the lookup up to date by itself.
  m_list.setDownloadId(waiting, 17);
  EXPECT_EQ(m_list.findByDownloadId(17), waiting);
  // A write straight into the entry goes past the list, so reindex must follow before the new ID
  // is looked up.
  m_list.entry(a)->downloadId = 4;
  m_list.reindex(a);
  // With a gone from ID 3, the next top-level row that has it, p, takes its place.
  EXPECT_EQ(m_list.findByDownloadId(3), p);
  EXPECT_EQ(m_list.findByDownloadId(4), a);
  m_list.removeRow(p);
  EXPECT_EQ(m_list.findByDownloadId(3), noRow);
  EXPECT_FALSE(m_list.contains(s));
}

TEST_F(DownloadListTest, FindSegmentBySegmentIndex) {
  const RowId p = add("p", noRow, 1, 9);
  const RowId s0 = add("s0", p, 0, 9, 0);
  const RowId s1 = add("s1", p, 0, 9, 1);
  // Shares segment index 1 with s1. The duplicate stays hidden behind the earlier row until that
  // one is removed.
  const RowId again = add("s1 again", p, 0, 9, 1);
  EXPECT_EQ(m_list.findSegment(p, 0), s0);
  EXPECT_EQ(m_list.findSegment(p, 1), s1);  // the first one in list order
  EXPECT_EQ(m_list.findSegment(p, 2), noRow);
  m_list.removeRow(s1);
  EXPECT_EQ(m_list.findSegment(p, 1), again);
  // As with the download ID, a direct change of the segment index needs reindex; after it the old
  // index 1 finds nothing.
  m_list.entry(again)->segIndex = 2;
  m_list.reindex(again);
  EXPECT_EQ(m_list.findSegment(p, 2), again);
  EXPECT_EQ(m_list.findSegment(p, 1), noRow);
}

TEST_F(DownloadListTest, ActiveRowIsClearedWhenItOrItsParentGoes) {
  const RowId p = add("p", noRow, 1);
  const RowId s = add("s", p);
  const RowId b = add("b");
  m_list.setActiveRow(s);
  EXPECT_EQ(m_list.activeRow(), s);
  // Removing an unrelated row leaves the active one alone.
  m_list.removeRow(b);
  EXPECT_EQ(m_list.activeRow(), s);
  // The active row is the segment s, which goes along with its parent, so no handle of a removed
  // row stays active.
  m_list.removeRow(p);
  EXPECT_EQ(m_list.activeRow(), noRow);
  // A handle that the list doesn't know is not taken as the active row.
  m_list.setActiveRow(12345);
  EXPECT_EQ(m_list.activeRow(), noRow);
}

TEST_F(DownloadListTest, ObserversHearEveryChangeInOrder) {
  RecordingObserver observer(m_list);
  m_list.addObserver(&observer);
  const RowId p = add("p", noRow, 1);
  const RowId s = add("s", p);
  m_list.setActiveRow(s);
  m_list.setActiveRow(s);  // no change, no notice
  m_list.notifyRowChanged(p);
  m_list.notifyRowChanged(999);  // no such row, no notice
  m_list.notifyAllRowsChanged();
  m_list.removeRow(p);
  m_list.removeObserver(&observer);
  add("unheard");

  // noRow is logged as 0, so "aboutToAdd 0 0" means the first place at top level. Removing p gives
  // one pair of notices for p and none for s, and the cleared active row is reported last, once
  // the removal is complete.
  const std::vector<std::string> expected = {
    "aboutToAdd 0 0",
    "added " + std::to_string(p),
    "aboutToAdd " + std::to_string(p) + " 0",
    "added " + std::to_string(s),
    "active " + std::to_string(s),
    "changed " + std::to_string(p),
    "all",
    "aboutToRemove " + std::to_string(p) + " p",
    "removed 0 0",
    "active 0",
  };
  EXPECT_EQ(observer.events, expected);
}

TEST_F(DownloadListTest, ClearRemovesRowByRowSoAViewCanFollow) {
  RecordingObserver observer(m_list);
  m_list.addObserver(&observer);
  const RowId a = add("a");
  const RowId p = add("p", noRow, 1, 2);
  add("s", p);
  m_list.setActiveRow(a);
  // Drops the notices of the setup, so that only those of clear() are compared.
  observer.events.clear();
  m_list.clear();
  EXPECT_TRUE(m_list.empty());
  EXPECT_EQ(m_list.findByDownloadId(2), noRow);
  EXPECT_EQ(m_list.activeRow(), noRow);
  // Goes from the last top-level row to the first: p at index 1, then a at index 0, so each index
  // reported is still right when it arrives. The segment goes with p without a notice of its own.
  const std::vector<std::string> expected = {
    "aboutToRemove " + std::to_string(p) + " p",
    "removed 0 1",
    "aboutToRemove " + std::to_string(a) + " a",
    "removed 0 0",
    "active 0",
  };
  EXPECT_EQ(observer.events, expected);
}

TEST_F(DownloadListTest, AVisitorMayRemoveTheRowItIsGiven) {
  add("a");
  add("b");
  add("c");
  m_list.forEachRow([&](RowId row, DownloadEntry& e) {
    // The row goes while the walk is still under way, and c after it must stay in the list. The
    // entry e is not used again after this call.
    if (e.urlText == "b") m_list.removeRow(row);
  });
  EXPECT_EQ(urlsInDisplayOrder(), (std::vector<std::string>{"a", "c"}));
}

}  // namespace
}  // namespace pullvex
