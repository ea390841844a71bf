/*
 * Creates the Qt application and the app object, and runs the app's loop only when InitInstance
 * succeeds.
 */
#include <QApplication>

#include "projector/tessmarkapp.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  projector::CTessmarkApp theApp;
  if (!theApp.InitInstance()) {
    theApp.ExitInstance();
    return 1;
  }
  return theApp.Run();
}
