// Every modal interaction of the programs goes through here: message boxes
// and the modal run of dialogs. A test installs a ModalScript that answers
// them in order and records what was asked, so no test waits for a person.
#pragma once

#include <QDialog>
#include <QFont>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

// Buttons and icons of a message box, and the answers.
enum : UINT {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_TYPEMASK = 0xF,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = MB_ICONERROR,
  MB_ICONHAND = MB_ICONERROR,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONEXCLAMATION = MB_ICONWARNING,
  MB_ICONINFORMATION = 0x40,
  MB_ICONASTERISK = MB_ICONINFORMATION,
  MB_ICONMASK = 0xF0,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

// A modal message box owned by owner (or the active window when null).
// May be called from any thread: off the GUI thread it runs on the GUI
// thread and waits for the answer.
int MessageBox(QWidget* owner, const std::string& text, const std::string& caption, UINT type);
// A message box with the application's name as caption.
int AfxMessageBox(const std::string& text, UINT type = MB_OK);

// Base of the programs' dialogs: a QDialog with data exchange between
// members and widgets, and a modal run that a ModalScript can answer.
class CDialog : public QDialog {
 public:
  explicit CDialog(QWidget* parent = nullptr);

  // Runs the dialog; IDOK when it was closed with OK and its data exchange
  // succeeded, IDCANCEL otherwise.
  int DoModal();

  // Copies members to widgets (save false) or widgets to members (save
  // true); false when a value is refused.
  bool UpdateData(bool save = true);

 protected:
  virtual bool DoDataExchange(bool save) {
    (void)save;
    return true;
  }
  virtual bool OnInitDialog();
  // OK: takes the widgets' data; a refused value keeps the dialog open.
  virtual void OnOK();
  virtual void OnCancel();

  void accept() override { OnOK(); }
  void reject() override { OnCancel(); }
  void EndDialog(int result);
  // The size of the dialog's template in dialog units: the dialog is shown
  // at least that large in its own font (see platform::DialogUnitsToPixels).
  void SetTemplateSize(int cx, int cy) { m_templateSize = QSize(cx, cy); }
  // A dialog without a caption of its own shows the program's title, not
  // whatever the window manager makes of the executable's name.
  void showEvent(QShowEvent* event) override;

 private:
  bool m_initialised = false;
  QSize m_templateSize;
};

namespace platform {

// The program's title for windows without a caption of their own: the main
// frame's program name ("Larkmoor Analyzer"), else the main window's
// caption, else the application's name.
std::string ProgramTitle();

// The font of the dialogs and the control panel. Their boxes were laid out
// for an 8-point dialog font of 6 x 13 pixel dialog base units; Liberation
// Sans at 11 pixels (installed with the programs) is no wider, where the
// desktop's default sans face would cut many texts.
QFont DialogFont();

// Dialog units in pixels of a font: a quarter of the font's average
// letter width across ("A" to "Z" and "a" to "z", rounded) and an eighth
// of its line height down, each rounded to the nearest pixel.
QSize DialogUnitsToPixels(const QFont& font, QSize units);
QRect DialogUnitsToPixels(const QFont& font, const QRect& units);

// The width a window needs for the window manager to show its caption
// whole: the caption in a bold title face beside the title bar's buttons.
int CaptionWidth(const QString& caption);

// Where a window of outer size `outer` with its top left at topLeft goes to
// lie inside area: moved along each axis just enough, and where it is
// larger than the area, to the area's left or top edge.
QPoint KeptInside(QPoint topLeft, QSize outer, const QRect& area);

struct ModalRequest {
  enum class Kind { Message, Dialog };
  Kind kind = Kind::Message;
  std::string text;     // message text
  std::string caption;  // message caption or dialog title
  UINT type = 0;        // message box buttons and icon
  int answer = 0;       // what the script answered
};

// Answers modal requests in the order they come while it exists. Requests
// without a scripted answer are recorded and answered with IDCANCEL.
class ModalScript {
 public:
  ModalScript();
  ~ModalScript();
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  // The next message box answers id.
  ModalScript& Answer(int id);
  // The next message box is answered by fn, called with what it asks on
  // the thread that asks, while that thread waits for the answer: a test
  // can look at the program as the box would find it.
  ModalScript& OnMessage(std::function<int(const ModalRequest&)> fn);
  // The next dialog is handed to fn after its initialisation; fn may fill
  // its widgets and returns IDOK or IDCANCEL.
  ModalScript& OnDialog(std::function<int(QDialog&)> fn);

  std::vector<ModalRequest> Requests() const;
  // Texts of the message boxes shown so far.
  std::vector<std::string> Messages() const;
  int Unanswered() const;

  static ModalScript* Current();

  // Used by the modal facility itself.
  int AnswerMessage(const std::string& text, const std::string& caption, UINT type);
  bool NextDialog(std::function<int(QDialog&)>& fn, const std::string& title);

 private:
  struct Impl;
  Impl* m_impl;
};

}  // namespace platform
