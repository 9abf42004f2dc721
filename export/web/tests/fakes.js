// Fakes of what the page gives the browser host's parts: a Storage, a
// package of entries, the page's interface.
'use strict';

// localStorage's interface over a Map; Full makes every setItem fail as a
// full storage does.
class FakeStorage {
  constructor() {
    this.items = new Map();
    this.full = false;
  }
  getItem(key) { return this.items.has(key) ? this.items.get(key) : null; }
  setItem(key, value) {
    if (this.full) throw new Error('QuotaExceededError');
    this.items.set(key, String(value));
  }
  removeItem(key) { this.items.delete(key); }
}

// The page's interface, recording what the commands did to it.
function fakeUi() {
  const ui = { notices: [], title: null, sizes: [], maximized: 0, quitted: 0 };
  ui.notice = function (text) { ui.notices.push(text); };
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
