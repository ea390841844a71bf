/*
 * Tests CDSDSelectDialog, where files are added one at a time through a file dialog and ticked in
 * a CApTreeCtrl under a "Selected Files" root. Each test queues a script for the selection dialog,
 * then one AnswerFile per file dialog that the Add clicks open, so the number of clicks must match
 * the answers queued. Read records which buttons are enabled after each step, and the tests
 * compare these records with m_files, which holds each file's title, path and tick.
 */
#include "analyzer/controls/dsdselectdialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analyzer/controls/aptreectrl.h"
#include "platform/filedialog.h"

namespace {

template <class T>
T* Child(QDialog& d, int id) {
  // Child widgets are named by their control id in decimal, so 1080 finds the Add button.
  return d.findChild<T*>(QString::number(id));
}

// Queues the answer of the next file dialog.
void AnswerFile(platform::ModalScript& script, const std::string& path) {
  script.OnDialog([path](QDialog& d) {
    // A reference dynamic_cast throws if the queued dialog is not a file dialog.
    auto& dialog = dynamic_cast<CFileDialog&>(d);
    EXPECT_EQ(dialog.windowTitle(), "Open a Data Log File");
    EXPECT_EQ(dialog.Filters().size(), 4u);
    // The path is written as the chosen file, and IDOK closes the dialog as if the user picked it.
    dialog.m_strPathName = path;
    return IDOK;
  });
}

// What the user sees of the dialog's buttons.
struct Buttons {
  // ok is button 1, remove is 1087, merge and mergeChecked are check box 1090's enabled state and
  // tick, and addCaption is 1080's text.
  bool ok, remove, merge, mergeChecked;
  std::string addCaption;
};

Buttons Read(QDialog& d) {
  return {Child<QPushButton>(d, 1)->isEnabled(), Child<QPushButton>(d, 1087)->isEnabled(),
          Child<QCheckBox>(d, 1090)->isEnabled(), Child<QCheckBox>(d, 1090)->isChecked(),
          Child<QPushButton>(d, 1080)->text().toStdString()};
}

// Clicks an item's check box in the tree, as the user does.
void ClickCheck(CApTreeCtrl& tree, HTREEITEM item) {
  const CRect box = tree.GetStateIconRect(item);
  ASSERT_FALSE(box.IsRectEmpty());
  QWidget* viewport = tree.Tree()->viewport();
  const CPoint c = box.CenterPoint();
  // Box rects are in the tree's coordinates; the click goes to the viewport, so the point is
  // mapped.
  QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(&tree, QPoint(c.x, c.y)));
}

std::vector<HTREEITEM> FileItems(CApTreeCtrl& tree) {
  std::vector<HTREEITEM> items;
  // The files are the root's children, in tree order.
  for (HTREEITEM i = tree.GetChildItem(tree.GetRootItem()); i; i = tree.GetNextSiblingItem(i))
    items.push_back(i);
  return items;
}

TEST(DataFileSelection, AddingRefusesDuplicatesAndFilesOfAnotherKind) {
  struct Case {
    std::vector<std::string> paths;
    size_t kept;
    std::vector<std::string> messages;
  };
  const std::string notSame = "The type of this file is not the same as those selected files.";
  // kept counts files after all the adds. A repeated path gives one message, and so does a file
  // whose extension differs from the selected ones, with case ignored.
  const Case cases[] = {
      {{"/data/walk1.MRX", "/data/walk1.MRX"}, 1, {"This file has been selected!"}},
      {{"/data/walk1.mrx", "/data/walk2.MRX", "/data/log.tvx"}, 2, {notSame}},
      {{"/data/a.zeq", "/data/b.mrx"}, 1, {notSame}},
      {{"/data/a.zeq", "/data/b.ZEQ", "/data/notes.txt"}, 2, {notSame}},
      // The first file of an empty list is taken whatever it is.
      {{"/data/notes.txt"}, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.paths.front() + " .. " + c.paths.back());
    CDSDSelectDialog dialog;
    platform::ModalScript script;
    std::string shownPath;
    script.OnDialog([&](QDialog& d) {
      // Each click opens a file dialog and uses the next queued answer.
      for (size_t i = 0; i < c.paths.size(); ++i) Child<QPushButton>(d, 1080)->click();
      shownPath = Child<QLineEdit>(d, 1081)->text().toStdString();
      return IDOK;
    });
    for (const std::string& p : c.paths) AnswerFile(script, p);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(dialog.m_files.size(), c.kept);
    EXPECT_EQ(script.Messages(), c.messages);
    for (const platform::ModalRequest& r : script.Requests())
      if (r.kind == platform::ModalRequest::Kind::Message) {
        EXPECT_EQ(r.caption, "Invalid File");
        EXPECT_EQ(r.type, UINT(MB_OK | MB_ICONERROR));
      }
    // substr(6) drops "/data/", so the title is just the file name.
    EXPECT_EQ(dialog.m_files.front().m_strTitle, c.paths.front().substr(6));
    EXPECT_EQ(dialog.m_files.front().m_bSelected, TRUE);
    // The path box shows the last file chosen, even when it was refused.
    EXPECT_EQ(shownPath, c.paths.back());
  }
}

TEST(DataFileSelection, TickingDrivesOkDeleteAndMerge) {
  CDSDSelectDialog dialog;
  platform::ModalScript script;
  std::vector<Buttons> seen;
  script.OnDialog([&](QDialog& d) {
    d.show();
    seen.push_back(Read(d));  // empty list
    Child<QPushButton>(d, 1080)->click();
    seen.push_back(Read(d));  // one file
    Child<QPushButton>(d, 1080)->click();
    seen.push_back(Read(d));  // two ticked files: merge offered, ticked
    // Unticking merge clears m_bMerge at once, before any OK.
    Child<QCheckBox>(d, 1090)->click();
    EXPECT_EQ(dialog.m_bMerge, FALSE);

    CApTreeCtrl& tree = dialog.Tree();
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), "Selected Files");
    ClickCheck(tree, FileItems(tree)[1]);
    EXPECT_EQ(dialog.m_files[1].m_bSelected, FALSE);
    seen.push_back(Read(d));  // one ticked
    // Two clicks on the root end with every file unticked, as the last snapshot expects.
    ClickCheck(tree, tree.GetRootItem());  // the root turns every file with it
    ClickCheck(tree, tree.GetRootItem());
    EXPECT_EQ(tree.GetCheck(FileItems(tree)[1]), FALSE);
    seen.push_back(Read(d));  // none ticked
    return IDCANCEL;
  });
  AnswerFile(script, "/data/a.mrx");
  AnswerFile(script, "/data/b.mrx");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_FALSE(seen[0].ok || seen[0].remove || seen[0].merge);
  EXPECT_EQ(seen[0].addCaption, "Select");
  EXPECT_TRUE(seen[1].ok && seen[1].remove && !seen[1].merge);
  EXPECT_EQ(seen[1].addCaption, "Add");
  EXPECT_TRUE(seen[2].ok && seen[2].remove && seen[2].merge && seen[2].mergeChecked);
  EXPECT_TRUE(seen[3].ok && seen[3].remove && !seen[3].merge);
  EXPECT_FALSE(seen[4].ok || seen[4].remove || seen[4].merge);
  EXPECT_EQ(dialog.m_files[0].m_bSelected, FALSE);
}

TEST(DataFileSelection, DeleteRemovesTheTickedFiles) {
  CDSDSelectDialog dialog;
  platform::ModalScript script;
  std::vector<Buttons> seen;
  std::vector<std::string> left;
  script.OnDialog([&](QDialog& d) {
    d.show();
    for (int i = 0; i < 3; ++i) Child<QPushButton>(d, 1080)->click();
    ClickCheck(dialog.Tree(), FileItems(dialog.Tree())[1]);
    // Delete removes the ticked files 1 and 3, leaving file 2.
    Child<QPushButton>(d, 1087)->click();
    for (HTREEITEM i : FileItems(dialog.Tree())) left.push_back(dialog.Tree().GetItemText(i));
    seen.push_back(Read(d));
    ClickCheck(dialog.Tree(), dialog.Tree().GetRootItem());  // tick the one left
    Child<QPushButton>(d, 1087)->click();
    seen.push_back(Read(d));
    // With the last file gone the root goes too, so the tree is empty.
    EXPECT_EQ(dialog.Tree().GetCount(), 0u);
    return IDCANCEL;
  });
  for (const char* p : {"/d/1.tvx", "/d/2.tvx", "/d/3.tvx"}) AnswerFile(script, p);
  dialog.DoModal();
  EXPECT_EQ(left, std::vector<std::string>{"/d/2.tvx"});
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].addCaption, "Add");
  EXPECT_FALSE(seen[1].ok || seen[1].remove || seen[1].merge);
  EXPECT_EQ(seen[1].addCaption, "Select");
  EXPECT_TRUE(dialog.m_files.empty());
}

TEST(DataFileSelection, APresetListIsShownOnRequestAndComesBackOnOk) {
  CDSDSelectDialog dialog;
  for (const char* p : {"/s/one.zeq", "/s/two.zeq", "/s/three.zeq"}) {
    CDataFile f;
    // p + 3 skips "/s/", so each title is the file name.
    f.m_strTitle = p + 3;
    f.m_strPath = p;
    f.m_bSelected = std::string(p) != "/s/two.zeq";
    dialog.m_files.push_back(f);
  }
  platform::ModalScript script;
  Buttons atStart{};
  bool showVisible = false, showEnabledAfter = true;
  unsigned itemsBefore = 99;
  script.OnDialog([&](QDialog& d) {
    d.show();
    atStart = Read(d);
    auto* show = Child<QPushButton>(d, 1088);
    showVisible = show->isVisible();
    // Preset files are not in the tree until button 1088 is clicked.
    itemsBefore = dialog.Tree().GetCount();
    show->click();
    // The show button disables itself after one use.
    showEnabledAfter = show->isEnabled();
    EXPECT_EQ(dialog.Tree().GetCheck(FileItems(dialog.Tree())[1]), FALSE);
    EXPECT_EQ(dialog.Tree().GetCheck(FileItems(dialog.Tree())[2]), TRUE);
    Child<QPushButton>(d, 1)->click();
    return IDOK;
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(script.Requests().at(0).caption, "Select the Survey Data File ");
  EXPECT_TRUE(atStart.ok && atStart.remove && atStart.merge && atStart.mergeChecked);
  EXPECT_EQ(atStart.addCaption, "Add");
  EXPECT_TRUE(showVisible);
  EXPECT_EQ(itemsBefore, 0u);
  EXPECT_FALSE(showEnabledAfter);
  EXPECT_EQ(dialog.m_files.size(), 3u);
  // Two of the three preset files are ticked, so merge starts offered and ticked, and OK returns
  // it as TRUE.
  EXPECT_EQ(dialog.m_bMerge, TRUE);
}

}  // namespace
