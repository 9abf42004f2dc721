// Texts of the browser's host: Windows code pages, the data files'
// decoding, names as the desktop compares them, the commands' arguments.
// Pure functions; whatever they need (the card's code page) comes as a
// parameter. A classic script: the page loads it with <script src>, Node
// with require().
(function (root) {
  'use strict';

  // A template's %s in turn replaced by the values.
  function format(template, ...values) {
    let i = 0;
    return template.replace(/%s/g, function () { return String(values[i++]); });
  }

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

  // 8-bit text in the code page; what the code page cannot decode becomes
  // '?'.
  function decodeAnsi(bytes, codePage) {
    return new TextDecoder(encodingOf(codePage), { ignoreBOM: true }).decode(bytes).replace(/\uFFFD/g, '?');
  }

  // A data file's text by its preamble, else in the code page. Only the
  // first preamble goes; a last odd byte of UTF-16 is dropped.
  function decodeFile(bytes, codePage) {
    const keep = { ignoreBOM: true };
    if (bytes.length >= 2 && bytes[0] === 0xFF && bytes[1] === 0xFE)
      return new TextDecoder('utf-16le', keep).decode(bytes.subarray(2, 2 + ((bytes.length - 2) & ~1)));
    if (bytes.length >= 2 && bytes[0] === 0xFE && bytes[1] === 0xFF)
      return new TextDecoder('utf-16be', keep).decode(bytes.subarray(2, 2 + ((bytes.length - 2) & ~1)));
    if (bytes.length >= 3 && bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF)
      return new TextDecoder('utf-8', keep).decode(bytes.subarray(3));
    return decodeAnsi(bytes, codePage);
  }

  function sameName(a, b) { return a.toLowerCase() === b.toLowerCase(); }

  const utf8 = new TextEncoder();
  // The order of the texts' UTF-8 bytes.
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

  root.TavrinText = {
    format: format,
    encodingOf: encodingOf,
    decodeAnsi: decodeAnsi,
    decodeFile: decodeFile,
    sameName: sameName,
    compareBytes: compareBytes,
    compareNames: compareNames,
    fieldsOf: fieldsOf,
    isTrue: isTrue,
    parseInteger: parseInteger,
  };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinText;
})(typeof window !== 'undefined' ? window : globalThis);
