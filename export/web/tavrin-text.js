// Texts of the browser's host: Windows code pages, the data files'
// decoding, names as the desktop compares them, the commands' arguments,
// on the text rules of tavrin-unicode.js. Pure functions; whatever they need (the card's code page) comes as a
// parameter. A classic script: the page loads it with <script src>, Node
// with require().
(function (root) {
  'use strict';

  // A template's %s in turn replaced by the values.
  function format(template, ...values) {
    let i = 0;
    return template.replace(/%s/g, function () { return String(values[i++]); });
  }

  const Unicode = typeof module === 'object' && module.exports ? require('./tavrin-unicode.js') : root.TavrinUnicode;

  // A code page the browser cannot read as the desktop does reads as UTF-8,
  // as an unknown one does on the desktop.
  function pageOf(codePage) { return Unicode.supportsCodePage(codePage) ? codePage : 65001; }

  // 8-bit text in the code page, as the desktop decodes it ('?' for what
  // the code page cannot decode).
  function decodeAnsi(bytes, codePage) { return Unicode.decodeAnsi(bytes, pageOf(codePage)); }

  // A data file's text by its preamble, else in the code page, as LoadData
  // reads it on the desktop.
  function decodeFile(bytes, codePage) { return Unicode.decodeFile(bytes, pageOf(codePage)); }

  // A text of the movie as the desktop takes it with an 8-bit code page:
  // through that code page, so that what it lacks becomes '?'.
  function throughCodePage(text, codePage) { return Unicode.throughCodePage(text, pageOf(codePage)); }

  // Names as the desktop compares them: simple case folding.
  function sameName(a, b) { return Unicode.sameName(a, b); }

  const utf8 = new TextEncoder();
  // The order of the texts' UTF-8 bytes.
  function compareBytes(a, b) {
    const x = utf8.encode(a), y = utf8.encode(b);
    const n = Math.min(x.length, y.length);
    for (let i = 0; i < n; ++i) if (x[i] !== y[i]) return x[i] - y[i];
    return x.length - y.length;
  }
  // Names in the order of the desktop's listings.
  function compareNames(a, b) { return Unicode.compareNames(a, b); }

  // At most Count UTF-16 units of a text, never half of a pair.
  function cutUnits(text, count) { return Unicode.cutUnits(text, count); }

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

  root.TavrinText = {
    format: format,
    decodeAnsi: decodeAnsi,
    decodeFile: decodeFile,
    throughCodePage: throughCodePage,
    cutUnits: cutUnits,
    sameName: sameName,
    compareBytes: compareBytes,
    compareNames: compareNames,
    fieldsOf: fieldsOf,
    isTrue: isTrue,
    parseInteger: parseInteger,
  };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinText;
})(typeof window !== 'undefined' ? window : globalThis);
