// The web launcher of an exported package: plays the card's movie with the
// web player from player/, or from the copy hosted at the address that
// card.json names ("player"), and serves the card's fscommand calls inside the
// browser, with the replies the desktop program gives where a browser can
// give them.
//
// The package describes itself in tavrin-web/card.json (movie, settings
// file, code page, the list of its entries, fonts); only entries that are
// names inside the package (TavrinCommands.isPackageEntry) are ever
// requested. Files the card writes with SaveData, and the folders it
// creates, live in the browser's localStorage (tavrin-storage.js) and
// shadow the package's files of that name.
//
// For diagnostics the page's host is window.tavrinHost once card.json is
// read: { commands, ui }. commands.serve(command, args) serves a command as
// the movie's call would (answering the variables it sets, without setting
// them in the movie); ui holds what the commands do to the page, and a
// function put in its place is what they call from then on.
//
// fscommand reaches this page in one of two ways, as on the desktop. A movie
// the export prepared calls tavrinFSCommand(command, args) through
// ExternalInterface: the replies are set before that call returns, so the
// movie reads them on its next line. Any other fscommand arrives through the
// player's own handler, where the player cannot take variables: they follow
// as soon as the movie's current action has ended.
//
// Opened from a disk (file:), the page cannot fetch its own files: it reads
// them from the package's scripts (tavrin-packed.js), which also hold the
// player's WebAssembly and fonts wherever the page is opened; the page's
// fetch answers the player's requests for them. From a server the card's
// files are fetched as they are.
//
// This script is the page: what it shows, the start-up and the player. The
// parts it wires together come before it (index.html): tavrin-text.js,
// tavrin-settings.js, tavrin-storage.js, tavrin-commands.js (the commands),
// tavrin-replies.js (the variables' way into the movie) and
// tavrin-packed.js (the packed files).
(function () {
  'use strict';

  const Text = window.TavrinText;
  const Settings = window.TavrinSettings;

  const CARD_JSON = 'tavrin-web/card.json';
  // The page's own files, besides the movie: not data files of the card.
  const PAGE_FILES = ['index.html', 'tavrin-tables.js', 'tavrin-unicode.js', 'tavrin-text.js', 'tavrin-settings.js',
    'tavrin-storage.js', 'tavrin-commands.js', 'tavrin-replies.js', 'tavrin-packed.js', 'tavrin-web.js',
    'tavrin-scorm.js', 'tavrin-web/files.js'];
  // A package that reports to a learning platform (card.json's "scorm")
  // carries this runtime; the page loads it only then.
  const SCORM_SCRIPT = 'tavrin-scorm.js';
  // The ExternalInterface callback that the prepared movie registers; it
  // sets one variable and answers true.
  const SET_VARIABLE = 'tavrinSetVariable';
  // Seconds one script of the movie may run. Nothing here waits for the
  // user inside a call, so this only has to cover a slow network read.
  const MAX_EXECUTION_SECONDS = 60;
  const NOTICE_SECONDS = 10;

  const TEXT = {
    noWasm: 'Этот браузер не может запустить карту: в нём нет WebAssembly. ' +
      'Откройте карту в современной версии Chrome, Firefox, Edge или Safari.',
    noPackage: 'Не удалось загрузить описание карты (tavrin-web/card.json). Пакет повреждён или загружен не полностью.',
    noPlayer: 'Не удалось загрузить проигрыватель карты (папка player). Пакет повреждён или загружен не полностью.',
    noHostedPlayer: 'Не удалось загрузить проигрыватель карты с адреса %s. Проверьте подключение к сети.',
    badPlayer: 'Адрес проигрывателя карты в пакете неверен. Пакет повреждён.',
    noMovie: 'Не удалось загрузить анимацию карты «%s». Пакет повреждён или загружен не полностью.',
    quit: 'Работа карты завершена.',
  };

  // The package's folder: the answer of GetAppDirectory and the base of
  // every file of the package.
  const rootUrl = new URL('./', window.location.href).href;

  const stage = document.getElementById('tavrin-stage');
  const messageBox = document.getElementById('tavrin-message');
  const noticeBox = document.getElementById('tavrin-notices');

  let card = null;         // card.json
  let settingsBytes = null; // the settings file, or null
  let commands = null;     // the card's commands, once card.json is read
  let player = null;
  let api = null;
  let quitting = false;
  let scorm = null;        // the session with the learning platform, when there is one
  const cache = new Map(); // package entry -> its bytes, as read
  // Opened from a disk: the card's files come from tavrin-web/files.js.
  const fromDisk = window.location.protocol === 'file:';
  let packed = null;       // the packed files (tavrin-packed.js)
  let playerUrl = null;    // the player's folder, with '/' at the end

  // ---- What the page shows besides the movie ----

  // Instead of the movie: a message that fills the page.
  function showMessage(text) {
    if (player !== null) {
      const p = player;
      player = null;
      api = null;
      try { p.remove(); } catch (e) { /* already gone */ }
    }
    messageBox.querySelector('p').textContent = text;
    messageBox.hidden = false;
  }

  let noticeTimer = 0;
  // Over the movie: a small note at the bottom that fades after a while
  // (or on a click); the notes stay in the page's text.
  function notice(text) {
    const line = document.createElement('p');
    line.textContent = text;
    noticeBox.appendChild(line);
    while (noticeBox.childElementCount > 20) noticeBox.firstElementChild.remove();
    noticeBox.hidden = false;
    noticeBox.classList.remove('tavrin-faded');
    window.clearTimeout(noticeTimer);
    noticeTimer = window.setTimeout(function () { noticeBox.classList.add('tavrin-faded'); }, NOTICE_SECONDS * 1000);
  }
  noticeBox.addEventListener('click', function () { noticeBox.classList.add('tavrin-faded'); });

  // A size that the card gave in whole pixels; the page takes none below 0.
  function pixels(value) { return value === undefined ? undefined : Math.max(0, value) + 'px'; }

  function setPlayerSize(width, height) {
    if (player === null) return;
    if (width !== undefined) player.style.width = width;
    if (height !== undefined) player.style.height = height;
  }

  // What the commands do to the page.
  // The desktop's message box and error box both become notes.
  const ui = {
    notice: notice,
    error: notice,
    setTitle: function (text) { document.title = text; },
    setSize: function (width, height) { setPlayerSize(pixels(width), pixels(height)); },
    maximize: function () { setPlayerSize('100%', '100%'); },
    quit: function () {
      quitting = true;
      finishScorm();
      // The player cannot be taken away inside its own call.
      window.setTimeout(function () {
        if (api !== null) {
          try { api.suspend(); } catch (e) { /* stopping anyway */ }
        }
        showMessage(TEXT.quit);
      }, 0);
    },
  };

  function startValue(key) { return Settings.startValue(settingsBytes, card.codePage, key); }

  // ---- The package's files ----

  function entryUrl(entry) {
    return rootUrl + entry.split('/').map(encodeURIComponent).join('/');
  }

  const utf8 = new TextEncoder();
  // The bytes of a package entry; null when it cannot be read. The data
  // files are fetched before the movie starts; any other file is read at
  // once, since the movie waits for its reply.
  function readEntry(entry) {
    if (!window.TavrinCommands.isPackageEntry(entry)) return null;
    if (cache.has(entry)) return cache.get(entry);
    // From a disk every card's file is in the cache: a request would fail.
    if (fromDisk) return null;
    // A synchronous request can only answer text. Asked for the bytes as
    // characters (x-user-defined: 00-7F as they are, 80-FF as F780-F7FF),
    // it still decodes a file with a preamble by that preamble, which is
    // LoadData's reading of such a file: any other character shows that,
    // and the text goes on as UTF-8 after its preamble.
    const xhr = new XMLHttpRequest();
    try {
      xhr.open('GET', entryUrl(entry), false);
      xhr.overrideMimeType('text/plain; charset=x-user-defined');
      xhr.send(null);
    } catch (e) {
      return null;
    }
    if (xhr.status < 200 || xhr.status > 299) return null;
    const text = xhr.responseText;
    if (/[^\x00-\x7F\uF780-\uF7FF]/.test(text)) {
      const encoded = utf8.encode(text);
      const bytes = new Uint8Array(3 + encoded.length);
      bytes.set([0xEF, 0xBB, 0xBF]);
      bytes.set(encoded, 3);
      return bytes;
    }
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xFF;
    return bytes;
  }

  // Fetches the package's data files (not the player, the page or movies);
  // settles when all have arrived or failed.
  async function preloadDataFiles() {
    if (fromDisk) {
      for (const [entry, bytes] of await packed.cardFiles()) cache.set(entry, bytes);
      return;
    }
    const skip = new Set(PAGE_FILES.concat([card.movie]));
    const loads = [];
    for (const entry of commands.files) {
      if (entry.endsWith('/') || skip.has(entry) || entry.startsWith('player/') || /\.swf$/i.test(entry)) continue;
      loads.push(fetchBytes(entryUrl(entry)).then(function (bytes) {
        if (!cache.has(entry)) cache.set(entry, bytes);
      }).catch(function () { /* read on demand */ }));
    }
    return Promise.all(loads);
  }

  function localStorageOrNull() {
    try { return window.localStorage; } catch (e) { return null; }
  }

  // Serves one command; answers the variables to set. Nothing is served
  // before card.json has been read.
  function serve(command, args) {
    if (commands === null) return [];
    const answer = commands.serve(command, args);
    if (scorm !== null) scorm.commandServed();
    return answer;
  }

  // ---- The learning platform ----

  // The session with the platform of a SCORM package, started; null when
  // the package is none, or no platform answers: the card then plays as
  // any other package.
  async function startScorm() {
    if (card.scorm !== '1.2' && card.scorm !== '2004') return null;
    try {
      await loadScript(rootUrl + SCORM_SCRIPT);
    } catch (e) {
      console.warn('tavrin: ' + SCORM_SCRIPT + ' is missing: the card does not report to the platform');
      return null;
    }
    const Scorm = window.TavrinScorm;
    const platform = Scorm ? Scorm.find(window, card.scorm) : null;
    if (platform === null) return null;
    const session = Scorm.create({
      version: card.scorm, api: platform, storage: localStorageOrNull(), identifier: card.identifier, notice: notice,
    });
    return session.start() ? session : null;
  }

  function finishScorm() {
    if (scorm !== null) scorm.finish();
  }
  window.addEventListener('pagehide', finishScorm);

  // ---- Replies into the movie ----

  // The player turns a blank text (empty or white space only) into "null" on
  // its way into the movie; with a character in front a text goes through as
  // it is, and the movie's callback drops that character.
  function setNow(name, value) {
    try { return api !== null && api.callExternalInterface(SET_VARIABLE, name, '=' + value) === true; }
    catch (e) { return false; } // the player is busy (inside a frame): retry soon
  }

  // A part of the page that did not load: the package is incomplete.
  if (!Text || !Settings || !window.TavrinStorage || !window.TavrinCommands || !window.TavrinReplies ||
      !window.TavrinPacked) {
    showMessage(TEXT.noPackage);
    return;
  }

  const replies = window.TavrinReplies.create({
    setNow: setNow,
    // Once the page has taken the player away, nothing waiting can arrive.
    playerGone: function () { return api === null; },
    stuck: function () { console.warn('tavrin: the movie takes no variables (it was not prepared by the export?)'); },
  });

  function text(value) { return value === undefined || value === null ? '' : String(value); }

  // The player's own fscommand handler: movies the export could not prepare.
  function onFSCommand(command, args) {
    replies.queue(serve(text(command), text(args)));
  }

  // The synchronous path: called from inside the movie's action, where the
  // player takes variables at once. Answers exactly true once the command is
  // served (anything else makes the movie fall back to its original
  // fscommand, which would serve it a second time).
  window.tavrinFSCommand = function (command, args) {
    replies.answer(serve(text(command), text(args)));
    return true;
  };

  // ---- Start-up ----

  function loadScript(src) {
    return new Promise(function (resolve, reject) {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = function () { reject(new Error('cannot load ' + src)); };
      document.head.appendChild(script);
    });
  }

  // Whether the movie can be loaded. A server that knows no HEAD gets the
  // benefit of the doubt; one that does not give the movie, the packed copy.
  async function movieReachable(url) {
    if (!fromDisk) {
      try {
        const response = await fetch(url, { method: 'HEAD' });
        if (response.ok || response.status === 405 || response.status === 501) return true;
      } catch (e) { /* the packed copy, if any */ }
    }
    return (await packed.bytes(card.movie, window.TavrinPacked.FILES_SCRIPT)) !== null;
  }

  // Through the page's fetch (packed.fetch): from a disk the packed copy.
  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ': ' + response.status);
    return new Uint8Array(await response.arrayBuffer());
  }

  function playerConfig() {
    const menu = (function () {
      const v = startValue('ShowContextMenu');
      const n = v === null ? null : Text.parseInteger(v);
      return n === null ? true : n !== 0;
    })();
    const fonts = (Array.isArray(card.fonts) ? card.fonts : []).filter(function (f) {
      return f !== null && typeof f === 'object' && window.TavrinCommands.isPackageEntry(f.url);
    });
    const families = fonts.map(function (f) { return f.family; });
    const family = function (preferred) { return [families.includes(preferred) ? preferred : (families[0] || preferred)]; };
    const defaultFonts = families.length === 0 ? {} :
      { sans: family('DejaVu Sans'), serif: family('DejaVu Serif'), typewriter: family('DejaVu Sans Mono') };
    return {
      publicPath: playerUrl,
      polyfills: false,
      allowScriptAccess: true,
      autoplay: 'on',
      splashScreen: false,
      unmuteOverlay: 'hidden',
      letterbox: 'on',
      menu: menu,
      contextMenu: menu ? 'on' : 'off',
      maxExecutionDuration: MAX_EXECUTION_SECONDS,
      quality: 'high',
      scale: 'showAll',
      wmode: 'window',
      warnOnUnsupportedContent: false,
      showSwfDownload: false,
      logLevel: 'error',
      fontSources: fonts.map(function (f) { return packed.urlOf(f.url); }),
      defaultFonts: defaultFonts,
    };
  }

  // Where the movie stands in the package (the settings' Movie, as the
  // export stored it): its own relative loads start from there.
  function movieHome() {
    const movie = startValue('Movie');
    const name = movie ? commands.packageName(movie) : '';
    const entry = name ? commands.packageFile(name) : null;
    return entryUrl(entry || card.movie);
  }

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      showMessage(TEXT.noWasm);
      return;
    }
    packed = window.TavrinPacked.create({
      rootUrl: rootUrl,
      fetch: window.fetch.bind(window),
      loadScript: loadScript,
      fromDisk: fromDisk,
      isPackageEntry: window.TavrinCommands.isPackageEntry,
    });
    // The packed scripts hand their files to the page through this call;
    // the player's requests for them go through the page's fetch.
    window.tavrinPacked = packed.register;
    window.fetch = packed.fetch;
    try {
      const bytes = await packed.read(CARD_JSON);
      if (bytes === null) throw new Error('not read');
      card = JSON.parse(new TextDecoder().decode(bytes));
      if (card === null || typeof card !== 'object' || !Array.isArray(card.files) ||
          !window.TavrinCommands.isPackageEntry(card.movie) || card.movie.endsWith('/'))
        throw new Error('no files or movie');
    } catch (e) {
      card = null;
      showMessage(TEXT.noPackage);
      return;
    }
    playerUrl = window.TavrinPacked.playerBase(card.player, rootUrl);
    if (playerUrl === null) {
      showMessage(TEXT.badPlayer);
      return;
    }
    packed.setPlayerUrl(playerUrl);
    packed.setPlayerScripts(card.packed);
    if (window.TavrinCommands.isPackageEntry(card.settings)) settingsBytes = await packed.read(card.settings);
    scorm = await startScorm();
    commands = window.TavrinCommands.create({
      // With a platform, the learner's work is kept apart from others'.
      card: scorm === null ? card : Object.assign({}, card, { identifier: scorm.identifier() }),
      settingsBytes: settingsBytes,
      rootUrl: rootUrl,
      storage: scorm === null ? localStorageOrNull() : scorm.storage,
      readEntry: readEntry,
      ui: ui,
    });
    window.tavrinHost = { commands: commands, ui: ui };
    const caption = startValue('Caption');
    document.title = caption ? caption : (card.title || document.title);
    const preloaded = preloadDataFiles();

    const config = playerConfig();
    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = Object.assign({}, window.RufflePlayer.config || {}, { publicPath: config.publicPath, polyfills: false });
    const movieUrl = entryUrl(card.movie);
    const [movieThere] = await Promise.all([
      movieReachable(movieUrl),
      loadScript(playerUrl + 'ruffle.js').catch(function () { return null; }),
      preloaded,
    ]);
    if (!window.RufflePlayer || typeof window.RufflePlayer.newest !== 'function') {
      showMessage(card.player ? Text.format(TEXT.noHostedPlayer, playerUrl) : TEXT.noPlayer);
      return;
    }
    if (!movieThere) {
      showMessage(Text.format(TEXT.noMovie, card.movie));
      return;
    }
    if (quitting) return;
    player = window.RufflePlayer.newest().createPlayer();
    player.id = 'tavrin-player';
    stage.appendChild(player);
    api = player.ruffle();
    api.addFSCommandHandler(onFSCommand);
    const home = movieHome();
    try {
      await api.load(Object.assign({}, config, { url: movieUrl, base: new URL('./', home).href }));
    } catch (e) {
      console.error('tavrin: the player failed', e);
      showMessage(TEXT.noPlayer);
    }
  }

  start();
})();
