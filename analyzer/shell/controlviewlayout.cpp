// The panel's layout and its vertical scrolling.
#include <QLabel>
#include <QScrollBar>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "analyzer/document/plenvardoc.h"
#include "analyzer/shell/controlview.h"
#include "platform/dc.h"

namespace {

constexpr COLORREF kLabelColour = RGB(20, 20, 200);
constexpr COLORREF kWhite = RGB(255, 255, 255);

std::string Format(const char* format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}

void Place(QWidget* w, int x, int y, int cx, int cy) {
  if (w == nullptr) return;
  w->setGeometry(x, y, cx, cy);
  w->setVisible(true);
}

void Hide(QWidget* w) {
  if (w == nullptr) return;
  w->setGeometry(0, 0, 0, 0);
  w->setVisible(false);
}

void Line(CDC* dc, int x1, int y1, int x2, int y2) {
  dc->MoveTo(x1, y1);
  dc->LineTo(x2, y2);
}

// Icon checks take the size of their images.
void PlaceCheck(CBitCheckButton& check, int x, int y) {
  const CSize s = check.GetImageSize();
  Place(&check, x, y, s.cx, s.cy);
}

void PlaceResolution(CResolutionControl& control, int x, int y) {
  const CSize s = control.GetSize();
  Place(&control, x, y, s.cx, s.cy);
}

}  // namespace

bool CControlView::SelectionValid() const {
  const CPlenvarDoc* doc = GetDocument();
  return doc != nullptr && m_nSelectedAp >= 0 &&
         m_nSelectedAp < static_cast<int>(doc->m_ApList.size()) &&
         doc->m_ApList[m_nSelectedAp].m_bSelected;
}

void CControlView::PlaceScrollBar(int clientHeight) {
  if (m_pVScroll == nullptr) return;
  const int w = m_pVScroll->sizeHint().width();
  m_pVScroll->setGeometry(width() - w, 0, w, clientHeight);
}

void CControlView::OnDraw(CDC* dc) { Layout(dc); }

void CControlView::Layout(CDC* dc) {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const CRect client = GetClientRect();
  const CSize text = dc->GetTextExtent("XXXXX");
  const int H = text.cy;
  const int W5 = text.cx;
  const int N = std::min<int>(static_cast<int>(doc->m_ApList.size()), 5);
  const bool valid = SelectionValid();
  const bool processed = doc->m_bProcessed != FALSE;
  const bool clustering = doc->m_bDataLoaded != FALSE;
  const bool feet = doc->m_dUnitFactor < 0.5;
  const bool metres = doc->m_dUnitFactor > 0.5;
  const double unit = doc->m_dUnitFactor != 0 ? doc->m_dUnitFactor : 1.0;

  // 1. Background.
  const COLORREF menuBar = FromQColor(palette().color(QPalette::Window));
  if (!processed || doc->m_bTableView) {
    dc->FillSolidRect(client, menuBar);
    if (clustering)
      dc->FillSolidRect(5, 5, 210, (N + 2) * H + (valid ? 307 : 127), kWhite);
  } else {
    dc->FillSolidRect(client, kWhite);
  }

  // 2. Scroll bar.
  const int overflow = m_nContentHeight - client.Height();
  if (overflow < 0) {
    if (m_pVScroll) m_pVScroll->hide();
    m_bVScrollShown = FALSE;
    m_nScrollOffsetY = 0;
  } else {
    PlaceScrollBar(client.Height());
    if (m_pVScroll) m_pVScroll->show();
    m_bVScrollShown = TRUE;
    m_nVScrollPos = overflow > 0 ? static_cast<int>(-static_cast<int64_t>(m_nScrollOffsetY) * 1000 / overflow) : 0;
    if (m_nVScrollPos > 1000) {
      m_nVScrollPos = 1000;
      m_nScrollOffsetY = -overflow;
    }
    if (m_pVScroll) {
      QSignalBlocker block(m_pVScroll);
      m_pVScroll->setValue(m_nVScrollPos);
    }
  }
  const int M = m_bVScrollShown ? 110 : 109;

  // 3. Drawing tools.
  int y = m_nScrollOffsetY;
  CFont* oldFont = dc->SelectObject(&m_fontLabel);
  const COLORREF oldText = dc->SetTextColor(kLabelColour);
  const int oldMode = dc->SetBkMode(TRANSPARENT);
  CPen pen(PS_SOLID, 2, FromQColor(palette().color(QPalette::Mid)));
  CPen* oldPen = dc->SelectObject(&pen);

  // 4. View Options button.
  int extra = 0;
  if (processed) {
    Place(&m_btnViewOptions, 5, y, 210, 20);
    y += 20;
    extra = 20;
  } else {
    Hide(&m_btnViewOptions);
  }

  // 5. View Options section.
  if (m_bViewOptionsOpen) {
    dc->TextOut(15, y, "Transparency");
    m_rngTransparency.SetBkColor(RGB(144, 144, 80));
    m_rngTransparency.SetBarColor(RGB(144, 144, 80));
    m_rngTransparency.m_nLow = doc->m_nTransparency * 100 / 256;
    m_rngTransparency.Invalidate();
    Place(&m_rngTransparency, 10, y + 16, 200, H + 12);
    Line(dc, 10, y, 10, y + 134);
    Line(dc, 210, y, 210, y + 134);
    for (int h : {50, 92, 134}) Line(dc, 10, y + h, 210, y + h);
    y -= 5;
    const CSize s = m_chkWalkPath.GetImageSize();
    PlaceCheck(m_chkWalkPath, 25, y + 60);
    int x = 26 + s.cx;
    Place(&m_btnDotSize, x, y + 60, 32, 32);
    for (CBitCheckButton* c : {&m_chkNoGps, &m_chkBsMarkers, &m_chkLatLon}) {
      x += s.cx + 1;
      PlaceCheck(*c, x, y + 60);
    }
    y += s.cy + 10;
    PlaceCheck(m_chkGridX, 25, y + 60);
    PlaceCheck(m_chkGridY, 25 + s.cx + 1, y + 60);
    PlaceResolution(m_resGridLines, 25 + 2 * (s.cx + 1), y + 60);
    y += 60 + m_resGridLines.GetSize().cy;
    m_chkWalkPath.SetCheck(doc->m_bShowPath ? 1 : 0);
  } else {
    Hide(&m_rngTransparency);
    Hide(&m_chkWalkPath);
    Hide(&m_btnDotSize);
    Hide(&m_resGridLines);
  }

  // 6. The checks shared by the clustering block and View Options.
  y += extra;
  if (clustering || m_bViewOptionsOpen) {
    m_chkLatLon.SetCheck(doc->m_bLatLon ? 1 : 0);
    m_chkNoGps.SetCheck(doc->m_bPathWithoutGps ? 1 : 0);
    m_chkBsMarkers.SetCheck(doc->m_bShowBsMarkers ? 1 : 0);
    m_chkGridX.SetCheck(doc->m_bGridX ? 1 : 0);
    m_chkGridY.SetCheck(doc->m_bGridY ? 1 : 0);
  } else {
    for (CBitCheckButton* c : {&m_chkLatLon, &m_chkNoGps, &m_chkBsMarkers, &m_chkGridX, &m_chkGridY})
      Hide(c);
  }

  // 7. Channels button.
  if (processed) Place(&m_btnChannels, 5, y, 210, 20);
  else Hide(&m_btnChannels);

  CEdit* const bsEdits[] = {&m_editBsName, &m_editBsPower, &m_editBsGain, &m_editBsHeight,
                            &m_editBsDirection, &m_editBsPosY, &m_editBsPosX};
  const int treeHeight = (N + 2) * H + 5;

  // 8. Clustering block.
  if (clustering) {
    CFont big;
    big.CreatePointFont(120, "Arial");
    CFont* prev = dc->SelectObject(&big);
    dc->TextOut(50, y + 10, "Clustering Points");
    dc->SelectObject(prev);
    Line(dc, 5, y + 5, 215, y + 5);
    Line(dc, 5, y + 30, 215, y + 30);
    y += 35;
    Place(&m_treeChannels, 6, y, 208, treeHeight);
    y += treeHeight;
    Line(dc, 5, y + 5, 215, y + 5);
    for (CEdit* e : bsEdits) e->setFont(m_fontEdit.Font());
    if (valid && m_nEditsFilledFor != m_nSelectedAp) {
      m_nEditsFilledFor = m_nSelectedAp;
      for (CEdit* e : bsEdits) e->clear();
      const CAPInfo& ap = doc->m_ApList[m_nSelectedAp];
      m_editBsName.SetWindowText(ap.m_strName);
      if (m_nSelectedAp < static_cast<int>(doc->m_ApFiles.size())) {
        const CApFile& site = doc->m_ApFiles[m_nSelectedAp];
        m_editBsPower.SetWindowText(site.m_strTransPower);
        m_editBsGain.SetWindowText(site.m_strAntennaGain);
        m_editBsHeight.SetWindowText(site.m_strAntennaHeight);
        m_editBsDirection.SetWindowText(site.m_strDirection);
      }
      if (ap.m_bBsInput) {
        if (doc->m_bProjected) {
          m_editBsPosY.SetWindowText(Format("%5.3f", ap.m_geoBs.m_dLat / unit));
          m_editBsPosX.SetWindowText(Format("%5.3f", ap.m_geoBs.m_dLon / unit));
        } else {
          m_editBsPosY.SetWindowText(Format("%3.5f", ap.m_geoBs.m_dLat));
          m_editBsPosX.SetWindowText(Format("%3.5f", ap.m_geoBs.m_dLon));
        }
      }
    }
    if (valid) {
      y += 20;
      dc->TextOut(10, y, "Name:");
      Place(&m_editBsName, 100, y, 100, 18);
      dc->TextOut(10, y + 20, "Trans. Power (dBm):");
      Place(&m_editBsPower, 150, y + 20, 50, 18);
      dc->TextOut(10, y + 40, "Antenna Gain:");
      Place(&m_editBsGain, 150, y + 40, 50, 18);
      dc->TextOut(10, y + 60, metres ? "Antenna Height (m):" : "Antenna Height (Ft):");
      Place(&m_editBsHeight, 150, y + 60, 50, 18);
      dc->TextOut(10, y + 80, "Antenna Direction (Deg.):");
      Place(&m_editBsDirection, 150, y + 80, 50, 18);
      if (doc->m_bProjected) {
        dc->TextOut(10, y + 100, metres ? "Antenna Position (in Meter)" : "Antenna Position (in Feet)");
        dc->TextOut(60, y + 120, "Y:");
        dc->TextOut(60, y + 140, "X:");
      } else {
        dc->TextOut(10, y + 100, "Antenna Position (Decimal Degree)");
        dc->TextOut(10, y + 120, "Latitude:");
        dc->TextOut(10, y + 140, "Longitude:");
      }
      Place(&m_editBsPosY, 120, y + 120, 80, 18);
      Place(&m_editBsPosX, 120, y + 140, 80, 18);
      y += 140;
      Line(dc, 5, y + 30, 215, y + 30);
    } else {
      for (CEdit* e : bsEdits) {
        Hide(e);
        e->clear();
      }
      m_nEditsFilledFor = -1;
      y -= 20;
    }
    const CSize s = m_chkNoGps.GetImageSize();
    int x = 25;
    for (CBitCheckButton* c : {&m_chkNoGps, &m_chkBsMarkers, &m_chkLatLon, &m_chkGridX, &m_chkGridY}) {
      PlaceCheck(*c, x, y + 42);
      x += s.cx + 1;
    }
    y += s.cy + 10;
    Line(dc, 5, y + 37, 215, y + 37);
    Place(&m_btnInput, 10, y + 42, 60, 20);
    Place(&m_btnMerge, 80, y + 42, 60, 20);
    Place(&m_btnDone, 150, y + 42, 60, 20);
    y += 42;
    Line(dc, 5, y + 27, 215, y + 27);
    Line(dc, 5, 5, 5, y + 27);
    Line(dc, 215, 5, 215, y + 27);
  } else {
    Hide(&m_btnDone);
    Hide(&m_btnMerge);
    Hide(&m_btnInput);
    for (CEdit* e : bsEdits) {
      Hide(e);
      e->clear();
    }
    m_nEditsFilledFor = -1;
  }

  // 9. The tree belongs to the clustering block or the channels section.
  if (!clustering && !m_bChannelsOpen) Hide(&m_treeChannels);

  // 10. Channels section.
  CEdit* const locEdits[] = {&m_editBsLocY, &m_editBsLocX, &m_editPathLoss, &m_editShadowing};
  if (m_bChannelsOpen) {
    const int top = y + 20;
    y += 18;
    Place(m_stcPowerRange, 10, y + 2, 200, 16);
    Place(&m_rngPower, 10, y + 18, 200, 32);
    Line(dc, 10, y + 51, 209, y + 51);
    dc->FillSolidRect(CRect(10, y + 52, 210, y + 84), menuBar);
    const CSize s = m_chkColorPath.GetImageSize();
    PlaceCheck(m_chkColorPath, 12, y + 52);
    int x = 12;
    for (CBitCheckButton* c : {&m_chkColorPathAveraged, &m_chkColorPathNpt,
                               &m_chkColorPathReliability, &m_chkColorPathDbRange}) {
      x += s.cx + 1;
      Place(c, x, y + 52, 32, 32);
    }
    m_chkColorPath.SetCheck(doc->m_bColorPath ? 1 : 0);
    m_chkColorPathAveraged.SetCheck(doc->m_bColorPathAveraged ? 1 : 0);
    m_chkColorPathNpt.SetCheck(doc->m_bColorPathNpt ? 1 : 0);
    m_chkColorPathReliability.SetCheck(doc->m_bColorPathReliability ? 1 : 0);
    m_chkColorPathDbRange.SetCheck(doc->m_bColorPathDbRange ? 1 : 0);
    y += H + 70;
    Line(dc, 10, y - 1, 209, y - 1);
    Place(&m_treeChannels, 10, y, 200, treeHeight);
    y += treeHeight;
    if (valid) {
      const CAPInfo& ap = doc->m_ApList[m_nSelectedAp];
      dc->TextOut(12, y + 20, "Location of Selected BS");
      if (doc->m_bProjected) {
        dc->TextOut(12, y + 40, metres ? "Y(m):" : "Y(ft):");
        dc->TextOut(M + 2, y + 40, metres ? "X(m):" : "X(ft):");
      } else {
        dc->TextOut(12, y + 40, "Lat:");
        dc->TextOut(M + 2, y + 40, "Lon:");
      }
      dc->TextOut(12, y + 60, "Path Loss Exponent:");
      dc->TextOut(12, y + 80, "Shadowing Std. in dB:");
      for (CEdit* e : locEdits) e->setFont(m_fontEdit.Font());
      Place(&m_editBsLocY, W5 - 9, y + 40, M - W5 + 6, H);
      Place(&m_editBsLocX, W5 + M - 13, y + 40, M - W5 + 2, H);
      Place(&m_editPathLoss, 160, y + 60, 47, H);
      Place(&m_editShadowing, 160, y + 80, 47, H);
      Line(dc, 10, y + 58, 210, y + 58);
      Line(dc, 10, y + 98, 210, y + 98);
      const bool fitted = ap.m_LocalMeans.size() >= 80 && ap.m_dSlope < -10;
      if (ap.m_bBsInput || fitted) {
        if (doc->m_bProjected) {
          m_editBsLocY.SetWindowText(Format("%4.2f", ap.m_geoBs.m_dLat / unit));
          m_editBsLocX.SetWindowText(Format("%4.2f", ap.m_geoBs.m_dLon / unit));
        } else {
          m_editBsLocY.SetWindowText(Format("%4.5f", ap.m_geoBs.m_dLat));
          m_editBsLocX.SetWindowText(Format("%4.5f", ap.m_geoBs.m_dLon));
        }
        if (ap.m_dSlope < -10) {
          m_editPathLoss.SetWindowText(Format("%2.1f", ap.m_dSlope / -10));
          m_editShadowing.SetWindowText(Format("%2.1f", ap.m_dShadowStd));
        } else {
          m_editPathLoss.SetWindowText("N/A");
          m_editShadowing.SetWindowText("N/A");
        }
      } else {
        for (CEdit* e : locEdits) e->SetWindowText("N/A");
      }
      y += 50;
    } else {
      for (CEdit* e : locEdits) Hide(e);
      Line(dc, 10, y + 20, 210, y + 20);
      y -= 30;
    }
    // The unit may have changed since the controls were made.
    // The unit may have changed since the ranges were set.
    for (int axis = 0; axis < 2; ++axis)
      if (m_matrixRange[axis].unit != MatrixUnit(axis)) {
        const MatrixRange r = m_matrixRange[axis];
        SetMatrixRange(axis, (axis == 0 ? m_resMatrixX : m_resMatrixY).GetValue(), r.minimum,
                       r.maximum, r.defaultValue);
      }
    PlaceResolution(m_resMatrixY, 10, y + 60);
    PlaceResolution(m_resMatrixX, 110, y + 60);
    Line(dc, 10, y + 102, 209, y + 102);
    y += m_resMatrixY.GetSize().cy + 20;
    Place(&m_btnPlot, 20, y + 60, 100, 20);
    y += 80;
    if (doc->m_bCoverageValid) {
      const CSize cs = m_chkMultipleContours.GetImageSize();
      PlaceCheck(m_chkMultipleContours, 130, y - 26);
      PlaceCheck(m_chkOverlap, 165, y - 26);
      y += cs.cy - 20;
      dc->TextOut(10, y, "Contour");
      m_rngContour.SetBkColor(RGB(128, 200, 0));
      m_rngContour.SetBarColor(RGB(128, 200, 0));
      Place(&m_rngContour, 10, y + 20, 200, H + 12);
      m_chkMultipleContours.SetCheck(doc->m_bShowBands && doc->m_nGraphType == 1 ? 1 : 0);
      m_chkOverlap.SetCheck(doc->m_bShowBands && doc->m_nGraphType == 3 ? 1 : 0);
      const char* caption = doc->m_nGraphType == 1   ? "Draw Signal Power Contour (dBm)"
                            : doc->m_nGraphType == 2 ? "Draw SNR Contour (dB)"
                            : doc->m_nGraphType == 3 ? "Draw Contour for Overlay BSs"
                                                     : nullptr;
      if (caption != nullptr) {
        m_rngContour.SetWindowText(caption);
        dc->TextOut(10, y, caption);
      }
      y += 50;
    } else {
      Hide(&m_chkMultipleContours);
      Hide(&m_chkOverlap);
      Hide(&m_rngContour);
    }
    y += 10;
    Line(dc, 9, top, 9, y);
    Line(dc, 211, top, 211, y);
    Line(dc, 10, y, 209, y);
  } else {
    // 11. Closed.
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_stcPowerRange, &m_rngPower, &m_chkColorPath, &m_chkColorPathAveraged,
             &m_chkColorPathNpt, &m_chkColorPathReliability, &m_chkColorPathDbRange, &m_editBsLocY,
             &m_editBsLocX, &m_editPathLoss, &m_editShadowing, &m_resMatrixX, &m_resMatrixY,
             &m_btnPlot, &m_chkMultipleContours, &m_chkOverlap, &m_rngContour, &m_btnGraph,
             m_radSignalPower, m_radSnr, m_radOverlayAps})
      Hide(w);
    m_rngContour.SetWindowText("Show Contour");
    y += 10;
  }
  Hide(&m_btnMeasurement);

  // 12. Reliability button.
  y += 30;
  if (clustering || !processed) Hide(&m_btnReliability);
  else Place(&m_btnReliability, 5, y, 210, 20);

  // 13. Reliability section.
  QWidget* const relWidgets[] = {m_radSingleBs, m_radGroupBs, &m_editPowerThreshold, &m_editRadius,
                                 &m_editEdgeProbability, m_btnReliabilityToRadius,
                                 m_btnRadiusToReliability, &m_editCellReliability};
  if (m_bReliabilityOpen) {
    const int T = 220 / 3;
    const int top = y + 20;
    m_radSingleBs->setFont(m_fontLabel.Font());
    m_radGroupBs->setFont(m_fontLabel.Font());
    Place(m_radSingleBs, 10, y + 20, 200, 20);
    Place(m_radGroupBs, 10, y + 40, 200, 18);
    Line(dc, 10, y + 60, 210, y + 60);
    y += 40;
    dc->TextOut(12, y + 25, "Power Threshold in dBm:");
    m_editPowerThreshold.setFont(m_fontEdit.Font());
    Place(&m_editPowerThreshold, 158, y + 25, 50, H);
    Line(dc, 10, y + 43, 210, y + 43);
    dc->TextOut(12, y + 45, feet ? "Radius (feet)" : "Radius (meter)");
    dc->TextOut(135, y + 45, "Bn. Reliability");
    Place(&m_editRadius, 11, y + 65, T - 11, 20);
    Place(&m_editEdgeProbability, 145, y + 65, T - 11, 20);
    Place(m_btnReliabilityToRadius, T + 2, y + 60, T - 5, 15);
    Place(m_btnRadiusToReliability, T + 2, y + 75, T - 5, 15);
    Line(dc, 10, y + 93, 210, y + 93);
    dc->TextOut(12, y + 95, "Cell Reliability:");
    m_editCellReliability.setFont(m_fontEdit.Font());
    Place(&m_editCellReliability, 153, y + 95, 55, H);
    Line(dc, 10, y + 113, 210, y + 113);
    Line(dc, 9, top, 9, y + 113);
    Line(dc, 210, top, 210, y + 113);
    y += 115;
  } else {
    for (QWidget* w : relWidgets) Hide(w);
  }

  // 14. Restore the context and remember the height.
  dc->SelectObject(oldPen);
  dc->SelectObject(oldFont);
  dc->SetTextColor(oldText);
  dc->SetBkMode(oldMode);
  if (!clustering) y += 30;
  m_nContentHeight = y - m_nScrollOffsetY + 20;
}

void CControlView::OnVScroll(UINT code, int position) {
  const CRect client = GetClientRect();
  const int overflow = m_nContentHeight - client.Height();
  int pos = m_nVScrollPos;
  if (code != SB_ENDSCROLL) {
    int line = 0;
    int page = 0;
    if (overflow > 0) {
      CClientDC dc(this);
      line = static_cast<int>(static_cast<int64_t>(dc.GetTextExtent("X").cy) * 1000 / overflow);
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
  if (overflow >= 0) m_nScrollOffsetY = -static_cast<int>(static_cast<int64_t>(overflow) * pos / 1000);
  Invalidate(TRUE);
}
