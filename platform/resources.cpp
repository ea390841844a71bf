/*
 * Looks up a program's resources by id. Tables kept in std::map members answer by copy or by
 * pointer, while pictures are found as files under the module's root, SVG before PNG, and loaded
 * or rendered anew on each call. A file-level handle holds the current module for AfxLoadString
 * and the handle accessors.
 */
#include "platform/resources.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

#include <utility>

namespace platform {

namespace {

// An invalid file gives a null image; an empty size takes the document's own, and the transparent
// fill leaves pixels the drawing does not cover clear.
QImage RenderSvg(const QString& path, QSize size = {}) {
  QSvgRenderer svg(path);
  if (!svg.isValid()) return {};
  if (size.isEmpty()) size = svg.defaultSize();
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  svg.render(&p);
  return image;
}

QImage LoadPicture(const QString& path) {
  if (path.isEmpty()) return {};
  // Only a lowercase ".svg" ending is rendered; any other path goes to QImage's own reader.
  if (path.endsWith(".svg")) return RenderSvg(path);
  return QImage(path);
}

}  // namespace

// Each Add call assigns by id, so a later table group overwrites an earlier group's entry with the
// same id.
ResourceModule BuildResourceModule(QString root, void (*registerArtwork)(),
                                   std::initializer_list<ResourceTables> tables) {
  if (registerArtwork) registerArtwork();
  ResourceModule module(std::move(root));
  for (ResourceTables add : tables) add(module);
  return module;
}

QString ResourceModule::Find(const QString& folder, UINT id) const {
  // When both files exist, the SVG wins; when neither does, the empty path becomes a null picture
  // in LoadPicture.
  for (const char* ext : {".svg", ".png"}) {
    QString path = QString("%1/%2/%3%4").arg(m_root, folder).arg(id).arg(ext);
    if (QFile::exists(path)) return path;
  }
  return {};
}

std::string ResourceModule::String(UINT id) const {
  auto it = m_strings.find(id);
  return it == m_strings.end() ? std::string() : it->second;
}

const std::vector<MenuItem>* ResourceModule::Menu(UINT id) const {
  auto it = m_menus.find(id);
  return it == m_menus.end() ? nullptr : &it->second;
}

const std::vector<Accelerator>* ResourceModule::Accelerators(UINT id) const {
  auto it = m_accels.find(id);
  return it == m_accels.end() ? nullptr : &it->second;
}

const ToolBarResource* ResourceModule::ToolBar(UINT id) const {
  auto it = m_toolbars.find(id);
  return it == m_toolbars.end() ? nullptr : &it->second;
}

const DialogTemplate* ResourceModule::Dialog(UINT id) const {
  auto it = m_dialogs.find(id);
  return it == m_dialogs.end() ? nullptr : &it->second;
}

QImage ResourceModule::Bitmap(UINT id) const {
  QImage image = LoadPicture(Find("bitmap", id));
  if (image.isNull()) return image;
  // Bitmaps have no transparency: whatever the artwork leaves open is white.
  QImage opaque(image.size(), QImage::Format_RGB32);
  opaque.fill(Qt::white);
  QPainter p(&opaque);
  p.drawImage(0, 0, image);
  p.end();
  return opaque;
}

QIcon ResourceModule::Icon(UINT id) const {
  QString path = Find("icon", id);
  return path.isEmpty() ? QIcon() : QIcon(path);
}

QCursor ResourceModule::Cursor(UINT id) const {
  QImage image = LoadPicture(Find("cursor", id));
  if (image.isNull()) return QCursor();
  auto it = m_hotspots.find(id);
  // Without a registered hot spot the centre is used: a 32 x 31 image gives (16, 15).
  int hx = it == m_hotspots.end() ? image.width() / 2 : it->second.first;
  int hy = it == m_hotspots.end() ? image.height() / 2 : it->second.second;
  return QCursor(QPixmap::fromImage(image), hx, hy);
}

QIcon ResourceModule::ToolBarButton(UINT toolbarId, UINT commandId) const {
  QString path = Find(QString("toolbar%1").arg(toolbarId), commandId);
  return path.isEmpty() ? QIcon() : QIcon(path);
}

}  // namespace platform

namespace {
HINSTANCE g_resourceHandle = nullptr;
}

// The handle is a bare pointer, so the module it names must outlive every lookup made through it.
HINSTANCE AfxGetResourceHandle() { return g_resourceHandle; }
void AfxSetResourceHandle(HINSTANCE module) { g_resourceHandle = module; }

std::string AfxLoadString(UINT id) {
  return g_resourceHandle ? g_resourceHandle->String(id) : std::string();
}
