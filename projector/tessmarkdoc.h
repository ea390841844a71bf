// Tarvix Projector's document: the loaded map (a picture, or the pages of
// a TIFF file), its reference points, the map's extent and the
// transformation that the fit of the points gives. It owns the file
// commands.
//
// Extents (m_Origin, m_Size, m_VisibleOrigin, m_VisibleSize) hold geo1 as
// the vertical axis (upwards) and geo2 as the horizontal one; for pictures
// the extent is the unit square, in fractions of the picture.
#pragma once

#include <QPointer>

#include <array>
#include <cstdint>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "analyzer/records/picture.h"
#include "platform/document.h"
#include "platform/gdi.h"
#include "platform/wintypes.h"
#include "projector/datageo.h"
#include "projector/dibsection.h"
#include "projector/geotiffinfo.h"
#include "projector/viewstate.h"
#include "analyzer/records/transformationmatrix.h"

namespace projector {

// What the map was loaded from; for pictures the filter of the open dialog
// decides, not the file's extension.
enum PictureKind : int32_t {
  kKindNone = 0,
  kKindPictureFiles = 1,  // "Picture Files" with an extension not listed below
  kKindBmp = 2,
  kKindDib = 3,
  kKindEmf = 4,
  kKindGif = 5,
  kKindIco = 6,
  kKindJpg = 7,
  kKindWmf = 8,
  kKindTif = 9,
  kKindTiff = 10,
  kKindAllFiles = 11,
};

inline bool IsPictureKind(int32_t kind) { return kind >= kKindPictureFiles && kind <= kKindWmf; }
inline bool IsTiffKind(int32_t kind) { return kind == kKindTif || kind == kKindTiff; }

// Texts of the document's messages.
inline constexpr const char* kAnotherMapText = "Do you want to use another map?";
inline constexpr const char* kAnotherMapCaption = "New Map";
inline constexpr const char* kNotSupportedText = "The file is not supported.";
inline constexpr const char* kUnreadablePictureText = "The picture in this file can not be read.";
inline constexpr const char* kEmptyPictureText =
    "The picture has no pixels (0 x 0) and can not be used as a map.";
inline constexpr const char* kAnotherApplicationText = "Invalid File. Maybe for another application.";
inline constexpr const char* kAnotherApplicationCaption = "Invalid File.";
inline constexpr const char* kWorkSpaceTitle = "Save Work Space";
inline constexpr const char* kNotGeoreferencedText = "This GeoTIFF is shown without georeference: %s.";
inline constexpr const char* kGeoTiffCaption = "GeoTIFF";
// A page placed with something the user should know (an assumed datum, a
// residual of more than a pixel).
inline constexpr const char* kGeoNoteText = "This GeoTIFF is placed, but %s.";

class CTessmarkDoc : public CDocument {
 public:
  CTessmarkDoc();
  ~CTessmarkDoc() override;

  // The first call (at start-up) only marks the start as done; each later
  // call is File > New: choose and load another map picture. The current
  // map, its points and its projection are replaced only once the new
  // picture has loaded.
  bool OnNewDocument() override;
  // A file opened by the framework (command line, recent-file list) loads
  // nothing: the document keeps no file of its own.
  bool OnOpenDocument(const std::string& path) override;

  // "TIF" and "IFF" as well as the picture extensions, from the last three
  // letters of the upper-cased path; kKindPictureFiles for anything else.
  static int32_t DetectPictureKind(const std::string& path);

  // Loads a picture map of the given kind (1 to 8) from path. False, with a
  // message, when it cannot be used; the document is then unchanged.
  bool LoadPictureMap(const std::string& path, int32_t kind);
  // Loads the pages of a TIFF file (kind 9 or 10). False, with a message,
  // when no page can be read; the document is then unchanged.
  bool LoadTiffMap(const std::string& path, int32_t kind);
  // Loads a projection file (plain, or packed) with its matrix. False, with
  // a message, when it cannot be used; the document is then unchanged.
  bool LoadProjectionFile(const std::string& path, bool packed);
  // Reads a projection work space. False, with a message, when it cannot
  // be used; the document is then unchanged.
  bool ReadWorkSpace(const std::string& path);
  // Writes the work space to m_strWorkSpacePath; false when nothing was
  // written (the reason has been shown).
  bool WriteWorkSpace();
  // Writes the projection file of m_nOutputKind to path; false when nothing
  // was written (the reason has been shown).
  bool WriteProjectionFile(const std::string& path);

  // Commands.
  void OnOpenWorkSpace();
  void OnSaveWorkSpace();
  void OnSaveWorkSpaceAs();
  void OnOutputGeoMap();
  void OnSaveAsBitmap();
  void OnUpdateSaveAsBitmap(CCmdUI* ui);
  void OnShowPoints();
  void OnUpdateShowPoints(CCmdUI* ui);
  void OnSelectUnit();

  // The view whose state the commands read (set by the view, and cleared
  // with nullptr when it goes).
  void SetView(ProjectorViewLink* view);
  ProjectorViewLink* GetView() const;

  int32_t m_nPictureKind = kKindNone;
  int32_t m_nOutputKind = 0;
  std::vector<DIBSection> m_Pages;
  int32_t m_nOutputPage = 0;
  BOOL m_bMapLoaded = FALSE;
  BOOL m_bSetPoints = FALSE;
  BOOL m_bShowPoints = TRUE;
  BOOL m_bStarted = FALSE;
  BOOL m_bWorkSpaceNamed = FALSE;
  BOOL m_bProjectionValid = FALSE;
  int32_t m_nWidth = 0;
  int32_t m_nHeight = 0;
  int32_t m_nInputOption = 0;
  double m_dUnitFactor = 0.3048;
  std::string m_strWorkSpacePath;
  std::string m_strMapPath;
  CPicture m_Picture;
  CDataGeo m_Origin{0, 0};
  CDataGeo m_Size{1, 1};
  CDataGeo m_VisibleOrigin{0, 0};
  CDataGeo m_VisibleSize{1, 1};
  std::vector<CDataGeo> m_Points;
  std::vector<BYTE> m_PictureBytes;
  int32_t m_nPictureBytes = 0;
  TransformationMatrix m_dMatrix;
  // Changes whenever another map is committed, so that the view knows to
  // show its first page and start its tools afresh.
  int32_t m_nMapId = 0;
  // The first TIFF page placed the map by its own georeference; when it
  // carries one that could not be used, why not.
  BOOL m_bGeoReferenced = FALSE;
  std::string m_strGeoReason;
  std::string m_strGeoNote;

  // How a page of the map lies on the ground: every TIFF page is a map of
  // its own, placed by its own georeference where it has one; otherwise
  // the reference points' fit, made on the first page, holds for it at
  // its own size. A picture has one page, the picture.
  struct PageProjection {
    TransformationMatrix matrix;  // latitude and longitude to the page's pixels
    int32_t width = 0;
    int32_t height = 0;
    bool byKeys = false;  // placed by its own georeference
  };
  // Nothing while the page has no valid projection.
  std::optional<PageProjection> ProjectionOfPage(int32_t index) const;
  // The page's placement by its own georeference (its keys, or the first
  // page's scaled for an overview), worked out once per map; nothing, with
  // the reason, when it has none.
  const std::optional<GeoPlacement>& PagePlacement(int32_t index, std::string* reason = nullptr) const;
  // The page carries a georeference, usable or not, that the user is told
  // about.
  bool PageHasGeoreference(int32_t index) const;
  // A map whose first page is placed by its keys stays placed by them,
  // whatever a fit of reference points did to the projection.
  void KeepFirstPagePlaced();

  // Tells the user what a page just chosen carries: why it is shown
  // without georeference, or what its placement assumes; in the words used
  // when the map was loaded.
  void TellPagePlacement(int32_t index);

  static const CmdMap messageMap;

 protected:
  const CmdMap* GetMessageMap() const override { return &messageMap; }
  static const CmdEntry messageEntries[];

 private:
  // Everything a newly loaded map replaces, made aside before the current
  // map is touched.
  struct NewMap {
    int32_t kind = kKindNone;
    std::string mapPath;
    CPicture picture;
    std::vector<BYTE> pictureBytes;
    std::vector<DIBSection> pages;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<CDataGeo> points;
    BOOL projectionValid = FALSE;
    std::optional<TransformationMatrix> matrix;  // kept as it is when empty
    // The extent a TIFF work space recorded; reset to the unit square when
    // empty. A georeferenced first page replaces it either way.
    std::optional<std::array<CDataGeo, 4>> extent;
    std::string title;
  };

  QWidget* Owner() const;
  void ResetExtent();
  // The one way a map becomes the document's: replaces map, picture,
  // pages, points and projection, places a TIFF map by its first page and
  // updates the views.
  void CommitMap(NewMap map);
  // A georeferenced first page gives the extent and a valid projection.
  void PlaceTiffMap();
  void SetPictureBytes(std::vector<BYTE> bytes);
  // Asks for the work space's name; false when cancelled.
  bool AskWorkSpaceName();
  // Makes the TIFF page to be written the document's picture and gives the
  // job that page's size and matrix; false, with a message, when there is
  // no page to write.
  bool StageOutputPage(const ProjectorViewState& view, ProjectionJob& job);
  // Each page's placement once worked out, with the reason when it has
  // none; emptied with every new map.
  struct PagePlace {
    std::optional<GeoPlacement> placement;
    std::string reason;
  };
  mutable std::vector<std::optional<PagePlace>> m_PagePlaces;

  ProjectorViewLink* m_pView = nullptr;
  QPointer<QWidget> m_pViewWindow;
};

}  // namespace projector
