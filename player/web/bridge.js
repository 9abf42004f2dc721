// The page side of the desktop player: creates the web player, feeds it the
// movie the host serves, carries the movie's fscommand calls to the host and
// the host's variables into the movie.
//
// Host -> page: the host runs tavrin.load(options), tavrin.play() and
// tavrin.setVariable(name, value).
// Page -> host: window.prompt(BRIDGE, json) is answered synchronously by the
// host; the answer is a JSON object (see call()).
//
// fscommand reaches the host in one of two ways. A movie the host has
// prepared calls tavrinFSCommand(command, args) through ExternalInterface:
// the reply variables are set before that call returns, so the movie reads
// them on its next line. Any other fscommand arrives through the player's
// own handler, where the player cannot take variables: they follow as soon
// as the movie's current action has ended.
(function () {
  'use strict';

  const BRIDGE = 'tavrin:bridge';
  // Name of the ExternalInterface callback that the host's hooks register
  // before the movie's own code runs; it sets one variable and answers true.
  const SET_VARIABLE = 'tavrinSetVariable';

  // Qt WebEngine's fetch() refuses custom schemes, and the web player loads
  // its WebAssembly, fonts and the movie through fetch(): route every
  // non-network URL through XMLHttpRequest instead.
  const nativeFetch = window.fetch.bind(window);
  const NETWORK = new Set(['http:', 'https:', 'data:', 'blob:']);
  window.fetch = function (input, init) {
    const href = typeof input === 'string' ? input : (input instanceof URL ? input.href : input.url);
    const url = new URL(href, document.baseURI);
    if (NETWORK.has(url.protocol)) return nativeFetch(input, init);
    return new Promise(function (resolve, reject) {
      const xhr = new XMLHttpRequest();
      xhr.open((init && init.method) || 'GET', url.href, true);
      xhr.responseType = 'arraybuffer';
      xhr.onload = function () {
        const type = url.pathname.endsWith('.wasm') ? 'application/wasm'
          : (xhr.getResponseHeader('Content-Type') || 'application/octet-stream');
        const status = xhr.status >= 200 && xhr.status <= 599 ? xhr.status : 200;
        resolve(new Response(xhr.response, { status: status, statusText: xhr.statusText, headers: { 'Content-Type': type } }));
      };
      xhr.onerror = function () { reject(new TypeError('Failed to fetch ' + url.href)); };
      xhr.send((init && init.body) || null);
    });
  };

  // One synchronous call into the host. Answers the parsed reply, or null.
  function call(message) {
    const answer = window.prompt(BRIDGE, JSON.stringify(message));
    if (!answer) return null;
    try { return JSON.parse(answer); } catch (e) { return null; }
  }

  function log(text) { call({ t: 'log', text: String(text) }); }

  let player = null;
  let api = null;

  // The player turns a blank text (empty or white space only) into "null" on
  // its way into the movie; with a character in front a text goes through as
  // it is, and the movie's callback drops that character.
  function setNow(name, value) {
    try { return api !== null && api.callExternalInterface(SET_VARIABLE, name, '=' + value) === true; }
    catch (e) { return false; }  // the player is busy (inside a frame): retry soon
  }

  // The reply queue the package's page uses too (tavrin-replies.js, loaded
  // before this script). This page never takes its player away, so it
  // gives no playerGone: variables waiting for the movie wait until it
  // takes them or a new movie is loaded.
  const replies = window.TavrinReplies.create({
    setNow: setNow,
    stuck: function () { log('the movie takes no variables (no host hooks in it?)'); },
  });

  function onFSCommand(command, args) {
    const reply = call({ t: 'fscommand', command: String(command), args: String(args) });
    if (reply) replies.queue(reply.sets);
  }

  // The synchronous path: called from inside the movie's action, where the
  // player takes variables at once. Answers exactly true once the host has
  // served the command (anything else makes the movie fall back to its
  // original fscommand, which would serve it a second time). Variables
  // still waiting from earlier go first; here, inside the movie's call,
  // they usually go through at once.
  window.tavrinFSCommand = function (command, args) {
    const reply = call({ t: 'fscommand', command: String(command), args: String(args) });
    replies.answer(reply ? reply.sets : null);
    return true;
  };

  // Chromium's own context menu never shows; the player's own does, when on.
  document.addEventListener('contextmenu', function (e) {
    if (!player || !player.contains(e.target)) e.preventDefault();
  });

  window.tavrin = {
    load: function (options) {
      if (player === null) {
        player = window.RufflePlayer.newest().createPlayer();
        player.id = 'player';
        document.body.appendChild(player);
        api = player.ruffle();
        api.addFSCommandHandler(onFSCommand);
        player.addEventListener('loadedmetadata', function () { call({ t: 'loaded' }); });
      }
      replies.clear();
      const config = Object.assign({}, options.config, { url: options.url });
      api.load(config).catch(function (e) { log('load failed: ' + e); });
    },
    play: function () {
      if (api !== null) api.resume();
    },
    setVariable: function (name, value) {
      replies.queue([[name, value]]);
    },
  };

  window.addEventListener('error', function (e) { log('page error: ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) { log('page error: ' + e.reason); });
  window.addEventListener('DOMContentLoaded', function () { call({ t: 'ready' }); });
})();
