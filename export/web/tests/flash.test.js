'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const TavrinFlash = require('../tavrin-flash.js');

// A movie's element as the player's polyfill leaves it: the attributes of
// the <object> or <embed> it took over.
function element(localName, attributes, children) {
  return {
    nodeType: 1,
    localName: localName,
    onFSCommand: null,
    getAttribute: function (name) { return Object.prototype.hasOwnProperty.call(attributes, name) ? attributes[name] : null; },
    querySelectorAll: function () { return children || []; },
  };
}

function page(handlers) {
  const calls = [];
  const errors = [];
  const win = { console: { error: function () { errors.push(Array.from(arguments)); } } };
  for (const name of handlers) {
    win[name + '_DoFSCommand'] = function (command, args) {
      if (command === 'throw') throw new Error('the page failed');
      calls.push([name, command, args, this === win]);
    };
  }
  return { win: win, calls: calls, errors: errors };
}

test('fscommand reaches the page\'s handler of the id, else of the name', function () {
  const cases = [
    // [what, the element's attributes, the page's handlers, the handler called]
    ['the <object>\'s id', { id: 'movie', name: 'other' }, ['movie', 'other'], 'movie'],
    ['the <embed>\'s name when the id has none', { id: 'movie', name: 'other' }, ['other'], 'other'],
    ['a name alone', { name: 'movie' }, ['movie'], 'movie'],
    ['no handler', { id: 'movie' }, ['elsewhere'], null],
    ['no id, no name', {}, ['null', 'undefined', ''], null],
  ];
  for (const [what, attributes, handlers, called] of cases) {
    const p = page(handlers);
    TavrinFlash.fsCommandHandler(p.win, element('ruffle-object', attributes))('LMSSetValue', 'cmi.core.score.raw,85');
    assert.deepEqual(p.calls, called ? [[called, 'LMSSetValue', 'cmi.core.score.raw,85', true]] : [], what);
  }
});

test('a handler that throws is reported and the next command still arrives', function () {
  const p = page(['movie']);
  const handler = TavrinFlash.fsCommandHandler(p.win, element('ruffle-embed', { name: 'movie' }));
  assert.doesNotThrow(function () { handler('throw', ''); });
  handler('quit', undefined);
  assert.equal(p.errors.length, 1);
  assert.match(p.errors[0][0], /movie_DoFSCommand failed/);
  assert.deepEqual(p.calls, [['movie', 'quit', '', true]]);
});

test('bridge gives the player elements in a new node a handler once, and leaves others alone', function () {
  const p = page(['inner']);
  const inner = element('ruffle-object', { id: 'inner' });
  const suffixed = element('ruffle-embed-1', { id: 'suffixed' });
  const own = element('ruffle-object', { id: 'own' });
  const ownHandler = function () {};
  own.onFSCommand = ownHandler;
  const div = element('div', { id: 'box' }, [inner, own]);
  TavrinFlash.bridge(p.win, div);
  TavrinFlash.bridge(p.win, suffixed);
  TavrinFlash.bridge(p.win, { nodeType: 3 });
  assert.equal(div.onFSCommand, null);
  assert.equal(own.onFSCommand, ownHandler, 'a handler of the page stays');
  assert.equal(typeof suffixed.onFSCommand, 'function');
  inner.onFSCommand('go', '1');
  assert.deepEqual(p.calls, [['inner', 'go', '1', true]]);
});

test('a movie taken over inside an <object> is found by the object\'s id and as document[name]', function () {
  const doc = { keep: 'the page\'s own' };
  const attributes = { name: 'probe' };
  const outer = { id: 'probe', removeAttribute: function (name) { if (name === 'id') this.id = ''; } };
  const movie = element('ruffle-embed', attributes);
  movie.id = '';
  movie.ownerDocument = doc;
  movie.parentElement = { closest: function (selector) { return selector === 'object' ? outer : null; } };
  movie.getAttribute = function (name) { return name === 'id' ? this.id || null : attributes[name] || null; };
  TavrinFlash.expose(movie);
  assert.equal(movie.id, 'probe', 'the id moves to the movie');
  assert.equal(outer.id, '');
  assert.equal(doc.probe, movie);

  // A name the document already answers stays the page's; a movie of its
  // own id keeps it.
  const second = element('ruffle-object', { id: 'own', name: 'keep' });
  second.id = 'own';
  second.ownerDocument = doc;
  second.parentElement = { closest: function () { return null; } };
  TavrinFlash.expose(second);
  assert.equal(doc.keep, 'the page\'s own');
  assert.equal(doc.own, second);
});

test('the player\'s settings: the plug-in\'s ways, the carried fonts, the page\'s own settings over them', function () {
  const urlOf = function (entry) { return 'https://lms.example/course/tavrin-flash/' + entry; };
  const setup = { fonts: [{ url: 'player/fonts/DejaVuSans.ttf', family: 'DejaVu Sans' }, null, { url: 3 }] };
  const config = TavrinFlash.playerConfig(setup, 'https://cdn.example/player/', urlOf, { autoplay: 'auto', quality: 'low' });
  assert.equal(config.publicPath, 'https://cdn.example/player/');
  assert.equal(config.autoplay, 'auto');
  assert.equal(config.quality, 'low');
  assert.equal(config.splashScreen, false);
  assert.equal('polyfills' in config, false, 'the polyfill stays on');
  assert.equal('allowScriptAccess' in config, false, 'as the page\'s parameters say');
  assert.deepEqual(config.fontSources, ['https://lms.example/course/tavrin-flash/player/fonts/DejaVuSans.ttf']);
  assert.deepEqual(config.defaultFonts, { sans: ['DejaVu Sans'], serif: ['DejaVu Sans'], typewriter: ['DejaVu Sans'] });
  const bare = TavrinFlash.playerConfig({}, 'p/', urlOf, undefined);
  assert.deepEqual(bare.fontSources, []);
  assert.equal('defaultFonts' in bare, false);
});

test('the page\'s fetch: the player\'s files through the packed copy, the rest as the browser does', async function () {
  const browser = function (input) { return Promise.resolve('browser ' + (input.url || input)); };
  const packed = function (input) { return Promise.resolve('packed ' + (input.url || input)); };
  const fetch = TavrinFlash.pageFetch(browser, packed, 'https://lms.example/c/tavrin-flash/player/',
    'https://lms.example/c/lesson/page.html');
  const cases = [
    ['../tavrin-flash/player/x.wasm', 'packed'],
    [{ url: 'https://lms.example/c/tavrin-flash/player/ruffle.js' }, 'packed'],
    ['movie.swf', 'browser'],
    ['https://lms.example/c/tavrin-flash/flash.js', 'browser'],
    ['http://[bad', 'browser'],
  ];
  for (const [input, way] of cases) assert.ok((await fetch(input)).startsWith(way + ' '), JSON.stringify(input));
});
