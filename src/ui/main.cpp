#include <QApplication>

#include "ui/frm_test.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  quelvane::FrmTest window;
  window.show();
  return app.exec();
}
