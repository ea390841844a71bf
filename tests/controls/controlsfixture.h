// Shared pieces of the control tests: bitmaps of known pixels served by a
// resource module of their own, and a parent window that records what its
// controls report.
#pragma once

#include <QDir>
#include <QImage>
#include <QTest>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/wnd.h"
#include "tests/support/testsupport.h"

namespace controlstest {

constexpr COLORREF kKey = RGB(255, 0, 255);

// A picture filled with one colour; Paint adds rectangles.
class Picture {
 public:
  Picture(int w, int h, COLORREF fill) : m_image(w, h, QImage::Format_RGB32) {
    m_image.fill(ColorrefToPixel(fill) | 0xFF000000u);
  }
  Picture& Paint(int x, int y, int w, int h, COLORREF c) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) m_image.setPixel(i, j, ColorrefToPixel(c) | 0xFF000000u);
    return *this;
  }
  const QImage& Image() const { return m_image; }

 private:
  QImage m_image;
};

// Serves the given bitmaps by id while it lives.
class Bitmaps {
 public:
  Bitmaps() : m_module(QString::fromStdString(m_dir.Path(""))) {
    QDir().mkpath(QString::fromStdString(m_dir.Path("bitmap")));
    m_previous = AfxGetResourceHandle();
    AfxSetResourceHandle(&m_module);
  }
  ~Bitmaps() { AfxSetResourceHandle(m_previous); }
  Bitmaps(const Bitmaps&) = delete;
  Bitmaps& operator=(const Bitmaps&) = delete;

  void Add(UINT id, const Picture& picture) {
    picture.Image().save(QString::fromStdString(m_dir.Path("bitmap/" + std::to_string(id) + ".png")));
  }

 private:
  testsupport::TempDir m_dir;
  platform::ResourceModule m_module;
  HINSTANCE m_previous = nullptr;
};

// One report from a control, with whatever the parent read at that moment.
struct Report {
  UINT id = 0;
  UINT code = 0;
  CWnd* from = nullptr;
  bool command = false;
  std::vector<double> seen;
};

class Parent : public CWnd {
 public:
  Parent() {
    resize(400, 300);
    show();
  }
  std::vector<Report> reports;
  // Runs inside the notification; what it returns is kept with the report.
  std::function<std::vector<double>(NMHDR*)> look;
  std::function<std::vector<double>()> lookOnCommand;
  // What the parent paints over its whole client area, when set.
  COLORREF fill = CLR_INVALID;

  void Clear() { reports.clear(); }

 protected:
  void OnPaint(CDC& dc) override {
    if (fill != CLR_INVALID) dc.FillSolidRect(GetClientRect(), fill);
  }
  BOOL OnNotify(WPARAM id, NMHDR* header, LRESULT* result) override {
    (void)result;
    Report r{static_cast<UINT>(id), header->code, header->hwndFrom, false, {}};
    if (look) r.seen = look(header);
    reports.push_back(r);
    return TRUE;
  }
  BOOL OnCommand(UINT id, UINT code) override {
    Report r{id, code, nullptr, true, {}};
    if (lookOnCommand) r.seen = lookOnCommand();
    reports.push_back(r);
    return TRUE;
  }
};

inline COLORREF PixelAt(const QImage& image, int x, int y) { return PixelToColorref(image.pixel(x, y)); }

inline void Press(QWidget* w, int x, int y) { QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y)); }
inline void Move(QWidget* w, int x, int y) { QTest::mouseMove(w, QPoint(x, y)); }
inline void Release(QWidget* w, int x, int y) {
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
}
inline void Click(QWidget* w, int x, int y) { QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(x, y)); }

}  // namespace controlstest
