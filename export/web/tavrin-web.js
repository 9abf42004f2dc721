// The web launcher of an exported package: plays the card's movie with the
// web player from player/ and serves the card's fscommand calls inside the
// browser, with the replies the desktop program gives where a browser can
// give them.
//
// The package describes itself in tavrin-web/card.json (movie, settings
// file, code page, the list of its entries, fonts). Files the card writes
// with SaveData live in the browser's localStorage under
// "tavrin:" + identifier + ":" + the lower-cased name, and shadow the
// package's files of that name.
//
// fscommand reaches this page in one of two ways, as on the desktop. A movie
// the export prepared calls tavrinFSCommand(command, args) through
// ExternalInterface: the replies are set before that call returns, so the
// movie reads them on its next line. Any other fscommand arrives through the
// player's own handler, where the player cannot take variables: they follow
// as soon as the movie's current action has ended.
(function () {
  'use strict';

  const CARD_JSON = 'tavrin-web/card.json';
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
    fromFile: 'Карту нельзя открыть прямо из файла на диске: браузер не даёт ей прочитать свои файлы. ' +
      'Откройте её с веб-сервера или из учебной платформы, в которую загружен пакет.',
    noPackage: 'Не удалось загрузить описание карты (tavrin-web/card.json). Пакет повреждён или загружен не полностью.',
    noPlayer: 'Не удалось загрузить проигрыватель карты (папка player). Пакет повреждён или загружен не полностью.',
    noMovie: 'Не удалось загрузить анимацию карты «%s». Пакет повреждён или загружен не полностью.',
    quit: 'Работа карты завершена.',
    noDialogs: 'В браузере карта не может показывать окна выбора файлов и сохранять пакеты: ' +
      'такие команды здесь ничего не делают.',
    notFound: 'Не найден файл "%s"',
    badArgument: 'Неверный формат аргумента при вызове FSCommand("%s", "%s")',
    rangeCheck: 'Range check error',
    noFolder: 'System Error.  Code: 3.\nThe system cannot find the path specified',
    noStorage: 'Не удалось сохранить файл "%s": хранилище браузера переполнено или отключено.',
    noName: 'Не удалось сохранить файл "%s": это не имя файла.',
  };

  function format(template, ...values) {
    let i = 0;
    return template.replace(/%s/g, function () { return String(values[i++]); });
  }

  // The package's folder: the answer of GetAppDirectory and the base of
  // every file of the package.
  const rootUrl = new URL('./', window.location.href).href;

  const stage = document.getElementById('tavrin-stage');
  const messageBox = document.getElementById('tavrin-message');
  const noticeBox = document.getElementById('tavrin-notices');

  let card = null;         // card.json
  let settingsBytes = null; // the settings file, or null
  let player = null;
  let api = null;
  let quitting = false;
  let dialogNoticeShown = false;
  const cache = new Map(); // package entry -> its bytes, as read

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

  function noticeDialogsOnce() {
    if (dialogNoticeShown) return;
    dialogNoticeShown = true;
    notice(TEXT.noDialogs);
  }

  // ---- Texts ----

  // TextDecoder's name of a Windows code page; windows-1252 for one it
  // does not know.
  function encodingOf(codePage) {
    const cp = Number(codePage);
    let label = null;
    if (cp === 65001) label = 'utf-8';
    else if (cp >= 1250 && cp <= 1258) label = 'windows-' + cp;
    else if (cp === 874) label = 'windows-874';
    else if (cp === 866) label = 'ibm866';
    else if (cp === 20866) label = 'koi8-r';
    else if (cp === 21866) label = 'koi8-u';
    else if (cp >= 28591 && cp <= 28605) label = 'iso-8859-' + (cp - 28590);
    if (label !== null) {
      try { return new TextDecoder(label).encoding; } catch (e) { /* not known here */ }
    }
    return 'windows-1252';
  }

  // 8-bit text in the card's code page; what the code page cannot decode
  // becomes '?'.
  function decodeAnsi(bytes) {
    return new TextDecoder(encodingOf(card.codePage), { ignoreBOM: true }).decode(bytes).replace(/\uFFFD/g, '?');
  }

  // A data file's text by its preamble, else in the card's code page. Only
  // the first preamble goes; a last odd byte of UTF-16 is dropped.
  function decodeFile(bytes) {
    const keep = { ignoreBOM: true };
    if (bytes.length >= 2 && bytes[0] === 0xFF && bytes[1] === 0xFE)
      return new TextDecoder('utf-16le', keep).decode(bytes.subarray(2, 2 + ((bytes.length - 2) & ~1)));
    if (bytes.length >= 2 && bytes[0] === 0xFE && bytes[1] === 0xFF)
      return new TextDecoder('utf-16be', keep).decode(bytes.subarray(2, 2 + ((bytes.length - 2) & ~1)));
    if (bytes.length >= 3 && bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF)
      return new TextDecoder('utf-8', keep).decode(bytes.subarray(3));
    return decodeAnsi(bytes);
  }

  function sameName(a, b) { return a.toLowerCase() === b.toLowerCase(); }

  const utf8 = new TextEncoder();
  function compareBytes(a, b) {
    const x = utf8.encode(a), y = utf8.encode(b);
    const n = Math.min(x.length, y.length);
    for (let i = 0; i < n; ++i) if (x[i] !== y[i]) return x[i] - y[i];
    return x.length - y.length;
  }
  // Names in the order of the desktop's listings: letter case ignored,
  // then byte order.
  function compareNames(a, b) { return compareBytes(a.toLowerCase(), b.toLowerCase()) || compareBytes(a, b); }

  // The fields of an argument: the runs between '|', empty ones dropped;
  // trimmed of blanks first when Trim.
  function fieldsOf(args, trim) {
    let parts = args.split('|');
    if (trim) parts = parts.map(function (f) { return f.trim(); });
    return parts.filter(function (f) { return f !== ''; });
  }

  function isTrue(field) { return field !== undefined && field.toLowerCase() === 'true'; }

  // A whole number as the settings write it: decimal, or hexadecimal after
  // "$" or "0x"; null for anything else.
  function parseInteger(text) {
    const m = /^ *([+-]?)(?:(\$|0[xX])([0-9A-Fa-f]{1,8})|([0-9]+))$/.exec(text);
    if (!m) return null;
    if (m[2]) {
      let v = parseInt(m[3], 16) | 0;
      return m[1] === '-' ? -v | 0 : v;
    }
    const v = Number(m[1] + m[4]);
    return v >= -2147483648 && v <= 2147483647 ? v : null;
  }

  // ---- The settings file ----

  function settingsLines() {
    if (settingsBytes === null) return [];
    let bytes = settingsBytes;
    if (bytes.length >= 3 && bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF) bytes = bytes.subarray(3);
    return decodeAnsi(bytes).split(/\r\n|\n|\r/);
  }

  // GetIniValue's lookup: names in any letter case, only the first section
  // of a name, the first key; blanks and one pair of enclosing quotes
  // removed; Default less its trailing blanks when missing.
  function profileString(section, key, fallback) {
    const blanks = /^[ \t]+|[ \t]+$/g;
    let inSection = false;
    for (let line of settingsLines()) {
      line = line.replace(blanks, '');
      if (line === '') continue;
      if (line[0] === '[') {
        const close = line.indexOf(']');
        if (close < 0) continue;
        if (inSection) break;
        inSection = sameName(line.substring(1, close).replace(blanks, ''), section);
        continue;
      }
      if (!inSection || line[0] === ';') continue;
      const eq = line.indexOf('=');
      if (eq < 0 || !sameName(line.substring(0, eq).replace(blanks, ''), key)) continue;
      let value = line.substring(eq + 1).replace(blanks, '');
      if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value[value.length - 1] === value[0])
        value = value.substring(1, value.length - 1);
      return value.substring(0, 2047);
    }
    return fallback.replace(/ +$/, '').substring(0, 2047);
  }

  // The start-up's reading of [Params]: lines trimmed of blanks and control
  // characters, the first section and key of a name win, no quotes
  // removed. Null when the key is missing.
  function startValue(key) {
    const trim = /^[\x00-\x20]+|[\x00-\x20]+$/g;
    let inParams = null;
    for (let line of settingsLines()) {
      line = line.replace(trim, '');
      if (line === '' || line[0] === ';') continue;
      if (line[0] === '[' && line[line.length - 1] === ']' && line.length >= 2) {
        if (inParams === true) return null;
        inParams = sameName(line.substring(1, line.length - 1).replace(trim, ''), 'Params') ? true : false;
        continue;
      }
      if (inParams !== true) continue;
      const eq = line.indexOf('=');
      const name = eq < 0 ? line : line.substring(0, eq).replace(trim, '');
      if (sameName(name, key)) return eq < 0 ? '' : line.substring(eq + 1).replace(trim, '');
    }
    return null;
  }

  // ---- The package's files ----

  // A name the card gave, as a package name: '\' as '/', the package's
  // URL or a leading '/' removed, "." and empty parts dropped, ".." going up.
  function packageName(name) {
    let n = String(name).replace(/\\/g, '/');
    const root = rootUrl.replace(/\\/g, '/');
    if (n.substring(0, root.length).toLowerCase() === root.toLowerCase()) n = n.substring(root.length);
    const parts = [];
    for (const part of n.split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') parts.pop();
      else parts.push(part);
    }
    return parts.join('/');
  }

  function entryUrl(entry) {
    return rootUrl + entry.split('/').map(encodeURIComponent).join('/');
  }

  // The package entry of a file: as written, else the first in byte order
  // that differs only in letter case; null when there is none.
  function packageFile(name) {
    if (name === '') return null;
    let found = null;
    for (const entry of card.files) {
      if (entry.endsWith('/')) continue;
      if (entry === name) return entry;
      if (sameName(entry, name) && (found === null || compareBytes(entry, found) < 0)) found = entry;
    }
    return found;
  }

  // The entries below a folder ('' is the package's root): files and the
  // names of their folders, without the trailing '/'.
  function packageEntriesUnder(folder) {
    const prefix = folder === '' ? '' : folder.toLowerCase() + '/';
    const out = [];
    for (const entry of card.files) {
      const e = entry.replace(/\/+$/, '');
      if (e.toLowerCase().startsWith(prefix) && e.length > prefix.length) out.push({ name: e, folder: entry.endsWith('/') });
    }
    return out;
  }

  // The text of a package entry, read as LoadData reads it; null when it
  // cannot be read. The data files are fetched before the movie starts;
  // any other file is read at once, since the movie waits for its reply.
  function packageText(entry) {
    if (cache.has(entry)) return decodeFile(cache.get(entry));
    // A synchronous request can only answer text. Asked for the bytes as
    // characters (x-user-defined: 00-7F as they are, 80-FF as F780-F7FF),
    // it still decodes a file with a preamble by that preamble, which is
    // LoadData's reading of such a file: any other character shows that.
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
    if (/[^\x00-\x7F\uF780-\uF7FF]/.test(text)) return text;
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xFF;
    return decodeFile(bytes);
  }

  // Fetches the package's data files (not the player, the page or movies);
  // settles when all have arrived or failed.
  function preloadDataFiles() {
    const skip = new Set(['index.html', 'tavrin-web.js', card.movie]);
    const loads = [];
    for (const entry of card.files) {
      if (entry.endsWith('/') || skip.has(entry) || entry.startsWith('player/') || /\.swf$/i.test(entry)) continue;
      loads.push(fetchBytes(entryUrl(entry)).then(function (bytes) {
        if (!cache.has(entry)) cache.set(entry, bytes);
      }).catch(function () { /* read on demand */ }));
    }
    return Promise.all(loads);
  }

  // ---- Files the card saved: localStorage ----

  function storage() {
    try { return window.localStorage; } catch (e) { return null; }
  }
  function storageKey(name) { return 'tavrin:' + card.identifier + ':' + name.toLowerCase(); }
  // The saved names as the card wrote them, by lower-cased name.
  function namesKey() { return 'tavrin-names:' + card.identifier; }

  function savedNames() {
    const s = storage();
    if (s === null) return {};
    try {
      const names = JSON.parse(s.getItem(namesKey()) || '{}');
      return names && typeof names === 'object' ? names : {};
    } catch (e) {
      return {};
    }
  }

  function savedText(name) {
    const s = storage();
    if (s === null || name === '') return null;
    try { return s.getItem(storageKey(name)); } catch (e) { return null; }
  }

  function saveText(name, text) {
    const s = storage();
    try {
      if (s === null) throw new Error('no storage');
      const names = savedNames();
      const lower = name.toLowerCase();
      s.setItem(storageKey(name), text);
      if (!(lower in names)) {
        names[lower] = name;
        s.setItem(namesKey(), JSON.stringify(names));
      }
      return true;
    } catch (e) {
      notice(format(TEXT.noStorage, name));
      return false;
    }
  }

  function removeSaved(name) {
    const s = storage();
    if (s === null) return;
    try {
      const names = savedNames();
      s.removeItem(storageKey(name));
      delete names[name.toLowerCase()];
      s.setItem(namesKey(), JSON.stringify(names));
    } catch (e) { /* nothing to remove */ }
  }

  function savedUnder(folder) {
    const prefix = folder === '' ? '' : folder.toLowerCase() + '/';
    const names = savedNames();
    return Object.keys(names).filter(function (lower) { return lower.startsWith(prefix) && lower.length > prefix.length; })
      .map(function (lower) { return names[lower]; });
  }

  // A file's text: the saved version, else the package's; null when neither.
  function fileText(name) {
    const saved = savedText(name);
    if (saved !== null) return saved;
    const entry = packageFile(name);
    if (entry === null) return null;
    return packageText(entry);
  }

  function folderExists(folder) {
    return folder === '' || packageEntriesUnder(folder).length > 0 || savedUnder(folder).length > 0 ||
      card.files.some(function (e) { return e.endsWith('/') && sameName(e.slice(0, -1), folder); });
  }

  // ---- The file-list document ----

  function escapeAttribute(value) {
    return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  function fileListDocument(items) {
    const lines = ['<?xml version="1.0" encoding="utf-16"?>', '<result>'];
    if (items.length === 0) {
      lines.push('\t<fileList/>');
    } else {
      lines.push('\t<fileList>');
      for (const item of items)
        lines.push('\t\t<item name="' + escapeAttribute(item.name) + '"' + (item.folder ? ' isFolder="true"' : '') + '/>');
      lines.push('\t</fileList>');
    }
    lines.push('</result>');
    return lines.join('\r\n');
  }

  // ---- The player's size ----

  function setPlayerSize(width, height) {
    if (player === null) return;
    if (width !== undefined) player.style.width = width;
    if (height !== undefined) player.style.height = height;
  }

  // ---- The commands ----

  function badArgument(command, args) { notice(format(TEXT.badArgument, command, args)); }

  // Each command answers the variables it sets, as [name, value] pairs.
  const COMMANDS = {
    savedata: function (args) {
      const bar = args.indexOf('|');
      if (bar <= 0) {
        badArgument('SaveData', args);
        return [];
      }
      const name = packageName(args.substring(0, bar));
      if (name === '') notice(format(TEXT.noName, args.substring(0, bar)));
      else saveText(name, args.substring(bar + 1));
      return [];
    },
    loaddata: function (args) {
      const text = fileText(packageName(args));
      if (text === null) {
        notice(format(TEXT.notFound, args));
        return [];
      }
      return [['LoadedData', text]];
    },
    savedlr: function (args) {
      if (fieldsOf(args, false).length < 2) badArgument('SaveDLR', args);
      else noticeDialogsOnce();
      return [];
    },
    quit: function () {
      quitting = true;
      // The player cannot be taken away inside its own call.
      window.setTimeout(function () {
        if (api !== null) {
          try { api.suspend(); } catch (e) { /* stopping anyway */ }
        }
        showMessage(TEXT.quit);
      }, 0);
      return [];
    },
    maximize: function () {
      setPlayerSize('100%', '100%');
      return [];
    },
    setwidth: function (args) {
      const v = parseInteger(args);
      if (v !== null && v > 0) setPlayerSize(v + 'px', undefined);
      return [];
    },
    setheight: function (args) {
      const v = parseInteger(args);
      if (v !== null && v > 0) setPlayerSize(undefined, v + 'px');
      return [];
    },
    openfiledialog: function (args) {
      if (fieldsOf(args, true).length === 0) {
        notice(TEXT.rangeCheck);
        return [];
      }
      noticeDialogsOnce();
      return [['OpenFileDialogData', '']];
    },
    savefiledialog: function (args) {
      if (fieldsOf(args, true).length === 0) {
        notice(TEXT.rangeCheck);
        return [];
      }
      noticeDialogsOnce();
      return [['SaveFileDialogData', '']];
    },
    getdirectorycontent: function (args) {
      const folder = packageName(args);
      if (!folderExists(folder)) {
        notice(TEXT.noFolder);
        return [];
      }
      const skip = folder === '' ? 0 : folder.length + 1;
      const found = new Map(); // lower-cased entry name -> item
      const add = function (path, isFolder) {
        const rest = path.substring(skip);
        const slash = rest.indexOf('/');
        const name = slash < 0 ? rest : rest.substring(0, slash);
        const lower = name.toLowerCase();
        if (name === '' || name[0] === '.') return;
        const item = found.get(lower);
        if (item === undefined) found.set(lower, { entry: name, folder: isFolder || slash >= 0 });
        else if (slash >= 0) item.folder = true;
      };
      for (const e of packageEntriesUnder(folder)) add(e.name, e.folder);
      for (const name of savedUnder(folder)) add(name, false);
      const items = Array.from(found.values()).sort(function (a, b) { return compareNames(a.entry, b.entry); });
      return [['GetDirectoryContentData',
        fileListDocument(items.map(function (i) { return { name: args + '\\' + i.entry, folder: i.folder }; }))]];
    },
    createdirectory: function () { return []; },
    deletefile: function (args) {
      const fields = fieldsOf(args, false);
      if (fields.length === 0) {
        notice(TEXT.rangeCheck);
        return [];
      }
      const name = packageName(fields[0]);
      if (savedText(name) !== null) {
        removeSaved(name);
      } else if (isTrue(fields[1])) {
        for (const saved of savedUnder(name)) removeSaved(saved);
      }
      return [];
    },
    copyfile: function (args) {
      const fields = fieldsOf(args, false);
      if (fields.length < 2) {
        badArgument('CopyFile', args);
        return [];
      }
      const source = packageName(fields[0]), target = packageName(fields[1]);
      const overwrite = isTrue(fields[2]);
      if (source === '' || target === '' || sameName(source, target)) return [];
      const text = fileText(source);
      if (text !== null) {
        if (overwrite || fileText(target) === null) saveText(target, text);
        return [];
      }
      // A folder: its files, merged into an existing target only with overwrite.
      if (!folderExists(source) || target.toLowerCase().startsWith(source.toLowerCase() + '/')) return [];
      if (folderExists(target) && !overwrite) return [];
      const names = packageEntriesUnder(source).filter(function (e) { return !e.folder; })
        .map(function (e) { return e.name; }).concat(savedUnder(source));
      const done = new Set();
      for (const name of names) {
        const rest = name.substring(source.length + 1);
        if (done.has(rest.toLowerCase())) continue;
        done.add(rest.toLowerCase());
        const t = fileText(name);
        if (t !== null) saveText(target + '/' + rest, t);
      }
      return [];
    },
    setwindowcaption: function (args) {
      document.title = args;
      return [];
    },
    getinivalue: function (args) {
      const fields = fieldsOf(args, false);
      if (fields.length < 2) {
        badArgument('GetIniValue', args);
        return [];
      }
      return [['GetIniValueData', profileString(fields[0], fields[1], fields[2] || '')]];
    },
    getappdirectory: function () { return [['GetAppDirectoryData', rootUrl]]; },
  };

  // Serves one command; answers the variables to set. Unknown commands and
  // everything after Quit are ignored.
  function serve(command, args) {
    if (quitting || card === null) return [];
    const handler = Object.prototype.hasOwnProperty.call(COMMANDS, command.toLowerCase()) ? COMMANDS[command.toLowerCase()] : null;
    if (handler === null) return [];
    try {
      return handler(args);
    } catch (e) {
      console.error('tavrin: ' + command + ' failed', e);
      return [];
    }
  }

  // ---- Replies into the movie ----

  // Variables wait here until the movie's callback takes them, in order.
  const pending = [];
  let flushTimer = 0;
  let waitingSince = 0;
  let reportedStuck = false;

  // The player turns a blank text (empty or white space only) into "null" on
  // its way into the movie; with a character in front a text goes through as
  // it is, and the movie's callback drops that character.
  function setNow(name, value) {
    try { return api !== null && api.callExternalInterface(SET_VARIABLE, name, '=' + value) === true; }
    catch (e) { return false; } // the player is busy (inside a frame): retry soon
  }

  function flush() {
    flushTimer = 0;
    while (pending.length > 0) {
      if (!setNow(pending[0][0], pending[0][1])) {
        if (api === null) {
          pending.length = 0;
          return;
        }
        if (!waitingSince) waitingSince = Date.now();
        if (!reportedStuck && Date.now() - waitingSince > 5000) {
          reportedStuck = true;
          console.warn('tavrin: the movie takes no variables (it was not prepared by the export?)');
        }
        scheduleFlush(10);
        return;
      }
      pending.shift();
      waitingSince = 0;
    }
  }

  function scheduleFlush(delay) {
    if (flushTimer) return;
    flushTimer = window.setTimeout(flush, delay);
  }

  function queueVariables(sets) {
    if (sets.length === 0) return;
    for (const pair of sets) pending.push([String(pair[0]), String(pair[1])]);
    // A call from inside the movie's own action cannot reach the player
    // until that action has returned.
    queueMicrotask(flush);
  }

  function text(value) { return value === undefined || value === null ? '' : String(value); }

  // The player's own fscommand handler: movies the export could not prepare.
  function onFSCommand(command, args) {
    queueVariables(serve(text(command), text(args)));
  }

  // The synchronous path: called from inside the movie's action, where the
  // player takes variables at once. Answers exactly true once the command is
  // served (anything else makes the movie fall back to its original
  // fscommand, which would serve it a second time).
  window.tavrinFSCommand = function (command, args) {
    const sets = serve(text(command), text(args));
    // Variables still waiting from earlier go first, so the order holds.
    while (pending.length > 0 && setNow(pending[0][0], pending[0][1])) pending.shift();
    let i = 0;
    if (pending.length === 0) {
      while (i < sets.length && setNow(String(sets[i][0]), String(sets[i][1]))) ++i;
    }
    queueVariables(sets.slice(i));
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
  // benefit of the doubt.
  async function movieReachable(url) {
    try {
      const response = await fetch(url, { method: 'HEAD' });
      return response.ok || response.status === 405 || response.status === 501;
    } catch (e) {
      return false;
    }
  }

  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(url + ': ' + response.status);
    return new Uint8Array(await response.arrayBuffer());
  }

  function playerConfig() {
    const menu = (function () {
      const v = startValue('ShowContextMenu');
      const n = v === null ? null : parseInteger(v);
      return n === null ? true : n !== 0;
    })();
    const fonts = Array.isArray(card.fonts) ? card.fonts : [];
    const families = fonts.map(function (f) { return f.family; });
    const family = function (preferred) { return [families.includes(preferred) ? preferred : (families[0] || preferred)]; };
    const defaultFonts = families.length === 0 ? {} :
      { sans: family('DejaVu Sans'), serif: family('DejaVu Serif'), typewriter: family('DejaVu Sans Mono') };
    return {
      publicPath: rootUrl + 'player/',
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
      fontSources: fonts.map(function (f) { return new URL(f.url, rootUrl).href; }),
      defaultFonts: defaultFonts,
    };
  }

  // Where the movie stands in the package (the settings' Movie, as the
  // export stored it): its own relative loads start from there.
  function movieHome() {
    const movie = startValue('Movie');
    const name = movie ? packageName(movie) : '';
    const entry = name ? packageFile(name) : null;
    return new URL(entry || card.movie, rootUrl).href;
  }

  async function start() {
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      showMessage(TEXT.noWasm);
      return;
    }
    const fromFile = window.location.protocol === 'file:';
    try {
      const response = await fetch(rootUrl + CARD_JSON);
      if (!response.ok) throw new Error(String(response.status));
      card = await response.json();
      if (!Array.isArray(card.files) || typeof card.movie !== 'string') throw new Error('no files or movie');
    } catch (e) {
      card = null;
      showMessage(fromFile ? TEXT.fromFile : TEXT.noPackage);
      return;
    }
    if (typeof card.settings === 'string' && card.settings !== '') {
      try { settingsBytes = await fetchBytes(entryUrl(card.settings)); } catch (e) { settingsBytes = null; }
    }
    const caption = startValue('Caption');
    document.title = caption ? caption : (card.title || document.title);
    const preloaded = preloadDataFiles();

    const config = playerConfig();
    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = Object.assign({}, window.RufflePlayer.config || {}, { publicPath: config.publicPath, polyfills: false });
    const movieUrl = entryUrl(card.movie);
    const [movieThere] = await Promise.all([
      movieReachable(movieUrl),
      loadScript(rootUrl + 'player/ruffle.js').catch(function () { return null; }),
      preloaded,
    ]);
    if (!window.RufflePlayer || typeof window.RufflePlayer.newest !== 'function') {
      showMessage(fromFile ? TEXT.fromFile : TEXT.noPlayer);
      return;
    }
    if (!movieThere) {
      showMessage(fromFile ? TEXT.fromFile : format(TEXT.noMovie, card.movie));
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
      showMessage(fromFile ? TEXT.fromFile : TEXT.noPlayer);
    }
  }

  start();
})();
