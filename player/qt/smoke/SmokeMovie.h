// A small AVM1 movie for trying the player by hand and in the smoke test.
#pragma once

#include <cstdint>
#include <vector>

// Frame 1 registers the host's variable callback, shows two device-font text
// fields (one bound to "reply") and calls fscommand("Hello", "мир"). Frames
// 2 and 3 loop until "reply" is set, then call fscommand("Reply", reply) and
// stop.
std::vector<uint8_t> MakeSmokeMovie();
