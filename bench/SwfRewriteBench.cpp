// Start-up cost of preparing a movie for the player: a 10 MiB movie made of
// action code (frames, functions, loops, buttons' worth of fscommand calls),
// plain and compressed, rewritten with the hooks injected.
#include <benchmark/benchmark.h>

#include "swf/SwfRewriter.h"

using namespace tavrin;
using namespace tavrin::swf;

namespace {

// One action block of about 5 KiB: a function with a computed call, a loop,
// branches, and constant calls among plain assignments.
swf::ByteBuffer Block(int n) {
  // The number n goes into the function name and the saved data, so the eight blocks differ in
  // content.
  swf::Avm1Assembler a;
  size_t f = a.BeginFunction("f" + std::to_string(n), {"cmd", "arg"});
  // The address is joined at run time from a constant and the variable cmd, so this call has no
  // constant text to read, unlike the GetURL in the loop below.
  a.Push({"FSCommand:"}).Push({"cmd"}).Op(avmGetVariable).Op(avmAdd2).Push({"arg"}).Op(avmGetVariable).GetURL2(0);
  a.Push({"cmdReply"}).Op(avmGetVariable).Op(avmReturn);
  a.EndBlock(f);
  for (int k = 0; k < 6; ++k) {
    int loop = a.NewLabel(), skip = a.NewLabel();
    a.Push({"i", 0}).Op(avmSetVariable);
    a.Bind(loop);
    for (int j = 0; j < 12; ++j) a.Push({"v" + std::to_string(j), j * 3 + k}).Op(avmSetVariable);
    // Not leaves true when x is unset or false, and the branch then jumps over the constant call
    // to skip.
    a.Push({"x"}).Op(avmGetVariable).Op(avmNot).If(skip);
    a.GetURL("FSCommand:SaveData", "data.txt|" + std::to_string(n));
    a.Bind(skip);
    // The name is pushed twice: GetVariable uses up the upper one and leaves the value, Increment
    // adds one, and SetVariable stores it under the lower one.
    a.Push({"i", "i"}).Op(avmGetVariable).Op(avmIncrement).Op(avmSetVariable);
    // Jumps back while i is below 3, so the body runs for i = 0, 1 and 2 when played.
    a.Push({"i"}).Op(avmGetVariable).Push({3}).Op(avmLess2).If(loop);
  }
  a.Push({"LoadData", "a.txt", 2, "f" + std::to_string(n)}).Op(avmCallFunction).Op(avmPop);
  return a.Finish(true);
}

swf::Movie BigMovie() {
  // Static because the tags are given views of these buffers and the movie is serialized only
  // after this function has returned. A second call fills them again with the same bytes.
  static swf::ByteBuffer blocks[8];
  swf::Movie m;
  m.Version = 8;
  m.FrameSize = {0x00};
  // The rate is 8.8 fixed point: 12 << 8 is 3072, or 12 frames per second.
  m.FrameRate = 12 << 8;
  swf::Tag attrs;
  attrs.Code = swfFileAttributes;
  attrs.SetBody({0, 0, 0, 0});
  m.Tags.push_back(attrs);
  size_t total = 0;
  for (int i = 0; i < 8; ++i) blocks[i] = Block(i);
  // Adds frames until the blocks, with 6 bytes of long tag header each, reach 10,485,760 bytes.
  // With blocks of about 5 KiB that is some 2,000 frames.
  for (int i = 0; total < (10u << 20); ++i) {
    swf::Tag t;
    t.Code = swfDoAction;
    t.SetView(blocks[i % 8]);
    total += blocks[i % 8].size() + 6;
    m.Tags.push_back(t);
    swf::Tag frame;
    frame.Code = swfShowFrame;
    m.Tags.push_back(frame);
    ++m.FrameCount;
  }
  m.Tags.push_back(swf::Tag{});
  return m;
}

// Both forms are built on the first call, whichever is asked for, and then kept, so later calls
// only return a reference.
const swf::ByteBuffer &Movie(bool compressed) {
  static swf::ByteBuffer plain = BigMovie().Serialize(false);
  static swf::ByteBuffer packed = BigMovie().Serialize(true);
  return compressed ? packed : plain;
}

void Rewrite(benchmark::State &state, bool compressedInput, bool compressOutput) {
  // Fetched before the loop, so building and serializing the movie is not timed.
  const swf::ByteBuffer &movie = Movie(compressedInput);
  swf::RewriteOptions options;
  options.CompressOutput = compressOutput;
  unsigned calls = 0;
  for (auto _ : state) {
    swf::RewriteResult r = swf::Rewrite(movie, options);
    if (!r.FSCommandsRewritten) state.SkipWithError(r.Reason.c_str());
    // Assigned, not added, so the counter shows the calls of one rewrite however many iterations
    // run.
    calls = r.ConstantCalls + r.ComputedCalls;
    benchmark::DoNotOptimize(r.Data.data());
  }
  // The size of the input as given, so for the compressed cases it is the packed size.
  state.counters["input_MiB"] = static_cast<double>(movie.size()) / (1 << 20);
  state.counters["calls"] = calls;
}

void BM_RewritePlain10MiB(benchmark::State &state) { Rewrite(state, false, false); }
void BM_RewriteCompressed10MiB(benchmark::State &state) { Rewrite(state, true, false); }
void BM_RewriteCompressedToCompressed10MiB(benchmark::State &state) { Rewrite(state, true, true); }

BENCHMARK(BM_RewritePlain10MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RewriteCompressed10MiB)->Unit(benchmark::kMillisecond);
// A fixed count of three replaces the library's own choice of iterations.
BENCHMARK(BM_RewriteCompressedToCompressed10MiB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
