// The movie rewriter on arbitrary bytes: it must never crash, hang or read
// out of bounds, and whatever it writes must read back. Inputs that start
// with "FWS", "CWS" or "ZWS" go to the whole-movie rewrite; others are taken
// as one action block.
#include <cstdint>
#include <cstdlib>

#include "swf/SwfRewriter.h"

using namespace tavrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  swf::ByteView input(data, size);
  if (swf::Movie::IsSwf(input)) {
    swf::RewriteResult r = swf::Rewrite(input);
    if (!r.Changed) {
      if (r.Data.size() != size) std::abort();
      return 0;
    }
    try {
      swf::Movie again = swf::Movie::Parse(r.Data);
      (void)again;
    } catch (const swf::SwfError &) {
      std::abort(); // the rewrite wrote a movie it cannot read
    }
    return 0;
  }
  swf::ByteBuffer out;
  try {
    if (!swf::RewriteActions(input, swf::HostNames{}, out)) return 0;
  } catch (const swf::SwfError &) {
    return 0;
  }
  std::vector<swf::Avm1Action> actions;
  if (!swf::avm1::Parse(out, actions)) std::abort(); // rewritten code must parse
  swf::avm1::Disassemble(out);
  return 0;
}
