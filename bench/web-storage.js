#!/usr/bin/env node
// The cost of the browser's SaveData by the number of files the card has
// saved before: for each count, the card saves that many files into a
// folder it created, then the test saves new files and overwrites old ones;
// prints the time and the storage's calls per save.
//
//   node bench/web-storage.js [WEB_FOLDER]
//
// WEB_FOLDER holds the browser host's scripts (export/web by default), so
// another version of them can be measured the same way. The storage is an
// in-memory one whose calls cost the same at any size: what grows with the
// count is the host's own work.
'use strict';
const path = require('node:path');

const web = path.resolve(process.argv[2] || path.join(__dirname, '..', 'export', 'web'));
const TavrinCommands = require(path.join(web, 'tavrin-commands.js'));

class CountingStorage {
  constructor() {
    this.items = new Map();
    this.calls = 0;
    this.chars = 0; // characters read and written
  }
  get length() { return this.items.size; }
  key(i) {
    ++this.calls;
    if (this.keys === undefined) this.keys = Array.from(this.items.keys());
    return i < this.keys.length ? this.keys[i] : null;
  }
  getItem(key) {
    ++this.calls;
    const value = this.items.has(key) ? this.items.get(key) : null;
    if (value !== null) this.chars += value.length;
    return value;
  }
  setItem(key, value) {
    ++this.calls;
    this.chars += String(value).length;
    if (!this.items.has(key)) this.keys = undefined;
    this.items.set(key, String(value));
  }
  removeItem(key) {
    ++this.calls;
    if (this.items.delete(key)) this.keys = undefined;
  }
}

function commandsOver(storage) {
  const ui = { notice: function (text) { throw new Error(text); }, error: function (text) { throw new Error(text); } };
  return TavrinCommands.create({
    card: { identifier: '{BENCH}', movie: 'card.swf', codePage: 65001, files: ['card.swf'] },
    settingsBytes: null,
    rootUrl: 'https://lms.example/content/42/',
    storage: storage,
    readEntry: function () { return null; },
    ui: ui,
  });
}

const TEXT = 'Ответ ученика: '.repeat(4);
const ROUNDS = 2000;

function measure(count) {
  const storage = new CountingStorage();
  const commands = commandsOver(storage);
  commands.serve('CreateDirectory', 'answers');
  for (let i = 0; i < count; ++i) commands.serve('SaveData', 'answers\\' + i + '.txt|' + TEXT);
  const calls = storage.calls, chars = storage.chars;
  const start = process.hrtime.bigint();
  for (let i = 0; i < ROUNDS; ++i) {
    commands.serve('SaveData', 'answers\\new-' + i + '.txt|' + TEXT);
    commands.serve('SaveData', 'answers\\' + (i % count) + '.txt|' + TEXT + i);
  }
  const ns = Number(process.hrtime.bigint() - start) / (2 * ROUNDS);
  return { count, us: ns / 1000, calls: (storage.calls - calls) / (2 * ROUNDS), chars: (storage.chars - chars) / (2 * ROUNDS) };
}

// Once untimed, so that the first count does not pay for the compiling.
measure(50);
measure(500);
console.log('scripts: ' + web);
console.log('files saved before   µs a save   storage calls a save   characters read and written a save');
for (const count of [5, 50, 500, 5000]) {
  const r = measure(count);
  console.log(String(r.count).padStart(18) + r.us.toFixed(1).padStart(12) + r.calls.toFixed(1).padStart(23) +
    r.chars.toFixed(0).padStart(39));
}
