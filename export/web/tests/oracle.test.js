// tavrin-unicode.js against the desktop itself: tavrin-webtext-oracle
// (TAVRIN_WEBTEXT_ORACLE, set by CTest's web.node) answers the same
// questions with the desktop's converters, folding, listing and settings
// reader, and every answer must match to the unit.
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { tablesPath, tablesMissing, load, hex, units, fromUnits } = require('./support.js');

const oracle = process.env.TAVRIN_WEBTEXT_ORACLE;
const skip = tablesMissing || (!oracle && 'TAVRIN_WEBTEXT_ORACLE is not set: run through ctest (web.node)');
const u = skip ? null : load();
const tables = skip ? null : require(tablesPath);

function ask(requests) {
  const out = execFileSync(oracle, { input: JSON.stringify(requests), maxBuffer: 1 << 30 });
  return JSON.parse(out.toString('utf8'));
}

// Deterministic pseudo-random numbers, so that a failure repeats.
function random(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return (((t ^ (t >>> 14)) >>> 0) % n);
  };
}

// Asks every question at once and compares each answer, naming the first
// unit that differs.
function compare(questions) {
  const answers = ask(questions.map((q) => q.request));
  questions.forEach((q, i) => {
    const actual = q.actual();
    const expected = answers[i];
    if (typeof expected === 'boolean') {
      assert.equal(actual, expected, q.why);
      return;
    }
    const got = typeof actual === 'string' ? units(actual) : Array.from(actual);
    if (got.length === expected.length && got.every((x, k) => x === expected[k])) return;
    let k = 0;
    while (k < got.length && got[k] === expected[k]) k++;
    assert.fail(`${q.why}: differs at ${k}: got ${got.slice(k, k + 8).map((x) => x.toString(16))}, ` +
      `the desktop gives ${expected.slice(k, k + 8).map((x) => x.toString(16))}`);
  });
}

const question = (why, request, actual) => ({ why, request, actual });
const decodeQuestion = (op, bytes, codePage, why) => ({
  why,
  request: { op, bytes: Array.from(bytes), codePage },
  actual: () => (op === 'decodeFile' ? u.decodeFile(bytes, codePage) : u.decodeAnsi(bytes, codePage)),
});
const textQuestion = (op, text, codePage, why) => ({
  why,
  request: { op, text: units(text), codePage },
  actual: () => (op === 'through' ? u.throughCodePage(text, codePage) : u.encodeAnsi(text, codePage)),
});

// A text of every code point from First to Last (unpaired surrogates as
// units), Step apart.
function codePoints(first, last, step = 1) {
  const parts = [];
  for (let cp = first; cp <= last; cp += step) {
    parts.push(cp >= 0xd800 && cp <= 0xdfff ? String.fromCharCode(cp) : String.fromCodePoint(cp));
  }
  return parts.join('');
}

function randomText(next, length) {
  let text = '';
  for (let i = 0; i < length; i++) {
    const kind = next(8);
    if (kind === 0) text += String.fromCodePoint(0x10000 + next(0x100000));
    else if (kind === 1) text += String.fromCharCode(0xd800 + next(0x800));
    else if (kind < 4) text += String.fromCharCode(next(0x100));
    else text += String.fromCharCode(next(0x10000));
  }
  return text;
}

test('every code page: each byte, random bytes, and texts both ways', { skip }, () => {
  const questions = [];
  const full = new Set([1251, 1252, 866, 932, 20866]);
  for (const codePage of Object.keys(tables.codePages).map(Number)) {
    const next = random(codePage);
    for (let b = 0; b < 256; b++) questions.push(decodeQuestion('decodeAnsi', [b], codePage, `${codePage}: byte ${b}`));
    const bytes = Uint8Array.from({ length: 4096 }, () => (next(2) ? 0x80 + next(0x80) : next(0x100)));
    questions.push(decodeQuestion('decodeAnsi', bytes, codePage, `${codePage}: random bytes`));
    questions.push(decodeQuestion('decodeFile', bytes, codePage, `${codePage}: a file without preamble`));
    if (tables.codePages[codePage].kind === 2) {
      const pairs = [];
      for (let lead = 0x80; lead < 0x100; lead++) for (let trail = 0; trail < 0x100; trail++) pairs.push(lead, trail);
      questions.push(decodeQuestion('decodeAnsi', Uint8Array.from(pairs), codePage, `${codePage}: all pairs`));
    }
    let text = u.decodeAnsi(Uint8Array.from({ length: 256 }, (_, b) => b), codePage) + randomText(next, 3000) +
      'a\u00ad\u200b\u200d\ufe0f\u{e0041}\u{1F600}\ue000\uf8ff';
    if (full.has(codePage)) text += codePoints(0, 0xffff);
    questions.push(textQuestion('encodeAnsi', text, codePage, `${codePage}: encoded`));
    questions.push(textQuestion('through', text, codePage, `${codePage}: round trip`));
  }
  compare(questions);
});

test('Shift-JIS samples', { skip }, () => {
  const samples = [
    ['kanji and kana', '93FA967B8CEA834A8369'],
    ['half-width kana and ASCII', 'B1B2B341'],
    ['a lead byte with a trail byte out of range', '81208141'],
    ['a lead byte before a lead byte', '81818140'],
    ['a lead byte at the end', '4181'],
    ['unassigned pairs', '85408540EF40F040FC4B'],
    ['bytes no lead uses', '80A0FDFEFF'],
  ];
  const questions = [];
  for (const codePage of [932, 943]) {
    for (const [why, bytes] of samples) {
      questions.push(decodeQuestion('decodeAnsi', hex(bytes), codePage, `${codePage}: ${why}`));
    }
    const text = '日本語 テスト ｶﾅ ①Ⅰ㈱ ¥\\~ ё 한 \u{20B9F}';
    questions.push(textQuestion('through', text, codePage, `${codePage}: texts`));
  }
  compare(questions);
});

test('UTF-8 and UTF-16: edge cases and random bytes', { skip }, () => {
  const edges = [
    '41', 'C2', 'C280', 'C0AF', 'C1BF', 'DFBF', 'E0', 'E080', 'E08080', 'E0A080', 'E0A0', 'EDA080', 'ED9FBF', 'EDB080',
    'EDA0BDEDB880', 'EDA0BDEDB8', 'EDA0BDED', 'EDA0BD41', 'EDB880EDA0BD', 'EFBFBD', 'EFBFBF', 'F0', 'F090', 'F09080',
    'F0908080', 'F08F8080', 'F48F8080', 'F4908080', 'F5808080', 'F8', 'FF', '80', 'BF', 'E1808041', 'F1808041',
    'EFBBBF', 'C3A9',
  ];
  const next = random(8);
  const utf8Bytes = [0x00, 0x41, 0x7f, 0x80, 0x8f, 0x90, 0x9f, 0xa0, 0xbd, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xe1,
    0xed, 0xee, 0xef, 0xf0, 0xf1, 0xf4, 0xf5, 0xff, 0xb0, 0xbb];
  const buffers = edges.map(hex);
  for (let i = 0; i < 300; i++) {
    buffers.push(Uint8Array.from({ length: 1 + next(24) }, () => utf8Bytes[next(utf8Bytes.length)]));
  }
  const questions = [];
  for (const bytes of buffers) {
    const why = Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');
    const file = Uint8Array.from([0xef, 0xbb, 0xbf, ...bytes]);
    questions.push(decodeQuestion('decodeFile', file, 1251, `preamble + ${why}`));
    questions.push(decodeQuestion('decodeAnsi', bytes, 65001, `UTF-8 page: ${why}`));
    questions.push(decodeQuestion('decodeAnsi', bytes, 54321, `unknown page: ${why}`));
  }
  for (let i = 0; i < 200; i++) {
    const body = Array.from({ length: next(12) }, () => [0x00, 0x41, 0xd8, 0xdc, 0x04, 0xff][next(6)]);
    for (const preamble of [[0xff, 0xfe], [0xfe, 0xff]]) {
      const bytes = Uint8Array.from([...preamble, ...body]);
      questions.push(decodeQuestion('decodeFile', bytes, 1251, `UTF-16 ${Array.from(bytes).join(' ')}`));
    }
  }
  for (let i = 0; i < 100; i++) {
    const text = randomText(next, 40);
    questions.push(textQuestion('through', text, 65001, 'UTF-8 round trip'));
    questions.push(textQuestion('encodeAnsi', text, 65001, 'UTF-8 encoded'));
  }
  compare(questions);
});

test('case folding of every BMP unit and of the supplementary letters', { skip }, () => {
  const texts = [codePoints(0, 0xffff), codePoints(0x10000, 0x1ffff), codePoints(0x20000, 0x10ffff, 97)];
  compare(texts.map((text, i) =>
    question(`folding, part ${i}`, { op: 'fold', text: units(text) }, () => u.foldCase(text))));
});

test('same names', { skip }, () => {
  const letters = codePoints(0x41, 0x2fff).replace(/[\ud800-\udfff]/g, '');
  const pairs = [['ΣΟΦΟΣ', 'σοφος'], ['κλεις', 'κλεισ'], ['İx', 'ix'], ['İx', 'i\u0307x'], ['ß', 'ss'], ['ẞ', 'ß'],
    ['\u212A', 'k'], ['\u017F', 'S'], ['ǅ', 'ǆ'], ['Ǆ', 'ǅ'], ['\u{10400}', '\u{10428}'], ['\ud800a', '\ud800A'],
    ['\u1E9E', 'SS'], ['ﬀ', 'ff'], ['Ω', '\u2126'], ['e\u0301', 'é'], ['ı', 'I'], ['ϐ', 'β'], ['ᲀ', 'в']];
  for (const letter of letters) pairs.push([letter, letter.toUpperCase()], [letter, letter.toLowerCase()]);
  compare(pairs.map(([a, b]) =>
    question(`sameName(${a}, ${b})`, { op: 'sameName', a: units(a), b: units(b) }, () => u.sameName(a, b))));
});

test('listing order of a real folder', { skip }, () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavrin-webtext-'));
  try {
    const names = ['a.txt', 'B.txt', 'j', 'sub', 'İx', 'ασ 1', 'ΑΣ!', 'Abc', 'abc', 'ABC', 'i', 'I', 'ı', 'ß', 'ss',
      'SS', 'ẞ', '\uff01', '\u{1F600}', '\ue000', '-', '_', 'Ёлка', 'ёлка2', 'ел', 'Z', 'z', '[', '\u212A', 'k'];
    for (const name of names) {
      if (name === 'sub') fs.mkdirSync(path.join(folder, name));
      else fs.writeFileSync(path.join(folder, name), '');
    }
    const [listed] = ask([{ op: 'list', folder }]);
    assert.deepEqual([...names].sort(u.compareNames), listed.map(fromUnits));
  } finally {
    fs.rmSync(folder, { recursive: true, force: true });
  }
});

test('GetIniValue limits', { skip }, () => {
  const x = 'x'.repeat(2046);
  const cases = [
    [x + '\u{1F600}tail', 2047], [x + 'y\u{1F600}', 2047], ['ab\u{1F600}', 3], ['ab\u{1F600}', 4], ['abc', 2],
    ['\u{1F600}', 1], ['', 5],
  ];
  compare(cases.map(([text, n]) =>
    question(`cut to ${n}`, { op: 'cut', text: units(text), units: n }, () => u.cutUnits(text, n))));
});
