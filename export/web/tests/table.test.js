// The table of command cases (host/cases/commands.json), served by the
// browser's host: each case's card folder becomes a package as the export
// writes it, each step's line goes to serve(), and what the commands do to
// the page is turned into the events of tavrin-console, which must be the
// step's events (its "browser" events where the browser differs by design).
'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const TavrinCommands = require('../tavrin-commands.js');
const TavrinSettings = require('../tavrin-settings.js');
const Text = require('../tavrin-text.js');
const { FakeStorage } = require('./fakes.js');

const TABLE = require(path.join(__dirname, '..', '..', '..', 'host', 'cases', 'commands.json'));
const APP = 'https://lms.example/content/42/';
const DEFAULT_SETTINGS = '[Params]\nMovie=card.swf\nMaximize=0\n';

// Rows whose text rules the browser does not follow yet. They are run, and
// each must still fail: one that passes is to be taken off this list.
const PENDING_TEXT_ROWS = new Set([]);

// The table's shorthands: {xN} is N letters x, {app} GetAppDirectory's
// answer.
function expand(value) {
  if (typeof value === 'string')
    return value.replace(/\{x(\d+)\}/g, function (_, n) { return 'x'.repeat(Number(n)); }).split('{app}').join(APP);
  if (Array.isArray(value)) return value.map(expand);
  if (value !== null && typeof value === 'object') {
    const out = {};
    for (const key of Object.keys(value)) out[key] = expand(value[key]);
    return out;
  }
  return value;
}

function fromHex(hex) {
  const bytes = new Uint8Array(hex.length >> 1);
  for (let i = 0; i < bytes.length; ++i) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  return bytes;
}

// The package the export writes of a case's card folder, as card.json
// describes it: its files, their folders and the movie; the code page the
// settings give, else the locale's (UTF-8 here).
function packageOf(c) {
  const settingsBytes = c.settingsHex !== undefined ? fromHex(c.settingsHex)
    : new TextEncoder().encode(expand(c.settings !== undefined ? c.settings : DEFAULT_SETTINGS));
  const codePageText = TavrinSettings.startValue(settingsBytes, 65001, 'CodePage');
  const codePage = codePageText === null || Text.parseInteger(codePageText) === null ? 65001 : Text.parseInteger(codePageText);
  const bytes = new Map();
  const entries = [];
  const addFolders = function (name) {
    const parts = name.split('/');
    for (let i = 1; i < parts.length; ++i) {
      const folder = parts.slice(0, i).join('/') + '/';
      if (!entries.includes(folder)) entries.push(folder);
    }
  };
  for (const folder of c.folders || []) {
    addFolders(folder + '/');
  }
  for (const file of c.files || []) {
    addFolders(file.name);
    entries.push(file.name);
    bytes.set(file.name, file.hex !== undefined ? fromHex(file.hex) : new TextEncoder().encode(expand(file.text)));
  }
  entries.push('card.swf');
  const card = { identifier: 'case-' + c.name, title: c.name, movie: 'card.swf', codePage: codePage, files: entries };
  return { card, settingsBytes, bytes };
}

// Serves a case's steps; gives, step by step, the events expected and those
// the browser gave.
function runCase(c, storage) {
  const { card, settingsBytes, bytes } = packageOf(c);
  let events = [];
  const ui = {
    notice: function (text) { events.push({ event: 'Message', text: text }); },
    error: function (text) { events.push({ event: 'Error', text: text }); },
    setTitle: function (text) { events.push({ event: 'Caption', text: text }, { event: 'Title', text: text }); },
    setSize: function (width, height) {
      if (width !== undefined) events.push({ event: 'Width', value: width });
      if (height !== undefined) events.push({ event: 'Height', value: height });
    },
    maximize: function () { events.push({ event: 'Maximize' }); },
    quit: function () { events.push({ event: 'Quit' }); },
  };
  const commands = TavrinCommands.create({
    card: card,
    settingsBytes: settingsBytes,
    rootUrl: APP,
    storage: storage || new FakeStorage(),
    readEntry: function (entry) { return bytes.has(entry) ? bytes.get(entry) : null; },
    ui: ui,
  });
  const steps = [];
  for (const step of c.steps) {
    const line = expand(step.line);
    const expected = step.browser !== undefined ? step.browser : step.events;
    events = [];
    // The browser's dialogs answer as cancelled: it takes no answers.
    if (line.answer === undefined) {
      for (const [name, value] of commands.serve(line.fscommand, line.args === undefined ? '' : line.args))
        events.push({ event: 'SetVariable', name: name, value: value });
    }
    steps.push({ line: line, expected: expected === null ? null : expand(expected), got: events });
  }
  return steps;
}

function assertCase(c) {
  runCase(c).forEach(function (step, i) {
    if (step.expected !== null)
      assert.deepEqual(step.got, step.expected, c.name + ' step ' + (i + 1) + ': ' + JSON.stringify(step.line));
  });
}

test('the browser gives every case\'s events', async function (t) {
  for (const c of TABLE.cases) {
    if (PENDING_TEXT_ROWS.has(c.name)) continue;
    await t.test(c.name, function () { assertCase(c); });
  }
});

test('the rows of text rules still to come still fail', async function (t) {
  const names = new Set(TABLE.cases.map(function (c) { return c.name; }));
  for (const name of PENDING_TEXT_ROWS) {
    await t.test(name, function () {
      assert.ok(names.has(name), name + ' is no case of the table');
      assert.throws(function () { assertCase(TABLE.cases.find(function (c) { return c.name === name; })); },
        assert.AssertionError, name + ' passes now: take it off PENDING_TEXT_ROWS');
    });
  }
});

test('a step that the desktop does not compare has the browser\'s events', function () {
  for (const c of TABLE.cases)
    for (const step of c.steps)
      if (step.events === null) assert.ok(Array.isArray(step.browser), c.name + ': ' + JSON.stringify(step.line));
});

test('a case the browser answers in its own way says why', function () {
  for (const c of TABLE.cases) {
    const differs = c.steps.some(function (step) { return step.browser !== undefined; });
    assert.equal(typeof c.browserWhy === 'string' && c.browserWhy !== '', differs, c.name);
  }
});

// A command that one host serves and the other does not fails here or in
// the desktop's own test of the list.
test('the table names the commands the browser serves', function () {
  const commands = TavrinCommands.create({
    card: { identifier: 'x', files: [], movie: 'card.swf', codePage: 65001 },
    settingsBytes: null, rootUrl: APP, storage: null, readEntry: function () { return null; }, ui: {},
  });
  assert.deepEqual(commands.names.slice().sort(), TABLE.commands.slice().sort());
});

