// The player control with mouse events of its own.
//
// Every mouse message that reaches the player's window passes HandleMessage first:
// it raises the host's mouse events, can show the host's popup menu on the
// right button, keeps the right button's press from the player while the
// player's context menu is off and, with LockMouseClick, keeps button
// releases from the player. A toolkit binding turns its native mouse events
// into the messages below and lets the player see an event only when
// DefaultMessageHandler was reached.
#pragma once

#include <cstdint>
#include <functional>

#include "FlashPlayer.h"

namespace tavrin::player {

// Mouse messages as the control receives them.
enum : uint32_t {
  WM_MOUSEMOVE = 0x0200,
  WM_LBUTTONDOWN = 0x0201,
  WM_LBUTTONUP = 0x0202,
  WM_LBUTTONDBLCLK = 0x0203,
  WM_RBUTTONDOWN = 0x0204,
  WM_RBUTTONUP = 0x0205,
  WM_RBUTTONDBLCLK = 0x0206,
  WM_MBUTTONDOWN = 0x0207,
  WM_MBUTTONUP = 0x0208,
  CM_MOUSELEAVE = 0xB014, // the pointer has left the control
};

// One message: X in the low 16 bits of LParam, Y in the next 16, both signed.
struct WindowMessage {
  uint32_t Msg = 0;
  uintptr_t WParam = 0;
  intptr_t LParam = 0;
  intptr_t Result = 0;
};

// Packs client coordinates into a message's LParam (16 bits each, as the
// mouse messages carry them).
intptr_t MakeMouseLParam(int x, int y);

enum class MouseButton { kLeft, kRight, kMiddle };

// Key and button states of a mouse event. The control never reads them from
// the message, so every event it raises carries the empty set.
enum ShiftFlag : unsigned {
  kShift = 1,
  kAlt = 2,
  kCtrl = 4,
  kLeftButton = 8,
  kRightButton = 16,
  kMiddleButton = 32,
  kDouble = 64,
};
using ShiftState = unsigned;

class PlayerControl;
using MouseEvent = std::function<void(PlayerControl *sender, MouseButton button, ShiftState shift, int x, int y)>;
using MouseMoveEvent = std::function<void(PlayerControl *sender, ShiftState shift, int x, int y)>;
using NotifyEvent = std::function<void(PlayerControl *sender)>;

// The host's popup menu for the right button, shown at screen coordinates.
class PopupMenu {
public:
  virtual ~PopupMenu() = default;
  virtual void Popup(int screenX, int screenY) = 0;
};

class PlayerControl : public FlashPlayer {
public:
  void SetMouseDownHandler(MouseEvent handler) { onMouseDown_ = std::move(handler); }
  void SetMouseUpHandler(MouseEvent handler) { onMouseUp_ = std::move(handler); }
  void SetMouseMoveHandler(MouseMoveEvent handler) { onMouseMove_ = std::move(handler); }
  void SetClickHandler(NotifyEvent handler) { onClick_ = std::move(handler); }
  // True: button releases never reach the player (the events still fire).
  void SetLockMouseClick(bool lock) { lockMouseClick_ = lock; }
  // Shown on the right button's release after a press inside the control;
  // not owned.
  void SetPopupMenu(PopupMenu *menu) { popupMenu_ = menu; }

  // Runs the mouse rules for one message, then either passes it on to the
  // player (DefaultMessageHandler) or answers it with Result 0 itself.
  void HandleMessage(WindowMessage &message);

  // Called whenever the control's size has changed.
  virtual void Resize();

  // A button went down inside the control and no release, leave or popup has
  // cancelled it since.
  bool MousePressed() const { return mousePressed_; }

protected:
  virtual void MouseDown(MouseButton button, ShiftState shift, int x, int y);
  virtual void MouseUp(MouseButton button, ShiftState shift, int x, int y);
  virtual void MouseMove(ShiftState shift, int x, int y);
  virtual void Click();

  // The player's own handling of a message the rules let through.
  virtual void DefaultMessageHandler(WindowMessage &message) = 0;
  // Client coordinates of the control to screen coordinates.
  virtual void ClientToScreen(int &x, int &y) const { (void)x, (void)y; }
  // Makes the player fill the control's parent again after a size change.
  virtual void FitToParent() {}

private:
  MouseEvent onMouseDown_;
  MouseEvent onMouseUp_;
  MouseMoveEvent onMouseMove_;
  NotifyEvent onClick_;
  bool lockMouseClick_ = false;
  PopupMenu *popupMenu_ = nullptr;
  bool mousePressed_ = false;
};

} // namespace tavrin::player
