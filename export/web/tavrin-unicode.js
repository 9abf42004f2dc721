// tavrin-unicode.js: the desktop host's rules for text, for the browser's
// host. Each function gives what the desktop gives for the same input; the
// code pages and the case folding come from tavrin-tables.js, which the
// build writes from the desktop's own converters (tools/webtables/).
//
// Load tavrin-tables.js first (it sets TavrinTables), then this script (it
// sets TavrinUnicode). Under Node, require() this file; it requires
// ./tavrin-tables.js beside it unless TavrinTables is already set, and
// useTables(tables) replaces the tables at any time.
//
// Code pages are numbers, as in the CodePage setting: 1250 to 1258, 874,
// 20866, 21866, 28591 to 28605, 65001, and other numbers naming IBM pages.
// A number the desktop does not know (and 0, null or undefined: the
// locale's page, which in a browser is taken for UTF-8) reads and writes
// as UTF-8. Bytes are Uint8Arrays (or arrays of numbers); texts are
// strings of UTF-16 units, unpaired surrogates included.
//
//   decodeFile(bytes, codePage) -> string
//       A data file's text as LoadData reads it: the preambles FF FE
//       (UTF-16 little-endian), FE FF (UTF-16 big-endian: the bytes of each
//       unit are exchanged up to the first zero unit only, the units after
//       it stay little-endian; a last odd byte is dropped) and EF BB BF
//       (UTF-8: each malformed sequence is one U+FFFD; a character beyond
//       U+FFFF written as two three-byte surrogates reads as that
//       character), else decodeAnsi of all the bytes.
//   decodeAnsi(bytes, codePage) -> string
//       8-bit text in the code page, as the settings file's texts and files
//       without preamble are read: a byte or sequence the page cannot
//       decode is one '?'. Under UTF-8 too: a malformed sequence (its
//       longest well-formed beginning) is one '?'.
//   encodeAnsi(text, codePage) -> Uint8Array
//       The text in the code page: a character the page lacks is '?' (the
//       page's substitute), and format characters it lacks (soft hyphen
//       under some pages, zero-width characters, variation selectors...)
//       are dropped. Under UTF-8 an unpaired surrogate is '?'.
//   throughCodePage(text, codePage) -> string
//       decodeAnsi(encodeAnsi(text)): what the desktop makes of a command's
//       text that passes through the 8-bit code page (captions, titles,
//       messages, the names and default of GetIniValue).
//   supportsCodePage(codePage) -> boolean
//       False for the few pages the desktop knows that these functions do
//       not (stateful EBCDIC, UTF-16/32 and pages of more than two bytes a
//       character, listed in the tables); the functions above throw a
//       RangeError for them.
//   foldCase(text) -> string
//       Simple case folding, code point by code point ('Σ' and 'ς' -> 'σ';
//       'İ' stays, 'ß' stays); unpaired surrogates stay.
//   sameName(a, b) -> boolean
//       Whether two names (settings sections and keys, file names, command
//       names) are one name: equal after foldCase.
//   compareNames(a, b) -> -1, 0 or 1
//       The order of folder listings: '.' and '..' first, then by the
//       folded names in code point order, then by the names themselves in
//       code point order. 0 only for equal names.
//   cutUnits(text, n) -> string
//       Text cut to at most n UTF-16 units, one unit shorter when the cut
//       would leave a high surrogate last (GetIniValue's 2,047 units).
(function (root) {
  'use strict';

  const UTF8 = 65001;
  const QUESTION = 0x3f;
  const REPLACEMENT = 0xfffd;
  // Encoded values in the tables: a byte, PAIR + two bytes, or NOTHING.
  const PAIR = 0x10000;
  const NOTHING = 0x20000;
  // Decoded values from STRINGS on index a page's strings.
  const STRINGS = 0x110000;

  const isHigh = (unit) => unit >= 0xd800 && unit <= 0xdbff;
  const isLow = (unit) => unit >= 0xdc00 && unit <= 0xdfff;
  const pairCodePoint = (high, low) => 0x10000 + ((high - 0xd800) << 10) + (low - 0xdc00);

  let tables = null;
  let folding = null;
  let dropped = null;
  const pages = new Map();

  function useTables(t) {
    tables = t;
    folding = null;
    dropped = null;
    pages.clear();
  }

  function currentTables() {
    if (!tables && root.TavrinTables) useTables(root.TavrinTables);
    // Under Node the tables come from the build (TAVRIN_WEB_TABLES), else
    // from beside this script.
    if (!tables && typeof require === 'function')
      useTables(require((typeof process === 'object' && process.env.TAVRIN_WEB_TABLES) || './tavrin-tables.js'));
    if (!tables) throw new Error('tavrin-unicode: tavrin-tables.js is not loaded');
    return tables;
  }

  // ---- The tables' numbers ----
  //
  // TavrinTables holds caseFolding (code point -> folded code point, a map
  // as runs), dropped (the format characters a page drops when it lacks
  // them, a set as runs), unsupported (page numbers) and codePages: for each
  // page kind (1: single bytes, 2: and two-byte sequences), bytes (byte ->
  // decoded value), for kind 2 leads (the bytes that start a sequence),
  // pairs (lead * 256 + trail -> decoded value) and splits (the pairs whose
  // lead alone is '?'), strings (decoded values of more than one code
  // point), encodings (code point -> encoded value, where the inverse of
  // decoding is not the page's encoding) and substitute (the encoded value
  // of what the page lacks). What is in no map decodes as '?'.

  // Base-32 digits, lowest first: the last digit of a number is from LAST,
  // the others from MORE.
  const LAST = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef';
  const MORE = 'ghijklmnopqrstuvwxyz0123456789+/';

  function reader(text) {
    let at = 0;
    const number = () => {
      let value = 0;
      let scale = 1;
      for (;;) {
        const c = text[at++];
        let digit = LAST.indexOf(c);
        if (digit >= 0) return value + digit * scale;
        digit = MORE.indexOf(c);
        if (digit < 0) throw new Error('tavrin-unicode: damaged tables');
        value += digit * scale;
        scale *= 32;
      }
    };
    const signed = () => {
      const n = number();
      return n % 2 ? -(n - 1) / 2 - 1 : n / 2;
    };
    return { number, signed, done: () => at >= text.length };
  }

  // A map as runs: (key gap, change of value - key, length * 2 + step - 1).
  function eachRun(text, visit) {
    const r = reader(text || '');
    let lastKey = -1;
    let lastDelta = 0;
    while (!r.done()) {
      const key = lastKey + 1 + r.number();
      const delta = lastDelta + r.signed();
      const lengthAndStep = r.number();
      const length = Math.floor(lengthAndStep / 2);
      const step = (lengthAndStep % 2) + 1;
      for (let i = 0; i < length; i++) visit(key + i * step, key + i * step + delta);
      lastKey = key + (length - 1) * step;
      lastDelta = delta;
    }
  }

  // A set as runs: (gap, length).
  function eachInRanges(text, visit) {
    const r = reader(text || '');
    let last = -1;
    while (!r.done()) {
      const start = last + 1 + r.number();
      const length = r.number();
      for (let i = 0; i < length; i++) visit(start + i);
      last = start + length - 1;
    }
  }

  // ---- Code pages ----

  // A page's tables, unpacked at first use: Singles[byte] and
  // Pairs[lead * 256 + trail] hold a decoded value, -1 for '?', and for
  // pairs -2 where the lead alone is '?' and the trail is read again.
  function page(codePage) {
    if (pages.has(codePage)) return pages.get(codePage);
    const t = currentTables();
    const data = t.codePages[codePage];
    let result = null;
    if (data) {
      const singles = new Int32Array(256).fill(-1);
      eachRun(data.bytes, (b, value) => { singles[b] = value; });
      const leads = new Uint8Array(256);
      let pairs = null;
      if (data.kind === 2) {
        eachInRanges(data.leads, (b) => { leads[b] = 1; });
        pairs = new Int32Array(65536).fill(-1);
        eachRun(data.pairs, (key, value) => { pairs[key] = value; });
        eachInRanges(data.splits, (key) => { pairs[key] = -2; });
      }
      // Encoding: the inverse of decoding (first single byte, then first
      // pair), corrected by the page's own exceptions.
      const encodings = new Map();
      for (let b = 0; b < 256; b++) {
        const value = singles[b];
        if (!leads[b] && value >= 0 && value < STRINGS && !encodings.has(value)) encodings.set(value, b);
      }
      if (pairs) {
        for (let key = 0; key < 65536; key++) {
          const value = pairs[key];
          if (value >= 0 && value < STRINGS && !encodings.has(value)) encodings.set(value, PAIR + key);
        }
      }
      eachRun(data.encodings, (cp, value) => { encodings.set(cp, value); });
      result = { singles, leads, pairs, strings: data.strings || [], encodings, substitute: data.substitute };
    } else if ((t.unsupported || []).includes(codePage)) {
      result = 'unsupported';
    }
    pages.set(codePage, result);
    return result;
  }

  function tablePage(codePage) {
    const cp = Number(codePage);
    if (!cp || cp === UTF8) return null;
    const p = page(cp);
    if (p === 'unsupported') throw new RangeError(`tavrin-unicode: code page ${cp} is not supported in the browser`);
    return p;
  }

  function supportsCodePage(codePage) {
    const cp = Number(codePage);
    return !cp || cp === UTF8 || page(cp) !== 'unsupported';
  }

  function droppedSet() {
    if (!dropped) {
      const ranges = currentTables().dropped;
      dropped = new Set();
      eachInRanges(ranges, (cp) => dropped.add(cp));
    }
    return dropped;
  }

  // Collects UTF-16 units and makes a string of them in pieces.
  class Units {
    constructor() {
      this.parts = [];
      this.units = [];
    }
    push(unit) {
      this.units.push(unit);
      if (this.units.length >= 8192) this.flush();
    }
    pushCodePoint(cp) {
      if (cp < 0x10000) {
        this.push(cp);
      } else {
        cp -= 0x10000;
        this.push(0xd800 + (cp >> 10));
        this.push(0xdc00 + (cp & 0x3ff));
      }
    }
    pushString(s) {
      for (let i = 0; i < s.length; i++) this.push(s.charCodeAt(i));
    }
    flush() {
      if (this.units.length) this.parts.push(String.fromCharCode.apply(null, this.units));
      this.units = [];
    }
    text() {
      this.flush();
      return this.parts.join('');
    }
  }

  function decodeWithPage(p, bytes, from) {
    const out = new Units();
    const put = (value) => {
      if (value < 0) out.push(QUESTION);
      else if (value >= STRINGS) out.pushString(p.strings[value - STRINGS]);
      else out.pushCodePoint(value);
    };
    for (let i = from; i < bytes.length;) {
      const b = bytes[i];
      if (!p.leads[b] || i + 1 === bytes.length) {
        put(p.singles[b]);
        i++;
        continue;
      }
      const value = p.pairs[b * 256 + bytes[i + 1]];
      if (value === -2) {
        out.push(QUESTION);
        i++;
      } else {
        put(value);
        i += 2;
      }
    }
    return out.text();
  }

  // UTF-8 as the code page reads it: a well-formed sequence is its
  // character; otherwise its longest well-formed beginning (at least one
  // byte) is one Bad.
  function decodeUtf8Strict(bytes, from, bad) {
    const out = new Units();
    const n = bytes.length;
    for (let i = from; i < n;) {
      const b = bytes[i];
      if (b < 0x80) {
        out.push(b);
        i++;
        continue;
      }
      let need = 0;
      let lo = 0x80;
      let hi = 0xbf;
      if (b >= 0xc2 && b <= 0xdf) need = 1;
      else if (b >= 0xe0 && b <= 0xef) {
        need = 2;
        if (b === 0xe0) lo = 0xa0;
        if (b === 0xed) hi = 0x9f;
      } else if (b >= 0xf0 && b <= 0xf4) {
        need = 3;
        if (b === 0xf0) lo = 0x90;
        if (b === 0xf4) hi = 0x8f;
      } else {
        out.push(bad);
        i++;
        continue;
      }
      let cp = b & (0x3f >> need);
      let j = i + 1;
      let ok = true;
      for (let k = 0; k < need; k++, j++) {
        const c = j < n ? bytes[j] : -1;
        if (k === 0 ? c < lo || c > hi : c < 0x80 || c > 0xbf) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (c & 0x3f);
      }
      if (ok) out.pushCodePoint(cp);
      else out.push(bad);
      i = j;
    }
    return out.text();
  }

  function decodeAnsiFrom(bytes, codePage, from) {
    const p = tablePage(codePage);
    return p ? decodeWithPage(p, bytes, from) : decodeUtf8Strict(bytes, from, QUESTION);
  }

  function decodeAnsi(bytes, codePage) {
    return decodeAnsiFrom(bytes, codePage, 0);
  }

  function encodeAnsi(text, codePage) {
    const p = tablePage(codePage);
    const out = [];
    const n = text.length;
    for (let i = 0; i < n; i++) {
      let cp = text.charCodeAt(i);
      if (isHigh(cp) && i + 1 < n && isLow(text.charCodeAt(i + 1))) cp = pairCodePoint(cp, text.charCodeAt(++i));
      if (!p) {
        if (cp >= 0xd800 && cp <= 0xdfff) out.push(QUESTION);
        else if (cp < 0x80) out.push(cp);
        else if (cp < 0x800) out.push(0xc0 | (cp >> 6), 0x80 | (cp & 0x3f));
        else if (cp < 0x10000) out.push(0xe0 | (cp >> 12), 0x80 | ((cp >> 6) & 0x3f), 0x80 | (cp & 0x3f));
        else out.push(0xf0 | (cp >> 18), 0x80 | ((cp >> 12) & 0x3f), 0x80 | ((cp >> 6) & 0x3f), 0x80 | (cp & 0x3f));
        continue;
      }
      let value = p.encodings.get(cp);
      if (value === undefined) value = droppedSet().has(cp) ? NOTHING : p.substitute;
      if (value === NOTHING) continue;
      if (value >= PAIR) out.push((value - PAIR) >> 8, (value - PAIR) & 0xff);
      else out.push(value);
    }
    return Uint8Array.from(out);
  }

  function throughCodePage(text, codePage) {
    return decodeAnsi(encodeAnsi(text, codePage), codePage);
  }

  // ---- Data files ----

  function decodeFile(bytes, codePage) {
    const n = bytes.length;
    if (n >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return decodeUtf16(bytes, false);
    if (n >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return decodeUtf16(bytes, true);
    if (n >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) return decodeUtf8File(bytes, 3);
    return decodeAnsiFrom(bytes, codePage, 0);
  }

  function decodeUtf16(bytes, bigEndian) {
    const out = new Units();
    let swapping = bigEndian;
    for (let i = 2; i + 1 < bytes.length; i += 2) {
      const unit = bytes[i] | (bytes[i + 1] << 8);
      if (unit === 0) swapping = false;
      out.push(swapping ? ((unit & 0xff) << 8) | (unit >> 8) : unit);
    }
    return out.text();
  }

  const isContinuation = (b) => (b & 0xc0) === 0x80;

  // UTF-8 after its preamble: malformed sequences are U+FFFD; a surrogate
  // pair written as two three-byte sequences is its character, a lone
  // surrogate in three bytes one U+FFFD.
  function decodeUtf8File(bytes, from) {
    const out = new Units();
    const end = bytes.length;
    let p = from;
    while (p < end) {
      const b = bytes[p];
      const left = end - p;
      if (b < 0x80) {
        out.push(b);
        p++;
      } else if (b >= 0xc2 && b <= 0xdf) {
        if (left >= 2 && isContinuation(bytes[p + 1])) {
          out.push(((b & 0x1f) << 6) | (bytes[p + 1] & 0x3f));
          p += 2;
        } else {
          out.push(REPLACEMENT);
          p++;
        }
      } else if (b >= 0xe0 && b <= 0xef) {
        const lo = b === 0xe0 ? 0xa0 : 0x80;
        if (left < 2 || bytes[p + 1] < lo || bytes[p + 1] > 0xbf) {
          out.push(REPLACEMENT);
          p++;
        } else if (left < 3 || !isContinuation(bytes[p + 2])) {
          out.push(REPLACEMENT);
          p += 2;
        } else {
          const u = ((b & 0x0f) << 12) | ((bytes[p + 1] & 0x3f) << 6) | (bytes[p + 2] & 0x3f);
          if (u >= 0xd800 && u <= 0xdbff) {
            const low = bytes[p + 4];
            if (left >= 6 && bytes[p + 3] === 0xed && low >= 0xb0 && low <= 0xbf && isContinuation(bytes[p + 5])) {
              out.push(u);
              out.push(0xdc00 | ((low & 0x0f) << 6) | (bytes[p + 5] & 0x3f));
              p += 6;
            } else {
              out.push(REPLACEMENT);
              p += 3;
            }
          } else if (u >= 0xdc00 && u <= 0xdfff) {
            out.push(REPLACEMENT);
            p += 3;
          } else {
            out.push(u);
            p += 3;
          }
        }
      } else if (b >= 0xf0 && b <= 0xf4) {
        const lo = b === 0xf0 ? 0x90 : 0x80;
        const hi = b === 0xf4 ? 0x8f : 0xbf;
        let valid = 1;
        if (left >= 2 && bytes[p + 1] >= lo && bytes[p + 1] <= hi) {
          valid = 2;
          if (left >= 3 && isContinuation(bytes[p + 2])) {
            valid = 3;
            if (left >= 4 && isContinuation(bytes[p + 3])) valid = 4;
          }
        }
        if (valid < 4) {
          out.push(REPLACEMENT);
          p += valid;
        } else {
          const cp = ((b & 0x07) << 18) | ((bytes[p + 1] & 0x3f) << 12) | ((bytes[p + 2] & 0x3f) << 6);
          out.pushCodePoint(cp | (bytes[p + 3] & 0x3f));
          p += 4;
        }
      } else {
        out.push(REPLACEMENT);
        p++;
      }
    }
    return out.text();
  }

  // ---- Names ----

  function foldMap() {
    if (!folding) {
      // The tables first: loading them starts every cache afresh.
      const runs = currentTables().caseFolding;
      folding = new Map();
      eachRun(runs, (cp, folded) => folding.set(cp, folded));
    }
    return folding;
  }

  function foldCase(text) {
    const map = foldMap();
    const out = new Units();
    const n = text.length;
    for (let i = 0; i < n; i++) {
      const unit = text.charCodeAt(i);
      if (unit < 0x80) {
        out.push(unit >= 0x41 && unit <= 0x5a ? unit + 0x20 : unit);
      } else if (isHigh(unit) && i + 1 < n && isLow(text.charCodeAt(i + 1))) {
        const cp = pairCodePoint(unit, text.charCodeAt(++i));
        const folded = map.get(cp);
        out.pushCodePoint(folded === undefined ? cp : folded);
      } else {
        const folded = map.get(unit);
        out.pushCodePoint(folded === undefined ? unit : folded);
      }
    }
    return out.text();
  }

  function sameName(a, b) {
    return a === b || foldCase(a) === foldCase(b);
  }

  // Code point order (UTF-16 order puts U+E000..U+FFFF after the
  // surrogates; code point order, the order of UTF-8 bytes, before them).
  function compareCodePoints(a, b) {
    const n = Math.min(a.length, b.length);
    for (let i = 0; i < n; i++) {
      const x = a.charCodeAt(i);
      const y = b.charCodeAt(i);
      if (x === y) continue;
      const xs = x >= 0xd800 && x <= 0xdfff;
      const ys = y >= 0xd800 && y <= 0xdfff;
      if (xs !== ys) return xs ? 1 : -1;
      return x < y ? -1 : 1;
    }
    return a.length === b.length ? 0 : a.length < b.length ? -1 : 1;
  }

  // The folded name as the listing compares it: unpaired surrogates as
  // U+FFFD.
  function listingKey(name) {
    const folded = foldCase(name);
    let key = '';
    for (let i = 0; i < folded.length; i++) {
      const unit = folded.charCodeAt(i);
      if (isHigh(unit) && i + 1 < folded.length && isLow(folded.charCodeAt(i + 1))) {
        key += folded[i] + folded[++i];
      } else {
        key += unit >= 0xd800 && unit <= 0xdfff ? '\ufffd' : folded[i];
      }
    }
    return key;
  }

  function compareNames(a, b) {
    const rank = (name) => (name === '.' ? 0 : name === '..' ? 1 : 2);
    if (rank(a) !== rank(b)) return rank(a) < rank(b) ? -1 : 1;
    return compareCodePoints(listingKey(a), listingKey(b)) || compareCodePoints(a, b);
  }

  function cutUnits(text, n) {
    if (text.length <= n) return text;
    let cut = n;
    if (cut > 0) {
      const last = text.charCodeAt(cut - 1);
      if (isHigh(last)) cut--;
    }
    return text.slice(0, cut);
  }

  const api = {
    decodeFile,
    decodeAnsi,
    encodeAnsi,
    throughCodePage,
    supportsCodePage,
    foldCase,
    sameName,
    compareNames,
    cutUnits,
    useTables,
  };
  root.TavrinUnicode = api;
  if (typeof module === 'object' && module.exports) module.exports = api;
})(typeof window !== 'undefined' ? window : globalThis);
