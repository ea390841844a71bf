/*
 * OnCmdMsg walks the message-map chain from the target's own map to the root, testing each entry's
 * id range; the first entry with a handler of the asked kind handles the command. RouteUpdate
 * first offers the update handler, then falls back to a Query when no handler set the enabled
 * state.
 */
#include "platform/cmdtarget.h"

void CCmdUI::Enable(BOOL on) {
  m_bEnabled = on != FALSE;
  m_bEnableChanged = true;
}

void CCmdUI::SetCheck(int check) {
  m_nCheck = check;
  m_bCheckChanged = true;
}

const CmdMap CCmdTarget::messageMap{nullptr, {}};

bool CCmdTarget::OnCmdMsg(UINT id, CmdCode code, CCmdUI* ui) {
  for (const CmdMap* map = GetMessageMap(); map != nullptr; map = map->base) {
    for (const CmdEntry& e : map->entries) {
      // first and last are inclusive, so a single-id entry has first == last.
      if (id < e.first || id > e.last) continue;
      switch (code) {
        case CmdCode::Command:
          if (e.command) {
            e.command(this);
            return true;
          }
          if (e.rangeCommand) {
            e.rangeCommand(this, id);
            return true;
          }
          break;
        case CmdCode::Query:
          // Query only reports that a handler exists; nothing runs.
          if (e.command || e.rangeCommand) return true;
          break;
        case CmdCode::Update:
          if (e.update && ui != nullptr) {
            e.update(this, ui);
            return true;
          }
          break;
      }
    }
  }
  return false;
}

void CCmdTarget::RouteUpdate(CCmdUI& ui) {
  OnCmdMsg(ui.m_nID, CmdCode::Update, &ui);
  // Enable() set this flag, so the handler's choice stands, even when it enabled the item.
  if (ui.m_bEnableChanged) return;
  // No update handler decided the enabled state: a command that nobody
  // handles cannot be chosen.
  ui.m_bEnabled = OnCmdMsg(ui.m_nID, CmdCode::Query, nullptr);
  ui.m_bEnableChanged = true;
}
