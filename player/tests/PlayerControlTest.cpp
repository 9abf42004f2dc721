/*
 * Sends synthetic window messages through PlayerControl::HandleMessage and compares two results:
 * the host events raised and the messages passed on to the player. A recording subclass collects
 * both, using the event handlers for the first and the DefaultMessageHandler override for the
 * second. The table-driven cases cover press, release, leave, lock and menu combinations, and the
 * single tests after them cover coordinates, the popup menu, cleared handlers and a menu setting
 * that changes between presses.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "PlayerControl.h"

using namespace tavrin;
using namespace tavrin::player;

namespace {

// A control that records what its events raise and what the player receives.
class RecordingFlash : public PlayerControl {
public:
  bool Menu = true;
  std::vector<std::string> Log;    // host events, in order
  std::vector<uint32_t> PlayerSaw; // messages passed on to the player
  // The two offsets differ so that swapped axes or a skipped conversion show up in the popup
  // position.
  int ScreenOffsetX = 1000, ScreenOffsetY = 2000;

  // The handlers capture this, so the object has to stay at its address while they are set. Each
  // one also checks that the sender is this very control.
  RecordingFlash() {
    SetMouseDownHandler(
        [this](PlayerControl *s, MouseButton b, ShiftState sh, int x, int y) { Record("down", s, b, sh, x, y); });
    SetMouseUpHandler(
        [this](PlayerControl *s, MouseButton b, ShiftState sh, int x, int y) { Record("up", s, b, sh, x, y); });
    SetMouseMoveHandler([this](PlayerControl *s, ShiftState sh, int x, int y) {
      EXPECT_EQ(s, this);
      EXPECT_EQ(sh, 0u);
      Log.push_back("move " + std::to_string(x) + "," + std::to_string(y));
    });
    SetClickHandler([this](PlayerControl *s) {
      EXPECT_EQ(s, this);
      Log.push_back("click");
    });
  }

  // Result starts at -1, so the 0 expected for a kept message can only have been written while it
  // was handled. A message counts as kept when PlayerSaw has not grown; for one passed on, Result
  // is not checked, as the override below leaves it alone.
  void Send(uint32_t msg, int x = 5, int y = 7) {
    WindowMessage m;
    m.Msg = msg;
    m.LParam = MakeMouseLParam(x, y);
    m.Result = -1;
    const size_t before = PlayerSaw.size();
    HandleMessage(m);
    if (PlayerSaw.size() == before) {
      EXPECT_EQ(m.Result, 0) << "a kept message is answered with 0";
    }
  }

  void SetMovie(const std::u16string &) override {}
  std::u16string GetMovie() const override { return {}; }
  void SetMenu(bool value) override { Menu = value; }
  bool GetMenu() const override { return Menu; }
  void Play() override {}
  void SetVariable(const std::u16string &, const std::u16string &) override {}

protected:
  // Takes the place of the player: whatever arrives here was let through by the control's filter.
  void DefaultMessageHandler(WindowMessage &m) override { PlayerSaw.push_back(m.Msg); }
  void ClientToScreen(int &x, int &y) const override {
    x += ScreenOffsetX;
    y += ScreenOffsetY;
  }

private:
  void Record(const char *what, PlayerControl *s, MouseButton b, ShiftState sh, int x, int y) {
    EXPECT_EQ(s, this);
    EXPECT_EQ(b, MouseButton::kLeft); // the control only ever reports the left button
    EXPECT_EQ(sh, 0u);
    Log.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
  }
};

class RecordingMenu : public PopupMenu {
public:
  std::vector<std::pair<int, int>> Shown;
  void Popup(int x, int y) override { Shown.emplace_back(x, y); }
};

using Log = std::vector<std::string>;
using Msgs = std::vector<uint32_t>;

// The cases are initialised by position, so a new or moved field means changing every entry of the
// table. The name becomes part of the test name, which gtest requires to be unique.
struct SequenceCase {
  const char *name;
  bool menu;
  bool lockMouseClick;
  std::vector<uint32_t> messages; // all at (5, 7)
  Log events;                     // host events raised
  Msgs player;                    // messages the player received
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// SequenceCase.
void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

class MouseSequence : public testing::TestWithParam<SequenceCase> {};

// The two logs are compared separately, so a case fixes the order within each but not whether the
// host event or the player's message comes first.
TEST_P(MouseSequence, RaisesEventsAndFiltersPlayerMessages) {
  const SequenceCase &c = GetParam();
  RecordingFlash flash;
  flash.Menu = c.menu;
  flash.SetLockMouseClick(c.lockMouseClick);
  for (uint32_t m : c.messages) flash.Send(m);
  EXPECT_EQ(flash.Log, c.events);
  EXPECT_EQ(flash.PlayerSaw, c.player);
}

// The cases describe one pressed state: either button's press sets it, a left release with it set
// adds a click and clears it, and a mouse leave clears it. Filtering is separate: the lock
// withholds both buttons' releases, menu off withholds the right press, and the events are raised
// all the same. With menu off, a right press then a left release gives "up 5,7" and "click",
// though the player sees only the release.
const SequenceCase kSequences[] = {
    {"LeftClick",
     true,
     false,
     {WM_LBUTTONDOWN, WM_LBUTTONUP},
     {"down 5,7", "up 5,7", "click"},
     {WM_LBUTTONDOWN, WM_LBUTTONUP}},
    {"LeaveCancelsClick",
     true,
     false,
     {WM_LBUTTONDOWN, CM_MOUSELEAVE, WM_LBUTTONUP},
     {"down 5,7", "up 5,7"},
     {WM_LBUTTONDOWN, CM_MOUSELEAVE, WM_LBUTTONUP}},
    {"RightPressThenLeftReleaseClicks",
     true,
     false,
     {WM_RBUTTONDOWN, WM_LBUTTONUP},
     {"up 5,7", "click"},
     {WM_RBUTTONDOWN, WM_LBUTTONUP}},
    {"ReleaseWithoutPressDoesNotClick", true, false, {WM_LBUTTONUP}, {"up 5,7"}, {WM_LBUTTONUP}},
    {"SecondReleaseDoesNotClickAgain",
     true,
     false,
     {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONUP},
     {"down 5,7", "up 5,7", "click", "up 5,7"},
     {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONUP}},
    {"LockKeepsReleasesFromPlayerButRaisesEvents",
     true,
     true,
     {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_RBUTTONDOWN, WM_RBUTTONUP},
     {"down 5,7", "up 5,7", "click"},
     {WM_LBUTTONDOWN, WM_RBUTTONDOWN}},
    {"MenuOffKeepsRightPressFromPlayer", false, false, {WM_RBUTTONDOWN, WM_RBUTTONUP}, {}, {WM_RBUTTONUP}},
    {"MenuOffAndLockKeepBothRightMessages", false, true, {WM_RBUTTONDOWN, WM_RBUTTONUP}, {}, {}},
    {"MenuOffStillCountsRightPressForClick",
     false,
     false,
     {WM_RBUTTONDOWN, WM_LBUTTONUP},
     {"up 5,7", "click"},
     {WM_LBUTTONUP}},
    {"OtherButtonsAndDoubleClicksRaiseNothing",
     true,
     false,
     {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK},
     {},
     {WM_MBUTTONDOWN, WM_MBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK}},
    {"MoveRaisesMoveOnly", true, true, {WM_MOUSEMOVE}, {"move 5,7"}, {WM_MOUSEMOVE}},
};

INSTANTIATE_TEST_SUITE_P(ShockwaveEx, MouseSequence, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<SequenceCase> &i) { return std::string(i.param.name); });

TEST(ShockwaveEx, CoordinatesAreSigned16BitHalves) {
  struct {
    int x, y;
  } cases[] = {{0, 0}, {-1, -1}, {-300, 20}, {32767, -32768}, {679, 411}};
  // A new control for each pair keeps the log at one entry. The negative values fail if a half is
  // read as unsigned, and 32767 and -32768 are the limits of a signed 16-bit half.
  for (auto c : cases) {
    RecordingFlash flash;
    flash.Send(WM_MOUSEMOVE, c.x, c.y);
    EXPECT_EQ(flash.Log, Log{"move " + std::to_string(c.x) + "," + std::to_string(c.y)});
  }
  // High bits above the two halves are ignored.
  RecordingFlash flash;
  WindowMessage m{WM_MOUSEMOVE, 0, static_cast<intptr_t>(MakeMouseLParam(-2, 3) | (intptr_t{1} << 40)), 0};
  if constexpr (sizeof(intptr_t) < 8) m.LParam = MakeMouseLParam(-2, 3);
  flash.HandleMessage(m);
  EXPECT_EQ(flash.Log, Log{"move -2,3"});
}

TEST(ShockwaveEx, PopupMenuOnRightReleaseAfterPress) {
  RecordingFlash flash;
  RecordingMenu menu;
  flash.SetPopupMenu(&menu);

  flash.Send(WM_RBUTTONDOWN, 10, 20);
  EXPECT_TRUE(flash.MousePressed());
  flash.Send(WM_RBUTTONUP, 11, -4);
  EXPECT_FALSE(flash.MousePressed());
  // ASSERT stops the test here when no menu was shown, as Shown[0] would then read past the end.
  ASSERT_EQ(menu.Shown.size(), 1u);
  // The menu opens at the release point, not the press point: 11 + 1000 and -4 + 2000.
  EXPECT_EQ(menu.Shown[0], std::make_pair(1011, 1996));

  // The popup consumed the press: a following left release is no click, and
  // a right release without a new press shows no menu.
  flash.Send(WM_RBUTTONUP);
  flash.Send(WM_LBUTTONUP);
  EXPECT_EQ(menu.Shown.size(), 1u);
  EXPECT_EQ(flash.Log, Log{"up 5,7"});
  // The player still received both right messages (Menu is on, no lock).
  EXPECT_EQ(flash.PlayerSaw, (Msgs{WM_RBUTTONDOWN, WM_RBUTTONUP, WM_RBUTTONUP, WM_LBUTTONUP}));
}

// With no popup menu set, the right release does not use up the press, so the next left release
// still clicks.
TEST(ShockwaveEx, RightReleaseWithoutPopupKeepsPressed) {
  RecordingFlash flash;
  flash.Send(WM_RBUTTONDOWN);
  flash.Send(WM_RBUTTONUP);
  EXPECT_TRUE(flash.MousePressed());
  flash.Send(WM_LBUTTONUP);
  EXPECT_EQ(flash.Log, (Log{"up 5,7", "click"}));
}

TEST(ShockwaveEx, UnassignedEventsAreSkipped) {
  RecordingFlash flash;
  flash.SetMouseDownHandler(nullptr);
  flash.SetMouseUpHandler(nullptr);
  flash.SetMouseMoveHandler(nullptr);
  flash.Send(WM_MOUSEMOVE);
  flash.Send(WM_LBUTTONDOWN);
  flash.Send(WM_LBUTTONUP);
  // Only the click handler is still set, and the click comes although the down and up handlers are
  // gone.
  EXPECT_EQ(flash.Log, Log{"click"});
  EXPECT_EQ(flash.PlayerSaw, (Msgs{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
}

TEST(ShockwaveEx, MenuIsReadAtEachRightPress) {
  RecordingFlash flash;
  flash.Send(WM_RBUTTONDOWN);
  flash.SetMenu(false);
  flash.Send(WM_RBUTTONDOWN);
  flash.SetMenu(true);
  flash.Send(WM_RBUTTONDOWN);
  // Two of the three presses arrive: the middle one was sent with the menu off, so a value
  // remembered from the first press would fail here.
  EXPECT_EQ(flash.PlayerSaw, (Msgs{WM_RBUTTONDOWN, WM_RBUTTONDOWN}));
}

} // namespace
