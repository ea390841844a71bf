// Command routing for menus, toolbar buttons and accelerators.
//
// Every object that can handle a command is a CCmdTarget with a message map:
// a table of (command id -> handler) and (command id -> update handler)
// entries, chained to the map of its base class. A command travels along a
// route of targets (the frame decides the route); the first target whose map
// has a handler runs it. Before a menu opens and while the program is idle
// every command's user-interface element is refreshed through the same route:
// an update handler sets its enabled and checked state; a command with no
// update handler is enabled when some target on the route handles it and
// disabled otherwise.
#pragma once

#include <span>

#include "platform/wintypes.h"

class CCmdTarget;

// The state of one command's menu item or toolbar button, filled by an update
// handler.
class CCmdUI {
 public:
  explicit CCmdUI(UINT id) : m_nID(id) {}
  virtual ~CCmdUI() = default;

  void Enable(BOOL on = TRUE);
  // 0 unchecked, 1 checked (2, indeterminate, shows as checked).
  void SetCheck(int check = 1);

  UINT m_nID;
  bool m_bEnableChanged = false;  // an update handler ran
  bool m_bEnabled = false;
  bool m_bCheckChanged = false;
  int m_nCheck = 0;
};

// What a target is asked to do with a command.
enum class CmdCode {
  Command,  // run the handler
  Update,   // run the update handler with the CCmdUI
  Query,    // only tell whether a handler exists (nothing runs)
};

using CmdHandler = void (*)(CCmdTarget*);
using CmdRangeHandler = void (*)(CCmdTarget*, UINT);
using CmdUpdateHandler = void (*)(CCmdTarget*, CCmdUI*);

struct CmdEntry {
  UINT first = 0;
  UINT last = 0;
  CmdHandler command = nullptr;
  CmdRangeHandler rangeCommand = nullptr;
  CmdUpdateHandler update = nullptr;
};

struct CmdMap {
  const CmdMap* base = nullptr;
  std::span<const CmdEntry> entries;
};

namespace cmd_detail {
template <class M>
struct MemberOf;
template <class T, class R, class... A>
struct MemberOf<R (T::*)(A...)> {
  using type = T;
};
template <auto Fn>
using Owner = typename MemberOf<decltype(Fn)>::type;
}  // namespace cmd_detail

// Entry makers: CommandEntry<&CMyView::OnZoomIn>(ID_ZOOM_IN) and the like.
// Each makes a small function that turns the target back into the class
// that declared the handler and calls it.
template <auto Fn>
constexpr CmdEntry CommandEntry(UINT id) {
  using T = cmd_detail::Owner<Fn>;
  return {id, id, [](CCmdTarget* t) { (static_cast<T*>(t)->*Fn)(); }, nullptr, nullptr};
}
template <auto Fn>
constexpr CmdEntry CommandRangeEntry(UINT first, UINT last) {
  using T = cmd_detail::Owner<Fn>;
  return {first, last, nullptr, [](CCmdTarget* t, UINT id) { (static_cast<T*>(t)->*Fn)(id); },
          nullptr};
}
template <auto Fn>
constexpr CmdEntry UpdateUIEntry(UINT id) {
  using T = cmd_detail::Owner<Fn>;
  return {id, id, nullptr, nullptr,
          [](CCmdTarget* t, CCmdUI* ui) { (static_cast<T*>(t)->*Fn)(ui); }};
}
template <auto Fn>
constexpr CmdEntry UpdateUIRangeEntry(UINT first, UINT last) {
  using T = cmd_detail::Owner<Fn>;
  return {first, last, nullptr, nullptr,
          [](CCmdTarget* t, CCmdUI* ui) { (static_cast<T*>(t)->*Fn)(ui); }};
}

class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = default;
  CCmdTarget& operator=(const CCmdTarget&) = default;
  virtual ~CCmdTarget() = default;

  // Offers a command to this target. The base looks the command up in the
  // message-map chain; targets that route further override this and call
  // the base where their own map should be searched. ui is only used with
  // CmdCode::Update. Returns true when handled.
  virtual bool OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui);

  // Runs a command through this target's route; false when nobody handled it.
  bool RouteCommand(UINT id) { return OnCmdMsg(id, CmdCode::Command, nullptr); }
  // Refreshes ui through this target's route: the update handler if one
  // answers, else enabled exactly when some target handles the command.
  void RouteUpdate(CCmdUI& ui);

  static const CmdMap messageMap;

 protected:
  virtual const CmdMap* GetMessageMap() const { return &messageMap; }
};
