#include "projector/tessmarkdoc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>

#include <cstdio>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <filesystem>
#include <new>
#include <system_error>

#include "platform/binaryio.h"
#include "platform/file.h"
#include "platform/savefile.h"
#include "platform/modal.h"
#include "projector/dialogselunit.h"
#include "projector/tiffsubimage.h"
#include "projector/workspacefile.h"
#include "platform/filedialog.h"
#include "platform/frame.h"
#include "projector/projectionfile.h"
#include "projector/resource.h"
#include "projector/textformat.h"
#include "projector/geotiffinfo.h"
#include "platform/units.h"

namespace projector {

namespace {

// The map filter; its index tells what kind of map is loaded.
constexpr const char* kMapFilter =
    "Picture Files (bmp.dib.emf.gif.ico.jpg.wmf.tif.tiff)|"
    "*.bmp;*.dib;*.emf;*.gif;*.ico;*.jpg;*.wmf;*.tif;*.tiff|"
    "BMP (*.bmp)|*.bmp|DIB (*.dib)|*.dib|EMF (*.emf)|*.emf|GIF (*.gif)|*.gif|ICO (*.ico)|*.ico|"
    "JPG (*.jpg)|*.jpg|WMF (*.wmf)|*.wmf|TIF (*.tif)|*.tif|TIFF (*.tiff)|*.tiff|All Files (*.*)|*.*||";
constexpr int32_t kMapFilterKinds[] = {kKindPictureFiles, kKindBmp, kKindDib, kKindEmf,
                                       kKindGif,          kKindIco, kKindJpg, kKindWmf,
                                       kKindTif,          kKindTiff, kKindAllFiles};

constexpr const char* kOpenFilter =
    "Projection Work Space (pws)|*.pws|MRJ (*.mrj)|*.mrj|ULJ (*.ulj)|*.ulj|All Files (*.*)|*.*||";
constexpr int kOpenWorkSpace = 1;
constexpr int kOpenPlain = 2;
constexpr int kOpenPacked = 3;
constexpr const char* kSaveFilter = "Projection Work Space (pws)|*.pws|pws (*.pws)|*.pws|All Files (*.*)|*.*||";
constexpr const char* kOutputFilter = "MRJ (*.mrj)|*.mrj|ULJ (*.ulj)|*.ulj|";
constexpr const char* kBitmapFilter = "BMP - Bitmap picture (*.bmp)|";

void Refuse(QWidget* owner, const char* text) {
  MessageBox(owner, text, kInvalidFileCaption, MB_OK | MB_ICONSTOP);
}

// Why a file could not be read goes with the refusal: missing, a device or
// pipe, or too large to be one of ours.
std::string CannotOpenText(const std::string& reason) {
  return reason.empty() ? kCannotOpenText : std::string(kCannotOpenText) + "\n" + reason;
}

}  // namespace

const CmdEntry CTessmarkDoc::messageEntries[] = {
    CommandEntry<&CTessmarkDoc::OnOpenWorkSpace>(ID_FILE_OPEN),
    CommandEntry<&CTessmarkDoc::OnSaveWorkSpace>(ID_FILE_SAVE),
    CommandEntry<&CTessmarkDoc::OnSaveWorkSpaceAs>(ID_FILE_SAVE_AS),
    CommandEntry<&CTessmarkDoc::OnOutputGeoMap>(ID_OUTPUT_GEOMAP),
    CommandEntry<&CTessmarkDoc::OnSaveAsBitmap>(ID_SAVE_AS_BITMAP),
    UpdateUIEntry<&CTessmarkDoc::OnUpdateSaveAsBitmap>(ID_SAVE_AS_BITMAP),
    CommandEntry<&CTessmarkDoc::OnShowPoints>(ID_SHOW_POINTS),
    UpdateUIEntry<&CTessmarkDoc::OnUpdateShowPoints>(ID_SHOW_POINTS),
    CommandEntry<&CTessmarkDoc::OnSelectUnit>(ID_SELECT_UNIT),
};
const CmdMap CTessmarkDoc::messageMap{&CCmdTarget::messageMap, messageEntries};

CTessmarkDoc::CTessmarkDoc() = default;
CTessmarkDoc::~CTessmarkDoc() = default;

void CTessmarkDoc::SetView(ProjectorViewLink* view) {
  m_pView = view;
  m_pViewWindow = view != nullptr ? view->OwnerWindow() : nullptr;
}

ProjectorViewLink* CTessmarkDoc::GetView() const { return m_pViewWindow ? m_pView : nullptr; }

QWidget* CTessmarkDoc::Owner() const { return m_pViewWindow.data(); }

void CTessmarkDoc::ResetExtent() {
  m_Origin = CDataGeo(0, 0);
  m_Size = CDataGeo(1, 1);
  m_VisibleOrigin = CDataGeo(0, 0);
  m_VisibleSize = CDataGeo(1, 1);
}

void CTessmarkDoc::SetPictureBytes(std::vector<BYTE> bytes) {
  m_PictureBytes = std::move(bytes);
  m_nPictureBytes = static_cast<int32_t>(m_PictureBytes.size());
}

void CTessmarkDoc::CommitMap(NewMap map) {
  m_nPictureKind = map.kind;
  m_strMapPath = std::move(map.mapPath);
  m_Picture = std::move(map.picture);
  SetPictureBytes(std::move(map.pictureBytes));
  m_Pages = std::move(map.pages);
  m_nOutputPage = 0;
  m_nWidth = map.width;
  m_nHeight = map.height;
  m_Points = std::move(map.points);
  m_bProjectionValid = map.projectionValid;
  if (map.matrix) m_dMatrix = *map.matrix;
  ResetExtent();
  if (map.extent) {
    m_Origin = (*map.extent)[0];
    m_Size = (*map.extent)[1];
    m_VisibleOrigin = (*map.extent)[2];
    m_VisibleSize = (*map.extent)[3];
  }
  m_bGeoReferenced = FALSE;
  m_strGeoReason.clear();
  m_strGeoNote.clear();
  m_PagePlaces.assign(m_Pages.size(), std::nullopt);
  // Points of another map are not set on this one.
  m_bSetPoints = FALSE;
  if (IsTiffKind(m_nPictureKind)) PlaceTiffMap();
  m_bMapLoaded = TRUE;
  ++m_nMapId;
  SetTitle(map.title);
  UpdateAllViews();
  if (!m_strGeoReason.empty())
    MessageBox(Owner(), FormatText(kNotGeoreferencedText, m_strGeoReason.c_str()), kGeoTiffCaption,
               MB_OK | MB_ICONINFORMATION);
  if (!m_strGeoNote.empty())
    MessageBox(Owner(), FormatText(kGeoNoteText, m_strGeoNote.c_str()), kGeoTiffCaption, MB_OK | MB_ICONINFORMATION);
}

void CTessmarkDoc::PlaceTiffMap() {
  // A TIFF file that has moved leaves the extent its work space recorded.
  if (m_Pages.empty()) return;
  const DIBSection& first = m_Pages.front();
  if (first.m_pBits == nullptr) return;
  m_nWidth = first.m_nWidth;
  m_nHeight = first.m_nHeight;
  ResetExtent();
  if (!first.m_bHasGeoInfo || !first.m_pGeoInfo) return;
  const std::optional<GeoPlacement>& placement = PagePlacement(0, &m_strGeoReason);
  if (!placement) return;
  m_strGeoNote = placement->note;
  KeepFirstPagePlaced();
}

void CTessmarkDoc::KeepFirstPagePlaced() {
  if (!IsTiffKind(m_nPictureKind) || m_Pages.empty() || m_Pages.front().m_pBits == nullptr) return;
  const std::optional<GeoPlacement>& placement = PagePlacement(0);
  if (!placement) return;
  m_bGeoReferenced = TRUE;
  m_bProjectionValid = TRUE;
  m_dMatrix = placement->matrix;
  m_Origin = m_VisibleOrigin = placement->extent.origin;
  m_Size = m_VisibleSize = placement->extent.size;
}

const std::optional<GeoPlacement>& CTessmarkDoc::PagePlacement(int32_t index, std::string* reason) const {
  static const std::optional<GeoPlacement> none;
  if (index < 0 || index >= static_cast<int32_t>(m_Pages.size())) {
    if (reason != nullptr) *reason = "there is no such image";
    return none;
  }
  if (m_PagePlaces.size() != m_Pages.size()) m_PagePlaces.assign(m_Pages.size(), std::nullopt);
  std::optional<PagePlace>& place = m_PagePlaces[static_cast<size_t>(index)];
  if (!place) {
    place.emplace();
    const DIBSection& page = m_Pages[static_cast<size_t>(index)];
    place->reason = "it carries no georeference";
    if (page.m_bHasGeoInfo && page.m_pGeoInfo)
      place->placement = PlaceGeoTiffPage(*page.m_pGeoInfo, page.m_nWidth, page.m_nHeight, &place->reason);
  }
  if (reason != nullptr) *reason = place->placement ? std::string() : place->reason;
  return place->placement;
}

bool CTessmarkDoc::PageHasGeoreference(int32_t index) const {
  return index >= 0 && index < static_cast<int32_t>(m_Pages.size()) &&
         m_Pages[static_cast<size_t>(index)].m_bHasGeoInfo && m_Pages[static_cast<size_t>(index)].m_pGeoInfo;
}

std::optional<CTessmarkDoc::PageProjection> CTessmarkDoc::ProjectionOfPage(int32_t index) const {
  if (!IsTiffKind(m_nPictureKind)) {
    if (!m_bProjectionValid) return std::nullopt;
    return PageProjection{m_dMatrix, m_nWidth, m_nHeight, false};
  }
  if (index < 0 || index >= static_cast<int32_t>(m_Pages.size())) return std::nullopt;
  const DIBSection& page = m_Pages[static_cast<size_t>(index)];
  if (const std::optional<GeoPlacement>& placement = PagePlacement(index))
    return PageProjection{placement->matrix, page.m_nWidth, page.m_nHeight, true};
  // Beside a first page placed by its keys, the document's matrix is that
  // page's place, which is no other page's.
  if (m_bGeoReferenced || !m_bProjectionValid || m_nWidth <= 0 || m_nHeight <= 0) return std::nullopt;
  // The fit was made on the first page; a page of another size covers the
  // same ground in its own pixels.
  return PageProjection{
      m_dMatrix.ForRasterScaled(double(page.m_nWidth) / m_nWidth, double(page.m_nHeight) / m_nHeight),
      page.m_nWidth, page.m_nHeight, false};
}

int32_t CTessmarkDoc::DetectPictureKind(const std::string& path) {
  if (path.size() < 3) return kKindPictureFiles;
  std::string tail = path.substr(path.size() - 3);
  for (char& c : tail) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const std::pair<const char*, int32_t> kinds[] = {
      {"BMP", kKindBmp}, {"DIB", kKindDib}, {"EMF", kKindEmf}, {"GIF", kKindGif}, {"ICO", kKindIco},
      {"JPG", kKindJpg}, {"WMF", kKindWmf}, {"TIF", kKindTif}, {"IFF", kKindTiff}};
  for (const auto& [ext, kind] : kinds)
    if (tail == ext) return kind;
  return kKindPictureFiles;
}

bool CTessmarkDoc::OnOpenDocument(const std::string& path) {
  (void)path;
  // Start-up is over whichever way the program was started.
  m_bStarted = TRUE;
  return true;
}

bool CTessmarkDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return false;
  if (!m_bStarted) {
    m_bStarted = TRUE;
    SetTitle(m_strMapPath);
    return true;
  }
  if (m_bMapLoaded &&
      MessageBox(Owner(), kAnotherMapText, kAnotherMapCaption, MB_YESNO | MB_ICONQUESTION) != IDYES)
    return false;

  CFileDialog dialog(true, "Open a picture file", kMapFilter, Owner());
  if (dialog.DoModal() != IDOK) return false;
  const int index = dialog.GetFilterIndex();
  int32_t kind = index >= 1 && index <= static_cast<int>(std::size(kMapFilterKinds))
                     ? kMapFilterKinds[index - 1]
                     : kKindAllFiles;
  const std::string path = dialog.GetPathName();
  if (kind == kKindPictureFiles) kind = DetectPictureKind(path);
  if (IsTiffKind(kind)) return LoadTiffMap(path, kind);
  if (!IsPictureKind(kind)) {
    MessageBox(Owner(), kNotSupportedText, kInvalidFileCaption, MB_OK | MB_ICONSTOP);
    return false;
  }
  return LoadPictureMap(path, kind);
}

bool CTessmarkDoc::LoadPictureMap(const std::string& path, int32_t kind) {
  if (!IsPictureKind(kind) || path.empty()) return false;
  // Everything is read aside first: a file that cannot be used leaves the
  // current map, its points and its projection as they are.
  CPicture picture;
  if (!picture.LoadFromFile(path)) {
    // A file that cannot be read has been reported by the picture itself.
    if (::access(path.c_str(), R_OK) == 0) Refuse(Owner(), kUnreadablePictureText);
    return false;
  }
  if (picture.m_nWidth <= 0 || picture.m_nHeight <= 0) {
    Refuse(Owner(), kEmptyPictureText);
    return false;
  }
  // The bytes the picture was decoded from, not a second read that could
  // find another file under the same name.
  std::vector<BYTE> bytes = picture.SavedBytes();

  NewMap map;
  map.kind = kind;
  map.mapPath = path;
  map.width = picture.m_nWidth;
  map.height = picture.m_nHeight;
  map.picture = std::move(picture);
  map.pictureBytes = std::move(bytes);
  map.title = path;
  CommitMap(std::move(map));
  return true;
}

namespace {

// Shows that a long TIFF load is working: past half a second the wait
// cursor, and the frame's message pane counting the images read.
class TiffLoadProgress {
 public:
  explicit TiffLoadProgress(QWidget* owner) : m_pFrame(owner ? dynamic_cast<CFrameWnd*>(owner->window()) : nullptr) {
    m_timer.start();
  }
  ~TiffLoadProgress() {
    if (!m_bShown) return;
    QApplication::restoreOverrideCursor();
    if (m_pFrame) m_pFrame->SetMessageText({});
  }
  TiffLoadProgress(const TiffLoadProgress&) = delete;
  TiffLoadProgress& operator=(const TiffLoadProgress&) = delete;

  TiffProgress Callback() {
    return [this](int32_t done, int32_t total) { Report(done, total); };
  }

 private:
  void Report(int32_t done, int32_t total) {
    if (m_timer.elapsed() < 500 || m_timer.elapsed() - m_nLastShown < 200) return;
    if (!m_bShown) QApplication::setOverrideCursor(Qt::WaitCursor);
    m_bShown = true;
    m_nLastShown = m_timer.elapsed();
    if (m_pFrame) m_pFrame->SetMessageText(QString("Reading image %1 of %2...").arg(done + 1).arg(total));
    // Paint the cursor and the text; the user's input waits for the load.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }

  QPointer<CFrameWnd> m_pFrame;
  QElapsedTimer m_timer;
  qint64 m_nLastShown = 0;
  bool m_bShown = false;
};

}  // namespace

bool CTessmarkDoc::LoadTiffMap(const std::string& path, int32_t kind) {
  if (!IsTiffKind(kind) || path.empty()) return false;
  std::vector<DIBSection> pages;
  {
    // What libtiff says about the file is shown once, after all pages.
    TiffMessageScope messages(Owner());
    TiffLoadProgress progress(Owner());
    bool changed = false;
    pages = LoadTiffPages(path, INT32_MAX, progress.Callback(), &changed);
    if (pages.empty() && !changed) TiffMessageScope::AddError(kNoTiffPageText);
  }
  if (pages.empty()) return false;

  NewMap map;
  map.kind = kind;
  map.mapPath = path;
  map.pages = std::move(pages);
  map.title = path;
  CommitMap(std::move(map));
  return true;
}

void CTessmarkDoc::OnOpenWorkSpace() {
  CFileDialog dialog(true, "Open A Work Space File", kOpenFilter, Owner());
  if (dialog.DoModal() != IDOK) return;
  const int index = dialog.GetFilterIndex();
  switch (index) {
    case kOpenWorkSpace: ReadWorkSpace(dialog.GetPathName()); break;
    case kOpenPlain:
    case kOpenPacked: LoadProjectionFile(dialog.GetPathName(), index == kOpenPacked); break;
    default: MessageBox(Owner(), kAnotherApplicationText, kAnotherApplicationCaption, MB_OK | MB_ICONSTOP);
  }
}

bool CTessmarkDoc::ReadWorkSpace(const std::string& path) {
  std::vector<BYTE> bytes;
  std::string reason;
  if (!platform::ReadWholeFile(path, bytes, &reason)) {
    Refuse(Owner(), CannotOpenText(reason).c_str());
    return false;
  }
  WorkSpace space;
  WorkSpaceStatus status = WorkSpaceStatus::Damaged;
  try {
    status = DecodeWorkSpace(bytes, space);
  } catch (const std::bad_alloc&) {
    Refuse(Owner(), platform::kNotEnoughMemoryText);
    return false;
  }
  switch (status) {
    case WorkSpaceStatus::NotAWorkSpace: Refuse(Owner(), kNotAWorkSpaceText); return false;
    case WorkSpaceStatus::Damaged: Refuse(Owner(), kDamagedWorkSpaceText); return false;
    case WorkSpaceStatus::Ok: break;
  }

  // Everything is made aside first; a work space that cannot be used
  // leaves the document as it is.
  CPicture picture;
  std::vector<DIBSection> pages;
  bool tiffChanged = false;
  if (IsPictureKind(space.kind)) {
    if (!space.picture.empty())
      picture.LoadFromMemory(space.picture.data(), static_cast<int>(space.picture.size()));
    if (!picture.m_pPicture) {
      Refuse(Owner(), kUnreadablePictureText);
      return false;
    }
    // The picture is drawn to the stored size; only a size no picture can
    // have is refused.
    const std::string refusal = StoredSizeRefusalText("work space", space.width, space.height, picture);
    if (!refusal.empty()) {
      Refuse(Owner(), refusal.c_str());
      return false;
    }
    picture.m_nWidth = space.width;
    picture.m_nHeight = space.height;
  } else {
    if (space.pages > 0) {
      // A TIFF file that has moved gives no pages; the points and the
      // matrix still load. Never more pages than the file holds, and
      // nothing is opened that is not a file (a FIFO would block).
      TiffMessageScope messages(Owner());
      TiffLoadProgress progress(Owner());
      std::error_code missing;
      std::string why;
      if (std::filesystem::exists(space.mapPath, missing) && !platform::IsRegularFile(space.mapPath, &why))
        TiffMessageScope::AddError(space.mapPath + ": " + why);
      else
        pages = LoadTiffPages(space.mapPath, space.pages, progress.Callback(), &tiffChanged);
    }
    // Pages half read from a file that changed are no map to go on with.
    if (tiffChanged) return false;
    // The first page's size becomes the map's once the pages are placed;
    // without pages the stored size stands. Either way only a size some
    // picture can have is taken.
    const std::string refusal =
        pages.empty() ? StoredSizeRefusalText("work space", space.width, space.height)
                      : StoredSizeRefusalText("work space", space.width, space.height, pages.front().m_nWidth,
                                              pages.front().m_nHeight);
    if (!refusal.empty()) {
      Refuse(Owner(), refusal.c_str());
      return false;
    }
  }

  NewMap map;
  map.kind = space.kind;
  map.width = space.width;
  map.height = space.height;
  map.points = std::move(space.points);
  map.projectionValid = space.valid != 0 ? TRUE : FALSE;
  map.matrix = space.matrix;
  map.title = path;
  if (IsPictureKind(space.kind)) {
    map.picture = std::move(picture);
    map.pictureBytes = std::move(space.picture);
  } else {
    map.mapPath = space.mapPath;
    map.pages = std::move(pages);
    map.extent = std::array<CDataGeo, 4>{space.origin, space.size, space.visibleOrigin, space.visibleSize};
    if (ProjectorViewLink* view = GetView()) {
      ProjectorViewState state;
      state.geoTiff = space.geoTiff != 0 ? TRUE : FALSE;
      state.page = space.page;
      state.winLeft = space.winLeft;
      state.winRight = space.winRight;
      state.winBottom = space.winBottom;
      state.winTop = space.winTop;
      view->RestoreViewState(state);
    }
  }
  m_strWorkSpacePath = path;
  m_bWorkSpaceNamed = FALSE;
  m_bStarted = TRUE;
  CommitMap(std::move(map));
  return true;
}

bool CTessmarkDoc::AskWorkSpaceName() {
  CFileDialog dialog(false, kWorkSpaceTitle, kSaveFilter, Owner());
  dialog.SetOwnExtension(".pws");
  if (dialog.DoModal() != IDOK) return false;
  const std::string path = dialog.GetPathName();
  m_strWorkSpacePath = path;
  m_bWorkSpaceNamed = TRUE;
  return true;
}

void CTessmarkDoc::OnSaveWorkSpace() {
  if (!m_bMapLoaded) return;
  if (!m_bWorkSpaceNamed && !AskWorkSpaceName()) return;
  WriteWorkSpace();
}

void CTessmarkDoc::OnSaveWorkSpaceAs() {
  if (!m_bMapLoaded) return;
  // Cancel writes nothing, not even to a name an earlier Save gave.
  if (!AskWorkSpaceName()) return;
  WriteWorkSpace();
}

bool CTessmarkDoc::WriteWorkSpace() {
  WorkSpace space;
  space.valid = m_bProjectionValid ? 1 : 0;
  space.kind = m_nPictureKind;
  space.width = m_nWidth;
  space.height = m_nHeight;
  space.matrix = m_dMatrix;
  space.points = m_Points;
  // Never a work space that its reader would refuse: the size stored is
  // one a picture can have.
  std::string refusal;
  if (IsPictureKind(m_nPictureKind))
    refusal = StoredSizeRefusalText("work space", m_nWidth, m_nHeight, m_Picture);
  else if (IsTiffKind(m_nPictureKind) && !m_Pages.empty())
    refusal = StoredSizeRefusalText("work space", m_nWidth, m_nHeight, m_Pages.front().m_nWidth,
                                    m_Pages.front().m_nHeight);
  if (!refusal.empty()) {
    MessageBox(Owner(), refusal, kInvalidFileCaption, MB_OK | MB_ICONSTOP);
    return false;
  }
  if (IsPictureKind(m_nPictureKind)) {
    space.picture = m_PictureBytes;
  } else if (IsTiffKind(m_nPictureKind)) {
    space.visibleOrigin = m_VisibleOrigin;
    space.visibleSize = m_VisibleSize;
    if (const ProjectorViewLink* view = GetView()) {
      const ProjectorViewState state = view->ViewState();
      space.geoTiff = state.geoTiff ? 1 : 0;
      space.page = state.page;
      space.winLeft = state.winLeft;
      space.winRight = state.winRight;
      space.winBottom = state.winBottom;
      space.winTop = state.winTop;
      space.visibleOrigin = state.visibleOrigin;
      space.visibleSize = state.visibleSize;
    }
    space.origin = m_Origin;
    space.size = m_Size;
    space.pages = static_cast<int32_t>(m_Pages.size());
    space.mapPath = m_strMapPath;
  }
  const std::vector<BYTE> bytes = EncodeWorkSpace(space);

  std::string error;
  if (!platform::SaveWholeFile(m_strWorkSpacePath, bytes, &error)) {
    MessageBox(Owner(), std::string(kWorkSpaceCannotOpenText) + "\n" + platform::SaveFailureText(m_strWorkSpacePath, error),
               kInvalidFileCaption, MB_OKCANCEL | MB_ICONINFORMATION);
    return false;
  }
  if (!m_bProjectionValid)
    MessageBox(Owner(), kInvalidProjectionText, kInvalidProjectionCaption, MB_OKCANCEL | MB_ICONINFORMATION);
  return true;
}

bool CTessmarkDoc::LoadProjectionFile(const std::string& path, bool packed) {
  std::vector<BYTE> bytes;
  std::string reason;
  if (!platform::ReadWholeFile(path, bytes, &reason)) {
    Refuse(Owner(), CannotOpenText(reason).c_str());
    return false;
  }
  std::optional<OpenedProjection> opened;
  try {
    opened = OpenProjectionMap(bytes, packed);
  } catch (const std::bad_alloc&) {
    Refuse(Owner(), platform::kNotEnoughMemoryText);
    return false;
  }
  if (!opened) return false;
  CPicture picture;
  const std::vector<BYTE>& file = opened->map.picture;
  if (!file.empty()) picture.LoadFromMemory(file.data(), static_cast<int>(file.size()));
  if (!picture.m_pPicture) {
    Refuse(Owner(), kUnreadablePictureText);
    return false;
  }
  // The picture is drawn to the size the file gives; only a size no
  // picture can have is refused. A packed file's size is its BMP's: as
  // stored for rows bottom-up, negated for rows top-down.
  const int32_t fileHeight = packed && opened->map.height < 0 && opened->map.height != INT32_MIN
                                 ? -opened->map.height
                                 : opened->map.height;
  const std::string refusal = StoredSizeRefusalText("projection file", opened->map.width, fileHeight, picture);
  if (!refusal.empty()) {
    Refuse(Owner(), refusal.c_str());
    return false;
  }
  picture.m_nWidth = opened->map.width;
  picture.m_nHeight = fileHeight;

  NewMap map;
  map.kind = kKindBmp;
  map.width = picture.m_nWidth;
  map.height = picture.m_nHeight;
  map.picture = std::move(picture);
  map.pictureBytes = std::move(opened->map.picture);
  map.matrix = opened->map.matrix;
  map.projectionValid = opened->projectionValid ? TRUE : FALSE;
  map.title = path;
  m_strWorkSpacePath = path;
  m_bWorkSpaceNamed = FALSE;
  m_bStarted = TRUE;
  CommitMap(std::move(map));
  return true;
}

void CTessmarkDoc::OnOutputGeoMap() {
  if (!m_bMapLoaded) return;
  CFileDialog dialog(false, "Save Projection File", kOutputFilter, Owner());
  // The kind chosen in the dialog names the file, before the replace question.
  const auto kind = [&dialog] { return dialog.GetFilterIndex() == kPackedOutput ? kPackedOutput : kPlainOutput; };
  dialog.m_finalName = [&kind](const std::string& chosen) { return ProjectionOutputPath(chosen, kind()); };
  if (dialog.DoModal() != IDOK) return;
  m_nOutputKind = kind();
  WriteProjectionFile(dialog.GetPathName());
}

void CTessmarkDoc::TellPagePlacement(int32_t index) {
  if (!PageHasGeoreference(index)) return;
  std::string reason;
  if (const std::optional<GeoPlacement>& placement = PagePlacement(index, &reason)) {
    if (!placement->note.empty())
      MessageBox(Owner(), FormatText(kGeoNoteText, placement->note.c_str()), kGeoTiffCaption,
                 MB_OK | MB_ICONINFORMATION);
    return;
  }
  MessageBox(Owner(), FormatText(kNotGeoreferencedText, reason.c_str()), kGeoTiffCaption,
             MB_OK | MB_ICONINFORMATION);
}

bool CTessmarkDoc::StageOutputPage(const ProjectorViewState& view, ProjectionJob& job) {
  if (m_nOutputPage < 0 || m_nOutputPage >= static_cast<int32_t>(m_Pages.size())) {
    Refuse(Owner(), kNoPictureText);
    return false;
  }
  const DIBSection& page = m_Pages[m_nOutputPage];
  const std::optional<PageProjection> projection = ProjectionOfPage(m_nOutputPage);
  if (!projection) {
    // A page with a georeference that cannot be used says why; any other
    // needs reference points, as the writer tells.
    job.projectionValid = false;
    if (!PageHasGeoreference(m_nOutputPage)) return true;
    TellPagePlacement(m_nOutputPage);
    return false;
  }
  // What the placement written assumes is said again as it is written.
  if (projection->byKeys) TellPagePlacement(m_nOutputPage);
  std::vector<BYTE> bmp = page.BmpFile();
  if (bmp.empty()) {
    Refuse(Owner(), kNoPictureText);
    return false;
  }
  // The page itself is only drawn for an output range; the whole page goes
  // out as its bitmap file.
  if (view.rangeMode) {
    CPicture picture;
    picture.LoadFromMemory(bmp.data(), static_cast<int>(bmp.size()));
    if (!picture.m_pPicture) {
      Refuse(Owner(), kNoPictureText);
      return false;
    }
    picture.m_nWidth = page.m_nWidth;
    picture.m_nHeight = page.m_nHeight;
    m_Picture = std::move(picture);
  }
  SetPictureBytes(std::move(bmp));
  job.projectionValid = true;
  job.width = page.m_nWidth;
  job.height = page.m_nHeight;
  job.matrix = projection->matrix;
  // The first page's placement by its keys also becomes the document's
  // matrix, whatever a reference fit left there.
  if (projection->byKeys && m_nOutputPage == 0) m_dMatrix = projection->matrix;
  return true;
}

bool CTessmarkDoc::WriteProjectionFile(const std::string& path) {
  const ProjectorViewLink* link = GetView();
  const ProjectorViewState view = link != nullptr ? link->ViewState() : ProjectorViewState{};
  ProjectionJob job;
  job.outputKind = m_nOutputKind == kPackedOutput ? kPackedOutput : kPlainOutput;
  job.projectionValid = m_bProjectionValid != FALSE;
  job.width = m_nWidth;
  job.height = m_nHeight;
  job.matrix = m_dMatrix;
  // Each TIFF page is written with its own projection; without one the
  // writer below refuses with its message.
  if (IsTiffKind(m_nPictureKind) && !StageOutputPage(view, job)) return false;
  job.picture = &m_Picture;
  job.pictureBytes = m_PictureBytes;
  job.rangeMode = view.rangeMode;
  job.range = view.range;
  const std::optional<int32_t> written = projector::WriteProjectionFile(path, job);
  if (!written) return false;
  // The count last written, which an output range makes smaller.
  m_nPictureBytes = *written;
  return true;
}

void CTessmarkDoc::OnSaveAsBitmap() {
  const ProjectorViewLink* view = GetView();
  const QImage shown = view != nullptr ? view->ViewPicture() : QImage();
  if (shown.isNull()) return;
  const std::vector<BYTE> bmp = BmpFileFromImage(shown);
  CFileDialog dialog(false, "Save picture as a Bitmap file", kBitmapFilter, Owner());
  dialog.SetOwnExtension(".bmp");
  if (dialog.DoModal() != IDOK) return;
  const std::string path = dialog.GetPathName();
  // Written as the picture wrapper writes every picture file.
  CPicture picture;
  picture.LoadFromMemory(bmp.data(), static_cast<int>(bmp.size()));
  const std::vector<BYTE> saved = picture.m_pPicture ? picture.SavedBytes() : bmp;
  std::string error;
  if (!platform::SaveWholeFile(path, saved, &error))
    Refuse(Owner(), (std::string(kCannotOpenText) + "\n" + platform::SaveFailureText(path, error)).c_str());
}

void CTessmarkDoc::OnUpdateSaveAsBitmap(CCmdUI* ui) { ui->Enable(m_bMapLoaded); }

void CTessmarkDoc::OnShowPoints() {
  if (m_bMapLoaded) m_bShowPoints = !m_bShowPoints;
  UpdateAllViews();
}

void CTessmarkDoc::OnUpdateShowPoints(CCmdUI* ui) {
  ui->Enable(m_bMapLoaded);
  if (m_bMapLoaded) ui->SetCheck(m_bShowPoints ? 1 : 0);
}

void CTessmarkDoc::OnSelectUnit() {
  CDialogSelunit dialog(Owner());
  dialog.m_nSelection = platform::IsFeetUnit(m_dUnitFactor) ? CDialogSelunit::kFeet : CDialogSelunit::kMeter;
  if (dialog.DoModal() == IDOK) m_dUnitFactor = dialog.m_nSelection == CDialogSelunit::kMeter ? 1.0 : 0.3048;
}

}  // namespace projector
