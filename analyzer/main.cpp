/*
 * Creates the Qt application, then returns theApp's run result, or 1 when InitInstance fails.
 */
#include <QApplication>

#include "analyzer/shell/plenvarapp.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (!theApp.InitInstance()) {
    theApp.ExitInstance();
    return 1;
  }
  return theApp.Run();
}
