// The page side of the desktop player: creates the web player, feeds it the
// movie the host serves, carries the movie's fscommand calls to the host and
// the host's variables into the movie.
//
// Host -> page: the host runs tavrin.load(options), tavrin.play() and
// tavrin.setVariable(name, value).
// Page -> host: one synchronous call per message, answered by the host with
// a JSON object (see call()).
//
// Two transports carry the same messages. In the desktop window (the
// tavrin: scheme) a call is window.prompt(BRIDGE, json), and the host runs
// its scripts in the page. In a browser (the page served over http from
// 127.0.0.1) a call is a synchronous POST to "call"; the host's scripts
// arrive as events on a long poll ("events"), and the answers and events may
// carry window actions for the browser's window (caption, sizes, close).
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

  // Start-up marks: wall-clock milliseconds (since the epoch, as the host's
  // own clock) of each step from the page's navigation to the movie's first
  // fscommand. The host asks for them when it measures its start-up.
  const marks = { navigation: performance.timeOrigin };
  function mark(name) {
    if (!(name in marks)) marks[name] = performance.timeOrigin + performance.now();
  }
  let sendMarks = false;
  mark('bridge');
  // Name of the ExternalInterface callback that the host's hooks register
  // before the movie's own code runs; it sets one variable and answers true.
  const SET_VARIABLE = 'tavrinSetVariable';

  // Qt WebEngine's fetch() refuses custom schemes, and the web player loads
  // its WebAssembly, fonts and the movie through fetch(): route every
  // non-network URL through XMLHttpRequest instead.
  const nativeFetch = window.fetch.bind(window);
  const NETWORK = new Set(['http:', 'https:', 'data:', 'blob:']);

  function transfer(href, method, body) {
    return new Promise(function (resolve, reject) {
      const xhr = new XMLHttpRequest();
      xhr.open(method, href, true);
      // A blob keeps the bytes out of the page's own thread: the response
      // is read from it as a stream, and the WebAssembly is compiled from
      // it as it is read.
      xhr.responseType = 'blob';
      xhr.onload = function () { resolve(xhr); };
      xhr.onerror = function () { reject(new TypeError('Failed to fetch ' + href)); };
      xhr.send(body);
    });
  }

  // Files asked for before the player wants them (its fonts, which it
  // would fetch one after another), by URL: the player's own request takes
  // the transfer already under way.
  const early = new Map();
  function fetchEarly(href) {
    if (!early.has(href)) early.set(href, transfer(href, 'GET', null));
  }

  // The player compiles its WebAssembly from a Response, which it first
  // wraps in a stream of its own to count the bytes, chunk by chunk on the
  // page's thread. The compiler gets the transfer's own blob instead (or
  // the module compiled from it ahead, see below): the Response the player
  // sees carries an empty body and, in a header that survives its wrapping,
  // the number of the blob waiting here.
  const WASM_BUFFER = 'X-Tavrin-Wasm';
  const wasmBlobs = new Map();
  let wasmSerial = 0;

  // The host names, in the page's address, the WebAssembly file the player
  // asked for on the last start: its transfer starts now, while the page is
  // still being read, and so does its compile as soon as it is here. The
  // player's request takes both over; a compile that failed is done again
  // the player's way, so that its error is the player's to report.
  const compiledEarly = new Map(); // URL -> Promise of the module, or null
  const wasmHint = new URLSearchParams(location.search).get('wasm');
  if (wasmHint !== null && /^[A-Za-z0-9_][A-Za-z0-9._-]*\.wasm$/.test(wasmHint)) {
    const href = new URL('ruffle/' + wasmHint, document.baseURI).href;
    mark('wasm-prefetch');
    fetchEarly(href);
    compiledEarly.set(href, early.get(href).then(function (xhr) {
      if (xhr.status < 200 || xhr.status >= 300) return null;
      mark('compile-start');
      const body = new Response(xhr.response, { headers: { 'Content-Type': 'application/wasm' } });
      return WebAssembly.compileStreaming(body);
    }).catch(function () { return null; }));
  }

  window.fetch = function (input, init) {
    const href = typeof input === 'string' ? input : (input instanceof URL ? input.href : input.url);
    const url = new URL(href, document.baseURI);
    if (NETWORK.has(url.protocol)) return nativeFetch(input, init);
    const method = (init && init.method) || 'GET';
    const wasm = url.pathname.endsWith('.wasm');
    let pending = method === 'GET' ? early.get(url.href) : undefined;
    if (pending !== undefined) early.delete(url.href);
    else pending = transfer(url.href, method, (init && init.body) || null);
    if (wasm) {
      mark('wasm-request');
      // A file named ahead that the player did not want.
      early.forEach(function (_, other) { if (other.endsWith('.wasm')) early.delete(other); });
    }
    const module = wasm ? compiledEarly.get(url.href) : undefined;
    if (wasm) compiledEarly.clear();
    return pending.then(function (xhr) {
      const status = xhr.status >= 200 && xhr.status <= 599 ? xhr.status : 200;
      if (wasm) {
        mark('wasm-received');
        if (status >= 200 && status < 300) {
          const id = String(++wasmSerial);
          wasmBlobs.set(id, { blob: xhr.response, module: module });
          const headers = { 'Content-Type': 'application/wasm' };
          headers[WASM_BUFFER] = id;
          return new Response(new Uint8Array(0), { status: status, statusText: xhr.statusText, headers: headers });
        }
      }
      const type = wasm ? 'application/wasm' : (xhr.getResponseHeader('Content-Type') || 'application/octet-stream');
      return new Response(xhr.response, { status: status, statusText: xhr.statusText, headers: { 'Content-Type': type } });
    });
  };

  const nativeInstantiateStreaming = WebAssembly.instantiateStreaming;
  WebAssembly.instantiateStreaming = function (source, imports) {
    return Promise.resolve(source).then(function (response) {
      const id = response && response.headers ? response.headers.get(WASM_BUFFER) : null;
      const entry = id === null ? undefined : wasmBlobs.get(id);
      let compiled;
      if (entry === undefined) {
        mark('compile-start');
        compiled = nativeInstantiateStreaming.call(WebAssembly, response, imports);
      } else {
        wasmBlobs.delete(id);
        const fromBlob = function () {
          mark('compile-start');
          const body = new Response(entry.blob, { headers: { 'Content-Type': 'application/wasm' } });
          return nativeInstantiateStreaming.call(WebAssembly, body, imports);
        };
        compiled = entry.module === undefined ? fromBlob() : entry.module.then(function (module) {
          if (module === null) return fromBlob();
          mark('compiled');
          return WebAssembly.instantiate(module, imports).then(function (instance) {
            return { instance: instance, module: module };
          });
        });
      }
      return compiled.then(function (result) { mark('compile-end'); return result; });
    });
  };

  const HTTP = location.protocol === 'http:';

  // The page's window as the host measures it.
  function geometry() {
    return { iw: window.innerWidth, ih: window.innerHeight, ow: window.outerWidth, oh: window.outerHeight };
  }

  function parse(answer) {
    if (!answer) return null;
    try { return JSON.parse(answer); } catch (e) { return null; }
  }

  // One synchronous call into the host. Answers the parsed reply, or null.
  function call(message) {
    if (!HTTP) return parse(window.prompt(BRIDGE, JSON.stringify(message)));
    message.geometry = geometry();
    const xhr = new XMLHttpRequest();
    try {
      xhr.open('POST', 'call', false);
      xhr.setRequestHeader('Content-Type', 'application/json');
      xhr.send(JSON.stringify(message));
    } catch (e) {
      return null;  // the host has gone
    }
    const reply = xhr.status === 200 ? parse(xhr.responseText) : null;
    if (reply) applyWindow(reply.window);
    return reply;
  }

  // The same call without waiting: the page stays live while the host
  // serves it (the export asks the user in a form on this page). Its
  // variables follow when it ends.
  function callAsync(message, done) {
    message.geometry = geometry();
    const xhr = new XMLHttpRequest();
    xhr.open('POST', 'call', true);
    xhr.setRequestHeader('Content-Type', 'application/json');
    xhr.onload = function () {
      const reply = xhr.status === 200 ? parse(xhr.responseText) : null;
      if (reply) applyWindow(reply.window);
      done(reply);
    };
    xhr.onerror = function () { done(null); };
    xhr.send(JSON.stringify(message));
  }

  // Commands whose answer waits for the user in the page itself.
  function servedAsync(command) { return HTTP && String(command).toLowerCase() === 'savedlr'; }

  // The window actions of the host, on the browser's app window.
  let closing = false;
  function applyWindow(actions) {
    if (!Array.isArray(actions)) return;
    actions.forEach(function (a) {
      const frameW = window.outerWidth - window.innerWidth;
      const frameH = window.outerHeight - window.innerHeight;
      if ('caption' in a) document.title = a.caption;
      if ('clientSize' in a) window.resizeTo(a.clientSize[0] + frameW, a.clientSize[1] + frameH);
      if ('width' in a) window.resizeTo(a.width, window.outerHeight);
      if ('height' in a) window.resizeTo(window.outerWidth, a.height);
      if (a.maximize) {
        window.moveTo(screen.availLeft || 0, screen.availTop || 0);
        window.resizeTo(screen.availWidth, screen.availHeight);
      }
      if (a.close) {
        closing = true;
        window.close();
      }
    });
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

  // The first fscommand ends the start-up: its marks go to the host first.
  function firstCommand() {
    if ('fscommand' in marks) return;
    mark('fscommand');
    if (sendMarks) call({ t: 'marks', marks: marks });
  }

  function onFSCommand(command, args) {
    firstCommand();
    const message = { t: 'fscommand', command: String(command), args: String(args) };
    if (servedAsync(command)) {
      callAsync(message, function (reply) { if (reply) replies.queue(reply.sets); });
      return;
    }
    const reply = call(message);
    if (reply) replies.queue(reply.sets);
  }

  // The synchronous path: called from inside the movie's action, where the
  // player takes variables at once. Answers exactly true once the host has
  // served the command (anything else makes the movie fall back to its
  // original fscommand, which would serve it a second time). Variables
  // still waiting from earlier go first; here, inside the movie's call,
  // they usually go through at once.
  window.tavrinFSCommand = function (command, args) {
    firstCommand();
    const message = { t: 'fscommand', command: String(command), args: String(args) };
    if (servedAsync(command)) {
      callAsync(message, function (reply) { if (reply) replies.queue(reply.sets); });
      return true;
    }
    const reply = call(message);
    replies.answer(reply ? reply.sets : null);
    return true;
  };

  // Chromium's own context menu never shows; the player's own does, when on.
  document.addEventListener('contextmenu', function (e) {
    if (!player || !player.contains(e.target)) e.preventDefault();
  });

  window.tavrin = {
    load: function (options) {
      mark('load');
      sendMarks = options.marks === true;
      const fonts = (options.config && options.config.fontSources) || [];
      if (fonts.length > 0) {
        mark('fonts-request');
        const hrefs = fonts.map(function (font) { return new URL(font, document.baseURI).href; });
        hrefs.forEach(fetchEarly);
        Promise.all(hrefs.map(function (href) { return early.get(href); }))
          .then(function () { mark('fonts-received'); }, function () {});
      }
      if (player === null) {
        player = window.RufflePlayer.newest().createPlayer();
        player.id = 'player';
        document.body.appendChild(player);
        api = player.ruffle();
        api.addFSCommandHandler(onFSCommand);
        player.addEventListener('loadedmetadata', function () {
          mark('metadata');
          call({ t: 'loaded' });
        });
      }
      replies.clear();
      const config = Object.assign({}, options.config, { url: options.url });
      api.load(config).then(function () { mark('player'); }, function (e) { log('load failed: ' + e); });
    },
    play: function () {
      if (api !== null) api.resume();
    },
    setVariable: function (name, value) {
      replies.queue([[name, value]]);
    },
  };

  // The host's events on the long poll, in order; an empty answer only
  // renews the poll (and tells the host the page is still there).
  function handleEvent(e) {
    switch (e.t) {
      case 'load': window.tavrin.load(e.options); break;
      case 'play': window.tavrin.play(); break;
      case 'set': window.tavrin.setVariable(e.name, e.value); break;
      case 'window': applyWindow(e.actions); break;
      case 'form': showForm(e); break;
      default: break;
    }
  }
  function poll() {
    if (closing) return;
    const xhr = new XMLHttpRequest();
    xhr.open('GET', 'events', true);
    xhr.onload = function () {
      if (xhr.status !== 200) return;  // the host has ended
      const events = parse(xhr.responseText) || [];
      events.forEach(function (e) {
        try { handleEvent(e); } catch (err) { log('page error: ' + err); }
      });
      poll();
    };
    xhr.onerror = function () { setTimeout(poll, 1000); };
    xhr.send(null);
  }

  // The export's attributes form (attributes-form.js, loaded when first
  // asked for): its actions go to the host as calls of their own.
  function showForm(e) {
    function show() { window.TavrinAttributesForm.show(e, function (action) { return call({ t: 'form', action: action }); }); }
    if (window.TavrinAttributesForm) { show(); return; }
    const script = document.createElement('script');
    script.src = 'attributes-form.js';
    script.onload = show;
    document.head.appendChild(script);
  }

  if (HTTP) {
    window.addEventListener('resize', function () {
      const xhr = new XMLHttpRequest();
      xhr.open('POST', 'call', true);
      xhr.setRequestHeader('Content-Type', 'application/json');
      xhr.send(JSON.stringify({ t: 'geometry', geometry: geometry() }));
    });
    // The user closed the window (or it was reloaded: a new page follows).
    window.addEventListener('pagehide', function () { navigator.sendBeacon('bye', ''); });
  }

  window.addEventListener('error', function (e) { log('page error: ' + e.message); });
  window.addEventListener('unhandledrejection', function (e) { log('page error: ' + e.reason); });
  window.addEventListener('DOMContentLoaded', function () {
    mark('parsed');
    call({ t: 'ready' });
    if (HTTP) poll();
  });
})();
