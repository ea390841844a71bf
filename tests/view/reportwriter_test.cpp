#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>
#include <QUrl>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "analyzer/controls/progressdialog.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/view/plenvarview.h"
#include "analyzer/view/reportnotesdialogs.h"
#include "analyzer/view/reportwriter.h"
#include "platform/binaryio.h"
#include "platform/filedialog.h"
#include "platform/modal.h"
#include "platform/savefile.h"
#include "platform/thread.h"
#include "tests/support/testsupport.h"

namespace {

CDataFile File(const std::string& path, bool selected, const std::string& notes) {
  CDataFile f;
  f.m_strPath = path;
  f.m_strTitle = path.substr(path.find_last_of('/') + 1);
  f.m_strDate = "2024-05-01 10:00";
  f.m_strNotes = notes;
  f.m_bSelected = selected;
  return f;
}

CAPInfo Channel(const char* name, double freq, bool selected, int means, double slope, bool input,
                double y, double x) {
  CAPInfo ap;
  ap.m_strName = name;
  ap.m_dFreq = freq;
  ap.m_nChannel = -2;  // shown as unsigned 16 bits
  ap.m_bSelected = selected;
  ap.m_LocalMeans.resize(static_cast<size_t>(means));
  ap.m_dSlope = slope;
  ap.m_bBsInput = input;
  ap.m_geoBs = CDataGeo(y, x);
  return ap;
}

// A processed project on a projected map in feet: two selected survey
// files and an unselected one; a station typed in at (30.48 m, 60.96 m),
// one found with exactly 80 local means and slope -10 and an unselected
// one with 79 local means.
struct ReportFixture {
  ReportFixture() {
    doc.SetTitle("harbour.survey.ulj");
    doc.m_bProcessed = TRUE;
    doc.m_bProjected = TRUE;
    doc.m_dUnitFactor = 0.3048;
    doc.m_strProjectionFile = "/maps/harbour & docks.prj";
    doc.m_DataFiles = {File("/data/walk1.ulj", true, "windy<br>rain"),
                       File("/data/other.ulj", false, ""),
                       File("/data/walk<2>.ulj", true, "")};
    doc.m_ApList = {Channel("North <mast>", 450.125, true, 10, 0, true, 30.48, 60.96),
                    Channel("South", 451.5, true, 80, -10.0, false, 1, 2),
                    Channel("West", 452.0, false, 79, -30, false, 1, 2)};
    doc.m_ApFiles.resize(3);
    doc.m_ApFiles[0].m_strTransPower = "40";
    view.AttachDocument(&doc);
    view.m_strReportSourceDir = testsupport::SourcePath("analyzer/resources");
    view.m_openReport = [this](const std::string& path) {
      opened.push_back(path);
      return browser;
    };
  }
  CPlenvarDoc doc;
  CPlenvarView view;
  std::vector<std::string> opened;
  bool browser = true;  // whether a browser shows the report
};

std::string ReadText(const std::string& path) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(platform::ReadWholeFile(path, bytes));
  return std::string(bytes.begin(), bytes.end());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// The whole road: the command prepares the folder, the writer runs on its
// own thread through the options, both questions and both notes dialogs,
// writes the report with CR LF line ends and hands it to the desktop.
TEST(HtmlReport, CommandAndWriterProduceTheReport) {
  testsupport::TempDir dir;
  ReportFixture f;
  std::string proposal;
  std::thread::id dialogThread;
  platform::ModalScript script;
  script.OnDialog([&](QDialog& d) {
    auto& fd = dynamic_cast<CFileDialog&>(d);
    proposal = fd.m_strPathName;
    fd.m_strPathName = dir.Path("rep.html");
    return IDOK;
  });
  script.OnDialog([](QDialog&) { return IDOK; });  // options as they come: all on
  script.Answer(IDNO);                              // all files
  script.OnDialog([&](QDialog& d) {
    dialogThread = std::this_thread::get_id();
    EXPECT_EQ(d.findChild<QLineEdit*>("1105")->text(), "1 out of 3 files");
    EXPECT_EQ(d.findChild<QPlainTextEdit*>("1106")->toPlainText(), "windy\nrain");
    d.findChild<QPlainTextEdit*>("1106")->setPlainText("calm\nsun & <cloud>");
    return IDOK;
  });
  script.Answer(IDNO);  // all stations
  script.OnDialog([](QDialog& d) {
    EXPECT_EQ(d.findChild<QLineEdit*>("1113")->text(), "Antenna Height(Ft)");
    EXPECT_EQ(d.findChild<QLineEdit*>("1111")->text(), "40");
    d.findChild<QLineEdit*>("1114")->setText("33");
    d.findChild<QPlainTextEdit*>("1116")->setPlainText("roof\nwest side");
    return IDOK;
  });

  f.view.OnCmdMsg(ID_CREATE_HTML_REPORT, CmdCode::Command, nullptr);
  ASSERT_NE(f.view.m_pReportThread, nullptr);
  ASSERT_TRUE(f.view.m_pReportThread->Join(30000));
  EXPECT_EQ(f.view.m_pReportThread->GetExitCode(), 0u);
  EXPECT_EQ(proposal, "harbour.html");
  EXPECT_EQ(f.view.m_strReportDir, dir.Path("rep"));
  EXPECT_EQ(dialogThread, std::this_thread::get_id());  // dialogs on the GUI thread
  EXPECT_EQ(f.opened, std::vector<std::string>{dir.Path("rep.html")});

  EXPECT_TRUE(QFile::exists(QString::fromStdString(dir.Path("rep/Logo.bmp"))));
  EXPECT_EQ(ReadText(dir.Path("rep/report.css")),
            ReadText(testsupport::SourcePath("analyzer/resources/report.css")));

  const std::string html = ReadText(dir.Path("rep.html"));
  // Every line end is CR LF.
  for (size_t at = html.find('\n'); at != std::string::npos; at = html.find('\n', at + 1))
    ASSERT_TRUE(at > 0 && html[at - 1] == '\r') << at;
  testsupport::RunTool("xmllint", {"--html", "--noout", dir.Path("rep.html")});
  EXPECT_TRUE(Contains(html, "href=\"rep/report.css\""));
  EXPECT_TRUE(Contains(html, "Map/Projection File: /maps/harbour &amp; docks.prj"));
  EXPECT_TRUE(Contains(html, "<th align =\"Center\">Selected?</th>"));
  // Files: selected first, then the unselected one with its own cells.
  EXPECT_TRUE(Contains(html, "<td class=\"Index\" align =\"Center\">2</td>\r\n <td class=\"Path\\Name\" align =\"Center\"> /data/walk&lt;2&gt;.ulj</td>"));
  EXPECT_TRUE(Contains(html, ">3</td>\r\n <td class=\"Path\\Name\" align =\"Center\"> /data/other.ulj</td>\r\n <td class = \"Selected?\" align =\"Center\"> No </td>"));
  EXPECT_TRUE(Contains(html, ">calm<br>sun &amp; &lt;cloud&gt;</td>"));
  EXPECT_EQ(f.doc.m_DataFiles[0].m_strNotes, "calm<br>sun & <cloud>");
  // Stations: typed-in position in feet, the 80/-10 and 79 cases.
  EXPECT_TRUE(Contains(html, "<th align =\"Center\">Y Axis(Ft)</th>"));
  EXPECT_TRUE(Contains(html, ">North &lt;mast&gt;</td>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Channel\" align =\"Center\">65534</td>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Y Axis\" align =\"Center\">100.000</td>\r\n <td class=\"X Axis\" align =\"Center\">200.000</td>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Y Axis\" align =\"Center\">Need More Points</td>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Index\" align =\"Center\">3</td><td class=\"Freq\" align =\"Center\">452.000</td>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Y Axis\" align =\"Center\">Not Enough Points</td>"));
  // Antenna table with the edited site records.
  EXPECT_TRUE(Contains(html, "<th align =\"Center\">Height(Ft)</th>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Height\" align =\"Center\">33</td>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Notes for AP\" align =\"Center\">roof<br>west side</td>"));
  EXPECT_EQ(f.doc.m_ApFiles[0].m_strNotes, "roof<br>west side");
  EXPECT_TRUE(html.ends_with("\r\n </body>\r\n </html>\r\n"));
  EXPECT_EQ(f.view.m_pReportProgressDlg->m_ctlProgress.GetPos(), 100);
}

// Selected-only answers: no "Selected?" column and no unselected rows.
TEST(HtmlReport, SelectedOnlyTables) {
  testsupport::TempDir dir;
  ReportFixture f;
  CReportWriter writer(&f.view, &f.doc, dir.Path("r.html"));
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  std::string html = writer.FileSection(true);
  html += writer.BsSection(true);
  EXPECT_FALSE(Contains(html, "Selected?"));
  EXPECT_FALSE(Contains(html, "other.ulj"));
  EXPECT_FALSE(Contains(html, "West"));
  // Cancelled notes dialogs keep the stored notes.
  EXPECT_TRUE(Contains(html, ">windy<br>rain</td>"));
  EXPECT_EQ(script.Requests().size(), 2u);
}

// Unprojected positions are latitude and longitude; metres keep the values.
TEST(HtmlReport, PositionForms) {
  ReportFixture f;
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  script.OnDialog([](QDialog&) { return IDCANCEL; });
  f.doc.m_bProjected = FALSE;
  f.doc.m_ApList[0].m_geoBs = CDataGeo(51.123456, -1.5);
  std::string html = CReportWriter(&f.view, &f.doc, "x.html").BsSection(true);
  EXPECT_TRUE(Contains(html, "<th align =\"Center\">Latitude</th>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Latitude\" align =\"Center\">51.12346</td>\n <td class=\"Longitude\" align =\"Center\">-1.50000</td>"));
  EXPECT_TRUE(Contains(html, "<td class=\"Latitude\" align =\"Center\"> Need More Points</td>"));
  f.doc.m_bProjected = TRUE;
  f.doc.m_dUnitFactor = 1;
  html = CReportWriter(&f.view, &f.doc, "x.html").BsSection(true);
  EXPECT_TRUE(Contains(html, ">51.123</td>"));
  EXPECT_TRUE(Contains(html, "<th align =\"Center\">Height(m)</th>"));
}

// Cancelled options: nothing written, nothing opened. A report whose folder
// cannot be made (a file has its name) is said, not opened, and the file in
// the way is kept.
TEST(HtmlReport, CancelledOrUnwritableReportIsNotOpened) {
  testsupport::TempDir dir;
  ASSERT_TRUE(platform::SaveWholeFile(dir.Path("b"), std::string_view("mine")));
  for (const std::string name : {"a.html", "b.htm"}) {
    SCOPED_TRACE(name);
    ReportFixture f;
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      dynamic_cast<CFileDialog&>(d).m_strPathName = dir.Path(name);
      return IDOK;
    });
    script.OnDialog([&](QDialog&) { return name == "a.html" ? IDCANCEL : IDOK; });
    f.view.OnCmdMsg(ID_CREATE_HTML_REPORT, CmdCode::Command, nullptr);
    ASSERT_TRUE(f.view.m_pReportThread->Join(30000));
    EXPECT_EQ(f.view.m_pReportThread->GetExitCode(), 1u);
    EXPECT_TRUE(f.opened.empty());
    // The name is cut before its dot: b.htm is written as b.html, beside
    // its folder b.
    EXPECT_EQ(f.view.m_strReportPath, dir.Path(name == "a.html" ? "a.html" : "b.html"));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(f.view.m_strReportPath)));
    if (name == "b.htm") {
      const std::vector<std::string> messages = script.Messages();
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].rfind(dir.Path("b") + " could not be written: ", 0), 0u) << messages[0];
      EXPECT_EQ(ReadText(dir.Path("b")), "mine");
    }
  }
}

// The report goes to the desktop's opener; when the opener is missing or
// fails (no browser), the report is there all the same and the user is told
// where it is, rather than left to think nothing happened.
TEST(HtmlReport, WithoutABrowserTheUserIsToldWhereTheReportIs) {
  struct Case {
    const char* what;
    int openerExit;  // -1: no opener at all
    bool told;
  };
  const Case cases[] = {
      {"a browser shows it", 0, false},
      {"the opener finds no browser", 3, true},
      {"no opener", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    ReportFixture f;
    f.view.m_openReport = nullptr;
    testsupport::StandInOpener opener(c.openerExit);
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      dynamic_cast<CFileDialog&>(d).m_strPathName = dir.Path("walk.html");
      return IDOK;
    });
    script.OnDialog([](QDialog&) { return IDOK; });
    script.Answer(IDNO);
    script.OnDialog([](QDialog&) { return IDOK; });
    script.Answer(IDNO);
    script.OnDialog([](QDialog&) { return IDOK; });
    f.view.OnCmdMsg(ID_CREATE_HTML_REPORT, CmdCode::Command, nullptr);
    ASSERT_TRUE(f.view.m_pReportThread->Join(30000));
    EXPECT_EQ(f.view.m_pReportThread->GetExitCode(), 0u);
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(dir.Path("walk.html"))));
    const std::string url = QUrl::fromLocalFile(QString::fromStdString(dir.Path("walk.html"))).toString().toStdString();
    if (c.openerExit >= 0) {
      ASSERT_TRUE(testsupport::WaitFor([&] { return !opener.Opened().empty(); }));
      EXPECT_EQ(opener.Opened(), std::vector<std::string>{url});
    }
    const std::string told = ReportWrittenText(dir.Path("walk.html"));
    const auto hasTold = [&] {
      const std::vector<std::string> messages = script.Messages();
      return std::find(messages.begin(), messages.end(), told) != messages.end();
    };
    if (c.told) {
      EXPECT_TRUE(testsupport::WaitFor(hasTold));
      EXPECT_TRUE(Contains(told, dir.Path("walk.html")));
    } else {
      QTest::qWait(200);
      EXPECT_FALSE(hasTold());
    }
  }
}

TEST(HtmlReport, NamesAndNotesConversions) {
  EXPECT_EQ(CReportWriter::ReportFolder("/x/r.html.html"), "/x/r.html");
  EXPECT_EQ(CReportWriter::ReportFolder("/x/plain.htm"), "/x/plain");
  EXPECT_EQ(CReportWriter::ReportFolder("/x/UP.HTML"), "/x/UP");
  EXPECT_EQ(CReportWriter::NotesToDialog("a<br>b<br>"), "a\nb\n");
  EXPECT_EQ(CReportWriter::NotesFromDialog("a\r\nb\nc"), "a<br>b<br>c");
  EXPECT_EQ(CReportWriter::Html("x<br>1 < 2 & \"q\""), "x<br>1 &lt; 2 &amp; &quot;q&quot;");
  EXPECT_EQ(CReportWriter::NotesToDialog("<br><br>x<br"), "\n\nx<br");
  EXPECT_EQ(CReportWriter::NotesFromDialog("\n\r\n\r"), "<br><br>\r");
  // The report file's line ends; a line already ended so keeps its "\r".
  for (const auto& [text, file] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"\n", "\r\n"}, {"a\nb\n\nc", "a\r\nb\r\n\r\nc"}, {"a\r\n", "a\r\r\n"}, {"plain", "plain"}})
    EXPECT_EQ(CReportWriter::CrLf(text), file) << text;
}

// Every picture, the logo and the style sheet are found from the report
// through its own links, whatever characters its name holds: the links are
// relative to the report and percent-encoded.
TEST(HtmlReport, EveryLinkResolvesToAFileOfTheReport) {
  for (const std::string name : {"Site #2.html", "100% walk.htm", "Ærøskøbing kaj.html", "a&b \"q\".html"}) {
    SCOPED_TRACE(name);
    testsupport::TempDir dir;
    ReportFixture f;
    f.doc.m_bCoverageComputed = TRUE;
    f.doc.m_FileColors = {RGB(255, 0, 0), RGB(0, 0, 255)};
    platform::ModalScript script;
    script.OnDialog([&](QDialog& d) {
      dynamic_cast<CFileDialog&>(d).m_strPathName = dir.Path(name);
      return IDOK;
    });
    script.OnDialog([](QDialog&) { return IDOK; });
    script.Answer(IDYES).OnDialog([](QDialog&) { return IDCANCEL; });
    script.Answer(IDYES).OnDialog([](QDialog&) { return IDCANCEL; });
    f.view.OnCmdMsg(ID_CREATE_HTML_REPORT, CmdCode::Command, nullptr);
    ASSERT_TRUE(f.view.m_pReportThread->Join(30000));
    ASSERT_EQ(f.view.m_pReportThread->GetExitCode(), 0u) << testing::PrintToString(script.Messages());

    const std::string report = f.view.m_strReportPath;
    const std::string html = ReadText(report);
    const QRegularExpression link(R"re((?:src|href)="([^"]*)")re");
    int links = 0;
    for (auto it = link.globalMatch(QString::fromStdString(html)); it.hasNext(); ++links) {
      const QString url = it.next().captured(1);
      // Relative, and nothing in it a browser would read as more than a path.
      EXPECT_TRUE(QUrl(url, QUrl::StrictMode).isValid()) << url.toStdString();
      EXPECT_TRUE(QUrl(url).isRelative()) << url.toStdString();
      EXPECT_FALSE(url.contains(' ') || url.contains('#')) << url.toStdString();
      const QUrl resolved = QUrl::fromLocalFile(QString::fromStdString(report)).resolved(QUrl(url));
      EXPECT_TRUE(QFileInfo(resolved.toLocalFile()).isFile()) << url.toStdString();
    }
    // Style sheet, logo, path picture, two file swatches, coverage picture,
    // its legend, signal picture and ten swatches, overlap and ten more.
    EXPECT_GE(links, 2 + 1 + 2 + 1 + 2 + 1 + 10 + 1 + 10);
  }
}

TEST(HtmlReport, CommandNeedsProcessedData) {
  ReportFixture f;
  CCmdUI ui(ID_CREATE_HTML_REPORT);
  f.view.OnCmdMsg(ID_CREATE_HTML_REPORT, CmdCode::Update, &ui);
  EXPECT_TRUE(ui.m_bEnabled);
  f.doc.m_bProcessed = FALSE;
  CCmdUI ui2(ID_CREATE_HTML_REPORT);
  f.view.OnCmdMsg(ID_CREATE_HTML_REPORT, CmdCode::Update, &ui2);
  EXPECT_FALSE(ui2.m_bEnabled);
}
