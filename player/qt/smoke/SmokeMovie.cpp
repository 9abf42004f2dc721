/*
 * Assembles a complete uncompressed SWF in memory from small fragments. Each helper returns a
 * finished run of bytes, and larger fragments take in smaller ones: operands go into actions,
 * actions into tags, and tags into the file. Length fields are taken from the size of a finished
 * fragment, so inner parts have to be built before the header that announces them. The helpers
 * share no state.
 */
#include "SmokeMovie.h"

#include <string>

namespace {

// Append-only buffer whose calls return the object, so a chain reads in file order. Multi-byte
// values go low byte first, and bits above the field's width are dropped. str() adds a closing
// zero; raw() does not.
class Bytes {
public:
  std::vector<uint8_t> b;
  Bytes &u8(unsigned v) { b.push_back(static_cast<uint8_t>(v)); return *this; }
  Bytes &u16(unsigned v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Bytes &u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes &str(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); return u8(0); }
  Bytes &raw(const std::string &s) { b.insert(b.end(), s.begin(), s.end()); return *this; }
  Bytes &add(const Bytes &o) { b.insert(b.end(), o.b.begin(), o.b.end()); return *this; }
  size_t size() const { return b.size(); }
};

// Packs bit fields, highest bit first. Fewer than 8 bits wait in acc between calls, so done() has
// to be called to get the last ones out.
class Bits {
public:
  Bytes out;
  void put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      acc = (acc << 1) | ((value >> i) & 1u);
      if (++count == 8) { out.u8(acc); acc = 0; count = 0; }
    }
  }
  // Pads the last byte with zero bits on the right: pending bits 101 become 0xA0.
  Bytes &done() {
    if (count) { out.u8(acc << (8 - count)); acc = 0; count = 0; }
    return out;
  }
private:
  unsigned acc = 0;
  int count = 0;
};

// The 5-bit width and four 16-bit values make 69 bits, padded to 9 bytes. Values are signed, so
// 32767 is the largest that fits.
Bytes Rect(int xmin, int xmax, int ymin, int ymax) {
  constexpr int n = 16;  // enough for every coordinate used here
  Bits bits;
  bits.put(n, 5);
  for (int v : {xmin, xmax, ymin, ymax}) bits.put(static_cast<uint32_t>(v), n);
  return bits.done();
}

Bytes Translate(int x, int y) {
  constexpr int n = 16;
  Bits bits;
  bits.put(0, 1);  // no scale
  bits.put(0, 1);  // no rotate
  bits.put(n, 5);
  bits.put(static_cast<uint32_t>(x), n);
  bits.put(static_cast<uint32_t>(y), n);
  return bits.done();
}

// A body of up to 62 bytes has its length in the low 6 bits; 63 there means that a 32-bit length
// follows. Code 9 with 3 bytes gives 0x0243, stored as 43 02.
Bytes Tag(unsigned code, const Bytes &body) {
  Bytes t;
  if (body.size() < 63) {
    t.u16((code << 6) | static_cast<unsigned>(body.size()));
  } else {
    t.u16((code << 6) | 63).u32(static_cast<uint32_t>(body.size()));
  }
  return t.add(body);
}

// AVM1 actions.
Bytes Op(unsigned code) { return Bytes().u8(code); }
Bytes Op(unsigned code, const Bytes &payload) {
  return Bytes().u8(code).u16(static_cast<unsigned>(payload.size())).add(payload);
}
Bytes PushStr(const std::string &s) { return Op(0x96, Bytes().u8(0).str(s)); }
Bytes PushNull() { return Op(0x96, Bytes().u8(2)); }
Bytes PushInt(uint32_t v) { return Op(0x96, Bytes().u8(7).u32(v)); }
Bytes PushBool(bool v) { return Op(0x96, Bytes().u8(5).u8(v ? 1 : 0)); }
// The offset counts from the end of the branch action, so the size of the code to skip can be
// passed directly.
Bytes Branch(unsigned code, int offset) { return Op(code, Bytes().u16(static_cast<uint16_t>(offset))); }

enum : unsigned {
  aEnd = 0x00, aPlay = 0x06, aStop = 0x07, aNot = 0x12, aPop = 0x17, aGetVariable = 0x1C,
  aSetVariable = 0x1D, aReturn = 0x3E, aEquals2 = 0x49, aGetMember = 0x4E, aCallMethod = 0x52,
  aGotoFrame = 0x81, aGetURL = 0x83, aJump = 0x99, aGetURL2 = 0x9A, aDefineFunction = 0x9B, aIf = 0x9D,
};

Bytes FirstFrameActions() {
  Bytes body;
  body.add(PushStr("n")).add(Op(aGetVariable)).add(PushStr("v")).add(Op(aGetVariable)).add(Op(aSetVariable));
  body.add(PushBool(true)).add(Op(aReturn));
  // The payload holds only the body's size; the body itself follows the action.
  Bytes fn = Op(aDefineFunction, Bytes().str("").u16(2).str("n").str("v").u16(static_cast<unsigned>(body.size())));
  fn.add(body);

  Bytes a;
  // Arguments are pushed last to first, then their count, the object and the method name. The
  // function without a name stays on the stack as the third argument.
  a.add(fn).add(PushNull()).add(PushStr("__tavrin_setVariable")).add(PushInt(3));
  a.add(PushStr("flash")).add(Op(aGetVariable)).add(PushStr("external")).add(Op(aGetMember));
  a.add(PushStr("ExternalInterface")).add(Op(aGetMember));
  a.add(PushStr("addCallback")).add(Op(aCallMethod)).add(Op(aPop));
  // Cleared before the fscommand, because a host that answers during that call would otherwise
  // have its value wiped.
  a.add(PushStr("reply")).add(PushStr("")).add(Op(aSetVariable));
  a.add(Op(aGetURL, Bytes().str("FSCommand:Hello").str("\xD0\xBC\xD0\xB8\xD1\x80")));  // "мир"
  return a.add(Op(aEnd));
}

Bytes LoopActions() {
  Bytes reply;
  reply.add(PushStr("FSCommand:Reply")).add(PushStr("reply")).add(Op(aGetVariable));
  reply.add(Op(aGetURL2, Bytes().u8(0))).add(Op(aStop));
  // Runs while "reply" is empty. GotoFrame counts from 0, so 1 is frame 2, and Play is needed
  // because the jump leaves the movie stopped. These 11 bytes are what the If skips once a reply
  // is there.
  Bytes again;
  again.add(Op(aGotoFrame, Bytes().u16(1))).add(Op(aPlay));
  again.add(Branch(aJump, static_cast<int>(reply.size())));

  Bytes a;
  a.add(PushStr("reply")).add(Op(aGetVariable)).add(PushStr("")).add(Op(aEquals2)).add(Op(aNot));
  a.add(Branch(aIf, static_cast<int>(again.size())));
  return a.add(again).add(reply).add(Op(aEnd));
}

Bytes DeviceFont(unsigned id, const std::string &name) {
  Bytes f;
  f.u16(id).u8(0).u8(0).u8(static_cast<unsigned>(name.size())).raw(name);
  return f.u16(0).u16(0);  // no glyphs; empty code table
}

Bytes EditText(unsigned id, unsigned fontId, int width, int height, const std::string &variable,
               const std::string &text) {
  Bytes e;
  e.u16(id).add(Rect(0, width, 0, height));
  // The flag and the optional string at the end must agree, or the tag would be misread.
  const unsigned hasText = text.empty() ? 0 : 0x80;
  e.u8(hasText | 0x40 /*word wrap*/ | 0x20 /*multiline*/ | 0x08 /*read only*/ | 0x04 /*color*/ | 0x01 /*font*/);
  e.u8(0x10 /*no select*/);
  e.u16(fontId).u16(440);     // 22 px
  e.u8(0x10).u8(0x20).u8(0x60).u8(0xFF);
  e.str(variable);
  if (hasText) e.str(text);
  return e;
}

Bytes Place(unsigned depth, unsigned id, int x, int y) {
  return Bytes().u8(0x06).u16(depth).u16(id).add(Translate(x, y));
}

}  // namespace

std::vector<uint8_t> MakeSmokeMovie() {
  constexpr int width = 680 * 20, height = 412 * 20;
  Bytes tags;
  tags.add(Tag(69, Bytes().u32(0)));                              // FileAttributes
  tags.add(Tag(9, Bytes().u8(0xF4).u8(0xF0).u8(0xE0)));           // SetBackgroundColor
  tags.add(Tag(48, DeviceFont(1, "Times New Roman")));            // DefineFont2
  tags.add(Tag(48, DeviceFont(2, "Arial")));
  tags.add(Tag(37, EditText(3, 1, width - 800, 1400, "greeting",
                            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, "
                            "\xD0\xBC\xD0\xB8\xD1\x80! (Times New Roman)")));  // "Привет, мир!"
  tags.add(Tag(37, EditText(4, 2, width - 800, 1400, "reply", "")));
  tags.add(Tag(26, Place(1, 3, 400, 600)));
  tags.add(Tag(26, Place(2, 4, 400, 2400)));
  tags.add(Tag(12, FirstFrameActions()));
  tags.add(Tag(1, Bytes()));                                      // frame 1
  tags.add(Tag(1, Bytes()));                                      // frame 2
  tags.add(Tag(12, LoopActions()));
  tags.add(Tag(1, Bytes()));                                      // frame 3
  tags.add(Tag(0, Bytes()));

  Bytes head;
  // The frame rate is 8.8 fixed point, and the count of 3 must match the ShowFrame tags above.
  head.add(Rect(0, width, 0, height)).u16(24 << 8).u16(3);
  Bytes file;
  // The 8 covers the signature, the version and the length field itself.
  file.raw("FWS").u8(10).u32(static_cast<uint32_t>(8 + head.size() + tags.size()));
  file.add(head).add(tags);
  return file.b;
}
