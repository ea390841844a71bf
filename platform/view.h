// A view: a pane window that shows a document and takes part in command
// routing (its own message map first, then its document's).
#pragma once

#include "platform/cmdtarget.h"
#include "platform/wnd.h"

class CDocument;
class CFrameWnd;
class CView;

// What a frame or splitter needs to build a view of a given class at run
// time, and to ask whether an existing view is of that class.
struct CRuntimeClass {
  const char* m_lpszClassName;
  CView* (*m_pfnCreateObject)();
  bool (*m_pfnIsKindOf)(const CView*);

  CView* CreateObject() const { return m_pfnCreateObject(); }
  bool IsKindOf(const CView* view) const { return view != nullptr && m_pfnIsKindOf(view); }
};

template <class T>
const CRuntimeClass* RuntimeClassOf() {
  static const CRuntimeClass rc{
      typeid(T).name(), []() -> CView* { return new T(); },
      [](const CView* v) { return dynamic_cast<const T*>(v) != nullptr; }};
  return &rc;
}
#define RUNTIME_CLASS(T) RuntimeClassOf<T>()

// The document and view class a frame builds its panes with.
struct CCreateContext {
  CDocument* m_pCurrentDoc = nullptr;
  const CRuntimeClass* m_pNewViewClass = nullptr;
};

class CView : public CWnd, public CCmdTarget {
 public:
  explicit CView(QWidget* parent = nullptr);
  ~CView() override;
  CView(const CView&) = delete;
  CView& operator=(const CView&) = delete;

  CDocument* GetDocument() const { return m_pDocument; }
  // Connects the view to its document; the document's UpdateAllViews then
  // repaints it. A view has one document for its whole life.
  void AttachDocument(CDocument* document);

  // Called once after the view and its document are connected.
  virtual void OnInitialUpdate() { update(); }
  // The document's UpdateAllViews: by default a plain repaint; a view that
  // keeps something built from the document builds it again here.
  virtual void OnDocumentChanged() { Invalidate(TRUE); }

  // The view's own message map, then its document's.
  bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) override;

  CFrameWnd* GetParentFrame() const;

 protected:
  // Paints the view; dc draws on the view's client area.
  virtual void OnDraw(CDC* dc) { (void)dc; }
  void OnPaint(CDC& dc) override { OnDraw(&dc); }

 private:
  CDocument* m_pDocument = nullptr;
  int m_nUpdateId = 0;
};
