/*
 * Tests the panel's channel tree and channel actions, plus one run through the full frame.
 * TreeTest marks data as loaded. Channels adds the given channels, refreshes the tree and lays out
 * the panel, and Ticked reads back which list entries the document has selected. The tests cover
 * the tree's texts, ticks and colour images, and how ticks become the selected channel. They also
 * cover the refusal of channels with too few local means after processing, merging channels of one
 * band, base-station input, the Done step, and MergeSelectedChannels called on its own lists.
 */
#include <QCoreApplication>
#include <QLineEdit>

#include <cmath>

#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/paneslink.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "tests/shell/controlviewfixture.h"
#include "tests/shell/shellfixture.h"
#include "tests/support/testsupport.h"

namespace {

class TreeTest : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    m_doc.m_bDataLoaded = TRUE;
  }
  // Channels at the frequencies, then the tree and a layout that shows it.
  void Channels(std::initializer_list<CAPInfo> list) {
    for (const CAPInfo& ap : list) AddChannel(ap);
    Refresh();
    Layout();
    ASSERT_TRUE(m_panel->m_treeChannels.isVisible());
  }
  // Indices come out in list order, so they compare directly with sorted vectors.
  std::vector<int> Ticked() const {
    std::vector<int> out;
    for (size_t i = 0; i < m_doc.m_ApList.size(); ++i)
      if (m_doc.m_ApList[i].m_bSelected) out.push_back(static_cast<int>(i));
    return out;
  }
};

}  // namespace

TEST_F(TreeTest, TreeListsTheChannelsWithTheirTicksAndImages) {
  CAPInfo a = Channel(2412, "Alpha", 0, true);
  a.m_nChannel = 1;
  CAPInfo b = Channel(2437.5, "Beta");
  b.m_nChannel = 6;
  Channels({a, b});
  CApTreeCtrl& tree = m_panel->m_treeChannels;
  // The count holds the root plus one item per channel. Item text shows the frequency to four
  // decimals, the name and the channel number.
  EXPECT_EQ(tree.GetCount(), 3u);
  EXPECT_EQ(tree.GetItemText(Item(-1)), "Survey Channels");
  EXPECT_EQ(tree.GetItemText(Item(0)), "2412.0000 MHz Alpha, CH: 1");
  EXPECT_EQ(tree.GetItemText(Item(1)), "2437.5000 MHz Beta, CH: 6");
  EXPECT_TRUE(tree.GetCheck(Item(-1)));
  EXPECT_TRUE(tree.GetCheck(Item(0)));
  EXPECT_FALSE(tree.GetCheck(Item(1)));
  int image = 0, selected = 0;
  tree.GetItemImage(Item(1), image, selected);
  // A channel's image index is its list index plus 2, so the second channel uses 3.
  EXPECT_EQ(image, 3);
  // Transparent square, group square, one per channel; square 2 has the
  // first channel's colour.
  EXPECT_EQ(m_panel->m_imgChannels.GetImageCount(), 4);
  EXPECT_EQ(m_panel->m_imgChannels.Image(2).pixelColor(8, 8), ToQColor(RGB(200, 10, 10)));

  // A click on the root's square: one common colour, shown at the root.
  m_doc.m_crCommonColor = RGB(0, 0, 255);
  // True clicks the item's square. Common colour mode 1 gives the root image 2 and the channels
  // the transparent image 0, and repaints square 2 in the common colour.
  ClickTree(Item(-1), true);
  EXPECT_EQ(m_doc.m_nColorMode, 1);
  tree.GetItemImage(Item(-1), image, selected);
  EXPECT_EQ(image, 2);
  tree.GetItemImage(Item(1), image, selected);
  EXPECT_EQ(image, 0);
  EXPECT_EQ(m_panel->m_imgChannels.Image(2).pixelColor(8, 8), ToQColor(RGB(0, 0, 255)));
  // And back to the channels' own colours.
  ClickTree(Item(1), true);
  EXPECT_EQ(m_doc.m_nColorMode, 0);
  tree.GetItemImage(Item(1), image, selected);
  EXPECT_EQ(image, 3);
}

TEST_F(TreeTest, TickingChannelsSelectsThemInTheDocument) {
  Channels({Channel(2412, "A"), Channel(2437, "B"), Channel(2462, "C")});
  // False clicks the tick box, toggling it. One tick makes channel 1 selected in panel and
  // document. The second click unticks it, the document selection becomes -1, and the root stays
  // ticked.
  ClickTree(Item(1), false);
  EXPECT_EQ(Ticked(), std::vector<int>{1});
  EXPECT_EQ(m_panel->m_nSelectedAp, 1);
  EXPECT_EQ(m_doc.m_nSelectedAp, 1);
  EXPECT_TRUE(m_panel->m_treeChannels.GetCheck(Item(-1)));
  ClickTree(Item(1), false);
  EXPECT_TRUE(Ticked().empty());
  EXPECT_EQ(m_doc.m_nSelectedAp, -1);

  // The root ticks them all; the first becomes the selected one. (Unticking
  // the last channel leaves the root ticked.)
  m_panel->m_treeChannels.SetCheck(Item(-1), FALSE);
  ClickTree(Item(-1), false);
  EXPECT_EQ(Ticked(), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(m_panel->m_nSelectedAp, 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(m_panel->m_treeChannels.GetCheck(Item(i)));
  ClickTree(Item(-1), false);
  EXPECT_TRUE(Ticked().empty());
  EXPECT_EQ(m_panel->m_nSelectedAp, -1);

  // A colouring mode allows one channel at a time and refuses the root.
  m_doc.m_bColorPath = TRUE;
  // In a colouring mode, ticking channel 2 unticks channel 0. A root click is refused with a
  // request box and leaves the ticks as they were.
  ClickTree(Item(0), false);
  ClickTree(Item(2), false);
  EXPECT_EQ(Ticked(), std::vector<int>{2});
  EXPECT_FALSE(m_panel->m_treeChannels.GetCheck(Item(0)));
  platform::ModalScript script;
  ClickTree(Item(-1), false);
  ASSERT_EQ(script.Requests().size(), 1u);
  EXPECT_EQ(script.Requests()[0].caption, "Invalid Selection.");
  EXPECT_EQ(Ticked(), std::vector<int>{2});
}

TEST_F(TreeTest, RootOfASingleChannelTicksItButSelectsNone) {
  Channels({Channel(2412, "A")});
  // With three channels the root made the first one selected; with one channel it is ticked, but
  // no selected index is set.
  ClickTree(Item(-1), false);
  EXPECT_EQ(Ticked(), std::vector<int>{0});
  EXPECT_EQ(m_panel->m_nSelectedAp, -1);
  EXPECT_EQ(m_doc.m_nSelectedAp, -1);
}

TEST_F(TreeTest, AfterProcessingOnlyChannelsWithTwentyOneMeansGetAPicture) {
  m_doc.m_bDataLoaded = FALSE;
  m_doc.m_bProcessed = TRUE;
  m_doc.m_bCoverageValid = TRUE;
  m_panel->m_bChannelsOpen = TRUE;
  // The first channel has 20 local means, one short of the 21 needed; the second has exactly 21.
  Channels({Channel(2412, "A", 20), Channel(2437, "B", 21)});
  platform::ModalScript script;
  // The short channel is refused with a message and gets no grid picture. The other gets a
  // non-empty picture and no further message.
  ClickTree(Item(0), false);
  ASSERT_EQ(script.Messages().size(), 1u);
  EXPECT_EQ(script.Messages()[0],
            "No enough points for this Channel:\n\n N,\t Freq.\n 20, 2412.000000\n\n N: Number of Points");
  EXPECT_EQ(m_doc.m_ApList[0].m_pGridBitmap, nullptr);
  ClickTree(Item(1), false);
  EXPECT_EQ(script.Messages().size(), 1u);
  ASSERT_NE(m_doc.m_ApList[1].m_pGridBitmap, nullptr);
  EXPECT_FALSE(m_doc.m_ApList[1].m_pGridBitmap->isNull());
  // A new selection drops the coverage result.
  EXPECT_FALSE(m_doc.m_bCoverageValid);
  EXPECT_TRUE(m_doc.m_bShowCoverage);

  // The root lists every short channel in one message.
  ClickTree(Item(-1), false);  // off
  ClickTree(Item(-1), false);  // all on
  ASSERT_EQ(script.Messages().size(), 2u);
  EXPECT_EQ(script.Messages()[1],
            "No enough points for this Channels: \n\n N,\tFreq.\n  20, 2412.0000 MHz\n \n\n N: "
            "Number of Points ");
}

TEST_F(TreeTest, MergeJoinsOneBandAndRefusesTwo) {
  struct Case {
    double second;
    size_t channels;
    const char* caption;
  } cases[] = {{2412.000001, 1, nullptr}, {2437, 2, "Invalid Selection"}};
  for (const Case& c : cases) {
    m_doc.m_ApList.clear();
    m_doc.m_ApFiles.clear();
    Channels({Channel(2412, "A", 0, true), Channel(c.second, "B", 0, true)});
    platform::ModalScript script;
    // The dialog's line edit supplies the merged channel's name.
    script.OnDialog([](QDialog& d) {
      d.findChild<QLineEdit*>()->setText("Joined");
      return IDOK;
    });
    Click(m_panel->m_btnMerge);
    ASSERT_EQ(m_doc.m_ApList.size(), c.channels);
    EXPECT_EQ(m_doc.m_ApFiles.size(), c.channels);
    // The tree count includes the root. A merge leaves one channel holding both channels' samples,
    // six here, and selects it. A refused merge keeps both channels and files and raises one
    // stop-icon request.
    EXPECT_EQ(m_panel->m_treeChannels.GetCount(), c.channels + 1);
    if (c.caption == nullptr) {
      EXPECT_EQ(m_doc.m_ApList[0].m_strName, "Joined");
      EXPECT_EQ(m_doc.m_ApList[0].m_Data.size(), 6u);
      EXPECT_EQ(m_panel->m_nSelectedAp, 0);
    } else {
      ASSERT_EQ(script.Requests().size(), 1u);
      EXPECT_EQ(script.Requests()[0].text, "The selected channels are in different band.");
      EXPECT_EQ(script.Requests()[0].caption, c.caption);
      EXPECT_EQ(script.Requests()[0].type, UINT(MB_OKCANCEL | MB_ICONSTOP));
    }
  }
  // Nothing ticked.
  m_doc.m_ApList[0].m_bSelected = m_doc.m_ApList[1].m_bSelected = 0;
  platform::ModalScript script;
  Click(m_panel->m_btnMerge);
  EXPECT_EQ(script.Messages(), std::vector<std::string>{"No channel is selected."});
}

TEST_F(TreeTest, InputStoresTheTypedStation) {
  Channels({Channel(2412, "A", 0, true)});
  m_panel->m_nSelectedAp = 0;
  Layout();
  ASSERT_TRUE(m_panel->m_editBsName.isVisible());
  // Both values within -180..180, latitude included; an empty edit leaves
  // the position as it was.
  struct Case {
    const char* lat;
    const char* lon;
    bool accepted;
    bool refused;
  } cases[] = {{"95", "10.5", true, false},   {"-180", "180", true, false}, {"200", "10", false, true},
               {"10", "-180.5", false, true}, {"", "10", false, false}};
  // Each case resets the input flag and position first. Name and power are stored every time, the
  // position only when both values pass. So 95 is taken as a latitude, while 200 and -180.5 raise
  // the request, and an empty latitude neither stores nor refuses.
  for (const Case& c : cases) {
    m_doc.m_ApList[0].m_bBsInput = 0;
    m_doc.m_ApList[0].m_geoBs = CDataGeo();
    m_panel->m_editBsName.setText("Mast");
    m_panel->m_editBsPower.setText("30");
    m_panel->m_editBsPosY.setText(c.lat);
    m_panel->m_editBsPosX.setText(c.lon);
    platform::ModalScript script;
    Click(m_panel->m_btnInput);
    EXPECT_EQ(m_doc.m_ApList[0].m_strName, "Mast");
    EXPECT_EQ(m_doc.m_ApFiles[0].m_strTransPower, "30");
    EXPECT_EQ(m_doc.m_ApList[0].m_bBsInput, c.accepted ? 1 : 0) << c.lat;
    EXPECT_EQ(m_doc.m_ApList[0].m_geoBs.m_dLat, c.accepted ? std::stod(c.lat) : 0.0) << c.lat;
    if (c.refused) {
      ASSERT_EQ(script.Requests().size(), 1u) << c.lat << ", " << c.lon;
      EXPECT_EQ(script.Requests()[0].text, "Please input the right geoinformation for the BS.");
      EXPECT_EQ(script.Requests()[0].caption, "Invalid BS Info.");
      EXPECT_EQ(script.Requests()[0].type, UINT(MB_OKCANCEL | MB_ICONSTOP));
    } else {
      EXPECT_TRUE(script.Requests().empty()) << c.lat << ", " << c.lon;
    }
  }
  // The tree item now shows the typed name in place of the channel's own.
  EXPECT_EQ(m_panel->m_treeChannels.GetItemText(Item(0)), "2412.0000 MHz Mast, CH: 1");
}

TEST_F(TreeTest, DoneWithoutChannelsMarksTheProjectProcessed) {
  Layout();
  platform::ModalScript script;
  // Answering No leaves the project loaded. Answering Yes to Final Check marks it processed, sets
  // transparency 192 and the thumb to 75 (192 * 100 / 255 is about 75.3), and creates no
  // processing thread with no channels.
  script.Answer(IDNO);
  Click(m_panel->m_btnDone);
  EXPECT_TRUE(m_doc.m_bDataLoaded);
  script.Answer(IDYES);
  Click(m_panel->m_btnDone);
  EXPECT_EQ(script.Requests()[0].caption, "Final Check");
  EXPECT_FALSE(m_doc.m_bDataLoaded);
  EXPECT_TRUE(m_doc.m_bProcessed);
  EXPECT_EQ(m_doc.m_nTransparency, 192);
  EXPECT_EQ(m_panel->m_rngTransparency.m_nLow, 75);
  EXPECT_EQ(m_panel->m_pProcessThread, nullptr);
}

TEST_F(TreeTest, DoneWhileAnotherWorkerRunsKeepsTheClusteringPhase) {
  Channels({Channel(2412, "A")});
  // TryBeginWorker takes the worker slot first. Done, though answered Yes, then starts no thread:
  // data stays loaded and the path stays hidden. EndWorker gives the slot back.
  ASSERT_TRUE(m_doc.TryBeginWorker());
  platform::ModalScript script;
  script.Answer(IDYES);
  Click(m_panel->m_btnDone);
  EXPECT_EQ(m_panel->m_pProcessThread, nullptr);
  EXPECT_TRUE(m_doc.m_bDataLoaded);
  EXPECT_FALSE(m_doc.m_bShowPath);
  m_doc.EndWorker();
}

// The whole way through the real frame: a load fills the panel's tree and
// shows the clustering block; "Done" runs the processing to the sections.
TEST_F(FrameTest, LoadFillsThePanelAndDoneProcessesTheChannels) {
  CControlView* panel = m_frame->m_pControlView;
  ASSERT_NE(m_doc->m_pPanes, nullptr);
  m_frame->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(m_frame));
  panel->m_bViewOptionsOpen = TRUE;

  CDataFile file;
  file.m_strPath = testsupport::SourcePath("samples/larkmoor.MRX");
  file.m_strTitle = "larkmoor.MRX";
  file.m_bSelected = TRUE;
  m_doc->m_DataFiles.push_back(file);
  {
    platform::ModalScript script;
    // The load runs on its own thread. The loop processes events in 5 ms slices so queued updates
    // reach the panel, and Join runs only once it has finished.
    std::shared_ptr<CWinThread> load = m_doc->StartLoadDataThread();
    ASSERT_TRUE(load);
    while (!load->IsFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    load->Join();
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(m_doc->m_bDataLoaded);
  ASSERT_FALSE(m_doc->m_ApList.empty());
  EXPECT_FALSE(panel->m_bViewOptionsOpen) << "a load collapses the sections";
  EXPECT_EQ(panel->m_treeChannels.GetCount(), m_doc->m_ApList.size() + 1);
  // Invalidate and UpdateWindow make the panel lay out its sections before visibility is checked.
  panel->Invalidate();
  panel->UpdateWindow();
  EXPECT_TRUE(panel->m_btnDone.isVisible());

  platform::ModalScript script;
  script.Answer(IDYES);
  // The click at (20, 10) lands inside the button. After Yes, the processing thread exists at once
  // and the data is no longer marked loaded, before the thread ends.
  QTest::mouseClick(&panel->m_btnDone, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  ASSERT_TRUE(panel->m_pProcessThread);
  EXPECT_FALSE(m_doc->m_bDataLoaded);
  EXPECT_TRUE(m_doc->m_bShowPath);
  while (!panel->m_pProcessThread->IsFinished())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  panel->m_pProcessThread->Join();
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_doc->m_bProcessed);
  panel->Invalidate();
  panel->UpdateWindow();
  EXPECT_TRUE(panel->m_btnChannels.isVisible());
  EXPECT_FALSE(panel->m_btnDone.isVisible());

  // Channels section, every channel ticked at the root, then "Plot": the
  // coverage run ends with the signal-power contours on the panel.
  QTest::mouseClick(&panel->m_btnChannels, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  panel->Invalidate();
  panel->UpdateWindow();
  ASSERT_TRUE(panel->m_treeChannels.isVisible());
  CApTreeCtrl& tree = panel->m_treeChannels;
  const CRect box = tree.GetStateIconRect(tree.GetRootItem());
  QWidget* viewport = tree.Tree()->viewport();
  // If the root is already ticked, the first click unticks every channel, so the click after it
  // always ends with all ticked.
  if (tree.GetCheck(tree.GetRootItem())) {
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                      viewport->mapFrom(&tree, QPoint(box.CenterPoint().x, box.CenterPoint().y)));
  }
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier,
                    viewport->mapFrom(&tree, QPoint(box.CenterPoint().x, box.CenterPoint().y)));
  for (const CAPInfo& ap : m_doc->m_ApList) EXPECT_TRUE(ap.m_bSelected);
  panel->Invalidate();
  panel->UpdateWindow();
  QTest::mouseClick(&panel->m_btnPlot, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  ASSERT_TRUE(panel->m_pCoverageThread);
  // The coverage run is awaited the same way. Its end selects signal power, sets the contour
  // minimum to the power minimum cut to an integer, and puts the transparency thumb at 75.
  while (!panel->m_pCoverageThread->IsFinished())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  panel->m_pCoverageThread->Join();
  QCoreApplication::processEvents();
  ASSERT_TRUE(m_doc->m_bCoverageValid);
  EXPECT_EQ(m_doc->m_nGraphType, 1);
  EXPECT_TRUE(panel->m_radSignalPower->isChecked());
  EXPECT_EQ(panel->m_rngContour.m_nMin, static_cast<int>(m_doc->m_dPowerMin));
  EXPECT_EQ(panel->m_rngTransparency.m_nLow, 75);
  panel->Invalidate();
  panel->UpdateWindow();
  EXPECT_TRUE(panel->m_rngContour.isVisible());
}

// Three channels of one band merge in list order: the samples of the
// second follow the first's, then the third's, so the local means run
// along the track as it was walked.
TEST_F(TreeTest, MergeJoinsTheSamplesInListOrder) {
  m_doc.m_bProjected = TRUE;
  // Twelve samples a metre apart per channel, each channel 100 m further on
  // and 20 dB weaker.
  const auto walk = [](const std::string& name, double x0, double level) {
    CAPInfo ap = Channel(2412, name, 0, true);
    ap.m_Data.clear();
    for (int i = 0; i < 12; ++i) {
      CData d;
      d.m_dLon = x0 + i;
      d.m_dLat = 0;
      d.m_dValue = level;
      d.m_nCount = 1;
      ap.m_Data.push_back(d);
    }
    return ap;
  };
  Channels({walk("A", 0, -50), walk("B", 100, -70), walk("C", 200, -90)});
  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDOK; });
  Click(m_panel->m_btnMerge);
  ASSERT_EQ(m_doc.m_ApList.size(), 1u);
  const std::vector<CData>& merged = m_doc.m_ApList[0].m_Data;
  ASSERT_EQ(merged.size(), 36u);
  for (size_t i = 0; i < merged.size(); ++i) {
    // Worked: sample i has lon 100 * (i / 12) + i % 12 and value -50 - 20 * (i / 12). So sample 13
    // is B's second, at 101 and -70.
    EXPECT_EQ(merged[i].m_dLon, 100.0 * static_cast<double>(i / 12) + static_cast<double>(i % 12)) << i;
    EXPECT_EQ(merged[i].m_dValue, -50.0 - 20.0 * static_cast<double>(i / 12)) << i;
  }
  // The means follow the walk: A's, then B's, then C's.
  m_doc.AverageLocalMeans(0);
  const std::vector<CData>& means = m_doc.m_ApList[0].m_LocalMeans;
  ASSERT_GE(means.size(), 3u);
  std::vector<long> levels;
  // Means must advance in longitude. levels records a rounded level only when it changes, so the
  // three groups must each appear once and in walk order.
  for (size_t i = 0; i < means.size(); ++i) {
    if (i > 0) {
      EXPECT_GT(means[i].m_dLon, means[i - 1].m_dLon) << i;
    }
    const long level = std::lround(means[i].m_dValue);
    if (levels.empty() || levels.back() != level) levels.push_back(level);
  }
  EXPECT_EQ(levels, (std::vector<long>{-50, -70, -90}));
}

// A merge gives the channel that one channel holding all the samples from
// the start would have had: the same box, local means and fit. Here a walk
// past a station is heard as two channels of one band, the first half of
// the walk and the second.
TEST_F(TreeTest, MergedChannelIsTheChannelOfAllItsSamples) {
  m_doc.m_bProjected = TRUE;
  CAPInfo whole = Channel(2412, "Whole", 0, true);
  whole.m_Data.clear();
  // A 600-sample walk along a sine-shaped track, its level falling with log distance from (200,
  // 10) plus a ripple. The two halves become two channels.
  for (int i = 0; i < 600; ++i) {
    CData d;
    d.m_dLon = 0.7 * i;
    d.m_dLat = 40 + 25 * std::sin(i / 60.0);
    const double distance = std::hypot(d.m_dLon - 200, d.m_dLat - 10);
    d.m_dValue = -30 - 32 * std::log10(distance) + 4 * std::sin(i * 1.7);
    d.m_nCount = 1;
    whole.m_Data.push_back(d);
  }
  CAPInfo first = whole, second = whole;
  first.m_strName = "First";
  first.m_Data.resize(300);
  second.m_strName = "Second";
  second.m_Data.erase(second.m_Data.begin(), second.m_Data.begin() + 300);
  Channels({first, second});
  // Both halves get local means before the merge. The merged channel must still match, exactly and
  // field by field, a channel built from the whole walk.
  for (int k = 0; k < 2; ++k) m_doc.AverageLocalMeans(k);

  platform::ModalScript script;
  script.OnDialog([](QDialog&) { return IDOK; });
  Click(m_panel->m_btnMerge);
  ASSERT_EQ(m_doc.m_ApList.size(), 1u);
  const CAPInfo& merged = m_doc.m_ApList[0];

  // The reference document computes local means and the area box for the whole walk, with the same
  // projected setting.
  CPlenvarDoc reference;
  reference.m_bProjected = TRUE;
  reference.m_ApList.push_back(whole);
  reference.AverageLocalMeans(0);
  CPlenvarDoc::UpdateAreaBox(reference.m_ApList[0]);
  const CAPInfo& one = reference.m_ApList[0];

  ASSERT_GT(one.m_LocalMeans.size(), 20u);
  ASSERT_EQ(merged.m_LocalMeans.size(), one.m_LocalMeans.size());
  for (size_t i = 0; i < one.m_LocalMeans.size(); ++i) {
    EXPECT_EQ(merged.m_LocalMeans[i].m_dLat, one.m_LocalMeans[i].m_dLat) << i;
    EXPECT_EQ(merged.m_LocalMeans[i].m_dLon, one.m_LocalMeans[i].m_dLon) << i;
    EXPECT_EQ(merged.m_LocalMeans[i].m_dValue, one.m_LocalMeans[i].m_dValue) << i;
    EXPECT_EQ(merged.m_LocalMeans[i].m_nCount, one.m_LocalMeans[i].m_nCount) << i;
  }
  EXPECT_EQ(merged.m_geoOrigin.m_dLon, one.m_geoOrigin.m_dLon);
  EXPECT_EQ(merged.m_geoSize.m_dLon, one.m_geoSize.m_dLon);
  EXPECT_EQ(merged.m_geoSize.m_dLat, one.m_geoSize.m_dLat);

  // Both channels go through the same call with the same arguments, so every fitted value must be
  // exactly equal.
  auto fitOf = [](const CAPInfo& ap) {
    ChannelFitInput in;
    in.localMeans = ap.m_LocalMeans;
    in.sampleCount = ap.m_Data.size();
    in.freqMHz = ap.m_dFreq;
    return FitChannel(in, {}, true, 0, 1, nullptr);
  };
  const ChannelFit a = fitOf(merged), b = fitOf(one);
  ASSERT_TRUE(b.fitted);
  EXPECT_EQ(a.station.m_dLat, b.station.m_dLat);
  EXPECT_EQ(a.station.m_dLon, b.station.m_dLon);
  EXPECT_EQ(a.slope, b.slope);
  EXPECT_EQ(a.intercept, b.intercept);
  EXPECT_EQ(a.shadowStd, b.shadowStd);
  EXPECT_EQ(a.grid, b.grid);
}

// Ticked channels scattered through a long list: each leaves with its site
// record and picture, the rest keep theirs in order, whether the site list
// is as long as the channel list, shorter or longer.
TEST(MergeSelectedChannels, TakesOutTheTickedChannelsWithTheirSitesAndPictures) {
  const std::string names = "ABCDEFGHIJ";
  // Worked: x marks C, E, F, H and J, at indices 2, 4, 5, 7 and 9. Index 2 is passed, so C takes
  // E, F, H and J's samples after its own, and the others leave, keeping ABCDGI.
  const std::string ticked = "--x-xx-x-x";  // C is the channel merged into
  for (const size_t siteCount : {size_t{10}, size_t{4}, size_t{13}}) {
    std::vector<CAPInfo> list(names.size());
    std::vector<CApFile> sites(siteCount);
    for (size_t k = 0; k < list.size(); ++k) {
      list[k].m_strName = std::string(1, names[k]);
      list[k].m_bSelected = ticked[k] == 'x';
      // Each picture is k + 1 pixels wide, so a kept channel's width tells its original position.
      // The test frees the pictures of the kept channels.
      list[k].m_pGridBitmap = new QImage(static_cast<int>(k) + 1, 1, QImage::Format_RGB32);
      CData d;
      d.m_dValue = static_cast<double>(k);
      list[k].m_Data.assign(2, d);
    }
    for (size_t k = 0; k < sites.size(); ++k) sites[k].m_strNotes = std::to_string(k);
    CControlView::MergeSelectedChannels(list, sites, 2);

    std::string kept;
    for (const CAPInfo& ap : list) {
      kept += ap.m_strName;
      const size_t was = names.find(ap.m_strName);
      ASSERT_NE(ap.m_pGridBitmap, nullptr);
      EXPECT_EQ(ap.m_pGridBitmap->width(), static_cast<int>(was) + 1) << ap.m_strName;
      delete ap.m_pGridBitmap;
    }
    EXPECT_EQ(kept, "ABCDGI") << siteCount;
    std::vector<double> merged;
    for (const CData& d : list[2].m_Data) merged.push_back(d.m_dValue);
    EXPECT_EQ(merged, (std::vector<double>{2, 2, 4, 4, 5, 5, 7, 7, 9, 9}));
    // Site records past the channel list have no channel and stay.
    std::vector<std::string> notes;
    for (const CApFile& site : sites) notes.push_back(site.m_strNotes);
    // With 10 sites, those at 4, 5, 7 and 9 go. With 4 sites none of those positions exist, so all
    // stay. With 13, the sites from 10 on have no channel and stay.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "1", "2", "3", "6", "8"}, {"0", "1", "2", "3"}, {"0", "1", "2", "3", "6", "8", "10", "11", "12"}};
    EXPECT_EQ(notes, expected[siteCount == 10 ? 0 : siteCount == 4 ? 1 : 2]) << siteCount;
  }
}
