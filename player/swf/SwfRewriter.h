// Prepares a movie for the web player before it is handed over: injects the
// host hooks and turns the movie's fscommand calls into synchronous calls
// into the host page.
//
// The hooks run before any code of the movie: in movies of version 6 and
// later as the init code (DoInitAction) of an empty sprite of their own at the
// start of frame 1, ahead of the movie's own init code; in older movies as
// frame code at the start of frame 1.
//
// What the page must provide (the names are those of swf::HostNames):
//
//  * Setting a variable. The injected code registers the ExternalInterface
//    callback "tavrinSetVariable":
//        player.ruffle().callExternalInterface("tavrinSetVariable", name, "=" + value)
//    sets the movie variable Name (plain, "/:x", "_level0.x", "_root.x") to
//    Value and answers true. The value goes with one character in front of
//    it, which the callback drops: the player turns a blank text (empty or
//    white space only) into "null" on its way into the movie, a text with a
//    character in front it passes as it is. A null or undefined value sets
//    the empty text. The call works from a timer or microtask, and also
//    nested inside "tavrinFSCommand" below (but not from inside the
//    player's own fscommand handler).
//
//  * Serving fscommand. Every constant fscommand call (GetURL "FSCommand:cmd",
//    any letter case) becomes
//        flash.external.ExternalInterface.call("tavrinFSCommand", cmd, args)
//    and every computed one (GetURL2 without load flags) goes through the
//    injected AVM1 function _global.tavrinGetURL2, which makes the same call
//    for "FSCommand:" URLs and otherwise does the original GetURL2. So the
//    page defines a global function
//        window.tavrinFSCommand = function (command, args) { ...; return true; }
//    that serves the command synchronously (set any reply variables through
//    callExternalInterface("tavrinSetVariable", ...) before returning) and
//    returns exactly true once the command has reached the host. Any other
//    answer (no such function, an exception, false, null) makes the movie
//    fall back to its original action, so the command then arrives through
//    the player's ordinary asynchronous fscommand handler instead; a command
//    must never be both served and answered with something other than true,
//    or it runs twice.
//
// Movies that cannot be rewritten (LZMA "ZWS", ActionScript 3, anything the
// parser rejects) are returned unchanged with Reason set; movies whose
// fscommand calls cannot be rewritten still get the hooks when their tags
// can be read, and keep asynchronous fscommand.
#pragma once

#include <string>

#include "swf/SwfActions.h"
#include "swf/SwfFile.h"

namespace tavrin::swf {

struct HostNames {
  // ExternalInterface callback that sets a movie variable.
  std::string SetVariableCallback = "tavrinSetVariable";
  // Page function that serves fscommand synchronously.
  std::string FSCommandFunction = "tavrinFSCommand";
  // AVM1 function on _global that routes computed GetURL2 calls.
  std::string GetURL2Helper = "tavrinGetURL2";
};

struct RewriteOptions {
  HostNames Names;
  bool InjectHooks = true;
  bool RewriteFSCommands = true;
  // Compressed output costs start-up time; the page takes "FWS" as well.
  bool CompressOutput = false;
};

struct RewriteResult {
  ByteBuffer Data;      // the movie to play
  bool Changed = false; // Data differs from the input
  bool HooksInjected = false;
  bool FSCommandsRewritten = false; // every fscommand call is now synchronous
  unsigned ConstantCalls = 0;       // GetURL "FSCommand:" calls rewritten
  unsigned ComputedCalls = 0;       // GetURL2 calls routed through the helper
  std::string Reason;               // why something was left as it was; empty when all went
  // The stage colour of the movie (swf::BackgroundColor), also for a movie
  // played as it is, when its tags could be read.
  std::optional<uint32_t> BackgroundColor;
};

// Counts of one rewritten action block.
struct CodeStats {
  unsigned ConstantCalls = 0;
  unsigned ComputedCalls = 0;
};

// Never raises for bad input: failures end in Reason.
RewriteResult Rewrite(ByteView file, const RewriteOptions &options = {});

// The injected hook code for a movie of this SWF version.
ByteBuffer HookActions(uint8_t version, const HostNames &names);

// Rewrites the fscommand calls of one action block. Returns false and
// leaves Out alone when the block has none; raises swf::SwfError when the
// block cannot be parsed or an offset, size or skip count would not fit.
bool RewriteActions(ByteView code, const HostNames &names, ByteBuffer &out, CodeStats *stats = nullptr);

// True when Url starts with "FSCommand:" in any letter case.
bool IsFSCommandUrl(std::string_view url);

} // namespace tavrin::swf
