/*
 * Runs each mouse message through two stages that share FMousePressed. The first switch raises the
 * handlers and tracks the press; the checks after it decide whether DefaultHandler gets the
 * message or it ends with Result 0. Withholding a message therefore never suppresses the events
 * already raised for it.
 */
#include "ShockwaveEx.h"

intptr_t MakeMouseLParam(int x, int y) {
  const uint32_t packed = (static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16);
  return static_cast<intptr_t>(packed);
}

void TShockwaveFlashEx::WndProc(TMessage &message) {
  // Coordinates are the two signed 16-bit halves of LParam's low word, so a
  // position captured left of or above the control comes out negative.
  const auto lparam = static_cast<uint32_t>(message.LParam);
  const int x = static_cast<int16_t>(lparam & 0xFFFFu);
  const int y = static_cast<int16_t>((lparam >> 16) & 0xFFFFu);

  switch (message.Msg) {
  case WM_MOUSEMOVE:
    MouseMove(0, x, y);
    break;
  case WM_LBUTTONDOWN:
    MouseDown(TMouseButton::mbLeft, 0, x, y);
    FMousePressed = true;
    break;
  case WM_LBUTTONUP:
    MouseUp(TMouseButton::mbLeft, 0, x, y);
    FMousePressed = false;
    break;
  case WM_RBUTTONDOWN:
    FMousePressed = true;
    break;
  case WM_RBUTTONUP:
    // The menu needs a press that is still in force: if the pointer left the control in between,
    // CM_MOUSELEAVE has cleared the flag and nothing pops up.
    if (PopupMenu != nullptr && FMousePressed) {
      FMousePressed = false;
      int sx = x, sy = y;
      ClientToScreen(sx, sy);
      PopupMenu->Popup(sx, sy);
    }
    break;
  case CM_MOUSELEAVE:
    FMousePressed = false;
    break;
  default:
    break;
  }

  // The press was recorded above even when it is withheld here, so the host's popup menu still
  // works while the player's own menu is off.
  if (message.Msg == WM_RBUTTONDOWN && !GetMenu()) {
    message.Result = 0;
    return;
  }
  if ((message.Msg == WM_RBUTTONUP || message.Msg == WM_LBUTTONUP) && LockMouseClick) {
    message.Result = 0;
    return;
  }
  DefaultHandler(message);
}

void TShockwaveFlashEx::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseDown) OnMouseDown(this, button, shift, x, y);
}

void TShockwaveFlashEx::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (OnMouseUp) OnMouseUp(this, button, shift, x, y);
  if (FMousePressed) Click();
}

void TShockwaveFlashEx::MouseMove(TShiftState shift, int x, int y) {
  if (OnMouseMove) OnMouseMove(this, shift, x, y);
}

void TShockwaveFlashEx::Click() {
  if (OnClick) OnClick(this);
}

void TShockwaveFlashEx::Resize() { FitToParent(); }
