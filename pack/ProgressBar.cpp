/*
 * Redraws a one-line progress bar through the caller's write function, with a rate taken from
 * recent samples of the done count.
 */
#include "ProgressBar.h"

#include <cstdio>

namespace tavrin::pack {

namespace {

constexpr int kBarWidth = 20;
// The rate is that of the jobs done in this last stretch of time.
constexpr std::chrono::seconds kRateWindow{10};
// Moves to the line's start and clears it.
constexpr const char *kClearLine = "\r\x1b[K";

} // namespace

ProgressBar::ProgressBar(int total, std::function<void(const std::string &)> write)
    : total_(total), write_(std::move(write)) {
  // Gives the first update a baseline to measure from.
  recent_.emplace_back(Clock::now(), 0);
}

std::string ProgressBar::Text(int done, int total, int failed, double perSecond) {
  // Rounds down: 7 of 30 fills 140 / 30 = 4 marks. Done must stay within 0..total, or a repeat
  // count below turns negative.
  const int filled = total > 0 ? done * kBarWidth / total : kBarWidth;
  std::string text = "[" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '-') + "]";
  char numbers[96];
  std::snprintf(numbers, sizeof numbers, " %d/%d, %d failed, %.1f a second", done, total, failed, perSecond);
  return text + numbers;
}

void ProgressBar::Update(int done, int failed) { Update(done, failed, Clock::now()); }

// The oldest sample goes only once the next is 10 s old: with samples at 0, 4 and 12 s, an update
// at 15 s measures from 4 s.
void ProgressBar::Update(int done, int failed, Clock::time_point now) {
  while (recent_.size() > 1 && now - recent_[1].first >= kRateWindow) recent_.pop_front();
  const double seconds = std::chrono::duration<double>(now - recent_.front().first).count();
  const double perSecond = seconds > 0 ? (done - recent_.front().second) / seconds : 0.0;
  recent_.emplace_back(now, done);
  write_(kClearLine + Text(done, total_, failed, perSecond));
  shown_ = true;
}

// Writes nothing unless a bar is showing, so a repeated call leaves other output on the line
// alone.
void ProgressBar::Erase() {
  if (shown_) write_(kClearLine);
  shown_ = false;
}

} // namespace tavrin::pack
