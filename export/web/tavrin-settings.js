// The card's settings file as the browser's host reads it: GetIniValue's
// lookup and the start-up's reading of [Params], over the file's bytes
// (null when the package has none) in the card's code page. A classic
// script after tavrin-text.js.
(function (root) {
  'use strict';

  const Text = typeof module === 'object' && module.exports ? require('./tavrin-text.js') : root.TavrinText;

  // The file's lines, a UTF-8 preamble dropped; none without a file.
  function settingsLines(bytes, codePage) {
    if (bytes === null || bytes === undefined) return [];
    if (bytes.length >= 3 && bytes[0] === 0xEF && bytes[1] === 0xBB && bytes[2] === 0xBF) bytes = bytes.subarray(3);
    return Text.decodeAnsi(bytes, codePage).split(/\r\n|\n|\r/);
  }

  // GetIniValue's lookup: names in any letter case, only the first section
  // of a name, the first key; blanks and one pair of enclosing quotes
  // removed; Default less its trailing blanks when missing.
  function profileString(bytes, codePage, section, key, fallback) {
    const blanks = /^[ \t]+|[ \t]+$/g;
    // The names and the default reach the file's code page first, as on
    // the desktop.
    section = Text.throughCodePage(section, codePage);
    key = Text.throughCodePage(key, codePage);
    let inSection = false;
    for (let line of settingsLines(bytes, codePage)) {
      line = line.replace(blanks, '');
      if (line === '') continue;
      if (line[0] === '[') {
        const close = line.indexOf(']');
        if (close < 0) continue;
        if (inSection) break;
        inSection = Text.sameName(line.substring(1, close).replace(blanks, ''), section);
        continue;
      }
      if (!inSection || line[0] === ';') continue;
      const eq = line.indexOf('=');
      if (eq < 0 || !Text.sameName(line.substring(0, eq).replace(blanks, ''), key)) continue;
      let value = line.substring(eq + 1).replace(blanks, '');
      if (value.length >= 2 && (value[0] === '"' || value[0] === "'") && value[value.length - 1] === value[0])
        value = value.substring(1, value.length - 1);
      return Text.cutUnits(value, 2047);
    }
    return Text.cutUnits(Text.throughCodePage(fallback, codePage).replace(/ +$/, ''), 2047);
  }

  // The start-up's reading of [Params]: lines trimmed of blanks and control
  // characters, the first section and key of a name win, no quotes
  // removed. Null when the key is missing.
  function startValue(bytes, codePage, key) {
    const trim = /^[\x00-\x20]+|[\x00-\x20]+$/g;
    let inParams = null;
    for (let line of settingsLines(bytes, codePage)) {
      line = line.replace(trim, '');
      if (line === '' || line[0] === ';') continue;
      if (line[0] === '[' && line[line.length - 1] === ']' && line.length >= 2) {
        if (inParams === true) return null;
        inParams = Text.sameName(line.substring(1, line.length - 1).replace(trim, ''), 'Params') ? true : false;
        continue;
      }
      if (inParams !== true) continue;
      const eq = line.indexOf('=');
      const name = eq < 0 ? line : line.substring(0, eq).replace(trim, '');
      if (Text.sameName(name, key)) return eq < 0 ? '' : line.substring(eq + 1).replace(trim, '');
    }
    return null;
  }

  root.TavrinSettings = {
    settingsLines: settingsLines,
    profileString: profileString,
    startValue: startValue,
  };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinSettings;
})(typeof window !== 'undefined' ? window : globalThis);
