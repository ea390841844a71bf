// The document's entry points that are not analyses of their own: the
// framework's new-document and save calls, its command table with the
// update handlers, and the choice of the display unit.

#include <QString>

#include <cstdio>

#include "analyzer/controls/dsdselectdialog.h"
#include "analyzer/controls/unitdialog.h"
#include "analyzer/document/paneslink.h"
#include "analyzer/document/plenvardoc.h"
#include "analyzer/resources/resource.h"
#include "platform/modal.h"
#include "platform/units.h"

namespace {

const CmdEntry kDocumentEntries[] = {
    CommandEntry<&CPlenvarDoc::OnSaveGraphImage>(ID_SAVE_GRAPH_IMAGE),
    UpdateUIEntry<&CPlenvarDoc::OnUpdateSaveGraphImage>(ID_SAVE_GRAPH_IMAGE),
    CommandEntry<&CPlenvarDoc::OnLoadMap>(ID_LOAD_MAP),
    UpdateUIEntry<&CPlenvarDoc::OnUpdateLoadMap>(ID_LOAD_MAP),
    CommandEntry<&CPlenvarDoc::OnSelectMetric>(ID_SELECT_METRIC),
    UpdateUIEntry<&CPlenvarDoc::OnUpdateSelectMetric>(ID_SELECT_METRIC),
    UpdateUIEntry<&CPlenvarDoc::OnUpdateFileNew>(ID_FILE_NEW),
    CommandEntry<&CPlenvarDoc::OnOpenWorkSpace>(ID_FILE_OPEN),
    UpdateUIEntry<&CPlenvarDoc::OnUpdateWorkSpaceCommand>(ID_FILE_OPEN),
    CommandEntry<&CPlenvarDoc::OnSaveWorkSpace>(ID_FILE_SAVE),
    UpdateUIEntry<&CPlenvarDoc::OnUpdateWorkSpaceCommand>(ID_FILE_SAVE),
    CommandEntry<&CPlenvarDoc::OnSaveWorkSpaceAs>(ID_FILE_SAVE_AS),
    UpdateUIEntry<&CPlenvarDoc::OnUpdateWorkSpaceCommand>(ID_FILE_SAVE_AS),
};

constexpr double kFeet = 0.3048;

// A site's antenna height, typed in the unit before, into unit u.
void ConvertAntennaHeight(CApFile& site, double u) {
  double value = 0;
  if (std::sscanf(site.m_strAntennaHeight.c_str(), "%lf", &value) != 1 || !(value > 0)) return;
  value = platform::IsFeetUnit(u) ? value / kFeet : value * kFeet;
  site.m_strAntennaHeight = QString::asprintf("%5.2f", value).toStdString();
}

}  // namespace

const CmdMap CPlenvarDoc::messageMap{&CDocument::messageMap, kDocumentEntries};

bool CPlenvarDoc::OnNewDocument() {
  if (!m_bStarted) {
    m_bStarted = 1;
    return true;
  }
  if (m_bTableView) {
    MessageBox(nullptr, "Please Select Graph Window", "Invalid Window", MB_OK | MB_ICONERROR);
    return false;
  }
  // A running worker reads the file list and the results a load replaces;
  // the user hears so before choosing files that could not be used.
  if (IsAnyWorkerRunning()) {
    RefuseWhileBusy();
    return false;
  }
  // The selection starts from the project's files, ticks included: a new
  // load of the same survey, or of some of its files, is a click away.
  CDSDSelectDialog dialog(nullptr);
  dialog.m_files = m_DataFiles;
  if (dialog.DoModal() != IDOK) return false;
  // The dialog runs the event loop: a worker may have started meanwhile.
  if (IsAnyWorkerRunning()) return false;
  // The old project's work space is not this project's: Save asks anew.
  ForgetWorkSpaceName();
  m_DataFiles = dialog.m_files;
  m_bMergeData = dialog.m_bMerge;
  StartLoadDataThread();
  return true;
}

bool CPlenvarDoc::IsAnyWorkerRunning() const {
  return IsWorkerRunning() || (m_pPanes != nullptr && m_pPanes->IsViewWorkerRunning());
}

void CPlenvarDoc::RefuseWhileBusy() {
  MessageBox(nullptr, "The survey is still being calculated. Please wait until it has finished.", "Error",
             MB_OK | MB_ICONSTOP);
}

bool CPlenvarDoc::OnSaveDocument(const std::string& path) {
  (void)path;
  return true;
}

void CPlenvarDoc::OnUpdateSaveGraphImage(CCmdUI* ui) { ui->Enable(!m_bTableView && m_bProcessed); }

// A new map changes the transform the load thread projects with, so it
// waits until no worker runs.
void CPlenvarDoc::OnUpdateLoadMap(CCmdUI* ui) { ui->Enable(!IsWorkerRunning()); }

void CPlenvarDoc::OnUpdateSelectMetric(CCmdUI* ui) { ui->Enable(!m_bTableView); }

void CPlenvarDoc::OnUpdateFileNew(CCmdUI* ui) { ui->Enable(TRUE); }

void CPlenvarDoc::OnSelectMetric() {
  CUnitDialog dialog(nullptr);
  dialog.m_nUnit = platform::IsFeetUnit(m_dUnitFactor) ? CUnitDialog::kFeet : CUnitDialog::kMeter;
  if (dialog.DoModal() == IDOK) {
    const double factor = dialog.m_nUnit == CUnitDialog::kFeet ? kFeet : 1.0;
    m_bUnitUnchanged = factor == m_dUnitFactor;
    m_dUnitFactor = factor;
  } else {
    m_bUnitUnchanged = TRUE;
  }

  if ((m_bProcessed || m_bDataLoaded) && !m_bUnitUnchanged) {
    const double u = m_dUnitFactor;
    double width = m_DataExtent.m_dLon;
    double height = m_DataExtent.m_dLat;
    if (!m_bProjected) {
      const double y0 = m_DataOrigin.m_dLat;
      const double x0 = m_DataOrigin.m_dLon;
      width = GreatCircleDistance(y0, x0, y0, x0 + m_DataExtent.m_dLon);
      height = GreatCircleDistance(y0, x0, y0 + m_DataExtent.m_dLat, x0);
    }
    m_dGridResX = width / 50 / u;
    m_dGridResY = height / 50 / u;

    const bool feet = platform::IsFeetUnit(u);
    m_strAxisCaption = feet ? "Feet(X)" : "Meter(X)";
    if (m_pPanes != nullptr)
      m_pPanes->SetResolutionRange(0, width / 50 / u, width / 400 / u, width / 50 / u, width / 50 / u,
                                   m_strAxisCaption);
    m_strAxisCaption = feet ? "Feet(Y)" : "Meter(Y)";
    if (m_pPanes != nullptr) {
      m_pPanes->SetResolutionRange(1, height / 50 / u, height / 400 / u, height / 50 / u,
                                   height / 50 / u, m_strAxisCaption);
      if (m_pPanes->IsReliabilityOpen()) m_pPanes->ShowRadiusInUnit(u);
    }

    for (CApFile& site : m_ApFiles) ConvertAntennaHeight(site, u);
  }
  // Records set aside for the channels a reload is to give back follow the
  // unit as well, whatever the survey's state.
  if (!m_bUnitUnchanged)
    for (auto& [frequency, channels] : m_SiteRecordsAside)
      for (TypedChannel& channel : channels) ConvertAntennaHeight(channel.site, m_dUnitFactor);
  UpdateAllViews();
}
