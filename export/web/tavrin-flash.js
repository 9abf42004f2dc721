// The web player in pages of other authors that embed Flash movies
// (<object>, <embed>, swfobject, AC_FL_RunContent). tavrin-pack inserts one
// script at the top of each such page: the package's tavrin-flash/flash.js,
// which is TavrinFlashSetup (where the player is, its packed files, its
// fonts), tavrin-packed.js, then this script.
//
// The player's own polyfill takes the <object> and <embed> elements over
// and shows a Flash plug-in to the page's scripts: ruffle.js is written
// into the page here, before any script of the page runs, so that
// swfobject finds the plug-in when it looks, as it loads. The player
// serves ExternalInterface and getURL("javascript:...") itself, as the
// page's allowScriptAccess says (sameDomain by default, as the plug-in
// had it). What it lacks is added here: a movie's fscommand reaches the
// page's <id>_DoFSCommand(command, args), as the plug-in delivered it.
//
// The player's WebAssembly and fonts are carried packed in scripts
// (tavrin-packed.js); its requests for them are answered from there.
// A classic script.
(function (root) {
  'use strict';

  // The names a movie's element is known by to the page's fscommand
  // handlers, in the order the plug-in looked them up: its id (the
  // <object>), then its name (the <embed>).
  function handlerNames(element) {
    const names = [];
    for (const attribute of ['id', 'name']) {
      const value = element.getAttribute(attribute);
      if (value && !names.includes(value)) names.push(value);
    }
    return names;
  }

  // The movie's fscommand handler for Element: the page's
  // <name>_DoFSCommand(command, args) of its first name that has one.
  // What the page's handler throws is reported, not passed to the player.
  function fsCommandHandler(win, element) {
    return function (command, args) {
      for (const name of handlerNames(element)) {
        const handler = win[name + '_DoFSCommand'];
        if (typeof handler !== 'function') continue;
        try {
          handler.call(win, String(command), args === undefined || args === null ? '' : String(args));
        } catch (e) {
          if (win.console) win.console.error('tavrin: ' + name + '_DoFSCommand failed', e);
        }
        return;
      }
    };
  }

  // The movie's element where the page's scripts looked for the plug-in,
  // to call the functions the movie offers them (ExternalInterface's
  // callbacks, which the player puts on its element): by the id of the
  // <object> around it, which the player leaves in place when it takes the
  // <embed> inside over (the id moves to the movie's element, so that
  // getElementById and window[id] find it), and as document[name], as the
  // plug-in's <embed> was found.
  function expose(element) {
    const doc = element.ownerDocument;
    if (!doc) return;
    const outer = element.parentElement ? element.parentElement.closest('object') : null;
    if (outer && outer.id && !element.id) {
      const id = outer.id;
      outer.removeAttribute('id');
      element.id = id;
    }
    for (const name of handlerNames(element)) {
      if (name in doc) continue;
      Object.defineProperty(doc, name, { configurable: true, get: function () { return element; } });
    }
  }

  const PLAYER_ELEMENT = /^ruffle-(object|embed)(-\d+)?$/;

  // Gives the player elements in Node (itself included) that have none an
  // fscommand handler, and makes them found as the plug-in was.
  function bridge(win, node) {
    if (!node || node.nodeType !== 1) return;
    const elements = PLAYER_ELEMENT.test(node.localName) ? [node] : [];
    if (typeof node.querySelectorAll === 'function')
      elements.push(...node.querySelectorAll('ruffle-object, ruffle-embed'));
    for (const element of elements) {
      if (element.onFSCommand) continue;
      expose(element);
      element.onFSCommand = fsCommandHandler(win, element);
    }
  }

  // The player's settings: the plug-in's ways (playing at once, no splash)
  // under whatever the page sets itself.
  function playerConfig(setup, playerUrl, urlOf, pageConfig) {
    const fonts = (Array.isArray(setup.fonts) ? setup.fonts : []).filter(function (f) {
      return f !== null && typeof f === 'object' && typeof f.url === 'string' && typeof f.family === 'string';
    });
    const families = fonts.map(function (f) { return f.family; });
    const family = function (preferred) { return [families.includes(preferred) ? preferred : (families[0] || preferred)]; };
    const config = {
      publicPath: playerUrl,
      autoplay: 'on',
      unmuteOverlay: 'visible',
      splashScreen: false,
      warnOnUnsupportedContent: false,
      showSwfDownload: false,
      logLevel: 'error',
      fontSources: fonts.map(function (f) { return urlOf(f.url); }),
    };
    if (families.length > 0)
      config.defaultFonts = { sans: family('DejaVu Sans'), serif: family('DejaVu Serif'), typewriter: family('DejaVu Sans Mono') };
    return Object.assign(config, pageConfig && typeof pageConfig === 'object' ? pageConfig : {});
  }

  // The page's fetch: the player's files (below PlayerUrl) through
  // PlayerFetch, which knows the packed ones; everything else as the
  // browser does it.
  function pageFetch(browserFetch, playerFetch, playerUrl, baseUrl) {
    return function (input, init) {
      const address = typeof input === 'string' ? input : (input && input.url) || String(input);
      let url;
      try {
        url = new URL(address, baseUrl).href;
      } catch (e) {
        return browserFetch(input, init);
      }
      return url.startsWith(playerUrl) ? playerFetch(input, init) : browserFetch(input, init);
    };
  }

  function start(win, doc) {
    const setup = win.TavrinFlashSetup || {};
    const script = doc.currentScript;
    if (!script || !script.src || !win.TavrinPacked) return;
    const rootUrl = new URL('./', script.src).href;
    const playerUrl = win.TavrinPacked.playerBase(setup.player, rootUrl);
    if (playerUrl === null) {
      win.console.error('tavrin: no web player at ' + setup.player);
      return;
    }
    const loadScript = function (src) {
      return new Promise(function (resolve, reject) {
        const element = doc.createElement('script');
        element.src = src;
        element.charset = 'utf-8';
        element.onload = resolve;
        element.onerror = function () { reject(new Error('cannot load ' + src)); };
        (doc.head || doc.documentElement).appendChild(element);
      });
    };
    const packed = win.TavrinPacked.create({
      rootUrl: rootUrl,
      playerUrl: playerUrl,
      fetch: win.fetch.bind(win),
      loadScript: loadScript,
      fromDisk: false,
    });
    packed.setPlayerScripts(setup.packed);
    win.tavrinPacked = packed.register;
    win.fetch = pageFetch(win.fetch.bind(win), packed.fetch, playerUrl, doc.baseURI);
    win.RufflePlayer = win.RufflePlayer || {};
    win.RufflePlayer.config = playerConfig(setup, playerUrl, packed.urlOf, win.RufflePlayer.config);

    new win.MutationObserver(function (records) {
      for (const record of records) for (const node of record.addedNodes) bridge(win, node);
    }).observe(doc, { childList: true, subtree: true });

    const player = playerUrl + 'ruffle.js';
    if (doc.readyState === 'loading')
      doc.write('<script src="' + player + '" charset="utf-8"></' + 'script>');
    else
      loadScript(player).catch(function (e) { win.console.error('tavrin: ' + e.message); });
  }

  const api = {
    handlerNames: handlerNames,
    fsCommandHandler: fsCommandHandler,
    bridge: bridge,
    expose: expose,
    playerConfig: playerConfig,
    pageFetch: pageFetch,
  };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else start(root, root.document);
})(typeof window !== 'undefined' ? window : globalThis);
