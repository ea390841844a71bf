/*
 * Sets up Qt, then runs the start menu through the application object, which returns false when
 * the menu closes, so ExitInstance's result ends the program.
 */
#include <QApplication>

#include "autorun/autorunapp.h"

int main(int argc, char** argv) {
  // Must exist before InitInstance builds any of the dialog's widgets.
  QApplication app(argc, argv);
  app.setApplicationName("Autorun");
  if (!theApp.InitInstance()) return theApp.ExitInstance();
  return theApp.Run();
}
