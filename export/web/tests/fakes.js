// Fakes of what the page gives the browser host's parts: a Storage, a
// package of entries, the page's interface.
'use strict';

// localStorage's interface over a Map. Full makes every setItem fail as a
// full storage does; Quota (in characters of keys and values, as browsers
// count) makes a setItem fail that would go over it.
class FakeStorage {
  constructor(quota = Infinity) {
    this.items = new Map();
    this.full = false;
    this.quota = quota;
    this.writes = 0;
    this.size = 0; // characters of the keys and values held
  }
  get length() { return this.items.size; }
  key(i) {
    if (this.keys === undefined) this.keys = Array.from(this.items.keys());
    return i < this.keys.length ? this.keys[i] : null;
  }
  getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) {
    value = String(value);
    const old = this.items.has(key) ? key.length + this.items.get(key).length : 0;
    const size = this.size - old + key.length + value.length;
    if (this.full || size > this.quota) throw new Error('QuotaExceededError');
    ++this.writes;
    if (!this.items.has(key)) this.keys = undefined;
    this.items.set(key, value);
    this.size = size;
  }
  removeItem(key) {
    if (!this.items.has(key)) return;
    this.size -= key.length + this.items.get(key).length;
    this.items.delete(key);
    this.keys = undefined;
  }
}

// The page's interface, recording what the commands did to it.
function fakeUi() {
  const ui = { notices: [], title: null, sizes: [], maximized: 0, quitted: 0 };
  ui.errors = [];
  ui.notice = function (text) { ui.notices.push(text); };
  ui.error = function (text) { ui.errors.push(text); };
  ui.setTitle = function (text) { ui.title = text; };
  ui.setSize = function (width, height) { ui.sizes.push([width, height]); };
  ui.maximize = function () { ++ui.maximized; };
  ui.quit = function () { ++ui.quitted; };
  return ui;
}

// Bytes of a text: 'utf-16le' with its preamble, 'utf-8' without one, or
// 8-bit codes given as numbers.
function utf16le(text) {
  const bytes = [0xFF, 0xFE];
  for (let i = 0; i < text.length; ++i) bytes.push(text.charCodeAt(i) & 0xFF, text.charCodeAt(i) >> 8);
  return Uint8Array.from(bytes);
}
function utf8(text) { return new TextEncoder().encode(text); }

module.exports = { FakeStorage, fakeUi, utf16le, utf8 };
