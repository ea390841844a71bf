#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "analyzer/shell/tablesaveoptionsdialog.h"
#include "analyzer/shell/tableview.h"
#include "platform/app.h"
#include "platform/filedialog.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

CDssData Sample(int16_t channel, int16_t rssi, double freq) {
  CDssData s;
  s.m_nChannel = channel;
  s.m_nRssi = rssi;
  s.m_dFreq = freq;
  return s;
}

CDataPoint Point(double lon, double lat, uint8_t fix, std::vector<CDssData> samples) {
  CDataPoint p;
  p.m_Header.m_dLon = lon;
  p.m_Header.m_dLat = lat;
  p.m_Header.m_nFixMode = fix;
  p.m_Header.m_nSamples = static_cast<uint16_t>(samples.size());
  p.m_Samples = std::move(samples);
  return p;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) { return std::ifstream(path).good(); }

template <class W>
W* Child(QWidget& parent, int id) {
  return parent.findChild<W*>(QString::number(id));
}

class TableTest : public FrameTest {
 protected:
  void SetUp() override {
    m_doc = std::make_unique<CPlenvarDoc>();
    m_doc->SetTitle("Site.2006.lkq");
    m_doc->m_bNoData = 0;
    FrameTest::SetUp();
  }

  // Shows the table over the document as it is now.
  CTableView* ShowTable() {
    m_frame->OnWindowTable();
    return dynamic_cast<CTableView*>(m_frame->m_wndSplitter.GetPane(0, 1));
  }

  std::vector<std::string> Row(const CTableView* view, size_t i) {
    std::vector<std::string> texts;
    for (const auto& cell : view->Row(static_cast<int>(i)).m_Cells) texts.push_back(cell.m_strText);
    return texts;
  }

  // Answers the options dialog as a user would fill it, then the file
  // dialog with path; *proposed receives the name the file dialog offered.
  void ScriptExport(platform::ModalScript& script, bool headings, bool quotes, int delimiter,
                    const std::string& other, const std::string& path,
                    std::string* proposed = nullptr) {
    script.OnDialog([=](QDialog& d) {
      Child<QCheckBox>(d, CTableSaveOptionsDialog::IDC_HEADINGS)->setChecked(headings);
      Child<QCheckBox>(d, CTableSaveOptionsDialog::IDC_QUOTES)->setChecked(quotes);
      Child<QRadioButton>(d, CTableSaveOptionsDialog::IDC_TAB + delimiter)->click();
      Child<QLineEdit>(d, CTableSaveOptionsDialog::IDC_OTHER_TEXT)->setText(QString::fromStdString(other));
      return IDOK;
    });
    script.OnDialog([=](QDialog& d) {
      auto& files = dynamic_cast<CFileDialog&>(d);
      if (proposed != nullptr) *proposed = files.m_strPathName;
      files.m_strPathName = path;
      return IDOK;
    });
  }

  // Dark pixels in screen row r of the table (row 0 lies under the header).
  static int InkInRow(CTableView* view, int r) {
    view->UpdateWindow();
    const QImage& shown = view->Surface();
    int ink = 0;
    for (int y = (r + 1) * view->m_nRowHeight + 1; y < (r + 2) * view->m_nRowHeight - 1; ++y)
      for (int x = 0; x < view->GetClientRect().Width(); ++x)
        if (y < shown.height() && qGray(shown.pixel(x, y)) < 128) ++ink;
    return ink;
  }

  testsupport::TempDir m_dir;
};

// Two points: one 3-D fix with one sample, one without fix or samples.
void SmallProject(CPlenvarDoc& doc) {
  doc.m_Points = {Point(-1.5, 52.25, 2, {Sample(6, -75, 2437.0)}), Point(10.0, 0.5, 0, {})};
}

}  // namespace

TEST_F(TableTest, ListsEveryPointOneRowPerSample) {
  m_doc->m_Points = {
      Point(-122.4194155, 37.7749, 1, {}),
      Point(2.25, -33.125, 2, {Sample(1, -75, 2412.0), Sample(-1, -100, 5785.12345)}),
      Point(0, 0, 7, {Sample(11, 3, 2462.5)}),
      Point(1, 2, 0, {Sample(3, -60, 2422.0)}),
  };
  // A damaged point whose header claims more samples than it holds lists
  // what is there.
  PointHeader claimsThree = m_doc->m_Points[3].m_Header;
  claimsThree.m_nSamples = 3;
  m_doc->m_Points.SetHeader(3, claimsThree);
  m_doc->m_ApList.resize(2);

  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);
  using Cells = std::vector<std::string>;
  ASSERT_EQ(view->m_nRows, 5);
  EXPECT_EQ(Row(view, 0), (Cells{"0", "-122.41942", "37.77490", "2D", "", "", ""}));
  EXPECT_EQ(Row(view, 1), (Cells{"1", "2.25000", "-33.12500", "3D", " -75.0", "1", "2412.0000 MHz"}));
  EXPECT_EQ(Row(view, 2), (Cells{"1", "2.25000", "-33.12500", "3D", "-100.0", "65535", "5785.1235 MHz"}));
  EXPECT_EQ(Row(view, 3), (Cells{"2", "0.00000", "0.00000", "", "   3.0", "11", "2462.5000 MHz"}));
  EXPECT_EQ(Row(view, 4), (Cells{"3", "1.00000", "2.00000", "No", " -60.0", "3", "2422.0000 MHz"}));

  // Every cell centred but the empty band of a row without samples; the
  // fix and band cells are text.
  for (int r = 0; r < view->m_nRows; ++r)
    for (size_t c = 0; c < 7; ++c) {
      const auto cell = view->Row(r).m_Cells.at(c);
      EXPECT_EQ(cell.m_nFormat, r == 0 && c == 6 ? 0 : 2) << r << "," << c;
      EXPECT_EQ(cell.m_bString, c == 3 || c == 6) << r << "," << c;
    }

  // The heading: titles, widths in characters, the header's own height.
  const std::vector<std::pair<std::string, int>> columns = {
      {"#", 5}, {"Lon", 8}, {"Lat", 8}, {"GPS", 6}, {"RSSI", 6}, {"CH", 4}, {"BAND", 20}};
  ASSERT_EQ(view->m_nColumns, 7);
  ASSERT_NE(view->m_Header, nullptr);
  for (size_t c = 0; c < columns.size(); ++c) {
    EXPECT_EQ(view->m_Columns.m_Cells[c].m_strText, columns[c].first);
    EXPECT_EQ(view->m_Columns.m_Cells[c].m_nWidth, columns[c].second);
    // Numbers may widen their sections so that none is cut; the others
    // keep their character counts.
    const int section = view->m_Header->sectionSize(static_cast<int>(c));
    if (c == 0 || c == 5) EXPECT_GE(section, columns[c].second * view->m_nCharWidth);
    else EXPECT_EQ(section, columns[c].second * view->m_nCharWidth);
    EXPECT_EQ(view->m_Header->model()->headerData(static_cast<int>(c), Qt::Horizontal).toString(),
              QString::fromStdString(columns[c].first));
  }
  EXPECT_EQ(view->m_nRowHeight, view->m_Header->height());

  EXPECT_EQ(m_frame->StatusPane(ID_INDICATOR_POSITION)->text(), "4 Points, 2 APs");
  EXPECT_EQ(m_frame->windowTitle(), "Site.2006.lkq (Table View)");
}

TEST_F(TableTest, DrawsOnlyTheRowsThatExistAndScrollsByRows) {
  for (int i = 0; i < 100; ++i) m_doc->m_Points.push_back(Point(i, i, 2, {}));
  m_frame->resize(900, 500);
  m_frame->show();
  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);
  QApplication::processEvents();
  const int visible = view->m_nVisibleRows;
  ASSERT_GT(visible, 3);
  EXPECT_EQ(visible, (view->GetClientRect().Height() - 1) / view->m_nRowHeight);
  EXPECT_TRUE(view->ScrollBarShown());
  const int bottom = 100 - visible;

  struct Case {
    int from;
    UINT code;
    UINT thumb;
    int expected;
  };
  const Case cases[] = {
      {0, SB_LINEUP, 0, 0},
      {5, SB_LINEUP, 0, 4},
      {0, SB_LINEDOWN, 0, 1},
      {bottom, SB_LINEDOWN, 0, bottom},  // never beyond the last full page
      {10, SB_PAGEDOWN, 0, 10 + visible - 1},
      {98, SB_PAGEDOWN, 0, 99},  // near the end only the last row may stay
      {3, SB_PAGEUP, 0, 0},
      {50, SB_PAGEUP, 0, 50 - visible + 1},
      {50, SB_TOP, 0, 0},
      {0, SB_BOTTOM, 0, bottom},
      {0, SB_THUMBPOSITION, 40, 40},
      {0, SB_THUMBTRACK, 41, 41},
  };
  for (const Case& c : cases) {
    view->m_nTopRow = c.from;
    view->OnVScroll(c.code, c.thumb);
    EXPECT_EQ(view->m_nTopRow, c.expected) << "code " << c.code << " from " << c.from;
  }

  // The wheel: three notches down move three times the desktop's lines,
  // then far up.
  view->OnVScroll(SB_TOP, 0);
  QTest::mouseMove(view, QPoint(50, 100));
  QWheelEvent down(QPointF(50, 100), view->mapToGlobal(QPointF(50, 100)), QPoint(), QPoint(0, -360),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &down);
  EXPECT_EQ(view->m_nTopRow, 3 * QApplication::wheelScrollLines());
  QWheelEvent up(QPointF(50, 100), view->mapToGlobal(QPointF(50, 100)), QPoint(), QPoint(0, 1200),
                 Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &up);
  EXPECT_EQ(view->m_nTopRow, 0);

  // What is drawn: row r of the screen holds row m_nTopRow + r; nothing
  // below the last row.
  view->OnVScroll(SB_BOTTOM, 0);
  view->OnVScroll(SB_PAGEDOWN, 0);
  ASSERT_EQ(view->m_nTopRow, 99);
  EXPECT_GT(InkInRow(view, 0), 0);
  EXPECT_EQ(InkInRow(view, 1), 0);
}

// A survey of thousands of rows, driven as a user drives it: the bar sits
// at the view's right edge over its whole height after every resize, and
// the keys, the wheel and a click on the bar reach every row.
TEST_F(TableTest, KeysWheelAndBarReachEveryRowAtEverySize) {
  const int rows = 3280;
  for (int i = 0; i < rows; ++i) m_doc->m_Points.push_back(Point(i, i, 2, {}));
  m_frame->resize(900, 500);
  m_frame->show();
  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);
  QApplication::processEvents();
  auto* bar = view->findChild<QScrollBar*>();
  ASSERT_NE(bar, nullptr);

  const QSize sizes[] = {{900, 500}, {640, 900}, {1200, 360}, {900, 500}};
  for (const QSize& size : sizes) {
    m_frame->resize(size);
    QApplication::processEvents();
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    ASSERT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->geometry().right(), view->width() - 1);
    EXPECT_EQ(bar->geometry().top(), 0);
    EXPECT_EQ(bar->height(), view->height());
    EXPECT_EQ(bar->maximum(), rows - view->m_nVisibleRows);
    EXPECT_EQ(bar->pageStep(), view->m_nVisibleRows);
    // The bar is painted: its strip of the grabbed view is not blank.
    const QImage shot = view->grab().toImage();
    const QColor blank = shot.pixelColor(bar->x() - 4, shot.height() - 4);
    int differing = 0;
    for (int y = 0; y < shot.height(); y += 4)
      if (shot.pixelColor(bar->x() + bar->width() / 2, y) != blank) ++differing;
    EXPECT_GT(differing, 0);
  }

  const int visible = view->m_nVisibleRows;
  const int bottom = rows - visible;
  view->setFocus();
  struct Step {
    Qt::Key key;
    int expected;
  };
  const Step steps[] = {
      {Qt::Key_End, bottom},  {Qt::Key_Home, 0},    {Qt::Key_PageDown, visible - 1},
      {Qt::Key_Down, visible}, {Qt::Key_Up, visible - 1}, {Qt::Key_PageUp, 0},
      {Qt::Key_Up, 0},
  };
  for (const Step& step : steps) {
    QTest::keyClick(view, step.key);
    EXPECT_EQ(view->m_nTopRow, step.expected) << "key " << step.key;
    EXPECT_EQ(bar->value(), step.expected) << "key " << step.key;
  }
  QTest::keyClick(view, Qt::Key_End);
  // The last row is on screen at the bottom of the table.
  EXPECT_GT(InkInRow(view, visible - 1), 0);

  // The wheel goes by the desktop's lines a notch, and half notches add up.
  QTest::keyClick(view, Qt::Key_Home);
  QApplication::setWheelScrollLines(5);
  const QPointF at(50, 100);
  const auto wheel = [&](int delta) {
    QWheelEvent e(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &e);
  };
  wheel(-120);
  EXPECT_EQ(view->m_nTopRow, 5);
  wheel(-60);
  EXPECT_EQ(view->m_nTopRow, 5);
  wheel(-60);
  EXPECT_EQ(view->m_nTopRow, 10);
  QApplication::setWheelScrollLines(3);

  // A click on the bar below its thumb pages down.
  QTest::keyClick(view, Qt::Key_Home);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - bar->width() - 4));
  QApplication::processEvents();
  EXPECT_EQ(view->m_nTopRow, visible - 1);
  EXPECT_EQ(bar->value(), visible - 1);
}

// The position pane counts the document as it is at every moment: a
// project that changes under the table (another log loaded, say) shows its
// new counts without the table being made again, and the map view does not
// inherit the table's counts.
TEST_F(TableTest, StatusPaneFollowsTheDocument) {
  for (int i = 0; i < 4332; ++i) m_doc->m_Points.push_back(Point(i, i, 2, {}));
  m_frame->show();
  ASSERT_NE(ShowTable(), nullptr);
  QLabel* pane = m_frame->StatusPane(ID_INDICATOR_POSITION);
  EXPECT_EQ(pane->text(), "4332 Points, 0 APs");

  m_doc->m_Points.resize(865);
  m_doc->m_ApList.resize(3);
  m_doc->UpdateAllViews();
  testsupport::WaitFor([&] { return pane->text() == "865 Points, 3 APs"; }, 2000);
  EXPECT_EQ(pane->text(), "865 Points, 3 APs");
  // Wide enough for the text, however it changed.
  EXPECT_GE(pane->contentsRect().width(), pane->fontMetrics().horizontalAdvance(pane->text()));

  m_frame->OnWindowGraph();
  QApplication::processEvents();
  EXPECT_EQ(pane->text(), "");
}

TEST_F(TableTest, FewRowsNeedNoScrollBarAndTheWheelLeavesThemAlone) {
  SmallProject(*m_doc);
  m_frame->resize(900, 500);
  m_frame->show();
  CTableView* view = ShowTable();
  QApplication::processEvents();
  EXPECT_FALSE(view->ScrollBarShown());
  QWheelEvent down(QPointF(50, 100), view->mapToGlobal(QPointF(50, 100)), QPoint(), QPoint(0, -240),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &down);
  EXPECT_EQ(view->m_nTopRow, 0);
  view->OnVScroll(SB_BOTTOM, 0);
  EXPECT_EQ(view->m_nTopRow, 0);
  // Every row is drawn, and nothing below them.
  EXPECT_GT(InkInRow(view, 0), 0);
  EXPECT_GT(InkInRow(view, 1), 0);
  EXPECT_EQ(InkInRow(view, 2), 0);
}

TEST_F(TableTest, PrintsACoverAndOnePagePerPageOfRows) {
  SmallProject(*m_doc);
  m_doc->m_DataFiles.resize(3);
  m_doc->m_DataFiles[0].m_strTitle = "North Field Walk";
  m_doc->m_DataFiles[0].m_bSelected = 1;
  m_doc->m_DataFiles[1].m_strTitle = "Unselected Drive";
  m_doc->m_DataFiles[2].m_strTitle = "Car Park & Gate";
  m_doc->m_DataFiles[2].m_bSelected = 1;
  std::tm created{};
  created.tm_year = 2006 - 1900;
  created.tm_mon = 6;
  created.tm_mday = 4;
  created.tm_hour = 15;
  created.tm_min = 7;
  created.tm_isdst = -1;
  m_doc->m_CreateTime = std::mktime(&created);
  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);

  const auto print = [&](const std::string& name) {
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(m_dir.Path(name)));
    return view->PrintTo(printer);
  };
  const auto text = [&](const std::string& name, int page) {
    return testsupport::RunTool("pdftotext", {"-layout", "-f", std::to_string(page), "-l",
                                              std::to_string(page), m_dir.Path(name), "-"});
  };
  const auto pages = [&](const std::string& name) {
    const std::string info = testsupport::RunTool("pdfinfo", {m_dir.Path(name)});
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  };

  ASSERT_EQ(print("small.pdf"), 2);
  EXPECT_EQ(pages("small.pdf"), 2);
  const int perPage = view->m_nRowsPerPage;
  ASSERT_GT(perPage, 2);
  const std::string cover = text("small.pdf", 1);
  EXPECT_NE(cover.find("North Field Walk"), std::string::npos);
  EXPECT_NE(cover.find("Car Park & Gate"), std::string::npos);
  EXPECT_EQ(cover.find("Unselected Drive"), std::string::npos);
  EXPECT_NE(cover.find("Table printout."), std::string::npos);
  EXPECT_NE(cover.find("Data collected by:"), std::string::npos);
  EXPECT_NE(cover.find("07/04/2006"), std::string::npos);
  EXPECT_NE(cover.find("03:07 PM"), std::string::npos);
  const std::string table = text("small.pdf", 2);
  for (const char* expected : {"#", "Lon", "Lat", "GPS", "RSSI", "CH", "BAND", "-75.0",
                               "2437.0000 MHz", "52.25000", "No", "Date:", "Time:"})
    EXPECT_NE(table.find(expected), std::string::npos) << expected;
  EXPECT_EQ(view->m_pNormalFont, nullptr) << "the fonts go with the print job";

  // Exactly one page of rows, then one row more.
  struct Case {
    int rows;
    int pages;
  };
  for (const Case c : {Case{0, 1}, Case{perPage, 2}, Case{perPage + 1, 3}}) {
    m_doc->m_Points.clear();
    for (int i = 0; i < c.rows; ++i) m_doc->m_Points.push_back(Point(i, i, 1, {}));
    view->FillTable();
    const std::string name = "rows" + std::to_string(c.rows) + ".pdf";
    EXPECT_EQ(print(name), c.pages) << c.rows;
    EXPECT_EQ(pages(name), c.pages) << c.rows;
    if (c.pages == 3) {
      // The last page holds the last row alone.
      const std::string last = text(name, 3);
      EXPECT_NE(last.find(std::to_string(perPage) + " "), std::string::npos);
      EXPECT_EQ(last.find(std::to_string(perPage - 1) + " "), std::string::npos);
    }
  }

  // Nothing read yet: no page at all.
  m_doc->m_bNoData = 1;
  EXPECT_EQ(print("none.pdf"), 0);
  EXPECT_FALSE(Exists(m_dir.Path("none.pdf")));
}

TEST_F(TableTest, PrintCommandAsksThenPrintsOnTheProgramsPrinter) {
  SmallProject(*m_doc);
  ShowTable();
  QPrinter& printer = theApp.GetPrinter();
  printer.setOutputFormat(QPrinter::PdfFormat);
  const std::string path = m_dir.Path("command.pdf");
  printer.setOutputFileName(QString::fromStdString(path));
  {
    platform::ModalScript script;
    script.OnDialog([](QDialog&) { return IDCANCEL; });
    m_frame->ExecuteCommand(ID_FILE_PRINT);
    EXPECT_FALSE(Exists(path));
  }
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDOK; });
  m_frame->ExecuteCommand(ID_FILE_PRINT);
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].caption, "Print");
  EXPECT_EQ(ReadFile(path).substr(0, 5), "%PDF-");
  printer.setOutputFileName(QString());
}

TEST_F(TableTest, ExportWritesTheDelimitedTextOfEachOption) {
  SmallProject(*m_doc);
  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);
  struct Case {
    bool headings;
    bool quotes;
    int delimiter;
    const char* other;
    const char* expected;
  };
  const Case cases[] = {
      {true, true, 0, "",
       "\"#\"\t\"Lon\"\t\"Lat\"\t\"GPS\"\t\"RSSI\"\t\"CH\"\t\"BAND\"\t\r\n"
       "0\t-1.50000\t52.25000\t\"3D\"\t -75.0\t6\t\"2437.0000 MHz\"\t\r\n"
       "1\t10.00000\t0.50000\t\"No\"\t\t\t\"\"\t\r\n"},
      {false, false, 1, "",
       "0,-1.50000,52.25000,3D, -75.0,6,2437.0000 MHz,\r\n"
       "1,10.00000,0.50000,No,,,,\r\n"},
      {true, false, 2, "",
       "# Lon Lat GPS RSSI CH BAND \r\n"
       "0 -1.50000 52.25000 3D  -75.0 6 2437.0000 MHz \r\n"
       "1 10.00000 0.50000 No    \r\n"},
      {false, true, 3, ";|",
       "0;-1.50000;52.25000;\"3D\"; -75.0;6;\"2437.0000 MHz\";\r\n"
       "1;10.00000;0.50000;\"No\";;;\"\";\r\n"},
      {false, false, 3, "", "0 -1.50000 52.25000 3D  -75.0 6 2437.0000 MHz \r\n1 10.00000 0.50000 No    \r\n"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string path = m_dir.Path("case" + std::to_string(i) + ".txt");
    platform::ModalScript script;
    ScriptExport(script, c.headings, c.quotes, c.delimiter, c.other, path);
    m_frame->ExecuteCommand(ID_SAVE_TABLE);
    EXPECT_EQ(ReadFile(path), c.expected) << "case " << i;
    EXPECT_TRUE(script.Messages().empty());
  }

  // A title holding a quote keeps it, inside the added quotes; the rows
  // get an empty cell under the new column.
  view->InsertColumn(7, "say \"hi\"", 4, 2, true);
  ASSERT_TRUE(view->WriteTextFile(m_dir.Path("quote.txt"), true, true, ','));
  EXPECT_EQ(ReadFile(m_dir.Path("quote.txt")),
            "\"#\",\"Lon\",\"Lat\",\"GPS\",\"RSSI\",\"CH\",\"BAND\",\"say \"hi\"\",\r\n"
            "0,-1.50000,52.25000,\"3D\", -75.0,6,\"2437.0000 MHz\",,\r\n"
            "1,10.00000,0.50000,\"No\",,,\"\",,\r\n");
}

TEST_F(TableTest, ExportProposesTheTitlesNameAndAddsTheExtension) {
  SmallProject(*m_doc);
  ShowTable();
  struct Answer {
    const char* typed;
    const char* written;
  };
  // The typed name is cut before its first dot, a folder's kept.
  for (const Answer a : {Answer{"plain", "plain.txt"}, Answer{"table.csv", "table.txt"},
                         Answer{"v1.2/plain", "v1.2/plain.txt"}, Answer{"UPPER.TXT", "UPPER.txt"},
                         Answer{"CITY.JPG", "CITY.txt"}}) {
    QDir().mkpath(QString::fromStdString(m_dir.Path("v1.2")));
    platform::ModalScript script;
    std::string proposed;
    ScriptExport(script, false, false, 1, "", m_dir.Path(a.typed), &proposed);
    m_frame->ExecuteCommand(ID_SAVE_TABLE);
    EXPECT_EQ(proposed, "Site.txt");
    EXPECT_TRUE(Exists(m_dir.Path(a.written))) << a.typed;
    EXPECT_TRUE(script.Messages().empty());
  }
  EXPECT_FALSE(Exists(m_dir.Path("v1.2/plain")));
  EXPECT_FALSE(Exists(m_dir.Path("table.csv")));
  EXPECT_FALSE(Exists(m_dir.Path("CITY.JPG")));
}

TEST_F(TableTest, ExportReportsAFileItCannotWriteAndStopsOnCancel) {
  SmallProject(*m_doc);
  ShowTable();
  {
    // Cancel in the options: no file dialog.
    platform::ModalScript script;
    script.OnDialog([](QDialog&) { return IDCANCEL; });
    m_frame->ExecuteCommand(ID_SAVE_TABLE);
    EXPECT_EQ(script.Requests().size(), 1u);
  }
  const std::string missing = m_dir.Path("no/such/folder/t.txt");
  platform::ModalScript script;
  ScriptExport(script, true, true, 0, "", missing);
  m_frame->ExecuteCommand(ID_SAVE_TABLE);
  const auto requests = script.Requests();
  ASSERT_EQ(requests.size(), 3u);
  // The table's own words first, then the system's reason.
  EXPECT_EQ(requests[2].text, "Error opening file " + missing + ".\n" + missing +
                                  " could not be written: No such file or directory.");
  EXPECT_EQ(requests[2].caption, "File open error");
  EXPECT_EQ(requests[2].type & MB_TYPEMASK, static_cast<UINT>(MB_OK));
  EXPECT_FALSE(Exists(missing));
}

TEST_F(TableTest, SaveTableIsOfferedOnlyWithTheTableShown) {
  SmallProject(*m_doc);
  EXPECT_FALSE(Enabled(ID_SAVE_TABLE));
  ShowTable();
  EXPECT_TRUE(Enabled(ID_SAVE_TABLE));
  // The table view tests the document's flag, not its own presence.
  m_doc->m_bTableView = FALSE;
  EXPECT_FALSE(Enabled(ID_SAVE_TABLE));
  m_doc->m_bTableView = TRUE;
  m_frame->OnWindowGraph();
  EXPECT_FALSE(Enabled(ID_SAVE_TABLE));
}

TEST_F(TableTest, FiveDigitChannelsAreShownWhole) {
  // Channel 65535 (stored as -1) on the first screen row.
  m_doc->m_Points = {Point(1, 2, 2, {Sample(-1, -75, 2412.0)})};
  m_frame->resize(900, 500);
  m_frame->show();
  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);
  QApplication::processEvents();
  ASSERT_EQ(view->Row(0).m_Cells.at(5).m_strText, "65535");
  view->UpdateWindow();
  const QImage shown = view->Surface();

  // The CH cell as the view lays it out, and the ink the text leaves in it.
  const int left = view->m_Header->x() + view->m_Header->sectionViewportPosition(5) + 1;
  const int right = left + view->m_Header->sectionSize(5) - 2;  // exclusive
  const int top = view->m_nRowHeight + 1;
  const int bottom = 2 * view->m_nRowHeight - 1;
  int ink = 0, inkLeft = right, inkRight = left - 1;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x)
      if (qGray(shown.pixel(x, y)) < 128) {
        ++ink;
        inkLeft = std::min(inkLeft, x);
        inkRight = std::max(inkRight, x);
      }
  // The same text drawn with room to spare: a cut text has less ink.
  QImage free(200, view->m_nRowHeight, QImage::Format_RGB32);
  free.fill(Qt::white);
  {
    CDC dc(&free);
    CRect box(0, 0, 200, view->m_nRowHeight);
    dc.DrawText("65535", &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
  int freeInk = 0;
  for (int y = 0; y < free.height(); ++y)
    for (int x = 0; x < free.width(); ++x) freeInk += qGray(free.pixel(x, y)) < 128;
  ASSERT_GT(freeInk, 0);
  EXPECT_EQ(ink, freeInk);
  EXPECT_GT(inkLeft, left) << "the text touches the cell's left edge";
  EXPECT_LT(inkRight, right - 1) << "the text touches the cell's right edge";
}

TEST_F(TableTest, RowsAreMadeWhenAskedAndSurviveADocumentThatShrank) {
  for (int i = 0; i < 30; ++i)
    m_doc->m_Points.push_back(Point(i, -i, 2, {Sample(static_cast<int16_t>(i), -50, 2400.0 + i), Sample(7, -60, 2500.0)}));
  m_doc->m_Points.Set(4, Point(4, -4, 2, {}));
  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->m_nRows, 59);
  using Cells = std::vector<std::string>;
  EXPECT_EQ(Row(view, 7), (Cells{"3", "3.00000", "-3.00000", "3D", " -60.0", "7", "2500.0000 MHz"}));
  EXPECT_EQ(Row(view, 8), (Cells{"4", "4.00000", "-4.00000", "3D", "", "", ""}));
  EXPECT_EQ(Row(view, 9), (Cells{"5", "5.00000", "-5.00000", "3D", " -50.0", "5", "2405.0000 MHz"}));
  EXPECT_EQ(Row(view, 58), (Cells{"29", "29.00000", "-29.00000", "3D", " -60.0", "7", "2500.0000 MHz"}));

  // An added row is empty and the scroll range follows it.
  view->AddRow();
  EXPECT_EQ(view->m_nRows, 60);
  EXPECT_EQ(Row(view, 59), Cells(7));

  // The document losing points under the table leaves empty rows, not a
  // read past its end, whether drawn, printed or written.
  m_doc->m_Points.resize(3);
  CDataPoint shorter = m_doc->m_Points[2];
  shorter.m_Samples.resize(1);
  m_doc->m_Points.Set(2, shorter);
  EXPECT_EQ(Row(view, 4), (Cells{"2", "2.00000", "-2.00000", "3D", " -50.0", "2", "2402.0000 MHz"}));
  EXPECT_EQ(Row(view, 5), Cells(7));
  EXPECT_EQ(Row(view, 6), Cells(7));
  EXPECT_EQ(Row(view, 40), Cells(7));
  view->OnVScroll(SB_BOTTOM, 0);
  view->UpdateWindow();
  ASSERT_TRUE(view->WriteTextFile(m_dir.Path("shrunk.txt"), false, false, ','));
  const std::string text = ReadFile(m_dir.Path("shrunk.txt"));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 60);
}

TEST_F(TableTest, ExportStreamsInPiecesAndStopsAtTheFirstRefusal) {
  for (int i = 0; i < 3000; ++i) m_doc->m_Points.push_back(Point(i, i, 1, {Sample(1, -70, 2412.0)}));
  CTableView* view = ShowTable();
  ASSERT_NE(view, nullptr);
  std::string whole;
  int pieces = 0;
  ASSERT_TRUE(view->StreamText(true, true, ';', [&](std::string_view piece) {
    whole += piece;
    ++pieces;
    return true;
  }));
  // Some pieces, each bounded: the text is never held whole.
  EXPECT_GT(pieces, 1);
  EXPECT_EQ(whole.substr(0, 10), "\"#\";\"Lon\";");
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3001);
  EXPECT_NE(whole.find("2999;2999.00000;2999.00000;\"2D\"; -70.0;1;\"2412.0000 MHz\";\r\n"), std::string::npos);

  int offered = 0;
  EXPECT_FALSE(view->StreamText(false, false, ',', [&](std::string_view) { return ++offered < 2; }));
  EXPECT_EQ(offered, 2);
}

TEST(TableSaveOptionsDialog, StartsFromTheDefaultsAndPicksTheDelimiter) {
  CTableSaveOptionsDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Save Table Options");
  platform::ModalScript script;
  script.OnDialog([](QDialog& d) {
    EXPECT_TRUE(Child<QCheckBox>(d, CTableSaveOptionsDialog::IDC_HEADINGS)->isChecked());
    EXPECT_TRUE(Child<QCheckBox>(d, CTableSaveOptionsDialog::IDC_QUOTES)->isChecked());
    EXPECT_TRUE(Child<QRadioButton>(d, CTableSaveOptionsDialog::IDC_TAB)->isChecked());
    auto* other = Child<QLineEdit>(d, CTableSaveOptionsDialog::IDC_OTHER_TEXT);
    EXPECT_FALSE(other->isEnabled());
    Child<QRadioButton>(d, CTableSaveOptionsDialog::IDC_OTHER)->click();
    EXPECT_TRUE(other->isEnabled());
    Child<QRadioButton>(d, CTableSaveOptionsDialog::IDC_COMMA)->click();
    EXPECT_FALSE(other->isEnabled());
    return IDOK;
  });
  ASSERT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(dialog.m_nDelimiter, 1);

  struct Case {
    int delimiter;
    const char* other;
    char expected;
  };
  for (const Case c : {Case{0, "x", '\t'}, Case{1, "x", ','}, Case{2, "x", ' '}, Case{3, "", ' '},
                       Case{3, "|;", '|'}, Case{7, "x", ' '}}) {
    dialog.m_nDelimiter = c.delimiter;
    dialog.m_strOther = c.other;
    EXPECT_EQ(dialog.GetDelimiter(), c.expected) << c.delimiter << " " << c.other;
  }
}

TEST(TableSaveOptionsDialog, HelpKeyOpensTheProgramsHelp) {
  testsupport::TempDir dir;
  const std::string help = dir.Path("larkmoor.html");
  std::ofstream(help) << "<html></html>";
  const std::string saved = theApp.m_pszHelpFilePath;
  theApp.m_pszHelpFilePath = help;
  testsupport::StandInOpener opener(0);
  CTableSaveOptionsDialog dialog;
  QTest::keyClick(&dialog, Qt::Key_F1);
  theApp.m_pszHelpFilePath = saved;
  ASSERT_TRUE(testsupport::WaitFor([&] { return !opener.Opened().empty(); }));
  EXPECT_EQ(opener.Opened(),
            std::vector<std::string>{QUrl::fromLocalFile(QString::fromStdString(help)).toString().toStdString()});
}

namespace {

// The table view is no dead end: commands that would change the document
// under it are refused with a message, the way back to the map stays open
// whatever the document went through, and the table shows the document as
// it is now.
TEST_F(TableTest, DocumentCommandsLeaveNoDeadEndAndTheTableFollowsTheDocument) {
  SmallProject(*m_doc);
  m_doc->m_bProcessed = TRUE;
  ASSERT_TRUE(Enabled(ID_WINDOW_TABLE));
  Trigger(ID_WINDOW_TABLE);
  auto* table = dynamic_cast<CTableView*>(m_frame->m_wndSplitter.GetPane(0, 1));
  ASSERT_NE(table, nullptr);
  for (const UINT command : std::initializer_list<UINT>{ID_LOAD_MAP, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_SAVE_AS}) {
    SCOPED_TRACE(command);
    ASSERT_TRUE(Enabled(command));
    platform::ModalScript script;
    Trigger(command);
    EXPECT_EQ(script.Messages(), std::vector<std::string>{"Please Select Graph Window"});
    EXPECT_EQ(script.Requests().size(), 1u) << "a dialog was shown";
  }
  EXPECT_TRUE(m_doc->m_bTableView);

  // The rows and the counts follow the document.
  m_doc->m_Points.push_back(Point(1.0, 2.0, 1, {Sample(1, -70, 2412.0), Sample(2, -71, 2417.0)}));
  m_doc->UpdateAllViews();
  EXPECT_EQ(table->m_nRows, 4);
  EXPECT_EQ(m_frame->StatusPane(ID_INDICATOR_POSITION)->text(), "3 Points, 0 APs");
  m_doc->m_Points.resize(1);
  m_doc->UpdateAllViews();
  EXPECT_EQ(table->m_nRows, 1);
  EXPECT_EQ(m_frame->StatusPane(ID_INDICATOR_POSITION)->text(), "1 Points, 0 APs");

  // Even with every flag cleared behind its back, the map comes back, and
  // the table can be shown again once the document is processed.
  m_frame->m_bSavedDataReady = FALSE;
  m_doc->m_bProcessed = FALSE;
  ASSERT_TRUE(Enabled(ID_WINDOW_GRAPH));
  Trigger(ID_WINDOW_GRAPH);
  EXPECT_NE(dynamic_cast<CPlenvarView*>(m_frame->m_wndSplitter.GetPane(0, 1)), nullptr);
  EXPECT_FALSE(m_doc->m_bTableView);
  m_doc->m_bProcessed = TRUE;
  EXPECT_TRUE(Enabled(ID_WINDOW_TABLE));
  EXPECT_FALSE(Enabled(ID_WINDOW_GRAPH));
}

}  // namespace


