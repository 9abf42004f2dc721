// The reply queue of both pages that host the web player: the desktop's
// (player/web/bridge.js) and an exported package's (tavrin-web.js). The
// variables a command sets go into the movie in the order they were given.
//
// From inside the movie's own action (the synchronous path of a movie the
// host prepared) the player takes variables at once, and they go before
// that call returns: the movie reads them on its next line. From the
// player's own fscommand handler it takes none: they wait here and follow
// as soon as the movie's current action has ended, retried while the
// player is busy. A classic script.
(function (root) {
  'use strict';

  // Variables stuck this long make one warning: a movie without the
  // host's callback never takes any.
  const STUCK_MILLISECONDS = 5000;
  const RETRY_MILLISECONDS = 10;

  // Options:
  //   setNow(name, value)  sets one variable in the movie; true when the
  //                        movie took it
  //   stuck()              called once, when variables have waited for the
  //                        movie longer than STUCK_MILLISECONDS
  //   playerGone()         optional: true once the player has been taken
  //                        away. A package's page removes its player (Quit,
  //                        a failed load) and then drops what is still
  //                        waiting; the desktop page keeps its player for
  //                        good, passes none, and keeps retrying (a new
  //                        movie clears the queue instead).
  function create(options) {
    const setNow = options.setNow;
    const stuck = options.stuck || function () {};
    const playerGone = options.playerGone || function () { return false; };

    // Variables wait here until the movie's callback takes them, in order.
    const pending = [];
    let flushTimer = 0;
    let waitingSince = 0;
    let reportedStuck = false;

    function flush() {
      flushTimer = 0;
      while (pending.length > 0) {
        if (!setNow(pending[0][0], pending[0][1])) {
          if (playerGone()) {
            pending.length = 0;
            return;
          }
          if (!waitingSince) waitingSince = Date.now();
          if (!reportedStuck && Date.now() - waitingSince > STUCK_MILLISECONDS) {
            reportedStuck = true;
            stuck();
          }
          scheduleFlush(RETRY_MILLISECONDS);
          return;
        }
        pending.shift();
        waitingSince = 0;
      }
    }

    function scheduleFlush(delay) {
      if (flushTimer) return;
      flushTimer = setTimeout(flush, delay);
    }

    // The player's own handler: Sets ([name, value] pairs) go after the
    // movie's current action.
    function queue(sets) {
      if (!Array.isArray(sets) || sets.length === 0) return;
      for (const pair of sets) pending.push([String(pair[0]), String(pair[1])]);
      // A call from inside the movie's own action cannot reach the player
      // until that action has returned.
      queueMicrotask(flush);
    }

    // The synchronous path, inside the movie's action: variables still
    // waiting from earlier go first, so the order holds; then Sets, each
    // at once while the movie takes them, the rest queued. Sets that are
    // not an array (no reply) only let the waiting ones through.
    function answer(sets) {
      while (pending.length > 0 && setNow(pending[0][0], pending[0][1])) pending.shift();
      if (!Array.isArray(sets)) return;
      let i = 0;
      if (pending.length === 0) {
        while (i < sets.length && setNow(String(sets[i][0]), String(sets[i][1]))) ++i;
      }
      queue(sets.slice(i));
    }

    // Drops what is waiting (a new movie replaces the old one).
    function clear() { pending.length = 0; }

    return {
      queue: queue,
      answer: answer,
      clear: clear,
      waiting: function () { return pending.length; },
    };
  }

  root.TavrinReplies = { create: create };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinReplies;
})(typeof window !== 'undefined' ? window : globalThis);
