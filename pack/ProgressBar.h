// The progress of a run on a terminal, on one line that is drawn again
// as jobs finish:
//   [##########----------]  37/100, 2 failed, 1.4 a second
// then erased, so that the summary stands alone.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace tavrin::pack {

class ProgressBar {
public:
  using Clock = std::chrono::steady_clock;
  // Write takes the terminal's bytes (carriage returns and erasures).
  ProgressBar(int total, std::function<void(const std::string &)> write);

  // Draws the line after a job is done: Done of the total, Failed of them.
  void Update(int done, int failed);
  void Update(int done, int failed, Clock::time_point now);
  // Removes the line; the next Update draws it again.
  void Erase();

  // The line's text: the bar, done / total, the failures, the rate.
  static std::string Text(int done, int total, int failed, double perSecond);

private:
  int total_;
  std::function<void(const std::string &)> write_;
  // Jobs done at recent times, for the current rate.
  std::deque<std::pair<Clock::time_point, int>> recent_;
  bool shown_ = false;
};

} // namespace tavrin::pack
