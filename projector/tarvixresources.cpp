/*
 * Builds the program's resource module once: AddStrings, AddMainFrame and AddDialogs fill a
 * platform::ResourceModule with the string prompts, the main menu, accelerators and toolbar, and
 * the about-box template. Resources hands out the finished module as the HINSTANCE the application
 * installs. The module also takes its artwork from the Qt resource under :/tarvix, which
 * InitArtwork registers.
 */
#include "projector/tarvixresources.h"

#include "analyzer/controls/aboutdlg.h"
#include "projector/resource.h"

// Outside any namespace, as the resource initialiser requires.
static void InitArtwork() { Q_INIT_RESOURCE(tarvix); }

namespace projector {

namespace {

using platform::MenuItem;

void AddStrings(platform::ResourceModule& m) {
  // The same text as kApplicationTitle in referencefit.h.
  m.AddString(AFX_IDS_APP_TITLE, "TarvixProjector");
  m.AddString(AFX_IDS_IDLEMESSAGE, "");
  // The string of the single-document template the application registers under IDR_MAINFRAME, as
  // newline-separated fields; the empty fields keep the later ones in their positions.
  m.AddString(IDR_MAINFRAME,
              "Tarvix Projector\n\nTarvix Projector\n\n\nProjector.Document\nProjector.Document");

  // Prompts: the status-bar text, and after a newline the tooltip.
  m.AddString(ID_FILE_NEW, "Input a map\nNew");
  m.AddString(ID_FILE_OPEN, "Open an existing workspace\nOpen");
  m.AddString(ID_FILE_SAVE, "Save the active workspace\nSave");
  m.AddString(ID_FILE_SAVE_AS, "Save the active workspace with a new name\nSave As");
  m.AddString(ID_OUTPUT_GEOMAP, "Output a geo-coded map");
  m.AddString(ID_SAVE_AS_BITMAP, "Save the current view as a bitmap");
  m.AddString(ID_FILE_PRINT, "Print the active document\nPrint");
  m.AddString(ID_FILE_PRINT_DIRECT, "Print the active document using current options\nQuick Print");
  m.AddString(ID_FILE_PRINT_PREVIEW, "Display full pages\nPrint Preview");
  m.AddString(ID_FILE_PRINT_SETUP, "Change the printer and printing options\nPrint Setup");
  // No newline, so the recent-file entry gets a status-bar text and no tooltip.
  m.AddString(ID_FILE_MRU_FILE1, "Open this document");
  m.AddString(ID_APP_EXIT, "Quit the application; prompts to save documents\nExit");
  m.AddString(ID_APP_ABOUT, "Display program information, version number and copyright\nAbout");
  m.AddString(ID_HELP, "Display help for current task or command\nHelp");
  m.AddString(ID_VIEW_TOOLBAR, "Show or hide the toolbar\nToggle ToolBar");
  m.AddString(ID_VIEW_STATUS_BAR, "Show or hide the status bar\nToggle StatusBar");
  m.AddString(ID_EDIT_CUT, "Cut the selection and put it on the Clipboard\nCut");
  m.AddString(ID_EDIT_COPY, "Copy the selection and put it on the Clipboard\nCopy");
  m.AddString(ID_EDIT_PASTE, "Insert Clipboard contents\nPaste");
  m.AddString(ID_EDIT_UNDO, "Undo the last action\nUndo");
  m.AddString(ID_NEXT_PANE, "Switch to the next window pane\nNext Pane");
  m.AddString(ID_PREV_PANE, "Switch back to the previous window pane\nPrevious Pane");

  // The program's own commands likewise carry only a status-bar text.
  m.AddString(ID_ZOOM_IN, "Zoom in the figure");
  m.AddString(ID_ZOOM_OUT, "Zoom out the figure");
  m.AddString(ID_FIT_WINDOW, "Fit in the window");
  m.AddString(ID_SET_POINTS, "Set points");
  m.AddString(ID_SHOW_POINTS, "Show points");
  m.AddString(ID_MOVE_POINTS, "Move Points");
  m.AddString(ID_DELETE_POINT, "Delete Point");
  m.AddString(ID_INPUT_OPTIONS, "Input Options");
  // The toolbar's input-options button shows the same prompt as the input-options command.
  m.AddString(ID_INPUT_OPTIONS_BUTTON, "Input Options");
  m.AddString(ID_SELECT_OUTPUT_RANGE, "Select the range for the output map");
  m.AddString(ID_MEASURE_DISTANCE, "Measure the distance");
  m.AddString(ID_SELECT_IMAGES, "Select images");
  m.AddString(ID_SELECT_UNIT, "Select unit");
  m.AddString(ID_ORIGINAL_SIZE, "Show image with its original size");
}

// The menu, accelerators and toolbar all share IDR_MAINFRAME, the id the document template is
// registered with, so one id names the main frame's whole set.
void AddMainFrame(platform::ResourceModule& m) {
  m.AddMenu(IDR_MAINFRAME,
            {MenuItem::Popup("&File",
                             {MenuItem::Command(ID_FILE_NEW, "&New\tCtrl+N"),
                              MenuItem::Command(ID_FILE_OPEN, "&Open...\tCtrl+O"),
                              MenuItem::Command(ID_FILE_SAVE, "&Save\tCtrl+S"),
                              MenuItem::Command(ID_FILE_SAVE_AS, "Save &As..."),
                              MenuItem::Command(ID_OUTPUT_GEOMAP, "Output A Geo-Map..."),
                              MenuItem::Command(ID_SAVE_AS_BITMAP, "Save As Bitmap..."),
                              MenuItem::Separator(),
                              MenuItem::Command(ID_FILE_PRINT, "&Print...\tCtrl+P"),
                              MenuItem::Command(ID_FILE_PRINT_PREVIEW, "Print Pre&view"),
                              MenuItem::Command(ID_FILE_PRINT_SETUP, "P&rint Setup..."),
                              MenuItem::Separator(),
                              MenuItem::Command(ID_FILE_MRU_FILE1, "Recent File"),
                              MenuItem::Separator(),
                              MenuItem::Command(ID_APP_EXIT, "E&xit")}),
             MenuItem::Popup("&View", {MenuItem::Command(ID_VIEW_TOOLBAR, "&Toolbar"),
                                       MenuItem::Command(ID_VIEW_STATUS_BAR, "&Status Bar")}),
             MenuItem::Popup("&Help", {MenuItem::Command(ID_APP_ABOUT, "&About Tessmark...")})});

  // Ctrl+N, O, S and P match the shortcuts written after the tab in the File items; undo, cut,
  // copy and paste get two keys each, and these edit commands, the pane keys and F1 appear in no
  // menu.
  m.AddAccelerators(IDR_MAINFRAME, {{"Ctrl+N", ID_FILE_NEW},
                                    {"Ctrl+O", ID_FILE_OPEN},
                                    {"Ctrl+S", ID_FILE_SAVE},
                                    {"Ctrl+P", ID_FILE_PRINT},
                                    {"Ctrl+Z", ID_EDIT_UNDO},
                                    {"Alt+Backspace", ID_EDIT_UNDO},
                                    {"Ctrl+X", ID_EDIT_CUT},
                                    {"Shift+Del", ID_EDIT_CUT},
                                    {"Ctrl+C", ID_EDIT_COPY},
                                    {"Ctrl+Ins", ID_EDIT_COPY},
                                    {"Ctrl+V", ID_EDIT_PASTE},
                                    {"Shift+Ins", ID_EDIT_PASTE},
                                    {"F6", ID_NEXT_PANE},
                                    {"Shift+F6", ID_PREV_PANE},
                                    {"F1", ID_HELP}});

  // The input, point, zoom, range, unit, image and distance commands appear here but in neither
  // this file's menu nor its accelerators.
  m.AddToolBar(IDR_MAINFRAME,
               {16, 15,
                {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_SAVE, ID_SEPARATOR,
                 ID_FILE_PRINT, ID_SEPARATOR,
                 ID_INPUT_OPTIONS, ID_SET_POINTS, ID_SHOW_POINTS, ID_MOVE_POINTS, ID_DELETE_POINT,
                 ID_MEASURE_DISTANCE, ID_SEPARATOR,
                 ID_ZOOM_IN, ID_ZOOM_OUT, ID_FIT_WINDOW, ID_SELECT_OUTPUT_RANGE, ID_SEPARATOR,
                 ID_SELECT_UNIT, ID_SELECT_IMAGES, ID_SEPARATOR,
                 ID_APP_ABOUT, ID_INPUT_OPTIONS_BUTTON, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE,
                 ID_SEPARATOR, ID_ORIGINAL_SIZE}});
}

// The about box's texts, font and icon are turned into a dialog template and stored under
// IDD_ABOUTBOX.
void AddDialogs(platform::ResourceModule& m) {
  CAboutDlg::Texts texts;
  texts.caption = "About Tarvix Projector";
  texts.firstLine = "Tarvix Projector Version 1.0.2";
  texts.notice = "Copyright (C) Tarvix. All rights reserved.";
  texts.fontFace = "MS Shell Dlg";
  texts.okHeight = 16;
  texts.iconId = IDR_MAINFRAME;
  m.AddDialog(IDD_ABOUTBOX, CAboutDlg::MakeTemplate(texts));
}

}  // namespace

// The function-local static is built on the first call only, which C++ makes thread-safe, and it
// lives until the program ends, so the handle returned, the module's address, stays valid for the
// rest of the program.
HINSTANCE Resources() {
  // :/tarvix is the Qt resource path of the artwork; InitArtwork, passed along, registers the
  // compiled-in tarvix resource with Qt.
  static const platform::ResourceModule module =
      platform::BuildResourceModule(":/tarvix", InitArtwork, {AddStrings, AddMainFrame, AddDialogs});
  return &module;
}

}  // namespace projector
