// tavrin-pack's jobs in bulk: a share of a collection taken for one
// machine (a shard), and the jobs run several at once.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "Pack.h"

namespace tavrin::pack {

// Shard Index of Count (1-based): every Count-th job of a stable order,
// starting with the Index-th, so that machines sharing a file system
// split a collection without talking to each other.
struct Shard {
  int Index = 1;
  int Count = 1;
};

// "I/N" with 1 <= I <= N, both decimal; nullopt for anything else.
std::optional<Shard> ParseShard(std::string_view text);

// The jobs of Shard, in their order.
std::vector<Job> ShardJobs(const std::vector<Job> &jobs, const Shard &shard);

// Called once a job is done, never by two threads at once.
using JobDone = std::function<void(const Job &job, const Outcome &outcome)>;

// Runs every job (Run), Threads of them at once (1: one after another on
// the calling thread); Done hears of each job once, in the order they
// finish. Returns when all are done.
void RunJobs(const std::vector<Job> &jobs, const Options &options, int threads, const JobDone &done);

} // namespace tavrin::pack
