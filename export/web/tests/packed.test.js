'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const zlib = require('node:zlib');
const TavrinPacked = require('../tavrin-packed.js');
const TavrinCommands = require('../tavrin-commands.js');

// Bytes that deflate as noise: stored blocks.
function noise(length) {
  const bytes = new Uint8Array(length);
  let state = 12345;
  for (let i = 0; i < length; ++i) bytes[i] = (state = (state * 1103515245 + 12345) >>> 0) >>> 24;
  return bytes;
}

const text = new TextEncoder().encode('Урок: дроби. '.repeat(40) + 'конец');
// A run that repeats from as far back as deflate reaches (32768 bytes).
const farRepeat = new Uint8Array(70000);
farRepeat.set(noise(32768));
farRepeat.copyWithin(32768, 0, 37232);
const everyByte = Uint8Array.from({ length: 256 * 4 }, (_, i) => (i * 7) & 0xFF);

const INFLATE_CASES = [
  ['nothing', new Uint8Array(0), { level: 6 }],
  ['stored blocks', text, { level: 0 }],
  ['fixed codes', new TextEncoder().encode('abcabcabc'), { level: 9 }],
  ['dynamic codes', text, { level: 9 }],
  ['noise, several blocks', noise(200000), { level: 6 }],
  ['a repeat from the window\'s far end', farRepeat, { level: 9 }],
  ['every byte value', everyByte, { level: 1 }],
  ['fixed codes only', text, { level: 9, strategy: zlib.constants.Z_FIXED }],
  ['Huffman codes only', text, { level: 9, strategy: zlib.constants.Z_HUFFMAN_ONLY }],
];

test('inflateRaw gives back what zlib deflated', function () {
  for (const [what, bytes, options] of INFLATE_CASES) {
    const deflated = zlib.deflateRawSync(bytes, options);
    assert.deepEqual(TavrinPacked.inflateRaw(deflated, bytes.length), bytes, what + ', size known');
    assert.deepEqual(TavrinPacked.inflateRaw(deflated, -1), bytes, what + ', size not known');
  }
});

// One block of fixed codes: the literal 'a', then 3 bytes from 2 back,
// where only one byte is.
function farBack() {
  const bytes = [];
  let bits = 0;
  let count = 0;
  function put(value, n) {
    bits |= value << count;
    count += n;
    while (count >= 8) { bytes.push(bits & 0xFF); bits >>>= 8; count -= 8; }
  }
  function code(value, n) { for (let i = n - 1; i >= 0; --i) put((value >> i) & 1, 1); }
  put(1, 1); // the last block
  put(1, 2); // fixed codes
  code(0x30 + 0x61, 8); // 'a'
  code(1, 7); // length 3
  code(1, 5); // distance 2
  code(0, 7); // the end of the block
  put(0, 7);
  return Uint8Array.from(bytes);
}

test('inflateRaw refuses data that is not what was packed', function () {
  const deflated = zlib.deflateRawSync(text, { level: 9 });
  const stored = zlib.deflateRawSync(text, { level: 0 });
  const badStored = Uint8Array.from(stored);
  badStored[3] ^= 1; // NLEN no longer the complement of LEN
  const cases = [
    ['cut short', deflated.subarray(0, deflated.length - 3), text.length, /ends early/],
    ['a block of type 3', Uint8Array.of(0x07, 0x00), -1, /type 3/],
    ['a stored block of two lengths', badStored, -1, /two lengths/],
    ['another size', deflated, text.length + 1, /bytes where/],
    ['a distance before the start', farBack(), -1, /before the start/],
  ];
  for (const [what, data, size, message] of cases) {
    assert.throws(function () { TavrinPacked.inflateRaw(data, size); }, message, what);
  }
});

// A page's packed files: Scripts maps a script's address to the files it
// registers (entry -> bytes); Served maps an address to what the server
// gives (bytes, a status number, or an Error for a failed request).
function page(options) {
  const root = 'http://lms.example/content/42/';
  const loads = [];
  const fetched = [];
  let packed = null;
  const served = options.served || {};
  packed = TavrinPacked.create({
    rootUrl: root,
    fromDisk: options.fromDisk,
    native: options.native,
    isPackageEntry: TavrinCommands.isPackageEntry,
    loadScript: async function (url) {
      loads.push(url.slice(root.length));
      const files = (options.scripts || {})[url.slice(root.length)];
      if (!files) throw new Error('cannot load ' + url);
      for (const [entry, bytes] of Object.entries(files)) {
        packed.register(entry, bytes.length, zlib.deflateRawSync(bytes).toString('base64'));
      }
    },
    fetch: async function (input, init) {
      const url = typeof input === 'string' ? input : input.url || String(input);
      fetched.push(((init && init.method) || 'GET') + ' ' + url.slice(root.length));
      const answer = served[url.slice(root.length)];
      if (answer instanceof Error) throw new TypeError('Failed to fetch');
      if (typeof answer === 'number') return new Response(null, { status: answer });
      if (answer === undefined) return new Response(null, { status: 404 });
      return new Response(answer);
    },
  });
  packed.setPlayerScripts({ 'player/x.wasm': 'player/x.wasm.js', 'player/fonts/A.ttf': 'player/fonts/A.ttf.js' });
  return { root: root, packed: packed, loads: loads, fetched: fetched };
}

const utf8 = (value) => new TextEncoder().encode(value);
const wasm = noise(5000);
const SCRIPTS = {
  'player/x.wasm.js': { 'player/x.wasm': wasm },
  'player/fonts/A.ttf.js': { 'player/fonts/A.ttf': utf8('font') },
  'tavrin-web/files.js': {
    'tavrin-web/card.json': utf8('{"files": []}'),
    'cards/Урок 1.txt': utf8('урок'),
  },
};

async function answer(response) {
  return [response.status, response.headers.get('Content-Type'), new Uint8Array(await response.arrayBuffer())];
}

test('the player\'s packed files come from their own scripts, loaded once, from a disk and from a server', async function () {
  for (const fromDisk of [true, false]) {
    for (const native of [true, false]) {
      const where = (fromDisk ? 'from a disk' : 'from a server') + (native ? '' : ', inflated by the page');
      const p = page({ fromDisk: fromDisk, native: native, scripts: SCRIPTS });
      const [first, second] = await Promise.all([p.packed.fetch(new URL('player/x.wasm', p.root)),
        p.packed.fetch(new Request(p.root + 'player/x.wasm'))]);
      assert.deepEqual(await answer(first), [200, 'application/wasm', wasm], where);
      assert.deepEqual(await answer(second), [200, 'application/wasm', wasm], where);
      assert.deepEqual(await answer(await p.packed.fetch(p.root + 'player/fonts/A.ttf?v=1')),
        [200, 'font/ttf', utf8('font')], where);
      assert.deepEqual(p.loads, ['player/x.wasm.js', 'player/fonts/A.ttf.js'], where);
      assert.deepEqual(p.fetched, [], where);
    }
  }
});

test('only scripts inside the package are loaded for the player\'s files', async function () {
  const p = page({ fromDisk: false, scripts: SCRIPTS });
  p.packed.setPlayerScripts({ 'player/x.wasm': '../other/x.wasm.js', 'player/y.wasm': 'player/\\y.js',
    '../z.wasm': 'player/x.wasm.js' });
  for (const request of ['player/x.wasm', 'player/y.wasm']) {
    assert.equal((await p.packed.fetch(p.root + request)).status, 404, request);
  }
  // Each request went to the server and then to the card's packed files.
  assert.deepEqual(p.loads, ['tavrin-web/files.js']);
});

test('a missing player script fails the player\'s request as a network error would', async function () {
  const p = page({ fromDisk: false, scripts: {} });
  await assert.rejects(p.packed.fetch(p.root + 'player/x.wasm'), TypeError);
});

test('the card\'s files: from a disk the packed copies, from a server the served file unless it fails', async function () {
  const entry = 'cards/' + encodeURIComponent('Урок 1.txt');
  // where, served, request, what comes back, what was fetched, scripts loaded
  const cases = [
    ['a disk', null, entry, [200, 'text/plain', utf8('урок')], [], ['tavrin-web/files.js']],
    ['a disk, not in the package', null, 'cards/none.txt', [404, null, new Uint8Array(0)], [],
      ['tavrin-web/files.js']],
    ['a server', { [entry]: utf8('с сервера') }, entry, [200, null, utf8('с сервера')],
      ['GET ' + entry], []],
    ['a server that fails', { [entry]: new Error() }, entry, [200, 'text/plain', utf8('урок')], ['GET ' + entry],
      ['tavrin-web/files.js']],
    ['a server without the file', { [entry]: 403 }, entry, [200, 'text/plain', utf8('урок')], ['GET ' + entry],
      ['tavrin-web/files.js']],
    ['a server, a file nowhere', {}, 'cards/none.txt', [404, null, new Uint8Array(0)], ['GET cards/none.txt'],
      ['tavrin-web/files.js']],
  ];
  for (const [where, served, request, expected, fetched, loads] of cases) {
    const p = page({ fromDisk: served === null, served: served || {}, scripts: SCRIPTS });
    const got = await answer(await p.packed.fetch(p.root + request));
    assert.deepEqual(got, expected, where);
    assert.deepEqual(p.fetched, fetched, where);
    assert.deepEqual(p.loads, loads, where);
  }
});

test('requests that are not reads of the package pass to the browser', async function () {
  const p = page({ fromDisk: true, scripts: SCRIPTS, served: {} });
  const outside = 'http://other.example/data.txt';
  for (const [input, init] of [[outside, undefined], [p.root + 'cards/a.txt', { method: 'POST' }],
    [p.root + '../43/a.txt', undefined], [p.root, undefined]]) {
    await p.packed.fetch(input, init);
  }
  assert.equal(p.fetched.length, 4);
  assert.deepEqual(p.loads, []);
});

test('read and cardFiles give the card\'s files; a disk without files.js has none', async function () {
  const p = page({ fromDisk: true, scripts: SCRIPTS });
  assert.deepEqual(await p.packed.read('tavrin-web/card.json'), utf8('{"files": []}'));
  assert.equal(await p.packed.read('cards/none.txt'), null);
  const files = await p.packed.cardFiles();
  assert.deepEqual([...files.keys()], ['tavrin-web/card.json', 'cards/Урок 1.txt']);
  assert.deepEqual(files.get('cards/Урок 1.txt'), utf8('урок'));

  const bare = page({ fromDisk: true, scripts: {} });
  assert.equal(await bare.packed.read('tavrin-web/card.json'), null);
  assert.deepEqual([...(await bare.packed.cardFiles()).keys()], []);
});

test('playerBase: the package\'s player/, an http or https address, or a path from the package\'s folder', function () {
  const root = 'http://lms.example/content/42/';
  const disk = 'file:///media/stick/%D1%83%D1%80%D0%BE%D0%BA/';
  // card.json's "player", the package's folder, the player's folder (null: refused)
  const cases = [
    [undefined, root, root + 'player/'],
    [null, disk, disk + 'player/'],
    ['https://cdn.example/tavrin/player/', root, 'https://cdn.example/tavrin/player/'],
    ['HTTP://cdn.example:8080/player', disk, 'http://cdn.example:8080/player/'],
    ['../../player/', root, 'http://lms.example/player/'],
    ['shared/плеер', disk, disk + 'shared/%D0%BF%D0%BB%D0%B5%D0%B5%D1%80/'],
    ['/tavrin/player/', root, 'http://lms.example/tavrin/player/'],
    ['', root, null],
    ['//cdn.example/player/', root, null],
    ['ftp://cdn.example/player/', root, null],
    ['javascript:alert(1)', root, null],
    ['data:text/javascript,1', root, null],
    ['file:///srv/player/', disk, null],
    ['http:player/', root, null],
    ['http:///player/', root, null],
    ['https://cdn.example/player/?v=2', root, null],
    ['player/#x', root, null],
    ['a b/', root, null],
    ['c:\\player\\', disk, null],
    [42, root, null],
  ];
  for (const [value, rootUrl, expected] of cases) {
    assert.equal(TavrinPacked.playerBase(value, rootUrl), expected, JSON.stringify(value));
  }
});

test('a hosted player: its files load from its address, named as the package\'s player/', async function () {
  const player = 'https://cdn.example/tavrin/player/';
  for (const fromDisk of [true, false]) {
    const where = fromDisk ? 'from a disk' : 'from a server';
    const p = page({ fromDisk: fromDisk, scripts: {} });
    const loads = [];
    const fetched = [];
    const hosted = TavrinPacked.create({
      rootUrl: p.root,
      fromDisk: fromDisk,
      isPackageEntry: TavrinCommands.isPackageEntry,
      loadScript: async function (url) {
        loads.push(url);
        if (url === player + 'x.wasm.js') hosted.register('player/x.wasm', wasm.length, zlib.deflateRawSync(wasm).toString('base64'));
        else if (url === player + 'fonts/A.ttf.js') hosted.register('player/fonts/A.ttf', 4, zlib.deflateRawSync(utf8('font')).toString('base64'));
        else throw new Error('cannot load ' + url);
      },
      fetch: async function (input) {
        fetched.push(String(input));
        return new Response('served');
      },
    });
    hosted.setPlayerUrl(player);
    hosted.setPlayerScripts({ 'player/x.wasm': 'player/x.wasm.js', 'player/fonts/A.ttf': 'player/fonts/A.ttf.js' });
    assert.equal(hosted.urlOf('player/fonts/A.ttf'), player + 'fonts/A.ttf', where);
    assert.equal(hosted.urlOf('cards/Урок 1.txt'), p.root + 'cards/%D0%A3%D1%80%D0%BE%D0%BA%201.txt', where);
    assert.equal(hosted.entryOf(player + 'fonts/A.ttf?v=1'), 'player/fonts/A.ttf', where);
    assert.equal(hosted.entryOf(p.root + 'cards/a.txt'), 'cards/a.txt', where);
    assert.deepEqual(await answer(await hosted.fetch(player + 'x.wasm')), [200, 'application/wasm', wasm], where);
    assert.deepEqual(await answer(await hosted.fetch(hosted.urlOf('player/fonts/A.ttf'))),
      [200, 'font/ttf', utf8('font')], where);
    assert.deepEqual(loads, [player + 'x.wasm.js', player + 'fonts/A.ttf.js'], where);
    // The hosted player's other files are no card's files: the browser asks for them.
    assert.deepEqual(await answer(await hosted.fetch(player + 'core.ruffle.js')), [200, 'text/plain;charset=UTF-8', utf8('served')], where);
    assert.deepEqual(fetched, [player + 'core.ruffle.js'], where);
  }
});
