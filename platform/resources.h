// Resources looked up by numeric id: strings, menus, accelerator tables,
// toolbars, dialog templates, bitmaps, icons and cursors.
//
// Each program has one ResourceModule (its "instance"); tables are filled in
// code, pictures come from the program's Qt resource tree:
//   <root>/bitmap/<id>.png|.svg   <root>/icon/<id>.png|.svg
//   <root>/cursor/<id>.png|.svg   <root>/toolbar<id>/<command id>.png|.svg
// An SVG bitmap is rendered at the size its document declares.
#pragma once

#include <QCursor>
#include <QIcon>
#include <QImage>
#include <QString>

#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

// One menu entry: a command (id, text with an optional "\t" shortcut text),
// a separator, or a popup with its own items.
struct MenuItem {
  UINT id = 0;
  std::string text;
  std::vector<MenuItem> items;
  bool separator = false;

  bool IsPopup() const { return !items.empty(); }
  static MenuItem Command(UINT id, std::string text) { return {id, std::move(text), {}, false}; }
  static MenuItem Separator() { return {0, {}, {}, true}; }
  static MenuItem Popup(std::string text, std::vector<MenuItem> items) {
    return {0, std::move(text), std::move(items), false};
  }
};

// A key combination in Qt's portable text form ("Ctrl+N", "Shift+F6").
struct Accelerator {
  std::string key;
  UINT id = 0;
};

struct ToolBarResource {
  int buttonWidth = 16;
  int buttonHeight = 15;
  std::vector<UINT> buttons;  // 0 stands for a separator
};

// A control of a dialog template; positions and sizes in dialog units.
struct DialogControl {
  enum class Kind { Icon, Static, Button, DefaultButton };
  Kind kind = Kind::Static;
  int id = -1;
  std::string text;  // for an icon: empty, iconId names it
  int x = 0, y = 0, cx = 0, cy = 0;
  UINT iconId = 0;
};

struct DialogTemplate {
  std::string caption;
  std::string fontFace;
  int fontPoints = 8;
  int cx = 0, cy = 0;  // dialog units
  std::vector<DialogControl> controls;
};

class ResourceModule {
 public:
  explicit ResourceModule(QString root) : m_root(std::move(root)) {}

  void AddString(UINT id, std::string text) { m_strings[id] = std::move(text); }
  void AddMenu(UINT id, std::vector<MenuItem> popups) { m_menus[id] = std::move(popups); }
  void AddAccelerators(UINT id, std::vector<Accelerator> table) { m_accels[id] = std::move(table); }
  void AddToolBar(UINT id, ToolBarResource bar) { m_toolbars[id] = std::move(bar); }
  void AddDialog(UINT id, DialogTemplate dlg) { m_dialogs[id] = std::move(dlg); }
  void SetCursorHotSpot(UINT id, int x, int y) { m_hotspots[id] = {x, y}; }

  // Empty when the id is unknown.
  std::string String(UINT id) const;
  bool HasString(UINT id) const { return m_strings.count(id) != 0; }
  // Null pointers when the id is unknown.
  const std::vector<MenuItem>* Menu(UINT id) const;
  const std::vector<Accelerator>* Accelerators(UINT id) const;
  const ToolBarResource* ToolBar(UINT id) const;
  const DialogTemplate* Dialog(UINT id) const;

  // Null image / icon when the id is unknown. Bitmaps are opaque 24-bit
  // pictures (QImage::Format_RGB32).
  QImage Bitmap(UINT id) const;
  QIcon Icon(UINT id) const;
  QCursor Cursor(UINT id) const;
  QIcon ToolBarButton(UINT toolbarId, UINT commandId) const;

  const QString& Root() const { return m_root; }

 private:
  QString Find(const QString& folder, UINT id) const;

  QString m_root;
  std::map<UINT, std::string> m_strings;
  std::map<UINT, std::vector<MenuItem>> m_menus;
  std::map<UINT, std::vector<Accelerator>> m_accels;
  std::map<UINT, ToolBarResource> m_toolbars;
  std::map<UINT, DialogTemplate> m_dialogs;
  std::map<UINT, std::pair<int, int>> m_hotspots;
};

// One group of a program's tables (its strings, its main frame, ...).
using ResourceTables = void (*)(ResourceModule& module);

// A program's module over the Qt resource tree at root: registerArtwork
// first makes that tree readable (the tree's initialiser must run outside
// any namespace, so the program supplies it), then every group of tables is
// added in order. Programs keep the result in a function-local static so
// it is built once, on first use.
ResourceModule BuildResourceModule(QString root, void (*registerArtwork)(),
                                   std::initializer_list<ResourceTables> tables);

}  // namespace platform

// The module resources are loaded from, as the programs' code names it.
using HINSTANCE = const platform::ResourceModule*;

HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);
// String id of the current module ("" when unknown or no module is set).
std::string AfxLoadString(UINT id);
