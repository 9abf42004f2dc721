// The fscommand rewrite and the host hooks, checked by running the code:
// each case runs the original block and the rewritten one (after the
// injected hooks) in a small AVM1 machine with a simulated page, and compares
// what the movie saw.
#include <gtest/gtest.h>

#include <functional>

#include "swf/SwfRewriter.h"
#include "SwfTestVm.h"

using namespace tavrin;
using namespace tavrin::swf;

namespace {

using vmtest::Value;
using vmtest::Vm;
using Build = std::function<void(swf::Avm1Assembler &)>;
using Log = std::vector<std::string>;

// Finish(true) closes the block with an End action, as a movie's own action blocks end. The
// refusal cases further down use Finish(false), so their bytes stop exactly where the case puts
// them.
swf::ByteBuffer Assemble(const Build &build) {
  swf::Avm1Assembler a;
  build(a);
  return a.Finish(true);
}

// RewriteActions returns false and leaves its output empty when a block holds no call to rewrite,
// so the input itself is returned. Code that cannot be rewritten raises SwfError, which passes
// through to the calling test.
swf::ByteBuffer Rewritten(const swf::ByteBuffer &code, swf::CodeStats *stats = nullptr) {
  swf::ByteBuffer out;
  if (!swf::RewriteActions(code, swf::HostNames{}, out, stats)) return code;
  return out;
}

// The page the rewritten movie runs against.
enum class PageState { Serving, Missing, Declining, HooksNotRun };

// The baseline runs in a fresh machine with no hooks. FrameLoaded has to be set before the block
// runs because it decides whether WaitForFrame skips.
Log RunOriginal(const swf::ByteBuffer &code, int version, bool frameLoaded = false) {
  Vm vm(version);
  vm.FrameLoaded = frameLoaded;
  vm.RunBlock(code);
  return vm.Log;
}

// The page's state is set first, then the hooks run, then the rewritten block, all in one machine:
// the call sites use what the hooks left there. HooksNotRun keeps the page function defined and
// leaves out only the hook block.
Log RunRewritten(const swf::ByteBuffer &code, int version, PageState page, bool frameLoaded = false) {
  Vm vm(version);
  vm.FrameLoaded = frameLoaded;
  vm.PageDefined = page != PageState::Missing;
  // The page function exists here but answers false, which a call site must treat the same as no
  // page at all.
  if (page == PageState::Declining) vm.PageAnswer = Value::B(false);
  if (page != PageState::HooksNotRun) vm.RunBlock(swf::HookActions(static_cast<uint8_t>(version), {}));
  vm.RunBlock(Rewritten(code));
  return vm.Log;
}

// Every branch of a block lands on the start of an action or on its end.
void ExpectBranchesOnActions(const swf::ByteBuffer &code) {
  std::vector<swf::Avm1Action> actions;
  std::string error;
  // A failed ASSERT leaves only this helper, so the calling test still goes on to run the block.
  ASSERT_TRUE(swf::avm1::Parse(code, actions, &error)) << error;
  std::vector<int64_t> starts;
  for (const swf::Avm1Action &a : actions) starts.push_back(a.Offset);
  starts.push_back(static_cast<int64_t>(code.size()));
  for (const swf::Avm1Action &a : actions) {
    if (a.Code != avmJump && a.Code != avmIf) continue;
    // Jump and If are five bytes: the code, a two-byte length and a signed little-endian offset
    // that counts from the end of the action. A jump at 10 with offset 4 ends at 15 and lands at
    // 19.
    int16_t off = static_cast<int16_t>(code[a.Offset + 3] | (code[a.Offset + 4] << 8));
    int64_t target = int64_t(a.End()) + off;
    EXPECT_NE(std::find(starts.begin(), starts.end(), target), starts.end())
        << "branch at " << a.Offset << " lands at " << target;
  }
}

// Expected holds for the serving page only. The other page states are compared with a run of the
// original block, so they need no list here.
struct Case {
  const char *Name;
  int Version;
  bool FrameLoaded;
  Build Code;
  Log Expected; // what the rewritten movie logs with a serving page
};

// The list is built at the first call and then kept, so it is ready whenever the suite
// registration below asks for it.
const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"ConstantCallThenReply",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // The reply variable is read by the actions right after the call. The trace can show
         // a.txt only if the reply was set before the call returned.
         a.GetURL("FSCommand:LoadData", "a.txt");
         a.Push({"LoadDataReply"}).Op(avmGetVariable).Op(avmTrace);
       },
       {"sync LoadData(a.txt)", "trace a.txt"}},
      {"PrefixInAnyCase",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // Only the prefix ignores case; the command name after the colon reaches the host as
         // spelled, and an empty argument is still passed on.
         a.GetURL("fsCOMMAND:Quit", "");
         a.GetURL("fscommand:GetAppDirectory", "x");
         a.Push({"GetAppDirectoryReply"}).Op(avmGetVariable).Op(avmTrace);
       },
       {"sync Quit()", "sync GetAppDirectory(x)", "trace x"}},
      {"OtherUrlsUntouched",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // The prefix counts only at the very start of the URL and only with its colon. The third
         // URL goes through GetURL2, so it can be told apart from a command only when the code
         // runs.
         a.GetURL("http://example.invalid/FSCommand:x", "_blank");
         a.GetURL("FSCommand", "short");
         a.Push({"javascript:f()", "_self"}).GetURL2(0);
       },
       {"url http://example.invalid/FSCommand:x _blank 0", "url FSCommand short 0", "url javascript:f() _self 0"}},
      {"ComputedCall",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // The first StringAdd joins "Load" and "Data", the second puts "FSCommand:" in front, so
         // the whole URL exists only on the stack at run time.
         a.Push({"FSCommand:", "Load", "Data"}).Op(avmStringAdd).Op(avmStringAdd);
         a.Push({"b.txt"}).GetURL2(0);
         a.Push({"LoadDataReply"}).Op(avmGetVariable).Op(avmTrace);
       },
       {"sync LoadData(b.txt)", "trace b.txt"}},
      {"ComputedCallNonStringArgs",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         a.Push({"FSCOMMAND:SetWidth", 640}).GetURL2(0);
         a.Push({"SetWidthReply"}).Op(avmGetVariable).Op(avmTrace);
       },
       {"sync SetWidth(640)", "trace 640"}},
      {"LoadAndSendFormsKeepTheirAction",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // Only a GetURL2 whose flag byte is 0 becomes a synchronous call. A still goes out as an
         // asynchronous command, so its reply is undefined when traced.
         a.Push({"FSCommand:A", "x"}).GetURL2(0x40); // GET with the timeline's variables
         a.Push({"FSCommand:B", "y"}).GetURL2(0x01); // load variables
         a.Push({"FSCommand:C", "z"}).GetURL2(0x02); // load into a target
         a.Push({"AReply"}).Op(avmGetVariable).Op(avmTrace);
       },
       {"async A(x)", "url FSCommand:B y 1", "url FSCommand:C z 2", "trace undefined"}},
      {"ForwardJumpAcrossCall",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // Both branches jump over a call that grows when rewritten, so their offsets must grow
         // with it. An offset left as it was would land inside a rewritten call instead of on the
         // bound label.
         int skip = a.NewLabel(), done = a.NewLabel();
         a.Push({true}).If(skip);
         a.GetURL("FSCommand:Never", "");
         a.Bind(skip).GetURL("FSCommand:Then", "1");
         a.Push({"ThenReply"}).Op(avmGetVariable).Op(avmTrace);
         a.Jump(done);
         a.GetURL("FSCommand:Never2", "");
         a.Bind(done).Push({"end"}).Op(avmTrace);
       },
       {"sync Then(1)", "trace 1", "trace end"}},
      {"BackwardJumpLoop",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // The loop holds a computed and a constant call, so the backward offset has to stretch
         // over both. It turns with i at 0, 1 and 2 and ends when 3 < 3 is false.
         int loop = a.NewLabel();
         a.Push({"i", 0}).Op(avmSetVariable);
         a.Bind(loop);
         a.Push({"FSCommand:Tick", "i"}).Op(avmGetVariable).GetURL2(0);
         a.Push({"TickReply"}).Op(avmGetVariable).Op(avmTrace);
         a.GetURL("FSCommand:Tock", "t");
         // GetVariable replaces only the upper "i" by its value; the lower one stays on the stack
         // as the name SetVariable stores under.
         a.Push({"i", "i"}).Op(avmGetVariable).Op(avmIncrement).Op(avmSetVariable);
         a.Push({"i"}).Op(avmGetVariable).Push({3}).Op(avmLess2).If(loop);
       },
       {"sync Tick(0)", "trace 0", "sync Tock(t)", "sync Tick(1)", "trace 1", "sync Tock(t)", "sync Tick(2)", "trace 2",
        "sync Tock(t)"}},
      {"InsideFunctions",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // Here the branch to the early label and the function's own body size both span a call,
         // so a rewrite must correct the two together.
         size_t f = a.BeginFunction("f", {"x"});
         int early = a.NewLabel();
         a.Push({"x"}).Op(avmGetVariable).Op(avmNot).If(early);
         a.Push({"FSCommand:F"}).Push({"x"}).Op(avmGetVariable).GetURL2(0);
         a.Bind(early).Push({"FReply"}).Op(avmGetVariable).Op(avmReturn);
         a.EndBlock(f);
         size_t g = a.BeginFunction2("g", 2, 0, {{1, "y"}});
         a.GetURL("FSCommand:G", "in g");
         a.Push({"GReply"}).Op(avmGetVariable).Op(avmReturn);
         a.EndBlock(g);
         // CallFunction takes the name from the top, then the argument count, then the arguments,
         // so f gets "q" as x and does not take the early branch.
         a.Push({"q", 1, "f"}).Op(avmCallFunction).Op(avmTrace);
         a.Push({0, "g"}).Op(avmCallFunction).Op(avmTrace);
         a.Push({"after"}).Op(avmTrace);
       },
       {"sync F(q)", "trace q", "sync G(in g)", "trace in g", "trace after"}},
      {"InsideWithAndTry",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         a.Push({"_root"}).Op(avmGetVariable);
         size_t w = a.BeginWith();
         a.GetURL("FSCommand:W", "w");
         a.Push({"WReply"}).Op(avmGetVariable).Op(avmTrace);
         a.EndBlock(w);
         // Each of the three bodies holds a call, so all three sizes in the Try header change.
         // Nothing is thrown: the catch call must not appear in the log, and the finally body runs
         // before TReply is traced.
         size_t t = a.BeginTry("e", true, true);
         a.GetURL("FSCommand:T", "t");
         a.TryCatch(t);
         a.GetURL("FSCommand:Catch", "never");
         a.TryFinally(t);
         a.Push({"FSCommand:Fin", "f"}).GetURL2(0);
         a.Push({"FinReply"}).Op(avmGetVariable).Op(avmTrace);
         a.EndTry(t);
         a.Push({"TReply"}).Op(avmGetVariable).Op(avmTrace);
       },
       {"sync W(w)", "trace w", "sync T(t)", "sync Fin(f)", "trace f", "trace t"}},
      {"WaitForFrameSkipsTheWholeCall",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // The skip count is in actions, not bytes, and one call becomes several actions, so the
         // count must be raised to cover them. The GetURL2 that is left runs on an empty stack,
         // hence the undefined URL and target.
         a.WaitForFrame(5, 2);
         a.GetURL("FSCommand:Skipped", "");
         a.Push({"FSCommand:Skipped2", ""}).GetURL2(0); // the push is the second skipped action
         a.Push({"after"}).Op(avmTrace);
       },
       {"url undefined undefined 0", "trace after"}},
      {"WaitForFrameRangeBeforeCall",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // The one skipped action is the push, so Trace finds an empty stack. The range ends
         // before the call, which must run in full.
         a.WaitForFrame(5, 1);
         a.Push({"skipped"}).Op(avmTrace);
         a.GetURL("FSCommand:Run", "r");
       },
       {"trace undefined", "sync Run(r)"}},
      {"WaitForFrame2OverCallsAndFunction",
       8,
       false,
       [](swf::Avm1Assembler &a) {
         // The three skipped actions are the S1 call, the definition of h, which counts as one
         // together with its body, and the S2 push. With h never defined, calling it at the end
         // logs nothing.
         a.Push({7}).WaitForFrame2(3);
         a.GetURL("FSCommand:S1", "");
         size_t f = a.BeginFunction("h", {});
         a.GetURL("FSCommand:H", "");
         a.EndBlock(f);
         a.Push({"FSCommand:S2", ""}).GetURL2(0); // skipped: the push; run: the GetURL2 with nothing pushed
         a.Push({"after"}).Op(avmTrace);
         a.Push({0, "h"}).Op(avmCallFunction).Op(avmPop);
       },
       {"url undefined undefined 0", "trace after"}},
      {"WaitForFrameLoadedRunsEverything",
       8,
       true,
       [](swf::Avm1Assembler &a) {
         // The frame is loaded here, so nothing is skipped and the call inside the range must work
         // like one outside it.
         a.WaitForFrame(5, 1);
         a.GetURL("FSCommand:Loaded", "l");
         a.Push({"LoadedReply"}).Op(avmGetVariable).Op(avmTrace);
       },
       {"sync Loaded(l)", "trace l"}},
      {"BlankRepliesAsTheyAre",
       7,
       false,
       [](swf::Avm1Assembler &a) {
         // The bar marks where the text ends, which makes an empty reply and trailing whitespace
         // visible in the log.
         a.GetURL("FSCommand:LoadData", "");
         a.Push({"LoadDataReply"}).Op(avmGetVariable).Push({"|"}).Op(avmStringAdd).Op(avmTrace);
         a.Push({"FSCommand:Blank", " \r\n"}).GetURL2(0);
         a.Push({"BlankReply"}).Op(avmGetVariable).Push({"|"}).Op(avmStringAdd).Op(avmTrace);
       },
       {"sync LoadData()", "trace |", "sync Blank( \r\n)", "trace  \r\n|"}},
      {"Version6HiddenInterface",
       6,
       false,
       [](swf::Avm1Assembler &a) {
         // One trace joins the replies of a constant and a computed call, so it reads v6w6 only if
         // both kinds reach the page in a version 6 movie.
         a.GetURL("FSCommand:Old", "v6");
         a.Push({"FSCommand:Old2", "w6"}).GetURL2(0);
         a.Push({"OldReply"}).Op(avmGetVariable).Push({"Old2Reply"}).Op(avmGetVariable).Op(avmStringAdd).Op(avmTrace);
       },
       {"sync Old(v6)", "sync Old2(w6)", "trace v6w6"}},
  };
  return cases;
}

// GoogleTest finds this by argument lookup, so it must stay in the namespace of Case. Without it a
// failing parameter would be printed as raw bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.Name; }

class SwfRewriteRun : public ::testing::TestWithParam<Case> {};

TEST_P(SwfRewriteRun, MovieSeesRepliesAtOnce) {
  const Case &c = GetParam();
  swf::ByteBuffer code = Assemble(c.Code);
  swf::ByteBuffer out = Rewritten(code);
  ExpectBranchesOnActions(out);
  // RunRewritten takes the original code and rewrites it itself; out serves only the branch check
  // above.
  EXPECT_EQ(RunRewritten(code, c.Version, PageState::Serving, c.FrameLoaded), c.Expected);
}

// Without a page that serves the call, every site falls back to its
// original action: the movie behaves exactly as it did.
TEST_P(SwfRewriteRun, FallsBackToTheOriginalAction) {
  const Case &c = GetParam();
  swf::ByteBuffer code = Assemble(c.Code);
  Log original = RunOriginal(code, c.Version, c.FrameLoaded);
  for (PageState page : {PageState::Missing, PageState::Declining}) {
    EXPECT_EQ(RunRewritten(code, c.Version, page, c.FrameLoaded), original) << static_cast<int>(page);
  }
  // From version 8 on flash.external is visible without the hooks, so a constant call could be
  // served and the log would rightly differ from the original.
  if (c.Version < 8) {
    // flash.external stays hidden until the hooks have run.
    EXPECT_EQ(RunRewritten(code, c.Version, PageState::HooksNotRun, c.FrameLoaded), original);
  }
}

// The same commands reach the host in the same order, only earlier.
TEST_P(SwfRewriteRun, SameCommandsAsTheOriginal) {
  const Case &c = GetParam();
  swf::ByteBuffer code = Assemble(c.Code);
  // Reduces a log to what left the movie: "sync A(x)" and "async A(x)" both become "A(x)", url
  // lines stay whole. Traces are dropped because they differ by design, the replies arriving
  // earlier.
  auto commands = [](const Log &log) {
    Log out;
    for (const std::string &line : log) {
      if (line.rfind("sync ", 0) == 0) out.push_back(line.substr(5));
      if (line.rfind("async ", 0) == 0) out.push_back(line.substr(6));
      if (line.rfind("url ", 0) == 0) out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(commands(RunRewritten(code, c.Version, PageState::Serving, c.FrameLoaded)),
            commands(RunOriginal(code, c.Version, c.FrameLoaded)));
}

// GoogleTest wants these names unique and made of letters and digits, so a new case needs such a
// Name.
INSTANTIATE_TEST_SUITE_P(Cases, SwfRewriteRun, ::testing::ValuesIn(Cases()),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(SwfRewriteActions, CountsAndLeavesBlocksWithoutCallsAlone) {
  // Nothing here is a call: 0x83 is a pushed number and the URL has another prefix. A scan for the
  // bare byte value would take the number for an action.
  swf::ByteBuffer plain = Assemble([](swf::Avm1Assembler &a) {
    a.Push({"x", 0x83}).Op(avmSetVariable); // the GetURL code byte inside data only
    a.GetURL("http://a", "");
  });
  swf::ByteBuffer out;
  EXPECT_FALSE(swf::RewriteActions(plain, {}, out));
  EXPECT_TRUE(out.empty());

  // The GetURL2 with flags 0 counts as computed although its URL is no command, since that is
  // known only at run time. The one with 0x80 is not counted.
  swf::CodeStats stats;
  Rewritten(Assemble([](swf::Avm1Assembler &a) {
              a.GetURL("FSCommand:A", "");
              a.Push({"u", "t"}).GetURL2(0);
              a.Push({"u", "t"}).GetURL2(0x80);
            }),
            &stats);
  EXPECT_EQ(stats.ConstantCalls, 1u);
  EXPECT_EQ(stats.ComputedCalls, 1u);
}

TEST(SwfRewriteActions, BlockSizesFollowTheirBodies) {
  swf::ByteBuffer code = Assemble([](swf::Avm1Assembler &a) {
    size_t f = a.BeginFunction("f", {});
    size_t w = a.BeginWith();
    a.GetURL("FSCommand:A", "");
    a.EndBlock(w);
    size_t t = a.BeginTry("e", true, true);
    a.GetURL("FSCommand:B", "");
    a.TryCatch(t);
    a.Op(avmPop);
    a.TryFinally(t);
    a.Push({"k", "t"}).GetURL2(0);
    a.EndTry(t);
    a.EndBlock(f);
    a.Op(avmStop);
  });
  swf::ByteBuffer out = Rewritten(code);
  std::vector<swf::Avm1Action> actions;
  ASSERT_TRUE(swf::avm1::Parse(out, actions));
  // Each block still ends exactly where the next action at its level starts.
  ASSERT_EQ(actions.front().Code, avmDefineFunction);
  EXPECT_EQ(actions.front().BodyEnd(), out.size() - 2); // Stop and End follow
  auto with = std::find_if(actions.begin(), actions.end(), [](auto &a) { return a.Code == avmWith; });
  auto tr = std::find_if(actions.begin(), actions.end(), [](auto &a) { return a.Code == avmTry; });
  ASSERT_NE(with, actions.end());
  ASSERT_NE(tr, actions.end());
  // The With and the Try are neighbours in the function, so the end of the one body must be the
  // offset of the other action.
  EXPECT_EQ(with->BodyEnd(), tr->Offset);
  // The catch body is the single Pop.
  EXPECT_EQ(tr->BodySize[1], 1u);
  // The try, catch and finally bodies lie one after another behind the Try action, so the catch
  // body starts at the action's end plus the size of the try body.
  EXPECT_EQ(out[tr->End() + tr->BodySize[0]], avmPop);
  EXPECT_GT(tr->BodySize[2], 6u);
}

// What cannot be rewritten safely is refused, never half done.
TEST(SwfRewriteActions, RefusesWhatWouldNotFit) {
  struct BadCase {
    const char *Name;
    Build Code;
  };
  const BadCase bad[] = {
      {"BranchIntoTheMiddleOfACall",
       [](swf::Avm1Assembler &a) {
         a.GetURL("FSCommand:A", "");
         // The GetURL takes bytes 0 to 15 and this jump bytes 16 to 20. Its offset 0xFFF0 is -16,
         // so it lands at 21 - 16 = 5, where no action starts.
         a.Raw(std::vector<uint8_t>{avmJump, 2, 0, 0xF0, 0xFF}); // back into the GetURL
       }},
      {"BranchOffsetOverflows",
       [](swf::Avm1Assembler &a) {
         int end = a.NewLabel();
         // A branch offset is a signed 16-bit number, at most 32767. The 700 calls take 16 bytes
         // each, 11200 in all, so the jump fits as assembled and overflows only once the calls
         // have grown.
         a.Jump(end);
         for (int i = 0; i < 700; ++i) a.GetURL("FSCommand:X", "");
         a.Bind(end);
       }},
      {"SkipCountOverflows",
       [](swf::Avm1Assembler &a) {
         // The skip count is one byte. Thirty actions fit, but the actions that replace thirty
         // calls are more than 255.
         a.WaitForFrame(2, 30);
         for (int i = 0; i < 30; ++i) a.GetURL("FSCommand:X", "");
       }},
      {"FunctionBodyOverflows",
       [](swf::Avm1Assembler &a) {
         size_t f = a.BeginFunction("f", {});
         // A body size is an unsigned 16-bit number, at most 65535. The body starts at 1300 * 16 =
         // 20800 bytes and passes the limit only when rewritten.
         for (int i = 0; i < 1300; ++i) a.GetURL("FSCommand:X", "");
         a.EndBlock(f);
       }},
      {"BodyRunsPastTheBlock",
       [](swf::Avm1Assembler &a) {
         a.GetURL("FSCommand:X", "");
         // The With claims a body of 0x40 = 64 bytes, but the block ends right behind the action.
         a.Raw(std::vector<uint8_t>{avmWith, 2, 0, 0x40, 0});
       }},
      {"ActionRunsPastTheBlock",
       [](swf::Avm1Assembler &a) {
         a.GetURL("FSCommand:X", "");
         // The Push announces 9 bytes of data and none follow.
         a.Raw(std::vector<uint8_t>{avmPush, 9, 0, 0});
       }},
  };
  for (const BadCase &b : bad) {
    swf::Avm1Assembler a;
    b.Code(a);
    swf::ByteBuffer code = a.Finish(false);
    swf::ByteBuffer out;
    EXPECT_THROW(swf::RewriteActions(code, {}, out), swf::SwfError) << b.Name;
  }
}

// The callback drops the character the page puts in front of each value;
// a value that is not there sets the empty text.
TEST(SwfHooks, SetVariableCallbackForEveryVersion) {
  // The leading character keeps the text "null" apart from a null value: "=null" gives "null", a
  // real null gives the empty text. Only one character is dropped, so "==" gives "=".
  const std::pair<Value, std::string> values[] = {
      {Value::S("=привет"), "привет"}, {Value::S("=null"), "null"}, {Value::S("=0"), "0"}, {Value::S("="), ""},
      {Value::S("= \r\n"), " \r\n"},   {Value::S("=="), "="},       {Value::Nul(), ""},    {Value::Und(), ""},
  };
  for (int version : {4, 6, 7, 8, 10}) {
    Vm vm(version);
    vm.RunBlock(swf::HookActions(static_cast<uint8_t>(version), {}));
    ASSERT_EQ(vm.Callbacks.count("tavrinSetVariable"), 1u) << version;
    for (const auto &[value, seen] : values) {
      // The variable is reused for all values of a version. Null comes right after "==", so a
      // callback that ignored it would leave "=" behind and fail.
      Value r = vm.CallCallback("tavrinSetVariable", {Value::S("LoadedData"), value});
      EXPECT_EQ(vm.Str(r), "true");
      ASSERT_EQ(vm.Var("LoadedData"), seen) << version << " " << vm.Str(value);
      // The text alone is not enough: a missing value must be stored as an empty string, not as
      // null or undefined.
      EXPECT_EQ(vm.Root->Props["LoadedData"].Kind, Value::String) << version << " " << vm.Str(value);
    }
    // Installing the hooks and setting variables must not send the host any command or trace
    // anything.
    EXPECT_TRUE(vm.Log.empty());
  }
}

// Hooks and call sites meet only through these names, so HookActions and RewriteActions must be
// given the same HostNames.
TEST(SwfHooks, NamesComeFromTheOptions) {
  swf::HostNames names;
  names.SetVariableCallback = "cbName";
  names.FSCommandFunction = "hostFn";
  names.GetURL2Helper = "helperFn";
  std::string text;
  for (const std::string &line : swf::avm1::Disassemble(swf::HookActions(8, names))) text += line + "\n";
  for (const char *name : {"\"cbName\"", "\"hostFn\"", "\"helperFn\"", "\"addCallback\""})
    EXPECT_NE(text.find(name), std::string::npos) << name;
  EXPECT_EQ(text.find("ASSetPropFlags"), std::string::npos); // version 8 sees flash.external
  swf::ByteBuffer site;
  ASSERT_TRUE(swf::RewriteActions(Assemble([](swf::Avm1Assembler &a) {
                                    a.GetURL("FSCommand:A", "b");
                                    a.Push({"u", "t"}).GetURL2(0);
                                  }),
                                  names, site));
  text.clear();
  for (const std::string &line : swf::avm1::Disassemble(site)) text += line + "\n";
  // Arguments are pushed last first, so the function name ends up nearest the count; 3 counts
  // "hostFn", "A" and "b".
  EXPECT_NE(text.find("Push \"b\" \"A\" \"hostFn\" 3"), std::string::npos) << text;
  EXPECT_NE(text.find("Push 1 \"helperFn\""), std::string::npos) << text;
}

} // namespace
