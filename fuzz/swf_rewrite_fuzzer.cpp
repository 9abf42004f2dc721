// The movie rewriter on arbitrary bytes: it must never crash, hang or read
// out of bounds, and whatever it writes must read back. Inputs that start
// with "FWS", "CWS" or "ZWS" go to the whole-movie rewrite; others are taken
// as one action block.
#include <cstdint>
#include <cstdlib>

#include "swf/SwfRewriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  TSwfView input(data, size);
  if (TSwfMovie::IsSwf(input)) {
    TSwfRewriteResult r = TSwfRewriter::Rewrite(input);
    if (!r.Changed) {
      if (r.Data.size() != size) std::abort();
      return 0;
    }
    try {
      TSwfMovie again = TSwfMovie::Parse(r.Data);
      (void)again;
    } catch (const ESwfError &) {
      std::abort();  // the rewrite wrote a movie it cannot read
    }
    return 0;
  }
  TSwfBytes out;
  try {
    if (!TSwfRewriter::RewriteActions(input, TSwfHostNames{}, out)) return 0;
  } catch (const ESwfError &) {
    return 0;
  }
  std::vector<TAvm1Action> actions;
  if (!TAvm1Code::Parse(out, actions)) std::abort();  // rewritten code must parse
  TAvm1Code::Disassemble(out);
  return 0;
}
