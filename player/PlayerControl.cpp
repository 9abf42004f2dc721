/*
 * Turns packed mouse messages into the host's events and decides which of them the player sees.
 * HandleMessage first raises events and updates the pressed flag, then either answers with Result
 * 0 or calls DefaultMessageHandler. The flag links separate messages: a press sets it, and a later
 * release needs it for a click or the popup menu.
 */
#include "PlayerControl.h"

namespace tavrin::player {

intptr_t MakeMouseLParam(int x, int y) {
  // The masks keep a negative x out of the upper half: x = -1, y = 2 packs to 0x0002FFFF, which
  // HandleMessage reads back as -1 and 2.
  const uint32_t packed = (static_cast<uint32_t>(x) & 0xFFFFu) | ((static_cast<uint32_t>(y) & 0xFFFFu) << 16);
  return static_cast<intptr_t>(packed);
}

void PlayerControl::HandleMessage(WindowMessage &message) {
  // Coordinates are the two signed 16-bit halves of LParam's low word, so a
  // position captured left of or above the control comes out negative.
  const auto lparam = static_cast<uint32_t>(message.LParam);
  const int x = static_cast<int16_t>(lparam & 0xFFFFu);
  const int y = static_cast<int16_t>((lparam >> 16) & 0xFFFFu);

  switch (message.Msg) {
  case WM_MOUSEMOVE: MouseMove(0, x, y); break;
  case WM_LBUTTONDOWN:
    MouseDown(MouseButton::kLeft, 0, x, y);
    mousePressed_ = true;
    break;
  case WM_LBUTTONUP:
    // MouseUp raises Click only while the flag is set, so it must run before the flag is cleared.
    MouseUp(MouseButton::kLeft, 0, x, y);
    mousePressed_ = false;
    break;
  case WM_RBUTTONDOWN: mousePressed_ = true; break;
  case WM_RBUTTONUP:
    if (popupMenu_ != nullptr && mousePressed_) {
      mousePressed_ = false;
      int sx = x, sy = y;
      ClientToScreen(sx, sy);
      popupMenu_->Popup(sx, sy);
    }
    break;
  case CM_MOUSELEAVE: mousePressed_ = false; break;
  default: break;
  }

  if (message.Msg == WM_RBUTTONDOWN && !GetMenu()) {
    message.Result = 0;
    return;
  }
  if ((message.Msg == WM_RBUTTONUP || message.Msg == WM_LBUTTONUP) && lockMouseClick_) {
    message.Result = 0;
    return;
  }
  DefaultMessageHandler(message);
}

void PlayerControl::MouseDown(MouseButton button, ShiftState shift, int x, int y) {
  if (onMouseDown_) onMouseDown_(this, button, shift, x, y);
}

void PlayerControl::MouseUp(MouseButton button, ShiftState shift, int x, int y) {
  if (onMouseUp_) onMouseUp_(this, button, shift, x, y);
  if (mousePressed_) Click();
}

void PlayerControl::MouseMove(ShiftState shift, int x, int y) {
  if (onMouseMove_) onMouseMove_(this, shift, x, y);
}

void PlayerControl::Click() {
  if (onClick_) onClick_(this);
}

void PlayerControl::Resize() { FitToParent(); }

} // namespace tavrin::player
