// tavrin-unicode.js on cases whose answers the desktop's table of command
// cases and the desktop's own tests settle.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { repo, tablesMissing, load, hex } = require('./support.js');

const u = tablesMissing ? null : load();
const skip = tablesMissing;

test('data files: preambles, byte order, UTF-8 and code pages', { skip }, () => {
  const cases = [
    ['empty file', '', 1251, ''],
    ['preamble only', 'EFBBBF', 1251, ''],
    ['two bytes of a UTF-8 preamble are 8-bit text', 'EFBB', 1252, 'ï»'],
    ['UTF-16 little-endian, a last odd byte dropped', 'FFFE4100420043', 0, 'AB'],
    ['UTF-16 big-endian exchanged up to the first zero unit', 'FEFF0041000000420000', 0, 'A\u0000\u4200\u0000'],
    ['UTF-16 keeps unpaired surrogates', 'FFFE00D8410000DC', 0, '\ud800A\udc00'],
    ['UTF-8 pair in two three-byte forms', 'EFBBBF41EDA0BDEDB88042', 0, 'A\u{1F600}B'],
    ['UTF-8 lone high surrogate', 'EFBBBF41EDA08042', 0, 'A\ufffdB'],
    ['UTF-8 lone low surrogate', 'EFBBBFEDB880', 0, '\ufffd'],
    ['UTF-8 three-byte lead with a bad last byte', 'EFBBBFE2824141', 0, '\ufffdAA'],
    ['UTF-8 overlong and stray bytes', 'EFBBBFC0AF80FF', 0, '\ufffd\ufffd\ufffd\ufffd'],
    ['UTF-8 four bytes, and beyond U+10FFFF', 'EFBBBFF09F9880F490808041', 0, '\u{1F600}\ufffd\ufffd\ufffd\ufffdA'],
    ['UTF-8 truncated at the end', 'EFBBBF41F09F98', 0, 'A\ufffd'],
    ['code page 1251', 'CFF0E8ECE5F0', 1251, 'Пример'],
    ['code page 1251 reads 0x98 as U+0098', '98', 1251, '\u0098'],
    ['code page 1253 lacks 0xD2 and 0xFF', 'D2FF', 1253, '??'],
    ['code page 932', '93FA967B', 932, '日本'],
    ['code page 932: a lead byte at the end', '93FA93', 932, '日?'],
    ['UTF-8 without preamble: malformed sequences are ?', 'C3A9C3EDA080F09F98', 65001, 'é?????'],
    ['an unknown page reads as UTF-8', 'C3A9FF', 12345, 'é?'],
  ];
  for (const [why, bytes, codePage, text] of cases) assert.equal(u.decodeFile(hex(bytes), codePage), text, why);
});

test('LoadData cases of the command table', { skip }, () => {
  const table = JSON.parse(fs.readFileSync(path.join(repo, 'host/cases/commands.json'), 'utf8'));
  let checked = 0;
  for (const c of table.cases) {
    const codePage = Number(((c.settings || '').match(/^CodePage=(\d+)$/m) || [])[1] || 0);
    for (const step of c.steps) {
      if (step.line.fscommand !== 'LoadData') continue;
      const file = (c.files || []).find((f) => f.name === step.line.args && f.hex);
      const event = step.events.find((e) => e.name === 'LoadedData');
      if (!file || !event) continue;
      assert.equal(u.decodeFile(hex(file.hex), codePage), event.value, c.name);
      checked++;
    }
  }
  assert.ok(checked >= 4, 'the table has its LoadData cases');
});

test('texts through the code page', { skip }, () => {
  const cases = [
    ['characters 1251 lacks', '日本 и мир', 1251, '?? и мир'],
    ['a character beyond U+FFFF is one ?', 'a\u{1F600}b', 1251, 'a?b'],
    ['format characters 1251 lacks are dropped', 'a\u200bb\ufe0fc', 1251, 'abc'],
    ['932 has kana, kanji and Cyrillic, not Hangul', 'カナ漢字ё한', 932, 'カナ漢字ё?'],
    ['UTF-8: everything but unpaired surrogates', 'ё\u{1F600}\ud800x\udc00', 65001, 'ё\u{1F600}?x?'],
    ['no page: the locale, UTF-8 in a browser', 'ё\ud800', 0, 'ё?'],
  ];
  for (const [why, text, codePage, through] of cases) assert.equal(u.throughCodePage(text, codePage), through, why);
  assert.deepEqual(Array.from(u.encodeAnsi('Ёлка ☺', 1251)), [0xa8, 0xeb, 0xea, 0xe0, 0x20, 0x3f]);
  assert.deepEqual(Array.from(u.encodeAnsi('日本', 932)), [0x93, 0xfa, 0x96, 0x7b]);
});

test('pages the browser cannot read are refused, not misread', { skip }, () => {
  assert.equal(u.supportsCodePage(1251), true);
  assert.equal(u.supportsCodePage(930), false); // stateful EBCDIC
  assert.throws(() => u.decodeAnsi(hex('41'), 930), RangeError);
  assert.throws(() => u.throughCodePage('A', 930), RangeError);
});

test('names are one name after simple case folding', { skip }, () => {
  const pairs = [
    ['sigma in all three forms', 'ΣΟΦΟΣ', 'σοφος', true],
    ['final and medial sigma', 'κλεις', 'κλεισ', true],
    ['Cyrillic', 'Ёлка.TXT', 'ёлка.txt', true],
    ['Kelvin sign and long s fold to k and s', '\u212Aa\u017F', 'kas', true],
    ['beyond U+FFFF', '\u{10400}', '\u{10428}', true],
    ['dotted capital I stays', 'İx', 'ix', false],
    ['sharp s is not ss', 'straße', 'STRASSE', false],
    ['capital sharp s folds to sharp s', 'STRAẞE', 'straße', true],
    ['no normalisation', 'e\u0301', 'é', false],
    ['unpaired surrogates only match themselves', 'a\ud800', 'A\ud800', true],
  ];
  for (const [why, a, b, same] of pairs) {
    assert.equal(u.sameName(a, b), same, why);
    assert.equal(u.sameName(b, a), same, why);
  }
  assert.equal(u.foldCase('ΑΣ! İ ß Ǆ'), 'ασ! İ ß ǆ');
});

test('listing order: folded names, then the names, in code point order', { skip }, () => {
  const listing = ['a.txt', 'B.txt', 'j', 'sub', 'İx', 'ασ 1', 'ΑΣ!'];
  assert.deepEqual([...listing].reverse().sort(u.compareNames), listing);
  assert.ok(u.compareNames('j', 'İx') < 0);
  assert.ok(u.compareNames('ασ 1', 'ΑΣ!') < 0);
  // Code points, not UTF-16 units: U+FF01 before U+1F600.
  assert.ok(u.compareNames('\uff01', '\u{1F600}') < 0);
  // Folded names that tie are ordered by the names: capitals first.
  assert.ok(u.compareNames('Abc', 'abc') < 0);
  assert.equal(u.compareNames('abc', 'abc'), 0);
  assert.deepEqual(['x', '..', '-', '.'].sort(u.compareNames), ['.', '..', '-', 'x']);
});

test('cutting to a number of units never splits a pair', { skip }, () => {
  const x = 'x'.repeat(2046);
  const cases = [
    ['a pair across the cut goes whole', x + '\u{1F600}tail', 2047, x],
    ['a pair before the cut stays', 'x' + '\u{1F600}tail', 3, 'x\u{1F600}'],
    ['short texts stay', 'abc', 2047, 'abc'],
    ['exactly the length', 'abc', 3, 'abc'],
    ['a high surrogate last is dropped, paired or not', 'ab\ud800\ud800c', 3, 'ab'],
    ['nothing', '\u{1F600}', 1, ''],
  ];
  for (const [why, text, n, cut] of cases) assert.equal(u.cutUnits(text, n), cut, why);
});
