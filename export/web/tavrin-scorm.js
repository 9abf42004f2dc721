// The launch page's side of a package that reports to a learning platform
// (card.json's "scorm": "1.2" or "2004"). A classic script that the page
// loads only for such packages, after the others.
//
// The page finds the platform's API object (find()), then a session
// (create()) starts before the movie: it initialises once, marks a first
// launch incomplete, and puts the learner's saved work from the platform
// into the browser's storage. The card's commands save through
// session.storage, which notes each write; after each command that wrote,
// the page calls session.commandServed() and the work goes to the platform
// in cmi.suspend_data, committed at once. Quit and the page going away call
// session.finish(): completed, the session time, exit "suspend", commit,
// then the platform's finish, exactly once; no call reaches the platform
// after it.
//
// The saved work in cmi.suspend_data, "T1" then JSON:
//   [files, folders, rest]
//   files    [[name, text], ...]: the saved files that fit, smallest first
//   folders  [name, ...]: the folders the card created
//   rest     the names of the files that did not fit, which only this
//            browser keeps; 1 when even their names did not fit
// A launch that finds no unsent work in this browser makes the browser's
// saved files those of the platform, keeping the files of rest (all of them
// for 1). Work saved in this browser that the platform has not accepted yet
// is marked pending (key "tavrin-scorm:" + the storage identifier): the
// next launch here keeps it and sends it.
//
// The browser keeps each learner's work apart: the storage identifier is
// the package's identifier and the learner's id on the platform.
(function (root) {
  'use strict';

  const node = typeof module === 'object' && module.exports;
  const Storage = node ? require('./tavrin-storage.js') : root.TavrinStorage;

  const FORMAT = 'T1';
  // The longest cmi.suspend_data each version takes, in characters.
  const LIMITS = { '1.2': 4096, '2004': 64000 };
  // How far up the frames the API is looked for.
  const MAX_FRAMES = 500;

  const TEXT = {
    platformError: 'Учебная платформа не приняла данные карты (ошибка %s%s). ' +
      'Сохранённая работа пока хранится только в этом браузере.',
    tooLarge: 'Часть сохранённой работы карты не поместилась в учебную платформу: ' +
      'она хранится только на этом компьютере.',
  };

  // What each version calls its functions and data.
  const VERSIONS = {
    '1.2': {
      apiName: 'API',
      initialize: 'LMSInitialize', getValue: 'LMSGetValue', setValue: 'LMSSetValue', commit: 'LMSCommit',
      finish: 'LMSFinish', lastError: 'LMSGetLastError', errorString: 'LMSGetErrorString',
      status: 'cmi.core.lesson_status', notStarted: ['', 'not attempted'], done: ['completed', 'passed', 'failed'],
      learner: 'cmi.core.student_id', sessionTime: 'cmi.core.session_time', exit: 'cmi.core.exit',
    },
    '2004': {
      apiName: 'API_1484_11',
      initialize: 'Initialize', getValue: 'GetValue', setValue: 'SetValue', commit: 'Commit',
      finish: 'Terminate', lastError: 'GetLastError', errorString: 'GetErrorString',
      status: 'cmi.completion_status', notStarted: ['', 'unknown', 'not attempted'], done: ['completed'],
      learner: 'cmi.learner_id', sessionTime: 'cmi.session_time', exit: 'cmi.exit',
    },
  };

  // The platform's API for Version: the nearest window up from Win's
  // parents that has it, then the same from Win's opener; null for none.
  function find(win, version) {
    const name = VERSIONS[version] ? VERSIONS[version].apiName : null;
    if (name === null) return null;
    function up(w) {
      for (let i = 0; w && i < MAX_FRAMES; ++i) {
        try {
          if (w[name] !== undefined && w[name] !== null) return w[name];
        } catch (e) { /* another origin's window: look further up */ }
        let parent = null;
        try { parent = w.parent; } catch (e) { parent = null; }
        if (!parent || parent === w) break;
        w = parent;
      }
      return null;
    }
    let api = up(win);
    if (api === null) {
      let opener = null;
      try { opener = win.opener; } catch (e) { opener = null; }
      if (opener) api = up(opener);
    }
    return api;
  }

  // Milliseconds as the version writes a session's length: 1.2's
  // HH:MM:SS.SS (hours up to 9999) or 2004's PT#H#M#S.
  function sessionTime(ms, version) {
    let hundredths = Math.max(0, Math.round(ms / 10));
    if (version === '1.2') hundredths = Math.min(hundredths, 10000 * 360000 - 1);
    const hours = Math.floor(hundredths / 360000);
    const minutes = Math.floor(hundredths / 6000) % 60;
    const seconds = (hundredths % 6000) / 100;
    if (version === '1.2') {
      const two = function (n) { return (n < 10 ? '0' : '') + n; };
      return two(hours) + ':' + two(minutes) + ':' + (seconds < 10 ? '0' : '') + seconds.toFixed(2);
    }
    return 'PT' + (hours > 0 ? hours + 'H' : '') + (minutes > 0 ? minutes + 'M' : '') + String(seconds) + 'S';
  }

  // The saved work as cmi.suspend_data of at most Limit characters: Files
  // [[name, text]], Folders [name]. Answers { data, rest } with the names of
  // the files left out.
  function encode(files, folders, limit) {
    const sorted = files.slice().sort(function (a, b) {
      return a[1].length - b[1].length || (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0);
    });
    const text = function (kept, rest) { return FORMAT + JSON.stringify([kept, folders, rest]); };
    // Each file that goes in adds its entry and leaves rest its name: kept
    // while the whole still fits.
    const kept = [];
    let rest = sorted.map(function (f) { return f[0]; });
    for (const file of sorted) {
      const withIt = text(kept.concat([file]), rest.slice(1));
      if (withIt.length > limit) break;
      kept.push(file);
      rest = rest.slice(1);
    }
    let data = text(kept, rest);
    if (data.length > limit) data = text(kept, 1);
    if (data.length > limit) data = text([], 1);
    if (data.length > limit) data = FORMAT + JSON.stringify([[], [], 1]);
    return { data: data, rest: rest };
  }

  // cmi.suspend_data as { files, folders, rest }; null for anything else
  // (empty, or written by another program or a later version of this one).
  function decode(data) {
    if (typeof data !== 'string' || !data.startsWith(FORMAT + '[')) return null;
    let parsed;
    try { parsed = JSON.parse(data.substring(FORMAT.length)); } catch (e) { return null; }
    if (!Array.isArray(parsed) || parsed.length !== 3 || !Array.isArray(parsed[0]) || !Array.isArray(parsed[1])) return null;
    const files = parsed[0].filter(function (f) {
      return Array.isArray(f) && f.length === 2 && typeof f[0] === 'string' && f[0] !== '' && typeof f[1] === 'string';
    });
    const folders = parsed[1].filter(function (f) { return typeof f === 'string' && f !== ''; });
    const rest = parsed[2] === 1 ? 1 :
      (Array.isArray(parsed[2]) ? parsed[2].filter(function (f) { return typeof f === 'string'; }) : []);
    return { files: files, folders: folders, rest: rest };
  }

  // A session with the platform's Api of Version for the package
  // Identifier, keeping the learner's work in Storage (localStorage, or
  // null) and telling the learner by Notice(text).
  function create(options) {
    const version = options.version;
    const names = VERSIONS[version];
    const api = options.api;
    const rawStorage = options.storage === undefined ? null : options.storage;
    const notice = options.notice;
    const now = options.now || function () { return Date.now(); };
    const limit = LIMITS[version];

    let state = 'new'; // 'new', 'open' (initialised), 'closed' (finished, or never initialised)
    let startedAt = 0;
    let storageIdentifier = options.identifier;
    let saved = null;   // TavrinStorage over rawStorage
    let dirty = false;
    let errorShown = false;
    let tooLargeShown = false;

    function pendingKey() { return 'tavrin-scorm:' + encodeURIComponent(storageIdentifier); }
    function setPending(on) {
      if (rawStorage === null) return;
      try {
        if (on) rawStorage.setItem(pendingKey(), '1');
        else rawStorage.removeItem(pendingKey());
      } catch (e) { /* the mark is lost with the storage */ }
    }
    function pending() {
      try { return rawStorage !== null && rawStorage.getItem(pendingKey()) !== null; } catch (e) { return false; }
    }

    function call(fn, a, b) {
      try {
        return a === undefined ? api[fn]('') : b === undefined ? api[fn](a) : api[fn](a, b);
      } catch (e) {
        return undefined;
      }
    }
    function ok(result) { return result === true || result === 'true'; }

    // The first of the platform's errors, as one notice.
    function platformError() {
      if (errorShown) return;
      errorShown = true;
      const said = call(names.lastError);
      const code = said === undefined || said === null ? '' : String(said);
      let description = '';
      if (code !== '' && code !== '0') {
        const text = call(names.errorString, code);
        if (typeof text === 'string' && text !== '') description = ': ' + text;
      }
      notice(TEXT.platformError.replace('%s%s', (code === '' ? '?' : code) + description));
    }

    function getValue(element) {
      const value = call(names.getValue, element);
      return typeof value === 'string' ? value : '';
    }
    function setValue(element, value) {
      if (ok(call(names.setValue, element, value))) return true;
      platformError();
      return false;
    }
    function commit() {
      if (ok(call(names.commit))) return true;
      platformError();
      return false;
    }

    // The platform's saved work into the browser's storage.
    function restore() {
      if (pending()) return true; // unsent work here is newer: it goes out at once
      const data = decode(getValue('cmi.suspend_data'));
      if (data === null) return false;
      const files = new Map(data.files.map(function (f) { return [f[0].toLowerCase(), f]; }));
      const folders = new Set(data.folders.map(function (f) { return f.toLowerCase(); }));
      const rest = data.rest === 1 ? null : new Set(data.rest.map(function (f) { return f.toLowerCase(); }));
      for (const [lower, entry] of saved.savedEntries()) {
        const listed = entry.folder ? folders.has(lower) : files.has(lower);
        if (!listed && !(rest === null || rest.has(lower))) saved.removeSaved(entry.name);
      }
      for (const folder of data.folders) saved.createFolder(folder);
      for (const file of data.files) {
        if (saved.savedText(file[0]) !== file[1]) saved.saveText(file[0], file[1]);
      }
      return false;
    }

    // The browser's saved work to the platform, committed.
    function send() {
      setPending(true);
      const files = [];
      const folders = [];
      for (const entry of saved.savedEntries().values()) {
        if (entry.folder) folders.push(entry.name);
        else {
          const text = saved.savedText(entry.name);
          if (text !== null) files.push([entry.name, text]);
        }
      }
      const encoded = encode(files, folders, limit);
      if (encoded.rest.length > 0 && !tooLargeShown) {
        tooLargeShown = true;
        notice(TEXT.tooLarge);
      }
      if (setValue('cmi.suspend_data', encoded.data) && commit()) setPending(false);
    }

    // Storage's interface over the raw storage, noting every write.
    const watched = {
      get length() { return rawStorage.length; },
      key: function (i) { return rawStorage.key(i); },
      getItem: function (key) { return rawStorage.getItem(key); },
      setItem: function (key, value) { rawStorage.setItem(key, value); dirty = true; },
      removeItem: function (key) { rawStorage.removeItem(key); dirty = true; },
    };

    const session = {
      // The storage the card's commands save in.
      storage: rawStorage === null ? null : watched,
      // The identifier the card's saved files are kept under.
      identifier: function () { return storageIdentifier; },

      // Initialises the session and restores the learner's work; false when
      // the platform refused (the page then plays as without a platform).
      start: function () {
        if (state !== 'new') return state === 'open';
        if (!ok(call(names.initialize))) {
          state = 'closed';
          platformError();
          return false;
        }
        state = 'open';
        startedAt = now();
        const learner = getValue(names.learner);
        if (learner !== '') storageIdentifier = options.identifier + '/' + learner;
        saved = Storage.create(rawStorage, storageIdentifier);
        const status = getValue(names.status);
        if (names.notStarted.includes(status)) setValue(names.status, 'incomplete');
        if (restore()) send();
        return true;
      },

      // After each of the card's commands: its saves go to the platform.
      commandServed: function () {
        if (state !== 'open' || !dirty) return;
        dirty = false;
        send();
      },

      // The learner is done with the card, or the page goes away: exactly
      // once, and nothing after it.
      finish: function () {
        if (state !== 'open') return;
        if (dirty) {
          dirty = false;
          send();
        }
        if (!names.done.includes(getValue(names.status))) setValue(names.status, 'completed');
        setValue(names.sessionTime, sessionTime(now() - startedAt, version));
        setValue(names.exit, 'suspend');
        commit();
        state = 'closed';
        if (!ok(call(names.finish))) platformError();
      },
    };
    return session;
  }

  root.TavrinScorm = { find: find, create: create, encode: encode, decode: decode, sessionTime: sessionTime, LIMITS: LIMITS };
  if (node) module.exports = root.TavrinScorm;
})(typeof window !== 'undefined' ? window : globalThis);
