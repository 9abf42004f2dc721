// A small AVM1 interpreter for the tests: enough of the machine to run the
// injected hooks and rewritten call sites against a simulated page.
//
// The page: ExternalInterface.call("tavrinFSCommand", cmd, args) logs
// "sync cmd(args)", sets the variable "<cmd>Reply" to args and answers
// PageAnswer. It sets the variable as the real page does, through the
// movie's "tavrinSetVariable" callback, at once when the hooks have
// registered it and otherwise only after the running block ends. Like the
// real page it puts "=" in front of the value, and like the player it turns
// a blank text (empty or white space only) into "null". A plain fscommand
// (GetURL/GetURL2 to "FSCommand:") logs "async cmd(args)" and its reply is
// set only after the running block ends, as the player's event would. A page
// set to decline answers PageAnswer without serving. trace(x) logs
// "trace x". Other GetURL calls log "url <url> <target> <flags>".
//
// Parsing here is written independently of the library on purpose.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "swf/SwfFile.h"

namespace tavrin {

namespace vmtest {

struct VmObject;
// Kind decides which field counts: Num holds numbers and also booleans as 0 or 1, Str holds text,
// Obj holds objects and functions. Copying a Value shares its object, so a property set through
// one copy shows in the others.
struct Value {
  enum ValueKind { Undefined, Null, Bool, Number, String, Object } Kind = Undefined;
  double Num = 0;
  std::string Str;
  std::shared_ptr<VmObject> Obj;

  static Value Und() { return {}; }
  static Value Nul() {
    Value v;
    v.Kind = Null;
    return v;
  }
  static Value B(bool b) {
    Value v;
    v.Kind = Bool;
    v.Num = b;
    return v;
  }
  static Value N(double n) {
    Value v;
    v.Kind = Number;
    v.Num = n;
    return v;
  }
  static Value S(std::string s) {
    Value v;
    v.Kind = String;
    v.Str = std::move(s);
    return v;
  }
  static Value O(std::shared_ptr<VmObject> o) {
    Value v;
    v.Kind = Object;
    v.Obj = std::move(o);
    return v;
  }
};

struct Frame;
// Serves as plain object, array and function alike. A function has either Code with a body range
// or Native, and Call looks at Native first.
struct VmObject {
  std::map<std::string, Value> Props;
  // Functions: code of the block they were defined in, and their body.
  const std::vector<uint8_t> *Code = nullptr;
  // Offsets count from the start of the whole block in Code, not from the defining action; the
  // body is [BodyStart, BodyEnd).
  size_t BodyStart = 0, BodyEnd = 0;
  std::vector<std::string> Params;
  std::function<Value(std::vector<Value> &)> Native;
  bool IsFunction() const { return Code || Native; }
};

// Holds the whole simulated player. RunBlock feeds Run, which keeps a shared operand stack and
// calls itself for function, with and try bodies. What a test can observe ends up in Log, in
// Root's properties (read with Var) and in Callbacks. The native functions capture this, so a Vm
// must stay at the address where it was built.
class Vm {
public:
  explicit Vm(int version) : Version(version) {
    Global = std::make_shared<VmObject>();
    Root = std::make_shared<VmObject>();
    auto flash = std::make_shared<VmObject>(), external = std::make_shared<VmObject>();
    Ei = std::make_shared<VmObject>();
    external->Props["ExternalInterface"] = Value::O(Ei);
    flash->Props["external"] = Value::O(external);
    Global->Props["flash"] = Value::O(flash);
    // Below version 8 there are two separate gates: GetVar hides the name "flash", and Member
    // hides everything inside ExternalInterface. Code under test has to lift both before it can
    // reach call or addCallback.
    FlashHidden = EiHidden = version < 8;
    Global->Props["ASSetPropFlags"] = Native([this](std::vector<Value> &a) {
      // Only a fourth argument with bit 0x1000 lifts a gate. The first call must pass _global and
      // "flash"; the second must pass the ExternalInterface object and a real null, since
      // undefined does not match.
      if (a.size() >= 4 && (static_cast<int>(Num(a[3])) & 0x1000)) {
        if (a[0].Obj == Global && Str(a[1]) == "flash") FlashHidden = false;
        if (a[0].Obj == Ei && a[1].Kind == Value::Null) EiHidden = false;
      }
      return Value::Und();
    });
    Ei->Props["call"] = Native([this](std::vector<Value> &a) {
      // With no page function, the answer is null and nothing is logged, so a test can tell this
      // case from a page that declines with PageAnswer.
      if (!PageDefined || a.empty() || Str(a[0]) != "tavrinFSCommand") return Value::Nul();
      if (!Truthy(PageAnswer)) return PageAnswer; // a page that declines serves nothing
      std::string cmd = a.size() > 1 ? Str(a[1]) : "", args = a.size() > 2 ? Str(a[2]) : "";
      Log.push_back("sync " + cmd + "(" + args + ")");
      // With the callback registered, the reply variable is already set when call returns to the
      // movie. Otherwise it waits in Pending and cannot be read before the block ends.
      if (Callbacks.count("tavrinSetVariable"))
        Deliver(cmd + "Reply", args);
      else
        Pending.push_back({cmd + "Reply", args});
      return PageAnswer;
    });
    Ei->Props["addCallback"] = Native([this](std::vector<Value> &a) {
      // Arguments are name, instance and function; the instance is ignored. Registering a name
      // again replaces the earlier function.
      if (a.size() >= 3 && a[2].Obj) Callbacks[Str(a[0])] = a[2].Obj;
      return Value::B(true);
    });
  }

  int Version;
  bool FrameLoaded = false; // what WaitForFrame sees
  bool PageDefined = true;
  // Doubles as the switch for declining: a value that is not truthy is returned as it is, with no
  // log entry and no reply.
  Value PageAnswer = Value::B(true);
  std::vector<std::string> Log;
  std::shared_ptr<VmObject> Global, Root, Ei;
  std::map<std::string, std::shared_ptr<VmObject>> Callbacks;

  // Runs one action block on the root timeline, then delivers the replies
  // of its asynchronous fscommand calls.
  void RunBlock(const std::vector<uint8_t> &code) {
    // The copy is kept for the life of the Vm because functions defined by the block point into
    // its bytes and may be called by later blocks or callbacks. The unique_ptr keeps each vector
    // at a fixed address while Blocks grows.
    Blocks.push_back(std::make_unique<std::vector<uint8_t>>(code));
    FrameState f;
    Run(*Blocks.back(), 0, Blocks.back()->size(), f);
    // Deliver picks the route now, not when the reply was queued, so a callback registered late in
    // the same block is still used.
    for (auto &[name, value] : Pending) Deliver(name, value);
    Pending.clear();
  }

  // What the page's SetVariable does: through the movie's callback when it
  // is there.
  void Deliver(const std::string &name, const std::string &value) {
    // The "=" goes in before PlayerText looks at the text, so an empty reply reaches the callback
    // as "=" and not as "null". The callback has to strip that sign itself; the direct route below
    // stores the value without it.
    if (Callbacks.count("tavrinSetVariable"))
      CallCallback("tavrinSetVariable", {PlayerText(name), PlayerText("=" + value)});
    else
      Root->Props[name] = Value::S(value);
  }

  // A text from the page as the player hands it to the movie.
  static Value PlayerText(const std::string &s) {
    // find_first_not_of gives npos for an empty string too, so "" and "  " both become "null",
    // while " a" passes unchanged.
    bool blank = s.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
    return Value::S(blank ? "null" : s);
  }

  // What the page does for SetVariable.
  Value CallCallback(const std::string &name, std::vector<Value> args) {
    auto it = Callbacks.find(name);
    // An unregistered name gives undefined, the same result as a callback that returns nothing.
    if (it == Callbacks.end()) return Value::Und();
    return Call(it->second, args);
  }

  std::string Var(const std::string &name) {
    auto it = Root->Props.find(name);
    return it == Root->Props.end() ? "<none>" : Str(it->second);
  }

  // Version matters only for undefined: "undefined" from 7 on, an empty text before. Log entries,
  // variable names and comparisons all go through here.
  std::string Str(const Value &v) const {
    switch (v.Kind) {
    case Value::Undefined: return Version >= 7 ? "undefined" : "";
    case Value::Null: return "null";
    case Value::Bool: return v.Num ? "true" : "false";
    case Value::Number: {
      char buf[32];
      // Whole numbers below 1e15 print without point or exponent, so 3.0 gives "3" and array keys
      // match. Others get six significant digits: 0.5 gives "0.5" and 1234567.5 gives
      // "1.23457e+06".
      if (v.Num == std::floor(v.Num) && std::fabs(v.Num) < 1e15)
        std::snprintf(buf, sizeof buf, "%.0f", v.Num);
      else
        std::snprintf(buf, sizeof buf, "%g", v.Num);
      return buf;
    }
    case Value::String: return v.Str;
    case Value::Object: return v.Obj && v.Obj->IsFunction() ? "[type Function]" : "[object Object]";
    }
    return "";
  }

private:
  // State of one block run or one function call. Run passes the same frame on to with and try
  // bodies, so they share locals, registers and the return flag. A called function starts with an
  // empty Pool and undefined registers.
  struct FrameState {
    std::map<std::string, Value> Locals;
    // 256 entries, so a register number read from one byte is always in range.
    Value Registers[256];
    std::vector<std::string> Pool;
    bool Returned = false;
    Value Result;
    bool IsFunction = false;
  };

  // One operand stack for all frames: arguments and results pass between caller and function here,
  // and RunBlock does not clear it.
  std::vector<Value> Stack;
  std::vector<std::pair<std::string, std::string>> Pending;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> Blocks;
  bool FlashHidden, EiHidden;
  // Counts actions over the life of the Vm, nested runs included, and is not reset per block. The
  // limit in Run turns an endless loop into a test failure.
  long Steps = 0;

  static Value Native(std::function<Value(std::vector<Value> &)> fn) {
    auto o = std::make_shared<VmObject>();
    o->Native = std::move(fn);
    return Value::O(o);
  }

  double Num(const Value &v) const {
    switch (v.Kind) {
    case Value::Bool:
    case Value::Number: return v.Num;
    case Value::String: {
      char *end = nullptr;
      double d = std::strtod(v.Str.c_str(), &end);
      // The text must convert to its last character: "12" gives 12, but "12px" and "" give NaN.
      return v.Str.empty() || *end ? NAN : d;
    }
    // Undefined, null and objects count as NaN from version 7 on and as 0 before.
    default: return Version >= 7 ? NAN : 0;
    }
  }
  bool Truthy(const Value &v) const {
    switch (v.Kind) {
    case Value::Bool: return v.Num != 0;
    case Value::Number: return v.Num != 0 && !std::isnan(v.Num);
    // Before version 7 a text is judged by its number: "abc" is false there and true from 7 on,
    // and "0" changes in the same way.
    case Value::String: return Version >= 7 ? !v.Str.empty() : (Num(v) != 0 && !std::isnan(Num(v)));
    case Value::Object: return true;
    default: return false;
    }
  }

  Value Pop() {
    // An empty stack yields undefined and not an error, as in the player, so an action that takes
    // too much goes unnoticed here.
    if (Stack.empty()) return Value::Und();
    Value v = Stack.back();
    Stack.pop_back();
    return v;
  }

  Value Member(const Value &obj, const std::string &name) {
    if (obj.Kind != Value::Object || !obj.Obj) return Value::Und();
    // Hides the members, not the object: the movie can still fetch ExternalInterface and hand it
    // to ASSetPropFlags, but call reads as undefined until then.
    if (obj.Obj == Ei && EiHidden) return Value::Und();
    auto it = obj.Obj->Props.find(name);
    return it == obj.Obj->Props.end() ? Value::Und() : it->second;
  }

  Value GetVar(FrameState &f, const std::string &name) {
    // Lookup order is locals, the built-in names, root variables, then globals. Root comes before
    // the hidden check, so a movie variable named "flash" is found even while the global one is
    // hidden.
    if (auto it = f.Locals.find(name); it != f.Locals.end()) return it->second;
    if (name == "_global") return Value::O(Global);
    if (name == "_root" || name == "_level0") return Value::O(Root);
    if (auto it = Root->Props.find(name); it != Root->Props.end()) return it->second;
    if (name == "flash" && FlashHidden) return Value::Und();
    if (auto it = Global->Props.find(name); it != Global->Props.end()) return it->second;
    return Value::Und();
  }

  void SetVar(FrameState &f, const std::string &name, Value v) {
    // Only a local that already exists is overwritten; any other name becomes a root variable,
    // even inside a function. New locals come from action 0x3C or from parameters.
    if (auto it = f.Locals.find(name); it != f.Locals.end())
      it->second = std::move(v);
    else
      Root->Props[name] = std::move(v);
  }

  Value Call(const std::shared_ptr<VmObject> &fn, std::vector<Value> &args) {
    // Calling something that is not a function gives undefined and no error, so a missing hook
    // shows up only through its missing effects.
    if (!fn || !fn->IsFunction()) return Value::Und();
    if (fn->Native) return fn->Native(args);
    FrameState f;
    f.IsFunction = true;
    // Missing arguments are defined as undefined locals. Without that, assigning to such a
    // parameter would write to the root timeline. Extra arguments are dropped.
    for (size_t i = 0; i < fn->Params.size(); ++i) f.Locals[fn->Params[i]] = i < args.size() ? args[i] : Value::Und();
    size_t depth = Stack.size();
    Run(*fn->Code, fn->BodyStart, fn->BodyEnd, f);
    // Drops whatever the body left on the shared stack, so that the caller finds its own operands
    // on top when it pushes the result.
    Stack.resize(std::min(Stack.size(), depth));
    return f.Result;
  }

  // Little-endian: the bytes 34 12 give 0x1234.
  static uint16_t U16(const std::vector<uint8_t> &c, size_t at) {
    if (at + 2 > c.size()) throw std::runtime_error("vm: read past the code");
    return static_cast<uint16_t>(c[at] | (c[at + 1] << 8));
  }
  // Moves at past the terminating zero, so the next field can be read straight away. Reaching end
  // without a zero throws.
  static std::string CStr(const std::vector<uint8_t> &c, size_t &at, size_t end) {
    std::string s;
    while (at < end && c[at]) s += static_cast<char>(c[at++]);
    if (at >= end) throw std::runtime_error("vm: unterminated string");
    ++at;
    return s;
  }

  // Size of all bodies after a block action whose payload is [p, e).
  static size_t BodySizes(const std::vector<uint8_t> &c, uint8_t op, size_t p, size_t e, std::vector<size_t> &sizes) {
    size_t at = p;
    sizes.clear();
    // A function action stores name, parameter count, parameter names and then the body size, so
    // the strings must be walked to find it.
    if (op == 0x9B) {
      CStr(c, at, e);
      uint16_t n = U16(c, at);
      at += 2;
      for (uint16_t i = 0; i < n; ++i) CStr(c, at, e);
      sizes.push_back(U16(c, at));
    } else if (op == 0x8E) {
      CStr(c, at, e);
      uint16_t n = U16(c, at);
      // Steps over the two-byte count and three more bytes that only this form has; each parameter
      // name is then preceded by one extra byte.
      at += 5;
      for (uint16_t i = 0; i < n; ++i) {
        ++at;
        CStr(c, at, e);
      }
      sizes.push_back(U16(c, at));
    } else if (op == 0x94) {
      sizes.push_back(U16(c, p));
    } else if (op == 0x8F) {
      // The three sizes for try, catch and finally follow one flag byte, at p + 1, p + 3 and p +
      // 5.
      for (int i = 0; i < 3; ++i) sizes.push_back(U16(c, p + 1 + 2 * i));
    }
    // Actions without bodies leave sizes empty and give 0, so the frame-skipping loop can call
    // this for any action.
    size_t total = 0;
    for (size_t s : sizes) total += s;
    return total;
  }

  void Run(const std::vector<uint8_t> &c, size_t start, size_t end, FrameState &f) {
    size_t pc = start;
    // Local to each Run on purpose: a nested body refills its own copy, so the try action can
    // still use its sizes after the first body has run.
    std::vector<size_t> sizes;
    while (pc < end && !f.Returned) {
      if (++Steps > 200000) throw std::runtime_error("vm: too many steps");
      uint8_t op = c[pc];
      // Codes from 0x80 up carry a two-byte length, lower ones are a single byte. A 0x96 at 10
      // with length 5 has its payload at 13 to 17 and next at 18.
      size_t len = op >= 0x80 ? U16(c, pc + 1) : 0;
      size_t p = pc + (op >= 0x80 ? 3 : 1), next = p + len;
      if (next > end) throw std::runtime_error("vm: action runs past its block at " + std::to_string(pc));
      switch (op) {
      // Ends only the range being run: inside a function body the caller carries on.
      case 0x00: return;
      case 0x06:
      case 0x07: break; // play, stop
      case 0x96: {
        size_t at = p;
        // One push action may carry several values; the last one ends on top.
        while (at < next) {
          uint8_t t = c[at++];
          switch (t) {
          case 0: Stack.push_back(Value::S(CStr(c, at, next))); break;
          case 2: Stack.push_back(Value::Nul()); break;
          case 3: Stack.push_back(Value::Und()); break;
          case 4: Stack.push_back(f.Registers[c[at++]]); break;
          case 5: Stack.push_back(Value::B(c[at++] != 0)); break;
          case 6: {
            // A double is stored with its high half first, each half little-endian: 00 00 F0 3F 00
            // 00 00 00 gives 0x3FF0000000000000, which is 1.0.
            uint64_t hi = U16(c, at) | (uint64_t(U16(c, at + 2)) << 16),
                     lo = U16(c, at + 4) | (uint64_t(U16(c, at + 6)) << 16);
            uint64_t bits = (hi << 32) | lo;
            double d;
            std::memcpy(&d, &bits, 8);
            Stack.push_back(Value::N(d));
            at += 8;
            break;
          }
          case 7: {
            int32_t v = static_cast<int32_t>(U16(c, at) | (uint32_t(U16(c, at + 2)) << 16));
            Stack.push_back(Value::N(v));
            at += 4;
            break;
          }
          case 8:
            Stack.push_back(c[at] < f.Pool.size() ? Value::S(f.Pool[c[at]]) : Value::Und());
            ++at;
            break;
          default: throw std::runtime_error("vm: push type " + std::to_string(t));
          }
        }
        break;
      }
      case 0x88: {
        size_t at = p + 2;
        // A new pool replaces the old one of this frame and does not add to it.
        f.Pool.clear();
        for (uint16_t i = 0, n = U16(c, p); i < n; ++i) f.Pool.push_back(CStr(c, at, next));
        break;
      }
      case 0x17: Pop(); break;
      case 0x4C: {
        Value v = Pop();
        Stack.push_back(v);
        Stack.push_back(v);
        break;
      }
      case 0x4D: {
        // The old top a is pushed first, so b ends on top.
        Value a = Pop(), b = Pop();
        Stack.push_back(a);
        Stack.push_back(b);
        break;
      }
      case 0x1C: {
        Value n = Pop();
        Stack.push_back(GetVar(f, Str(n)));
        break;
      }
      case 0x1D: {
        // Operands pop in reverse order of pushing: the value was pushed last, the name before it.
        Value v = Pop(), n = Pop();
        SetVar(f, Str(n), v);
        break;
      }
      case 0x3C: {
        Value v = Pop(), n = Pop();
        f.Locals[Str(n)] = v;
        break;
      }
      case 0x4E: {
        Value n = Pop(), o = Pop();
        Stack.push_back(Member(o, Str(n)));
        break;
      }
      case 0x4F: {
        Value v = Pop(), n = Pop(), o = Pop();
        // Setting a member on anything but an object is silently dropped, though all three
        // operands are consumed.
        if (o.Kind == Value::Object && o.Obj) o.Obj->Props[Str(n)] = v;
        break;
      }
      case 0x42: {
        auto arr = std::make_shared<VmObject>();
        int n = static_cast<int>(Num(Pop()));
        // The first value popped becomes element 0, so code pushes the elements last to first.
        for (int i = 0; i < n; ++i) arr->Props[std::to_string(i)] = Pop();
        arr->Props["length"] = Value::N(n);
        Stack.push_back(Value::O(arr));
        break;
      }
      case 0x4B: Stack.push_back(Value::S(Str(Pop()))); break;
      case 0x12: Stack.push_back(Value::B(!Truthy(Pop()))); break;
      case 0x13: {
        Value b = Pop(), a = Pop();
        Stack.push_back(Value::B(Str(a) == Str(b)));
        break;
      }
      case 0x49: {
        Value b = Pop(), a = Pop();
        auto nothing = [](const Value &v) { return v.Kind == Value::Undefined || v.Kind == Value::Null; };
        // Null and undefined equal each other and nothing else. This must be tested first: before
        // version 7 undefined turns into "" and would otherwise equal an empty text.
        bool eq = nothing(a) || nothing(b)                               ? nothing(a) && nothing(b)
                  : (a.Kind == Value::String || b.Kind == Value::String) ? Str(a) == Str(b)
                                                                         : Num(a) == Num(b);
        Stack.push_back(Value::B(eq));
        break;
      }
      case 0x48: {
        Value b = Pop(), a = Pop();
        Stack.push_back(Value::B(Num(a) < Num(b)));
        break;
      }
      case 0x47: {
        Value b = Pop(), a = Pop();
        // One text operand is enough to join: "1" and 2 give "12", while 1 and 2 give 3.
        if (a.Kind == Value::String || b.Kind == Value::String)
          Stack.push_back(Value::S(Str(a) + Str(b)));
        else
          Stack.push_back(Value::N(Num(a) + Num(b)));
        break;
      }
      case 0x21: {
        Value b = Pop(), a = Pop();
        Stack.push_back(Value::S(Str(a) + Str(b)));
        break;
      }
      case 0x50: Stack.push_back(Value::N(Num(Pop()) + 1)); break;
      case 0x51: Stack.push_back(Value::N(Num(Pop()) - 1)); break;
      case 0x26: Log.push_back("trace " + Str(Pop())); break;
      // Copies the top value and leaves it on the stack.
      case 0x87: f.Registers[c[p]] = Stack.empty() ? Value::Und() : Stack.back(); break;
      case 0x99: {
        int16_t off = static_cast<int16_t>(U16(c, p));
        // The offset counts from the end of the jump action. A jump at 20 ends at 25, so an offset
        // of -5 leads back to 20.
        next = static_cast<size_t>(static_cast<int64_t>(next) + off);
        // A target outside this range ends the current Run without an error; a target equal to end
        // stops the loop below.
        if (next < start || next > end) return;
        break;
      }
      case 0x9D: {
        int16_t off = static_cast<int16_t>(U16(c, p));
        // The condition is popped whether or not the branch is taken.
        if (Truthy(Pop())) {
          next = static_cast<size_t>(static_cast<int64_t>(next) + off);
          if (next < start || next > end) return;
        }
        break;
      }
      case 0x3D: {
        // The stack holds the name on top, then the count, then the arguments with the first one
        // uppermost, so args fills in call order.
        std::string name = Str(Pop());
        int n = static_cast<int>(Num(Pop()));
        std::vector<Value> args;
        for (int i = 0; i < n; ++i) args.push_back(Pop());
        Value fn = GetVar(f, name);
        Stack.push_back(fn.Kind == Value::Object ? Call(fn.Obj, args) : Value::Und());
        break;
      }
      case 0x52: {
        Value name = Pop(), obj = Pop();
        int n = static_cast<int>(Num(Pop()));
        std::vector<Value> args;
        for (int i = 0; i < n; ++i) args.push_back(Pop());
        Stack.push_back(CallMethod(obj, name, args));
        break;
      }
      case 0x3E:
        f.Result = Pop();
        // Stops the enclosing runs too: with and try bodies share this frame, and their loops test
        // the flag.
        f.Returned = true;
        return;
      case 0x9B:
      case 0x8E: {
        size_t bodies = BodySizes(c, op, p, next, sizes);
        auto fn = std::make_shared<VmObject>();
        // c is the copy held in Blocks, also for functions defined inside other functions, so the
        // pointer and the offsets stay valid after this run.
        fn->Code = &c;
        fn->BodyStart = next;
        fn->BodyEnd = next + bodies;
        size_t at = p;
        std::string name = CStr(c, at, next);
        uint16_t n = U16(c, at);
        at += op == 0x9B ? 2 : 5;
        for (uint16_t i = 0; i < n; ++i) {
          if (op == 0x8E) ++at;
          fn->Params.push_back(CStr(c, at, next));
        }
        // An unnamed function is an expression and leaves its value on the stack; a named one is
        // stored as a variable and pushes nothing.
        if (name.empty())
          Stack.push_back(Value::O(fn));
        else
          SetVar(f, name, Value::O(fn));
        // Defining does not run the body; execution continues behind it.
        next += bodies;
        break;
      }
      case 0x94: {
        size_t bodies = BodySizes(c, op, p, next, sizes);
        Pop();
        Run(c, next, next + bodies, f);
        next += bodies;
        break;
      }
      case 0x8F: {
        size_t bodies = BodySizes(c, op, p, next, sizes);
        // With next at 100 and sizes 10, 6 and 4, try runs 100 to 110, catch at 110 to 116 is
        // passed over, finally runs 116 to 120, and execution goes on at 120.
        Run(c, next, next + sizes[0], f); // nothing throws here: the catch body never runs
        if (!f.Returned) Run(c, next + sizes[0] + sizes[1], next + bodies, f);
        next += bodies;
        break;
      }
      case 0x83: {
        size_t at = p;
        std::string url = CStr(c, at, next), target = CStr(c, at, next);
        GetUrl(url, target, 0);
        break;
      }
      case 0x9A: {
        // The target was pushed after the url, so it comes off first.
        Value target = Pop(), url = Pop();
        GetUrl(Str(url), Str(target), c[p]);
        break;
      }
      case 0x8A:
      case 0x8D: {
        // The two forms differ in where the frame is given: 0x8A has it in the payload before the
        // skip count, 0x8D takes it from the stack. That Pop must happen even when the frame is
        // loaded, or the stack would be off by one.
        unsigned skip = op == 0x8A ? c[p + 2] : c[p];
        if (op == 0x8D) Pop();
        if (!FrameLoaded) {
          // Skips whole actions; a block action goes with its bodies.
          for (unsigned i = 0; i < skip && next < end; ++i) {
            uint8_t sop = c[next];
            size_t slen = sop >= 0x80 ? U16(c, next + 1) : 0;
            size_t sp = next + (sop >= 0x80 ? 3 : 1);
            next = sp + slen + BodySizes(c, sop, sp, sp + slen, sizes);
          }
        }
        break;
      }
      // Throwing on unknown actions keeps a test from passing on code that was only partly run.
      default: throw std::runtime_error("vm: action " + std::to_string(op) + " not supported");
      }
      pc = next;
    }
  }

  Value CallMethod(const Value &obj, const Value &name, std::vector<Value> &args) {
    // Undefined is tested apart because Str would turn it into the name "undefined" from version 7
    // on. An empty method name means calling the object itself.
    std::string method = name.Kind == Value::Undefined ? "" : Str(name);
    if (obj.Kind == Value::String) {
      const std::string &s = obj.Str;
      // Texts have just these two methods; any other name gives undefined.
      if (method == "toLowerCase") {
        std::string r = s;
        for (char &ch : r)
          if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return Value::S(r);
      }
      if (method == "substr") {
        long from = args.empty() ? 0 : static_cast<long>(Num(args[0]));
        // Without a length the rest of the text is taken: on "abcdef", substr(2) gives "cdef" and
        // substr(2, 3) gives "cde".
        long n = args.size() < 2 ? static_cast<long>(s.size()) : static_cast<long>(Num(args[1]));
        if (from > static_cast<long>(s.size())) return Value::S("");
        return Value::S(s.substr(static_cast<size_t>(from), static_cast<size_t>(std::max(0L, n))));
      }
      return Value::Und();
    }
    if (method.empty()) return obj.Kind == Value::Object ? Call(obj.Obj, args) : Value::Und();
    Value fn = Member(obj, method);
    return fn.Kind == Value::Object ? Call(fn.Obj, args) : Value::Und();
  }

  void GetUrl(const std::string &url, const std::string &target, uint8_t flags) {
    // "fscommand:" is ten characters long and matches in any case, but the command after it keeps
    // its case because it becomes part of the reply variable's name.
    std::string low = url.substr(0, 10);
    for (char &ch : low)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // "FSCommand:save" with target "a" logs "async save(a)" and queues saveReply = "a". If either
    // of the two lowest flag bits is set, the same address is logged as an ordinary url and gets
    // no reply.
    if (low == "fscommand:" && !(flags & 0x03)) {
      std::string cmd = url.substr(10);
      Log.push_back("async " + cmd + "(" + target + ")");
      Pending.push_back({cmd + "Reply", target});
    } else {
      Log.push_back("url " + url + " " + target + " " + std::to_string(flags));
    }
  }
};

} // namespace vmtest

} // namespace tavrin
