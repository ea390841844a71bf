// The channel tree of the panel and the clustering commands.
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QVBoxLayout>

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "analyzer/document/analysisthreads.h"
#include "analyzer/document/newclusnamedialog.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/shell/controlview.h"
#include "platform/modal.h"
#include "platform/thread.h"
#include "platform/textformat.h"

using platform::FormatText;

namespace {

// Channels with fewer local means than this get no grid picture; the tree handlers list them in a
// message with their point count instead.
constexpr size_t kMinPictureMeans = 21;

// The colour picker of the tree's squares.
class ColourDialog : public CDialog {
 public:
  // Embeds a QColorDialog as a plain child widget with no buttons of its own, so the box's OK and
  // Cancel alone end the dialog through accept and reject; the picker starts at the given colour.
  ColourDialog(COLORREF initial, QWidget* parent) : CDialog(parent) {
    setWindowTitle("Color");
    auto* layout = new QVBoxLayout(this);
    m_picker = new QColorDialog(ToQColor(initial), this);
    m_picker->setOptions(QColorDialog::NoButtons | QColorDialog::DontUseNativeDialog);
    m_picker->setWindowFlags(Qt::Widget);
    layout->addWidget(m_picker);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  }
  COLORREF GetColor() const { return m_colour; }

 protected:
  // Only a save exchange reads the picker's colour into m_colour; a load leaves the picker at the
  // colour the constructor gave it.
  bool DoDataExchange(bool save) override {
    if (save) m_colour = FromQColor(m_picker->currentColor());
    return true;
  }

 private:
  QColorDialog* m_picker = nullptr;
  // Stays 0 until DoDataExchange runs with save set, so GetColor is read after DoModal returns
  // IDOK.
  COLORREF m_colour = 0;
};

// True when any of the five path-colouring options is on; OnTreeStateClick then lets only one
// channel be checked at a time.
bool AnyColourMode(const CPlenvarDoc& doc) {
  return doc.m_bColorPath || doc.m_bColorPathAveraged || doc.m_bColorPathNpt ||
         doc.m_bColorPathReliability || doc.m_bColorPathDbRange;
}

}  // namespace

// ---- images ----

void CControlView::SetTreeImage(int index, COLORREF colour) {
  // Image list slots: 0 is white, 1 the group colour, and 2 onward one square per channel in list
  // order (channel i at i + 2); in mode 1 slot 2 carries the common colour. An index outside the
  // list is ignored.
  if (index < 0 || index >= m_imgChannels.GetImageCount()) return;
  CBitmap square;
  square.CreateBitmap(16, 16, 1, 32);
  square.Image().fill(ToQColor(colour));
  // Slot 1 takes the group mask; every other slot takes the channel mask.
  m_imgChannels.Replace(index, &square, index == 1 ? &m_bmpGroupMask : &m_bmpImageMask);
}

// Appends white, then the group colour, then one square per channel in list order, which gives the
// slot layout that SetTreeImage, FillChannelTree and RecolorTree index into.
void CControlView::BuildChannelImages() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  const auto square = [](COLORREF colour) {
    auto b = std::make_unique<CBitmap>();
    b->CreateBitmap(16, 16, 1, 32);
    b->Image().fill(ToQColor(colour));
    return b;
  };
  CBitmap whiteMask;
  whiteMask.CreateBitmap(16, 16, 1, 1);
  whiteMask.Image().fill(0xFFFFFFFF);
  // The white square gets its own one-bit mask with every bit set, while the group and channel
  // squares use the view's stored masks.
  m_imgChannels.Add(square(RGB(255, 255, 255)).get(), &whiteMask);
  m_imgChannels.Add(square(doc->m_crGroupColor).get(), &m_bmpGroupMask);
  for (const CAPInfo& ap : doc->m_ApList) m_imgChannels.Add(square(ap.m_crColor).get(), &m_bmpImageMask);
}

void CControlView::FillChannelTree() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  m_treeChannels.DeleteAllItems();
  // The channel list changed: the clustering edits show it afresh.
  m_nEditsFilledFor = -2;
  // Mode 0 paints each channel's own colour into slot i + 2, mode 1 paints the common colour into
  // slot 2, and any other mode leaves the squares as they are.
  if (doc->m_nColorMode == 0) {
    for (size_t i = 0; i < doc->m_ApList.size(); ++i)
      SetTreeImage(static_cast<int>(i) + 2, doc->m_ApList[i].m_crColor);
  } else if (doc->m_nColorMode == 1) {
    SetTreeImage(2, doc->m_crCommonColor);
  }
  HTREEITEM root = m_treeChannels.InsertItem("Survey Channels", 0, 0);
  // Item data -1 marks the root, and channel items carry their list index, so every handler tells
  // them apart by the sign after casting back to intptr_t.
  m_treeChannels.SetItemData(root, static_cast<DWORD_PTR>(-1));
  for (size_t i = 0; i < doc->m_ApList.size(); ++i) {
    const CAPInfo& ap = doc->m_ApList[i];
    // For example, frequency 2437.0, name "AP" and channel 6 give "2437.0000 MHz AP, CH: 6".
    const std::string text = FormatText("%5.4f MHz %s", ap.m_dFreq, ap.m_strName.c_str()) +
                             FormatText(", CH: %d", ap.m_nChannel);
    // Outside mode 0 every channel item shows slot 0, the white square, until RecolorTree assigns
    // the images again.
    const int image = doc->m_nColorMode == 0 ? static_cast<int>(i) + 2 : 0;
    HTREEITEM item = m_treeChannels.InsertItem(text, image, image, root);
    m_treeChannels.SetItemData(item, i);
    m_treeChannels.SetCheck(item, ap.m_bSelected ? TRUE : FALSE);
    // The root is checked as soon as any channel is selected, and it is never unchecked here.
    if (ap.m_bSelected) m_treeChannels.SetCheck(root, TRUE);
  }
  m_treeChannels.ExpandAll();
  m_treeChannels.SelectItem(root);
}

// Refreshes the squares, then walks every item and sets its image by mode: the root gets slot 2 in
// mode 1 and slot 0 otherwise; a channel gets slot i + 2 in mode 0, slot 1 in mode 2, and slot 0
// otherwise.
void CControlView::RecolorTree() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  if (doc->m_nColorMode == 0) {
    for (size_t i = 0; i < doc->m_ApList.size(); ++i)
      SetTreeImage(static_cast<int>(i) + 2, doc->m_ApList[i].m_crColor);
  } else if (doc->m_nColorMode == 1) {
    SetTreeImage(2, doc->m_crCommonColor);
  }
  // Depth first from the top.
  std::vector<HTREEITEM> stack;
  // Seeds the stack with every top-level item; the loop then pushes each item's children, so
  // nested items are reached as well.
  for (HTREEITEM t = m_treeChannels.GetRootItem(); t != nullptr; t = m_treeChannels.GetNextSiblingItem(t))
    stack.push_back(t);
  while (!stack.empty()) {
    HTREEITEM item = stack.back();
    stack.pop_back();
    const auto data = static_cast<intptr_t>(m_treeChannels.GetItemData(item));
    int image = 0;
    if (data < 0) image = doc->m_nColorMode == 1 ? 2 : 0;
    else if (doc->m_nColorMode == 0) image = static_cast<int>(data) + 2;
    else if (doc->m_nColorMode == 2) image = 1;
    m_treeChannels.SetItemImage(item, image, image);
    for (HTREEITEM c = m_treeChannels.GetChildItem(item); c != nullptr; c = m_treeChannels.GetNextSiblingItem(c))
      stack.push_back(c);
  }
  // Slot 1 is repainted from the group colour on every recolour, so a changed group colour also
  // shows.
  SetTreeImage(1, doc->m_crGroupColor);
  m_treeChannels.ExpandAll();
  m_treeChannels.SelectItem(m_treeChannels.GetRootItem());
  // Repaints the tree's viewport so that replaced images show at once, not only on the next paint.
  m_treeChannels.Tree()->viewport()->update();
}

// ---- helpers of the handlers ----

void CControlView::RenderChannelPicture(int index) {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || index < 0 || index >= static_cast<int>(doc->m_ApList.size())) return;
  CAPInfo& ap = doc->m_ApList[index];
  // Unselected channels, channels with too few local means, and documents not yet processed keep
  // their old picture untouched.
  if (!ap.m_bSelected || ap.m_LocalMeans.size() < kMinPictureMeans || !doc->m_bProcessed) return;
  const std::vector<double> grid = ap.m_Grid;
  // The channel owns its picture: the old image is deleted and a new one rendered in the common
  // colour in mode 1, or the channel's own colour otherwise.
  delete ap.m_pGridBitmap;
  ap.m_pGridBitmap = new QImage;
  const COLORREF colour = doc->m_nColorMode == 1 ? doc->m_crCommonColor : ap.m_crColor;
  CPlenvarDoc::RenderGrid(grid, ap.m_nGridRows, ap.m_nGridCols, colour, doc->m_nPowerRangeMin,
                          doc->m_nPowerRangeMax, *ap.m_pGridBitmap);
}

void CControlView::ResetCoverage(bool setCoverage, bool repaint) {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // Flags change only while coverage is valid: coverage becomes invalid, the cell radius is
  // hidden, and coverage display turns on when setCoverage is set; repaint lets a caller defer the
  // repaint to its own.
  if (doc->m_bCoverageValid) {
    if (setCoverage) doc->m_bShowCoverage = TRUE;
    doc->m_bShowCellRadius = FALSE;
    doc->m_bCoverageValid = FALSE;
  }
  if (repaint) {
    Invalidate(TRUE);
    UpdateViews();
  }
}

// ---- tree notifications ----

void CControlView::OnTreeStateClick(HTREEITEM item) {
  // Runs after the tree has already flipped the clicked box, so GetCheck(item) is the new state;
  // data is -1 for the root and the channel index otherwise.
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || item == nullptr || doc->m_ApList.empty()) return;
  const int count = static_cast<int>(doc->m_ApList.size());
  const auto data = static_cast<intptr_t>(m_treeChannels.GetItemData(item));
  const bool colourMode = AnyColourMode(*doc);
  HTREEITEM root = m_treeChannels.GetRootItem();

  // In any colour mode only one channel may be checked: a click on the root is undone and refused,
  // and every other channel is unchecked and deselected.
  if (colourMode) {
    if (data < 0) {
      // The tree has already turned the box over; put it back, as nothing
      // else changes.
      m_treeChannels.SetCheck(item, !m_treeChannels.GetCheck(item));
      MessageBox(this, "Please select individual channel to analyze the measurement data.",
                 "Invalid Selection.", MB_ICONSTOP);
      return;
    }
    for (HTREEITEM c = m_treeChannels.GetChildItem(root); c != nullptr; c = m_treeChannels.GetNextSiblingItem(c)) {
      const auto k = static_cast<intptr_t>(m_treeChannels.GetItemData(c));
      // Skips the clicked item itself and any item whose data is not a valid list index.
      if (c == item || k < 0 || k >= count) continue;
      doc->m_ApList[k].m_bSelected = 0;
      m_treeChannels.SetCheck(c, FALSE);
    }
  }

  if (data >= 0 && data < count) {
    CAPInfo& ap = doc->m_ApList[data];
    // The channel's selection follows its box; checking it also makes it the current channel in
    // both the view and the document.
    ap.m_bSelected = m_treeChannels.GetCheck(item) ? 1 : 0;
    if (ap.m_bSelected) {
      m_nSelectedAp = static_cast<int32_t>(data);
      doc->m_nSelectedAp = m_nSelectedAp;
      m_treeChannels.SetCheck(root, TRUE);
      // Once processed, a checked channel with enough local means gets its picture rendered at
      // once; with fewer, a message shows its point count and frequency instead.
      if (doc->m_bProcessed) {
        if (ap.m_LocalMeans.size() >= kMinPictureMeans) {
          RenderChannelPicture(static_cast<int>(data));
        } else {
          MessageBox(this,
                     FormatText("No enough points for this Channel:\n\n N,\t Freq.\n %d, %f\n\n N: "
                            "Number of Points",
                            static_cast<int>(ap.m_LocalMeans.size()), ap.m_dFreq),
                     "Invalid Channel", MB_ICONINFORMATION);
        }
      }
    } else {
      m_nSelectedAp = -1;
      doc->m_nSelectedAp = -1;
    }
  } else if (data < 0) {
    // A root click copies the root's new state to every child box and to the matching channels'
    // selection.
    const BOOL on = m_treeChannels.GetCheck(item);
    for (HTREEITEM c = m_treeChannels.GetChildItem(item); c != nullptr; c = m_treeChannels.GetNextSiblingItem(c)) {
      m_treeChannels.SetCheck(c, on);
      const auto k = static_cast<intptr_t>(m_treeChannels.GetItemData(c));
      if (k >= 0 && k < count) doc->m_ApList[k].m_bSelected = on ? 1 : 0;
    }
    m_nSelectedAp = -1;
    doc->m_nSelectedAp = -1;
    // After a root click, channel 0 becomes current only when there is more than one channel and
    // it is selected. For example, three channels checked from the root give 0; a single channel
    // leaves -1.
    if (count > 1 && doc->m_ApList[0].m_bSelected) {
      m_nSelectedAp = 0;
      doc->m_nSelectedAp = 0;
    }
    std::string lines;
    int lineCount = 0;
    for (int k = 0; k < count; ++k) {
      const CAPInfo& ap = doc->m_ApList[k];
      if (!ap.m_bSelected) continue;
      if (ap.m_LocalMeans.size() >= kMinPictureMeans) {
        if (doc->m_bProcessed) RenderChannelPicture(k);
      } else {
        // Each short channel adds one line; 12 means at 2437 MHz give " 12, 2437.0000 MHz", with
        // the space flag padding the count.
        lines += FormatText("% d, %5.4f MHz\n", static_cast<int>(ap.m_LocalMeans.size()), ap.m_dFreq);
        ++lineCount;
      }
    }
    if (lineCount > 0 && doc->m_bProcessed) {
      // The message chooses singular or plural wording from the number of listed channels.
      const char* format =
          lineCount == 1
              ? "No enough points for this Channels: \n\n N,\tFreq.\n %s \n\n N: Number of Points "
              : "No enough points for these Channels: \n\n N,\tFreq.\n %s \n\n N: Number of Points";
      MessageBox(this, FormatText(format, lines.c_str()), "Invalid Channel", MB_ICONINFORMATION);
    }
  }

  // Coverage display is switched back on only outside colour mode; the repaint is left to the end
  // of this handler.
  ResetCoverage(!colourMode, false);
  doc->FitPlotRange(0, 0);

  if (doc->m_bProcessed) {
    // A unit factor of 0 is taken as 1, so the divisions below stay finite.
    const double unit = doc->m_dUnitFactor != 0 ? doc->m_dUnitFactor : 1.0;
    double width = 0;
    double height = 0;
    // Projected extents are already distances; geographic extents become distances along the
    // origin's parallel and meridian by great-circle measure, then both are divided by the unit.
    if (doc->m_bProjected) {
      width = doc->m_DataExtent.m_dLon / unit;
      height = doc->m_DataExtent.m_dLat / unit;
    } else {
      const double lat = doc->m_DataOrigin.m_dLat;
      const double lon = doc->m_DataOrigin.m_dLon;
      width = CPlenvarDoc::GreatCircleDistance(lat, lon, lat, lon + doc->m_DataExtent.m_dLon) / unit;
      height = CPlenvarDoc::GreatCircleDistance(lat, lon, lat + doc->m_DataExtent.m_dLat, lon) / unit;
    }
    // A cell size not yet set would divide by zero: the counts stay.
    if (doc->m_dGridResX > 0) doc->m_nGridCols = ClampToInt(width / doc->m_dGridResX);
    // For example, a width of 1000 with a cell of 25 gives 40 columns.
    if (doc->m_dGridResY > 0) doc->m_nGridRows = ClampToInt(height / doc->m_dGridResY);
    // Value, minimum, maximum and default of each matrix resolution scale with the extent: a width
    // of 2000 gives 40, 5, 40 and 40.
    SetMatrixRange(0, width / 50, width / 400, width / 50, width / 50);
    SetMatrixRange(1, height / 50, height / 400, height / 50, height / 50);
  }

  // The document's selection is written again from the view, because the colour-mode branch may
  // have changed the view's copy only.
  doc->m_nSelectedAp = m_nSelectedAp;
  Invalidate(TRUE);
  UpdateViews();
}

void CControlView::OnTreeIconClick(HTREEITEM item) {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || item == nullptr) return;
  const auto data = static_cast<intptr_t>(m_treeChannels.GetItemData(item));
  // Clicking the root's icon selects common colour mode (1) and any channel's icon selects
  // per-channel mode (0); every picture is rendered again in the new colour before the tree is
  // recoloured.
  doc->m_nColorMode = data < 0 ? 1 : 0;
  for (int k = 0; k < static_cast<int>(doc->m_ApList.size()); ++k) RenderChannelPicture(k);
  ResetCoverage(true, true);
  RecolorTree();
}

void CControlView::OnTreeIconRightClick(HTREEITEM item) {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr || item == nullptr) return;
  const auto data = static_cast<intptr_t>(m_treeChannels.GetItemData(item));
  const int count = static_cast<int>(doc->m_ApList.size());
  // A colour can be picked only for the root in mode 1 or for a channel in mode 0; any other click
  // opens nothing, yet the coverage reset and repaint still happen.
  if (data < 0 && doc->m_nColorMode == 1) {
    ColourDialog dialog(doc->m_crCommonColor, this);
    if (dialog.DoModal() == IDOK) {
      doc->m_crCommonColor = dialog.GetColor();
      RecolorTree();
      for (int k = 0; k < count; ++k) RenderChannelPicture(k);
    }
  } else if (data >= 0 && data < count && doc->m_nColorMode == 0) {
    ColourDialog dialog(doc->m_ApList[data].m_crColor, this);
    if (dialog.DoModal() == IDOK) {
      doc->m_ApList[data].m_crColor = dialog.GetColor();
      RecolorTree();
      RenderChannelPicture(static_cast<int>(data));
    }
  }
  ResetCoverage(true, true);
}

// ---- clustering commands ----

void CControlView::MergeSelectedChannels(std::vector<CAPInfo>& list, std::vector<CApFile>& sites, int s) {
  // Channel s survives and absorbs every selected channel after it; channels before s are never
  // touched, and s itself is kept whatever its flag.
  if (s < 0 || static_cast<size_t>(s) >= list.size()) return;
  const auto first = static_cast<size_t>(s) + 1;
  const auto merged = [&list](size_t k) { return list[k].m_bSelected != 0; };
  // The samples join in list order (the local means average runs of them).
  CDataList& samples = list[first - 1].m_Data;
  // Samples are appended in list order, so the merged channel's data keeps the same run order the
  // channels had.
  for (size_t k = first; k < list.size(); ++k)
    if (merged(k)) samples.Append(list[k].m_Data);
  // The merged channels leave in one pass, the rest closing up in order:
  // taking them out one by one moved the list's tail once per channel.
  // Site records stand beside the channels as far as there are any.
  size_t kept = first;
  // Sites are compacted only over indices present in both lists. For example, 5 channels and 3
  // sites with s = 0 and channel 1 merged give sites[1] = sites[2] and 2 sites, while the list
  // becomes 4 channels.
  for (size_t k = first; k < sites.size() && k < list.size(); ++k)
    if (!merged(k)) {
      if (kept != k) sites[kept] = std::move(sites[k]);
      ++kept;
    }
  if (first < sites.size()) {
    const size_t end = std::min(sites.size(), list.size());
    sites.erase(sites.begin() + static_cast<std::ptrdiff_t>(kept), sites.begin() + static_cast<std::ptrdiff_t>(end));
  }
  // This pass must come after the site pass, since merged(k) reads the flags at their original
  // indices and the moves below change them.
  kept = first;
  for (size_t k = first; k < list.size(); ++k) {
    if (merged(k)) {
      // The document owns the channel's picture.
      delete list[k].m_pGridBitmap;
      list[k].m_pGridBitmap = nullptr;
      continue;
    }
    if (kept != k) list[kept] = std::move(list[k]);
    ++kept;
  }
  // Cuts off the tail left behind once every kept channel has closed up the gaps.
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
}

void CControlView::OnMergeChannels() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  auto& list = doc->m_ApList;
  // s is the first selected channel, which becomes the merge target.
  int s = -1;
  for (int k = 0; k < static_cast<int>(list.size()); ++k)
    if (list[k].m_bSelected) {
      s = k;
      break;
    }
  if (s < 0) {
    MessageBox(this, "No channel is selected.", "Invalid Freq.", MB_OKCANCEL | MB_ICONINFORMATION);
    return;
  }
  int ticked = 0;
  bool sameBand = true;
  // Counts the selected channels from s onward and stops at the first one whose frequency differs
  // from channel s by more than 0.00001.
  for (int k = s; k < static_cast<int>(list.size()); ++k) {
    if (!list[k].m_bSelected) continue;
    if (std::fabs(list[k].m_dFreq - list[s].m_dFreq) > 0.00001) {
      sameBand = false;
      break;
    }
    ++ticked;
  }
  // A single selected channel leaves nothing to merge, so the handler returns without rebuilding
  // the tree.
  if (sameBand && ticked == 1) return;
  if (!sameBand) {
    MessageBox(this, "The selected channels are in different band.", "Invalid Selection",
               MB_OKCANCEL | MB_ICONSTOP);
  } else {
    MergeSelectedChannels(list, doc->m_ApFiles, s);
    // The samples merged in must take part in the fit: the channel's box
    // and local means come again from all its samples, as after a split.
    doc->RenewChannelFromSamples(s);
    // Cancelling the name dialog keeps the old name and leaves the current selection as it was.
    CNewClusNameDialog dialog(this);
    if (dialog.DoModal() == IDOK) {
      list[s].m_strName = dialog.m_strName;
      doc->m_nSelectedAp = s;
      m_nSelectedAp = s;
    }
    // Indices past the merged channels moved.
    if (m_nSelectedAp >= static_cast<int>(list.size())) m_nSelectedAp = -1;
    if (doc->m_nSelectedAp >= static_cast<int>(list.size())) doc->m_nSelectedAp = -1;
  }
  // The images and items are rebuilt for the changed channel list, which also resets the station
  // edits through FillChannelTree.
  BuildChannelImages();
  FillChannelTree();
  UpdateViews();
}

void CControlView::OnInputBsInfo() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  // Nothing is stored without a current channel in range, but the tree is refilled and the panel
  // repainted all the same.
  if (m_nSelectedAp >= 0 && m_nSelectedAp < static_cast<int>(doc->m_ApList.size())) {
    CAPInfo& ap = doc->m_ApList[m_nSelectedAp];
    ap.m_strName = m_editBsName.GetWindowText();
    // The site records are grown to the channel count so the current index always has a record to
    // write into.
    if (doc->m_ApFiles.size() < doc->m_ApList.size()) doc->m_ApFiles.resize(doc->m_ApList.size());
    CApFile& site = doc->m_ApFiles[m_nSelectedAp];
    site.m_strTransPower = m_editBsPower.GetWindowText();
    site.m_strAntennaGain = m_editBsGain.GetWindowText();
    site.m_strAntennaHeight = m_editBsHeight.GetWindowText();
    site.m_strDirection = m_editBsDirection.GetWindowText();
    const std::string ys = m_editBsPosY.GetWindowText();
    const std::string xs = m_editBsPosX.GetWindowText();
    // The position is taken only when both fields hold text.
    if (!ys.empty() && !xs.empty()) {
      float y = 0;
      float x = 0;
      // Text that is no number reads as 0, as an unparsed field would.
      if (std::sscanf(ys.c_str(), "%f", &y) != 1) y = 0;
      if (std::sscanf(xs.c_str(), "%f", &x) != 1) x = 0;
      // Projected input is in display units and is scaled by the unit factor; geographic input
      // needs both values within -180 to 180, or a message shows and the stored position is kept.
      if (doc->m_bProjected) {
        ap.m_geoBs = CDataGeo(y * doc->m_dUnitFactor, x * doc->m_dUnitFactor);
        ap.m_bBsInput = 1;
      } else if (y >= -180 && y <= 180 && x >= -180 && x <= 180) {
        ap.m_geoBs = CDataGeo(y, x);
        ap.m_bBsInput = 1;
      } else {
        MessageBox(this, "Please input the right geoinformation for the BS.", "Invalid BS Info.",
                   MB_OKCANCEL | MB_ICONSTOP);
      }
    }
  }
  // Refilling the tree shows the new name and makes ApplyStates load the edits again from the
  // document.
  FillChannelTree();
  Invalidate(TRUE);
  UpdateViews();
}

void CControlView::OnDoneClustering() {
  CPlenvarDoc* doc = GetDocument();
  if (doc == nullptr) return;
  if (MessageBox(this, "Finish clustering points and continue post-processing?", "Final Check",
                 MB_YESNO | MB_ICONINFORMATION) != IDYES)
    return;
  // A Yes answer in table view still changes nothing.
  if (doc->m_bTableView) return;
  if (!doc->m_ApList.empty()) {
    // The flags change only when the worker can start: a running load or
    // coverage keeps the clustering phase as it is.
    if (doc->IsWorkerRunning()) return;
    // Clears the phase flags, shows the walk path, and starts the processing worker, whose handle
    // is kept in m_pProcessThread.
    doc->m_bClustering = doc->m_bDataLoaded = doc->m_bProcessed = FALSE;
    doc->m_bShowCellRadius = doc->m_bShowContour = doc->m_bShowBands = FALSE;
    doc->m_bShowPath = TRUE;
    m_pProcessThread = StartProcessChannelsThread(*doc);
  } else {
    // With no channels there is nothing to process: the document is marked processed at once,
    // transparency is set to 192, and the slider's thumb is matched to that value.
    doc->m_bDataLoaded = FALSE;
    doc->m_nTransparency = 192;
    m_rngTransparency.m_nLow = CPlenvarDoc::TransparencyPercent(192);
    doc->m_bShowCoverage = FALSE;
    doc->m_bShowContour = FALSE;
    doc->m_bProcessed = TRUE;
    Invalidate(TRUE);
    UpdateViews();
  }
}
