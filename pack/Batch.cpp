/*
 * Splits a list of jobs among machines and runs the chosen ones on one thread or several.
 * ParseShard reads the share, ShardJobs picks its jobs, and RunJobs sends each through RunOne and
 * hands the Outcome to the callback. The workers share one atomic index and one lock around the
 * callback.
 */
#include "Batch.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <exception>
#include <mutex>
#include <thread>

namespace tavrin::pack {

namespace {

std::optional<int> Number(std::string_view text) {
  int value = 0;
  // from_chars stops at the first character that is no digit, so the end is checked too: "3x"
  // parses as 3 but is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Run, with whatever escapes it (memory running out) a failed outcome, so
// that one job never ends the others.
Outcome RunOne(const Job &job, const Options &options) {
  try {
    return Run(job, options);
  } catch (const std::exception &e) {
    return {Status::kFailed, e.what()};
  } catch (...) {
    return {Status::kFailed, "unexpected error"};
  }
}

} // namespace

std::optional<Shard> ParseShard(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::optional<int> index = Number(text.substr(0, slash));
  const std::optional<int> count = Number(text.substr(slash + 1));
  // These bounds also keep Count at 1 or more, so the step in ShardJobs is never zero.
  if (!index || !count || *index < 1 || *index > *count) return std::nullopt;
  return Shard{*index, *count};
}

std::vector<Job> ShardJobs(const std::vector<Job> &jobs, const Shard &shard) {
  std::vector<Job> taken;
  // Shard 2 of 3 over 7 jobs takes positions 1 and 4, counted from 0.
  for (size_t i = static_cast<size_t>(shard.Index - 1); i < jobs.size(); i += static_cast<size_t>(shard.Count))
    taken.push_back(jobs[i]);
  return taken;
}

void RunJobs(const std::vector<Job> &jobs, const Options &options, int threads, const JobDone &done) {
  if (threads <= 1 || jobs.size() <= 1) {
    for (const Job &job : jobs) done(job, RunOne(job, options));
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex doneLock;
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      const Outcome outcome = RunOne(jobs[i], options);
      std::lock_guard<std::mutex> guard(doneLock);
      done(jobs[i], outcome);
    }
  };
  // Declared last, so the jthreads join in their destructors while next, doneLock and work still
  // exist; that join is what makes the call wait.
  std::vector<std::jthread> workers;
  const size_t count = std::min(static_cast<size_t>(threads), jobs.size());
  for (size_t i = 0; i < count; ++i) workers.emplace_back(work);
}

} // namespace tavrin::pack
