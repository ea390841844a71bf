/*
 * Builds the analyzer's resource module: status-bar and tooltip strings, the main-frame menu,
 * accelerators and toolbar, and the About dialog template. Resources() hands BuildResourceModule
 * the artwork root ":/larkmoor", the InitArtwork callback and the three adder functions. It keeps
 * the resulting module in a function-local static and returns its address as the program's
 * HINSTANCE. Every command id used by the menu or toolbar is looked up in the same module, so
 * strings, menu, accelerators and toolbar all hang off the same IDR_MAINFRAME id.
 */
#include "analyzer/resources/resources.h"

#include "analyzer/controls/aboutdlg.h"
#include "analyzer/resources/resource.h"

// Outside any namespace, as the resource initialiser requires.
static void InitArtwork() { Q_INIT_RESOURCE(larkmoor); }

namespace larkmoor {

namespace {

using platform::MenuItem;

// Each string is keyed by a command or indicator id; a newline splits status-bar text from tooltip
// text, and entries without one carry status text only.
void AddStrings(platform::ResourceModule& m) {
  m.AddString(AFX_IDS_APP_TITLE, "Larkmoor");
  m.AddString(AFX_IDS_IDLEMESSAGE, "Ready");
  // The fields are separated by newlines; the consecutive newlines keep the empty fields, so
  // changing one field must not shift the position of the others.
  m.AddString(IDR_MAINFRAME,
              "Larkmoor Analyzer\n\nLarkmoor Analyzer\n\n\nLarkmoor .Document\nLarkmoor Document");

  // Status-bar indicator captions; the short ones name keyboard lock states.
  m.AddString(ID_INDICATOR_POSITION, "Mouse Position");
  m.AddString(ID_INDICATOR_EXT, "EXT");
  m.AddString(ID_INDICATOR_CAPS, "CAP");
  m.AddString(ID_INDICATOR_NUM, "NUM");
  m.AddString(ID_INDICATOR_SCRL, "SCRL");

  // Prompts: the status-bar text, and after a newline the tooltip.
  m.AddString(ID_FILE_NEW, "Create a new document\nNew");
  m.AddString(ID_FILE_OPEN, "Open an existing document\nOpen");
  m.AddString(ID_FILE_SAVE, "Save the active document\nSave");
  m.AddString(ID_FILE_SAVE_AS, "Save the active document with a new name\nSave As");
  m.AddString(ID_FILE_PRINT, "Print the active document\nPrint");
  m.AddString(ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview");
  m.AddString(ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup");
  // The recent-file entry has no newline, so it gets status text but no tooltip.
  m.AddString(ID_FILE_MRU_FILE1, "Open this document");
  m.AddString(ID_APP_EXIT, "Quit the application; prompts to save documents\nExit");
  m.AddString(ID_APP_ABOUT, "Display program information, version number and copyright\nAbout");
  m.AddString(ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar");
  m.AddString(ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar");
  m.AddString(ID_NEXT_PANE, "Switch to the next window pane\nNext Pane");
  m.AddString(ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane");

  // The analyzer's own toolbar commands mostly give status text only; ID_CREATE_KML below is the
  // one with a tooltip part.
  m.AddString(ID_LOAD_MAP, "Load the map of the measured area");
  m.AddString(ID_SHOW_GEO_MAP, "Show the geo-code map");
  m.AddString(ID_SELECT_POINTS, "Select points");
  m.AddString(ID_SELECT_METRIC, "Select the metric");
  m.AddString(ID_SHOW_DIRECTIONS, "Show directions");
  m.AddString(ID_INFO_WINDOW, "Information Window");
  m.AddString(ID_SHOW_LEGEND, "Show Legend");
  m.AddString(ID_MOVE_BASE_STATION, "Move base station");
  m.AddString(ID_RULER, "Ruler");
  m.AddString(ID_ZOOM_IN, "Zoom in");
  m.AddString(ID_ZOOM_OUT, "Zoom out");
  m.AddString(ID_FIT_IN_WINDOW, "Fit in the window");
  m.AddString(ID_FIT_TO_DATA, "Fit in the map/path");
  // The button is greyed without a survey and while the map is shown; the
  // tip says so.
  m.AddString(ID_CREATE_KML,
              "Create a Kml file\nCreate a Kml file (needs a loaded survey, with the geo-code map hidden)");
  m.AddString(ID_CREATE_HTML_REPORT, "Create a Html report");
  m.AddString(ID_SAVE_GRAPH_IMAGE, "Save the graph as a bitmap");
  m.AddString(ID_SAVE_TABLE, "Save the table as ...");
  m.AddString(ID_VIEW_MAP_INFO, "View map information");
  m.AddString(ID_HTML_HELP, "Html help to use larkmoor analyzer");
}

// Registers the menu, the accelerator table and the toolbar under the single IDR_MAINFRAME id.
void AddMainFrame(platform::ResourceModule& m) {
  // The "\tCtrl+N" style suffixes only print the shortcut beside the item; the keys themselves
  // come from the accelerator table below, so both must be changed together.
  m.AddMenu(IDR_MAINFRAME,
            {MenuItem::Popup("&File",
                             {MenuItem::Command(ID_FILE_NEW, "&New Project\tCtrl+N"),
                              MenuItem::Command(ID_FILE_OPEN, "&Open Existing Project \tCtrl+O"),
                              MenuItem::Command(ID_FILE_SAVE, "&Save Project\tCtrl+S"),
                              MenuItem::Command(ID_FILE_SAVE_AS, "Save Project &As..."),
                              MenuItem::Separator(),
                              MenuItem::Command(ID_SAVE_GRAPH_IMAGE, "Save Graph Image..."),
                              MenuItem::Command(ID_SAVE_TABLE, "Save &Table As..."),
                              MenuItem::Separator(),
                              MenuItem::Command(ID_FILE_PRINT, "&Print...\tCtrl+P"),
                              MenuItem::Command(ID_FILE_PRINT_PREVIEW, "Print Pre&view"),
                              MenuItem::Command(ID_FILE_PRINT_SETUP, "P&rint Setup..."),
                              MenuItem::Separator(),
                              MenuItem::Command(ID_FILE_MRU_FILE1, "Recent File"),
                              MenuItem::Separator(),
                              MenuItem::Command(ID_APP_EXIT, "E&xit")}),
             MenuItem::Popup("&View", {MenuItem::Command(ID_VIEW_TOOLBAR, "&Toolbar"),
                                       MenuItem::Command(ID_VIEW_STATUS_BAR, "&Status Bar"),
                                       MenuItem::Separator(),
                                       MenuItem::Command(ID_VIEW_MAP_INFO, "Map Info...")}),
             MenuItem::Popup("Window", {MenuItem::Command(ID_WINDOW_GRAPH, "Graph Window"),
                                        MenuItem::Command(ID_WINDOW_TABLE, "Table Window")}),
             MenuItem::Popup("&Help",
                             {MenuItem::Command(ID_APP_ABOUT, "&About Larkmoor..."),
                              MenuItem::Command(ID_HTML_HELP, "Help Using Larkmoor...")})});

  // The edit commands are bound here although no menu lists them, and each of them has two key
  // bindings, as do undo, cut, copy and paste in the pairs shown.
  m.AddAccelerators(IDR_MAINFRAME, {{"Ctrl+N", ID_FILE_NEW},
                                    {"Ctrl+O", ID_FILE_OPEN},
                                    {"Ctrl+S", ID_FILE_SAVE},
                                    {"Ctrl+P", ID_FILE_PRINT},
                                    {"F6", ID_NEXT_PANE},
                                    {"Shift+F6", ID_PREV_PANE},
                                    {"Ctrl+Z", ID_EDIT_UNDO},
                                    {"Alt+Backspace", ID_EDIT_UNDO},
                                    {"Ctrl+X", ID_EDIT_CUT},
                                    {"Shift+Del", ID_EDIT_CUT},
                                    {"Ctrl+C", ID_EDIT_COPY},
                                    {"Ctrl+Ins", ID_EDIT_COPY},
                                    {"Ctrl+V", ID_EDIT_PASTE},
                                    {"Shift+Ins", ID_EDIT_PASTE}});

  // Button order follows this list; each ID_SEPARATOR inserts a gap between groups, and every
  // other id should have a bitmap in the toolbar strip in the same order.
  m.AddToolBar(IDR_MAINFRAME,
               {16, 15,
                {ID_FILE_NEW, ID_LOAD_MAP, ID_SHOW_GEO_MAP, ID_SELECT_POINTS, ID_SELECT_METRIC,
                 ID_SEPARATOR, ID_FILE_OPEN, ID_FILE_SAVE, ID_FILE_PRINT, ID_SEPARATOR,
                 ID_SHOW_DIRECTIONS, ID_INFO_WINDOW, ID_SHOW_LEGEND, ID_MOVE_BASE_STATION,
                 ID_SEPARATOR, ID_RULER, ID_ZOOM_IN, ID_ZOOM_OUT, ID_FIT_IN_WINDOW, ID_FIT_TO_DATA,
                 ID_SEPARATOR, ID_CREATE_KML, ID_CREATE_HTML_REPORT, ID_APP_ABOUT}});
}

// The About box is not a stored template: CAboutDlg::MakeTemplate builds it from these texts, and
// its icon reuses the IDR_MAINFRAME id.
void AddDialogs(platform::ResourceModule& m) {
  CAboutDlg::Texts texts;
  texts.caption = "About Larkmoor Analyzer";
  texts.firstLine = "Larkmoor Analyzer Version 2.0.1";
  texts.notice = "Copyright (C) Ostrelle. All rights reserved.";
  texts.fontFace = "MS Sans Serif";
  texts.okHeight = 14;
  texts.iconId = IDR_MAINFRAME;
  m.AddDialog(IDD_ABOUTBOX, CAboutDlg::MakeTemplate(texts));
}

}  // namespace

// The module is a function-local static, so it is built on the first call only, C++ guarantees a
// single initialisation even with concurrent callers, and the returned pointer stays valid until
// the program exits.
HINSTANCE Resources() {
  static const platform::ResourceModule module =
      platform::BuildResourceModule(":/larkmoor", InitArtwork, {AddStrings, AddMainFrame, AddDialogs});
  return &module;
}

}  // namespace larkmoor
