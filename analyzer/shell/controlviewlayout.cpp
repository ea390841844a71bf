// The panel's layout and its vertical scrolling.
//
// Three steps, kept apart so that nothing is placed from inside a paint:
// ComputeLayout works out every child's rectangle, the labels, lines and
// fills and the content height from the client size, the scroll offset and
// the document; ApplyLayout moves the children and sets the scroll bar and
// the controls' states; OnDraw draws the labels, lines and fills of the
// layout last applied.
#include <QFontMetrics>
#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "analyzer/shell/controlview.h"
#include "platform/dc.h"
#include "platform/thread.h"
#include "platform/textformat.h"
#include "platform/units.h"

using platform::FormatText;

namespace {

// Colours of the label text, the white card, and the bars and backgrounds of the transparency and
// contour sliders.
constexpr COLORREF kLabelColour = RGB(20, 20, 200);
constexpr COLORREF kWhite = RGB(255, 255, 255);
constexpr COLORREF kTransparencyColour = RGB(144, 144, 80);
constexpr COLORREF kContourColour = RGB(128, 200, 0);

// The caption of the contour control by metric; null for none.
const char* ContourCaption(int metric) {
  switch (metric) {
    case 1: return "Draw Signal Power Contour (dBm)";
    case 2: return "Draw SNR Contour (dB)";
    case 3: return "Draw Contour for Overlay BSs";
    default: return nullptr;
  }
}

// Collects one layout along the running position.
class Builder {
 public:
  // Records rectangles, texts, lines and fills into a PanelLayout; it neither moves nor draws
  // anything itself.
  Builder(PanelLayout& layout, const QFont& label, const QFont& title)
      : m_l(layout), m_label(label), m_title(title) {}

  void Place(const QWidget* w, int x, int y, int cx, int cy) {
    // Null pointers are skipped, so a member reached through data() that was never created is
    // simply left out.
    if (w != nullptr) m_l.children.emplace_back(w, QRect(x, y, cx, cy));
  }
  void Hide(const QWidget* w) {
    // An empty rectangle stands for hidden: ApplyLayout hides any child whose last entry is empty.
    if (w != nullptr) m_l.children.emplace_back(w, QRect());
  }
  // Icon checks and resolution controls take their own size.
  void PlaceCheck(const CBitCheckButton& check, int x, int y) {
    const CSize s = check.GetImageSize();
    Place(&check, x, y, s.cx, s.cy);
  }
  void PlaceResolution(const CResolutionControl& control, int x, int y) {
    const CSize s = control.GetSize();
    Place(&control, x, y, s.cx, s.cy);
  }
  // The text's right edge.
  int Text(int x, int y, const std::string& text, bool title = false) {
    const QFontMetrics fm(title ? m_title : m_label);
    // Measures the text in the label or title font to build its rectangle, and returns the right
    // edge for PlaceAfterLabel.
    const int right = x + fm.horizontalAdvance(QString::fromStdString(text));
    m_l.texts.push_back({CRect(x, y, right, y + fm.height()), text, title});
    return right;
  }
  // A box that starts at x, w wide, beside a label ending at labelRight:
  // it starts after the label where the label is wider than its room, and
  // keeps its right edge.
  void PlaceAfterLabel(const QWidget* w, int labelRight, int x, int y, int width, int height) {
    // For example, x = 30 with width 80: labelRight 40 gives left 42 and width 68, keeping the
    // right edge at 110, while labelRight 20 keeps left 30 and width 80. A width of at least 1
    // means the box is never hidden.
    const int left = std::max(x, labelRight + 2);
    Place(w, left, y, std::max(1, x + width - left), height);
  }
  void Line(int x1, int y1, int x2, int y2) { m_l.lines.push_back({CPoint(x1, y1), CPoint(x2, y2)}); }
  void Fill(const CRect& r, COLORREF colour) { m_l.fills.push_back({r, colour}); }

 private:
  PanelLayout& m_l;
  const QFont& m_label;
  const QFont& m_title;
};

}  // namespace

QRect PanelLayout::Rect(const QWidget* child) const {
  // Searches from the end, so the last entry wins, just as it does in ApplyLayout; a child never
  // named yields an empty rectangle.
  for (auto it = children.rbegin(); it != children.rend(); ++it)
    if (it->first == child) return it->second;
  return {};
}

bool CControlView::SelectionValid() const {
  const CPlenvarDoc* doc = GetDocument();
  // Valid means the view's current index lies within the channel list and that channel is
  // selected.
  return doc != nullptr && m_nSelectedAp >= 0 &&
         m_nSelectedAp < static_cast<int>(doc->m_ApList.size()) &&
         doc->m_ApList[m_nSelectedAp].m_bSelected;
}

void CControlView::PlaceScrollBar(int clientHeight) {
  if (m_pVScroll == nullptr) return;
  const int w = m_pVScroll->sizeHint().width();
  // The bar sits at the right edge at its hinted width and spans the whole client height.
  m_pVScroll->setGeometry(width() - w, 0, w, clientHeight);
}

PanelLayout CControlView::ComputeLayout(CSize client, int scrollOffsetY) const {
  PanelLayout l;
  const CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return l;
  // H and W5: "XXXXX" in a device context's own font, as a paint gets it.
  const CSize text = CDC().GetTextExtent("XXXXX");
  const int H = text.cy;
  const int W5 = text.cx;
  // N caps the tree at five channel rows plus two; with H = 16 and eight channels the tree is (5 +
  // 2) * 16 + 5 = 117 high.
  const int N = std::min<int>(static_cast<int>(doc->m_ApList.size()), 5);
  const bool valid = SelectionValid();
  const bool processed = doc->m_bProcessed != FALSE;
  // The clustering block is shown while data is loaded.
  const bool clustering = doc->m_bDataLoaded != FALSE;
  const bool feet = platform::IsFeetUnit(doc->m_dUnitFactor);
  const bool metres = !feet;
  const COLORREF menuBar = FromQColor(palette().color(QPalette::Window));
  const int treeHeight = (N + 2) * H + 5;

  // The content's height depends neither on the offset nor on the bar,
  // so a first pass at the top tells whether the bar shows and how far the
  // offset may go; the second pass lays out at that offset.
  const auto build = [&](int offset, bool bar) {
    PanelLayout out;
    Builder b(out, m_fontLabel.Font(), m_fontTitle.Font());
    // M is the column of the second location box and its label, one pixel wider when the bar
    // shows.
    const int M = bar ? 110 : 109;

    // Background; the clustering card scrolls with what it holds.
    if (!processed || doc->m_bTableView) {
      b.Fill(CRect(0, 0, client.cx, client.cy), menuBar);
      if (clustering)
        b.Fill(CRect(5, 5 + offset, 215, 5 + offset + (N + 2) * H + (valid ? 307 : 127)), kWhite);
    } else {
      b.Fill(CRect(0, 0, client.cx, client.cy), kWhite);
    }

    int y = offset;
    // View Options button.
    int extra = 0;
    // When processed, extra repeats the button's 20 after the View Options section, so the
    // Channels button sits that far below it.
    if (processed) {
      b.Place(&m_btnViewOptions, 5, y, 210, 20);
      y += 20;
      extra = 20;
    } else {
      b.Hide(&m_btnViewOptions);
    }

    // View Options section.
    if (m_bViewOptionsOpen) {
      b.Text(15, y, "Transparency");
      b.Place(&m_rngTransparency, 10, y + 16, 200, H + 12);
      b.Line(10, y, 10, y + 134);
      b.Line(210, y, 210, y + 134);
      for (int h : {50, 92, 134}) b.Line(10, y + h, 210, y + h);
      // The check rows are lifted 5 pixels against the section's frame lines.
      y -= 5;
      const CSize s = m_chkWalkPath.GetImageSize();
      b.PlaceCheck(m_chkWalkPath, 25, y + 60);
      // The icon checks follow one another at their image width plus 1, with the dot-size button
      // directly after the walk-path check.
      int x = 26 + s.cx;
      b.Place(&m_btnDotSize, x, y + 60, 32, 32);
      for (const CBitCheckButton* c : {&m_chkNoGps, &m_chkBsMarkers, &m_chkLatLon}) {
        x += s.cx + 1;
        b.PlaceCheck(*c, x, y + 60);
      }
      y += s.cy + 10;
      b.PlaceCheck(m_chkGridX, 25, y + 60);
      b.PlaceCheck(m_chkGridY, 25 + s.cx + 1, y + 60);
      b.PlaceResolution(m_resGridLines, 25 + 2 * (s.cx + 1), y + 60);
      y += 60 + m_resGridLines.GetSize().cy;
    } else {
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               &m_rngTransparency, &m_chkWalkPath, &m_btnDotSize, &m_resGridLines})
        b.Hide(w);
    }

    // The checks shared by the clustering block and View Options.
    y += extra;
    // The shared checks are hidden only when neither block shows them; when both do, the
    // clustering block places them later and that placement wins.
    if (!clustering && !m_bViewOptionsOpen)
      for (const QWidget* c : std::initializer_list<const QWidget*>{
               &m_chkLatLon, &m_chkNoGps, &m_chkBsMarkers, &m_chkGridX, &m_chkGridY})
        b.Hide(c);

    // Channels button.
    if (processed) b.Place(&m_btnChannels, 5, y, 210, 20);
    else b.Hide(&m_btnChannels);

    const CEdit* const bsEdits[] = {&m_editBsName, &m_editBsPower, &m_editBsGain, &m_editBsHeight,
                                    &m_editBsDirection, &m_editBsPosY, &m_editBsPosX};
    // Clustering block.
    if (clustering) {
      b.Text(50, y + 10, "Clustering Points", true);
      b.Line(5, y + 5, 215, y + 5);
      b.Line(5, y + 30, 215, y + 30);
      y += 35;
      b.Place(&m_treeChannels, 6, y, 208, treeHeight);
      y += treeHeight;
      b.Line(5, y + 5, 215, y + 5);
      if (valid) {
        y += 20;
        b.Text(10, y, "Name:");
        b.Place(&m_editBsName, 100, y, 100, 18);
        b.Text(10, y + 20, "Trans. Power (dBm):");
        b.Place(&m_editBsPower, 150, y + 20, 50, 18);
        b.Text(10, y + 40, "Antenna Gain:");
        b.Place(&m_editBsGain, 150, y + 40, 50, 18);
        b.Text(10, y + 60, metres ? "Antenna Height (m):" : "Antenna Height (Ft):");
        b.Place(&m_editBsHeight, 150, y + 60, 50, 18);
        b.Text(10, y + 80, "Antenna Direction (Deg.):");
        b.Place(&m_editBsDirection, 150, y + 80, 50, 18);
        if (doc->m_bProjected) {
          b.Text(10, y + 100, metres ? "Antenna Position (in Meter)" : "Antenna Position (in Feet)");
          b.Text(60, y + 120, "Y:");
          b.Text(60, y + 140, "X:");
        } else {
          b.Text(10, y + 100, "Antenna Position (Decimal Degree)");
          b.Text(10, y + 120, "Latitude:");
          b.Text(10, y + 140, "Longitude:");
        }
        b.Place(&m_editBsPosY, 120, y + 120, 80, 18);
        b.Place(&m_editBsPosX, 120, y + 140, 80, 18);
        y += 140;
        b.Line(5, y + 30, 215, y + 30);
      } else {
        for (const CEdit* e : bsEdits) b.Hide(e);
        // Without the station edits the rows below move up by 20.
        y -= 20;
      }
      const CSize s = m_chkNoGps.GetImageSize();
      int x = 25;
      for (const CBitCheckButton* c :
           {&m_chkNoGps, &m_chkBsMarkers, &m_chkLatLon, &m_chkGridX, &m_chkGridY}) {
        b.PlaceCheck(*c, x, y + 42);
        x += s.cx + 1;
      }
      y += s.cy + 10;
      b.Line(5, y + 37, 215, y + 37);
      b.Place(&m_btnInput, 10, y + 42, 60, 20);
      b.Place(&m_btnMerge, 80, y + 42, 60, 20);
      b.Place(&m_btnDone, 150, y + 42, 60, 20);
      y += 42;
      b.Line(5, y + 27, 215, y + 27);
      // The card's side lines run from its top to the bottom of the block and scroll with the
      // offset.
      b.Line(5, 5 + offset, 5, y + 27);
      b.Line(215, 5 + offset, 215, y + 27);
    } else {
      for (const QWidget* w : std::initializer_list<const QWidget*>{&m_btnDone, &m_btnMerge, &m_btnInput})
        b.Hide(w);
      for (const CEdit* e : bsEdits) b.Hide(e);
    }

    // The tree belongs to the clustering block or the channels section.
    if (!clustering && !m_bChannelsOpen) b.Hide(&m_treeChannels);

    // Channels section.
    const CEdit* const locEdits[] = {&m_editBsLocY, &m_editBsLocX, &m_editPathLoss, &m_editShadowing};
    if (m_bChannelsOpen) {
      // top is where the section's side lines begin.
      const int top = y + 20;
      y += 18;
      b.Place(m_stcPowerRange.data(), 10, y + 2, 200, 16);
      b.Place(&m_rngPower, 10, y + 18, 200, 32);
      b.Line(10, y + 51, 209, y + 51);
      b.Fill(CRect(10, y + 52, 210, y + 84), menuBar);
      const CSize s = m_chkColorPath.GetImageSize();
      b.PlaceCheck(m_chkColorPath, 12, y + 52);
      int x = 12;
      for (const CBitCheckButton* c : {&m_chkColorPathAveraged, &m_chkColorPathNpt,
                                       &m_chkColorPathReliability, &m_chkColorPathDbRange}) {
        x += s.cx + 1;
        b.Place(c, x, y + 52, 32, 32);
      }
      y += H + 70;
      b.Line(10, y - 1, 209, y - 1);
      b.Place(&m_treeChannels, 10, y, 200, treeHeight);
      y += treeHeight;
      if (valid) {
        b.Text(12, y + 20, "Location of Selected BS");
        int yLabel = 0, xLabel = 0;
        if (doc->m_bProjected) {
          yLabel = b.Text(12, y + 40, metres ? "Y(m):" : "Y(ft):");
          xLabel = b.Text(M + 2, y + 40, metres ? "X(m):" : "X(ft):");
        } else {
          yLabel = b.Text(12, y + 40, "Lat:");
          xLabel = b.Text(M + 2, y + 40, "Lon:");
        }
        b.Text(12, y + 60, "Path Loss Exponent:");
        b.Text(12, y + 80, "Shadowing Std. in dB:");
        // The location boxes start after their labels when a label is wider than its room, and
        // keep their right edges.
        b.PlaceAfterLabel(&m_editBsLocY, yLabel, W5 - 9, y + 40, M - W5 + 6, H);
        b.PlaceAfterLabel(&m_editBsLocX, xLabel, W5 + M - 13, y + 40, M - W5 + 2, H);
        b.Place(&m_editPathLoss, 160, y + 60, 47, H);
        b.Place(&m_editShadowing, 160, y + 80, 47, H);
        b.Line(10, y + 58, 210, y + 58);
        b.Line(10, y + 98, 210, y + 98);
        y += 50;
      } else {
        for (const CEdit* e : locEdits) b.Hide(e);
        b.Line(10, y + 20, 210, y + 20);
        y -= 30;
      }
      b.PlaceResolution(m_resMatrixY, 10, y + 60);
      b.PlaceResolution(m_resMatrixX, 110, y + 60);
      b.Line(10, y + 102, 209, y + 102);
      y += m_resMatrixY.GetSize().cy + 20;
      b.Place(&m_btnPlot, 20, y + 60, 100, 20);
      y += 80;
      // The contour controls appear only while coverage is valid, and then add their own height to
      // y.
      if (doc->m_bCoverageValid) {
        const CSize cs = m_chkMultipleContours.GetImageSize();
        b.PlaceCheck(m_chkMultipleContours, 130, y - 26);
        b.PlaceCheck(m_chkOverlap, 165, y - 26);
        y += cs.cy - 20;
        // The metric's caption takes the place of the plain "Contour":
        // both at one spot would be unreadable.
        const char* caption = ContourCaption(doc->m_nGraphType);
        b.Text(10, y, caption != nullptr ? caption : "Contour");
        b.Place(&m_rngContour, 10, y + 20, 200, H + 12);
        y += 50;
      } else {
        for (const QWidget* w : std::initializer_list<const QWidget*>{
                 &m_chkMultipleContours, &m_chkOverlap, &m_rngContour})
          b.Hide(w);
      }
      y += 10;
      b.Line(9, top, 9, y);
      b.Line(211, top, 211, y);
      b.Line(10, y, 209, y);
    } else {
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               m_stcPowerRange.data(), &m_rngPower, &m_chkColorPath, &m_chkColorPathAveraged,
               &m_chkColorPathNpt, &m_chkColorPathReliability, &m_chkColorPathDbRange,
               &m_editBsLocY, &m_editBsLocX, &m_editPathLoss, &m_editShadowing, &m_resMatrixX,
               &m_resMatrixY, &m_btnPlot, &m_chkMultipleContours, &m_chkOverlap, &m_rngContour})
        b.Hide(w);
      y += 10;
    }
    // Members the workers write but nobody ever sees.
    for (const QWidget* w : std::initializer_list<const QWidget*>{
             &m_btnMeasurement, &m_btnGraph, m_radSignalPower.data(), m_radSnr.data(),
             m_radOverlayAps.data()})
      b.Hide(w);

    // Reliability button.
    y += 30;
    // The Reliability button shows only once processed and outside clustering.
    if (clustering || !processed) b.Hide(&m_btnReliability);
    else b.Place(&m_btnReliability, 5, y, 210, 20);

    // Reliability section.
    if (m_bReliabilityOpen) {
      // T is a third of the content width, used for the radius, reliability and conversion boxes.
      const int T = kContentWidth / 3;
      const int top = y + 20;
      b.Place(m_radSingleBs.data(), 10, y + 20, 200, 20);
      b.Place(m_radGroupBs.data(), 10, y + 40, 200, 18);
      b.Line(10, y + 60, 210, y + 60);
      y += 40;
      b.Text(12, y + 25, "Power Threshold in dBm:");
      b.Place(&m_editPowerThreshold, 158, y + 25, 50, H);
      b.Line(10, y + 43, 210, y + 43);
      b.Text(12, y + 45, feet ? "Radius (feet)" : "Radius (meter)");
      b.Text(135, y + 45, "Bn. Reliability");
      b.Place(&m_editRadius, 11, y + 65, T - 11, 20);
      b.Place(&m_editEdgeProbability, 145, y + 65, T - 11, 20);
      b.Place(m_btnReliabilityToRadius.data(), T + 2, y + 60, T - 5, 15);
      b.Place(m_btnRadiusToReliability.data(), T + 2, y + 75, T - 5, 15);
      b.Line(10, y + 93, 210, y + 93);
      b.Text(12, y + 95, "Cell Reliability:");
      b.Place(&m_editCellReliability, 153, y + 95, 55, H);
      b.Line(10, y + 113, 210, y + 113);
      b.Line(9, top, 9, y + 113);
      b.Line(210, top, 210, y + 113);
      y += 115;
    } else {
      for (const QWidget* w : std::initializer_list<const QWidget*>{
               m_radSingleBs.data(), m_radGroupBs.data(), &m_editPowerThreshold, &m_editRadius,
               &m_editEdgeProbability, m_btnReliabilityToRadius.data(),
               m_btnRadiusToReliability.data(), &m_editCellReliability})
        b.Hide(w);
    }

    // contentHeight is measured from the offset, so it is the same at any scroll, plus a 20-pixel
    // margin at the bottom.
    if (!clustering) y += 30;
    out.contentHeight = y - offset + 20;
    return out;
  };

  // First pass at the top with no bar.
  l = build(0, false);
  // Content that fits shows no bar and no offset.
  const int overflow = l.contentHeight - client.cy;
  if (overflow <= 0) return l;
  // The offset runs from 0 at the top down to -overflow at the bottom and maps onto 0..1000 for
  // the bar; overflow 400 with offset -100 gives position 250.
  const int offset = std::clamp(scrollOffsetY, -overflow, 0);
  l = build(offset, true);
  l.vScroll = true;
  l.scrollOffsetY = offset;
  l.scrollPos = static_cast<int>(-static_cast<int64_t>(offset) * 1000 / overflow);
  return l;
}

void CControlView::Invalidate(BOOL erase) {
  // From a worker CWnd carries the call over to the GUI thread, where it
  // comes back here.
  if (platform::IsGuiThread()) ApplyLayout();
  CView::Invalidate(erase);
}

void CControlView::ApplyLayout() {
  // Setting the controls' states may come back here through their own
  // repaints; once is enough.
  if (m_bApplying || m_pVScroll == nullptr || GetDocument() == nullptr) return;
  m_bApplying = true;
  const CRect client = GetClientRect();
  // The computed layout is kept in m_layout, which OnDraw paints from.
  m_layout = ComputeLayout(client.Size(), m_nScrollOffsetY);

  m_bVScrollShown = m_layout.vScroll ? TRUE : FALSE;
  // The clamped offset is stored back, so the next scroll starts from a reachable position.
  m_nScrollOffsetY = m_layout.scrollOffsetY;
  // Without a bar the last position is kept as it was.
  if (m_layout.vScroll) m_nVScrollPos = m_layout.scrollPos;
  m_nContentHeight = m_layout.contentHeight;
  PlaceScrollBar(client.Height());
  {
    // Blocking signals keeps this value change from reaching anything connected to the bar's
    // valueChanged.
    QSignalBlocker block(m_pVScroll);
    if (m_layout.vScroll) m_pVScroll->setValue(m_nVScrollPos);
  }
  m_pVScroll->setVisible(m_layout.vScroll);

  // Each child once, at its last rectangle: a child hidden and placed
  // again in one layout would lose the keyboard focus.
  std::vector<std::pair<const QWidget*, QRect>> last;
  for (const auto& [w, r] : m_layout.children) {
    auto it = std::find_if(last.begin(), last.end(), [w = w](const auto& e) { return e.first == w; });
    if (it != last.end()) it->second = r;
    else last.emplace_back(w, r);
  }
  for (const auto& [w, r] : last) {
    // The panel owns its children; the layout only names them.
    auto* child = const_cast<QWidget*>(w);
    // Hidden children also get an empty geometry, so nothing of them stays placed on the panel.
    if (r.isEmpty()) {
      child->setVisible(false);
      child->setGeometry(0, 0, 0, 0);
    } else {
      child->setGeometry(r);
      child->setVisible(true);
    }
  }
  // States are set after the geometry, and m_bApplying is still set, so repaints they cause do not
  // lay out again.
  ApplyStates();
  m_bApplying = false;
}

namespace {

void SetCheckState(CBitCheckButton& check, bool on) {
  // Writes only on a real change, which avoids needless repaints and signals on every layout pass.
  if (check.GetCheck() != (on ? 1 : 0)) check.SetCheck(on ? 1 : 0);
}

void SetText(CEdit& edit, const std::string& text) {
  if (edit.GetWindowText() != text) edit.SetWindowText(text);
}

}  // namespace

// Dereferences the document without a check; in this file it is called only from ApplyLayout,
// which returns when there is no document.
void CControlView::ApplyStates() {
  CPlenvarDoc* doc = GetDocument();
  const bool valid = SelectionValid();
  const bool clustering = doc->m_bDataLoaded != FALSE;
  // A unit factor of 0 is taken as 1 so the displayed coordinates stay finite.
  const double unit = doc->m_dUnitFactor != 0 ? doc->m_dUnitFactor : 1.0;

  if (m_bViewOptionsOpen) {
    m_rngTransparency.SetBkColor(kTransparencyColour);
    m_rngTransparency.SetBarColor(kTransparencyColour);
    // The thumb follows the document; a value the thumb itself set maps
    // back onto the same thumb position.
    if (CPlenvarDoc::TransparencyAlpha(m_rngTransparency.m_nLow) != doc->m_nTransparency) {
      const int low = CPlenvarDoc::TransparencyPercent(doc->m_nTransparency);
      if (m_rngTransparency.m_nLow != low) {
        m_rngTransparency.m_nLow = low;
        m_rngTransparency.Invalidate();
      }
    }
    SetCheckState(m_chkWalkPath, doc->m_bShowPath);
  }
  if (clustering || m_bViewOptionsOpen) {
    SetCheckState(m_chkLatLon, doc->m_bLatLon);
    SetCheckState(m_chkNoGps, doc->m_bPathWithoutGps);
    SetCheckState(m_chkBsMarkers, doc->m_bShowBsMarkers);
    SetCheckState(m_chkGridX, doc->m_bGridX);
    SetCheckState(m_chkGridY, doc->m_bGridY);
  }

  // The station inputs of the clustering block: filled when the selection
  // changes, so that typing survives the next layout.
  CEdit* const bsEdits[] = {&m_editBsName, &m_editBsPower, &m_editBsGain, &m_editBsHeight,
                            &m_editBsDirection, &m_editBsPosY, &m_editBsPosX};
  if (clustering) {
    for (CEdit* e : bsEdits) e->setFont(m_fontEdit.Font());
  }
  if (clustering && valid) {
    // Loading the edits once per selection keeps the user's typing intact; the -2 from
    // FillChannelTree forces a reload.
    if (m_nEditsFilledFor != m_nSelectedAp) {
      m_nEditsFilledFor = m_nSelectedAp;
      for (CEdit* e : bsEdits) e->clear();
      const CAPInfo& ap = doc->m_ApList[m_nSelectedAp];
      m_editBsName.SetWindowText(ap.m_strName);
      // The site records may be shorter than the channel list; a channel without one leaves those
      // four edits empty.
      if (m_nSelectedAp < static_cast<int>(doc->m_ApFiles.size())) {
        const CApFile& site = doc->m_ApFiles[m_nSelectedAp];
        m_editBsPower.SetWindowText(site.m_strTransPower);
        m_editBsGain.SetWindowText(site.m_strAntennaGain);
        m_editBsHeight.SetWindowText(site.m_strAntennaHeight);
        m_editBsDirection.SetWindowText(site.m_strDirection);
      }
      if (ap.m_bBsInput) {
        if (doc->m_bProjected) {
          // Projected positions are divided by the unit factor, the reverse of OnInputBsInfo's
          // multiplication, so they show in display units.
          m_editBsPosY.SetWindowText(FormatText("%5.3f", ap.m_geoBs.m_dLat / unit));
          m_editBsPosX.SetWindowText(FormatText("%5.3f", ap.m_geoBs.m_dLon / unit));
        } else {
          m_editBsPosY.SetWindowText(FormatText("%3.5f", ap.m_geoBs.m_dLat));
          m_editBsPosX.SetWindowText(FormatText("%3.5f", ap.m_geoBs.m_dLon));
        }
      }
    }
  } else if (m_nEditsFilledFor != -1) {
    for (CEdit* e : bsEdits) e->clear();
    m_nEditsFilledFor = -1;
  }

  if (m_bChannelsOpen) {
    SetCheckState(m_chkColorPath, doc->m_bColorPath);
    SetCheckState(m_chkColorPathAveraged, doc->m_bColorPathAveraged);
    SetCheckState(m_chkColorPathNpt, doc->m_bColorPathNpt);
    SetCheckState(m_chkColorPathReliability, doc->m_bColorPathReliability);
    SetCheckState(m_chkColorPathDbRange, doc->m_bColorPathDbRange);
    if (valid) {
      CEdit* const locEdits[] = {&m_editBsLocY, &m_editBsLocX, &m_editPathLoss, &m_editShadowing};
      for (CEdit* e : locEdits) e->setFont(m_fontEdit.Font());
      const CAPInfo& ap = doc->m_ApList[m_nSelectedAp];
      const bool fitted = IsFittedChannel(ap);
      if (ap.m_bBsInput || fitted) {
        if (doc->m_bProjected) {
          SetText(m_editBsLocY, FormatText("%4.2f", ap.m_geoBs.m_dLat / unit));
          SetText(m_editBsLocX, FormatText("%4.2f", ap.m_geoBs.m_dLon / unit));
        } else {
          SetText(m_editBsLocY, FormatText("%4.5f", ap.m_geoBs.m_dLat));
          SetText(m_editBsLocX, FormatText("%4.5f", ap.m_geoBs.m_dLon));
        }
        // Only a slope below -10 gives figures: -35 shows a path-loss exponent of "3.5", and
        // anything else shows "N/A" in both boxes.
        const bool sloped = ap.m_dSlope < -10;
        SetText(m_editPathLoss, sloped ? FormatText("%2.1f", ap.m_dSlope / -10) : "N/A");
        SetText(m_editShadowing, sloped ? FormatText("%2.1f", ap.m_dShadowStd) : "N/A");
      } else {
        for (CEdit* e : locEdits) SetText(*e, "N/A");
      }
    }
    // The unit may have changed since the ranges were set.
    for (int axis = 0; axis < 2; ++axis)
      if (m_matrixRange[axis].unit != MatrixUnit(axis)) {
        const MatrixRange r = m_matrixRange[axis];
        // Axis 0 is the X control and axis 1 the Y; the current value is kept and the stored
        // bounds are applied again in the new unit.
        SetMatrixRange(axis, (axis == 0 ? m_resMatrixX : m_resMatrixY).GetValue(), r.minimum,
                       r.maximum, r.defaultValue);
      }
    if (doc->m_bCoverageValid) {
      m_rngContour.SetBkColor(kContourColour);
      m_rngContour.SetBarColor(kContourColour);
      // Multiple contours shows ticked only for bands of metric 1, and overlap only for bands of
      // metric 3.
      SetCheckState(m_chkMultipleContours, doc->m_bShowBands && doc->m_nGraphType == 1);
      SetCheckState(m_chkOverlap, doc->m_bShowBands && doc->m_nGraphType == 3);
      if (const char* caption = ContourCaption(doc->m_nGraphType))
        if (m_rngContour.GetWindowText() != caption) m_rngContour.SetWindowText(caption);
    }
  } else if (m_rngContour.GetWindowText() != "Show Contour") {
    m_rngContour.SetWindowText("Show Contour");
  }

  if (m_bReliabilityOpen) {
    if (m_radSingleBs) m_radSingleBs->setFont(m_fontLabel.Font());
    if (m_radGroupBs) m_radGroupBs->setFont(m_fontLabel.Font());
    m_editPowerThreshold.setFont(m_fontEdit.Font());
    m_editCellReliability.setFont(m_fontEdit.Font());
  }

  // The dot-size button shows the size in use.
  static const UINT faces[3][2] = {{IDB_DOT_SIZE, IDB_DOT_SIZE_PRESSED},
                                   {IDB_DOT_SIZE_2, IDB_DOT_SIZE_2_PRESSED},
                                   {IDB_DOT_SIZE_3, IDB_DOT_SIZE_3_PRESSED}};
  // The dot size is clamped to 1..3 to index the faces, so 5 shows face 3; the bitmaps change only
  // when the face differs from the last one set.
  const int size = std::clamp(doc->m_nDotSize, 1, 3);
  if (m_nDotSizeFace != size) {
    m_nDotSizeFace = size;
    m_btnDotSize.SetBitmaps(faces[size - 1][0], faces[size - 1][1], 0);
    m_btnDotSize.Invalidate();
  }
}

void CControlView::OnDraw(CDC* dc) {
  // Fills are painted first, then lines, then texts, so lines and labels lie on top of the
  // backgrounds.
  for (const PanelLayout::Fill& f : m_layout.fills) dc->FillSolidRect(f.rect, f.colour);
  CFont* oldFont = dc->SelectObject(&m_fontLabel);
  const COLORREF oldText = dc->SetTextColor(kLabelColour);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  // Lines are drawn with a 2-pixel pen in the palette's mid colour; the DC's previous pen, font,
  // text colour and mode are restored below.
  CPen pen(PS_SOLID, 2, FromQColor(palette().color(QPalette::Mid)));
  CPen* oldPen = dc->SelectObject(&pen);
  for (const PanelLayout::Line& line : m_layout.lines) {
    dc->MoveTo(line.from.x, line.from.y);
    dc->LineTo(line.to.x, line.to.y);
  }
  for (const PanelLayout::Text& t : m_layout.texts) {
    dc->SelectObject(t.title ? &m_fontTitle : &m_fontLabel);
    dc->TextOut(t.rect.left, t.rect.top, t.text);
  }
  dc->SelectObject(oldPen);
  dc->SelectObject(oldFont);
  dc->SetTextColor(oldText);
  dc->SetBkMode(oldMode);
  // The resolution controls have no fill of their own and show this
  // background beneath their faces: every repaint of it reaches them, or
  // they keep the grey of before the processing around a white panel.
  for (CResolutionControl* control : {&m_resGridLines, &m_resMatrixX, &m_resMatrixY}) control->Invalidate(TRUE);
}

BOOL CControlView::OnMouseWheel(UINT flags, short delta, CPoint point) {
  (void)flags;
  (void)point;
  // Without a bar the wheel is not handled here and FALSE is returned.
  if (!m_bVScrollShown) return FALSE;
  // WheelLines carries partial wheel steps in m_nWheelRemainder; each whole line becomes one line
  // step, upward for a positive count.
  const int lines = WheelLines(&m_nWheelRemainder, delta);
  for (int i = 0; i < std::abs(lines); ++i) OnVScroll(lines > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
  return TRUE;
}

void CControlView::OnVScroll(UINT code, int position) {
  const CRect client = GetClientRect();
  // The position lives on a 0..1000 scale across the overflow; a line is one "X" height and a page
  // one client height on that scale, so overflow 500, a text height of 16 and a client height of
  // 400 give 32 and 800.
  const int overflow = m_nContentHeight - client.Height();
  int pos = m_nVScrollPos;
  if (code != SB_ENDSCROLL) {
    int line = 0;
    int page = 0;
    // Without overflow both steps are 0, so only top, bottom and thumb codes move the position.
    if (overflow > 0) {
      line = static_cast<int>(static_cast<int64_t>(CDC().GetTextExtent("X").cy) * 1000 / overflow);
      page = static_cast<int>(static_cast<int64_t>(client.Height()) * 1000 / overflow);
    }
    switch (code) {
      case SB_LINEUP: pos = std::max(0, pos - line); break;
      case SB_LINEDOWN: pos = std::min(1000, pos + line); break;
      case SB_PAGEUP: pos = std::max(0, pos - page); break;
      case SB_PAGEDOWN: pos = std::min(1000, pos + page); break;
      case SB_TOP: pos = 0; break;
      case SB_BOTTOM: pos = 1000; break;
      case SB_THUMBTRACK:
      case SB_THUMBPOSITION: pos = std::clamp(position, 0, 1000); break;
      default: break;
    }
  }
  m_nVScrollPos = pos;
  if (m_pVScroll != nullptr) {
    QSignalBlocker block(m_pVScroll);
    m_pVScroll->setValue(pos);
    m_pVScroll->setSliderPosition(pos);
  }
  // The position maps back onto the offset: overflow 500 at position 250 gives -125, which the
  // Invalidate below lays out through ApplyLayout.
  if (overflow >= 0) m_nScrollOffsetY = -static_cast<int>(static_cast<int64_t>(overflow) * pos / 1000);
  Invalidate(TRUE);
}
