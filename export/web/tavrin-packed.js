// Files of the package carried in scripts, for a page that cannot fetch
// them: opened from a disk (file:), where a browser loads a classic
// <script src> but refuses fetch, or from a server that does not give them.
//
// A packed script hands its files to the page, one call each:
//   tavrinPacked("player/x.wasm", 14244515, "<base64 of the raw deflate data>");
// The page keeps the compressed bytes and inflates a file when it is first
// asked for (DecompressionStream where the browser has it, else inflateRaw
// below).
//
// Two kinds of packed files:
// - the player's own large files (its WebAssembly builds and the fonts) are
//   stored only packed, each in a script of its own that card.json names
//   ("packed": entry -> script); the page loads a script when the player
//   first asks for its file, so only the build the browser uses is read;
// - the card's files (card.json, the settings, the movie, the data files)
//   are stored as they are and once more in one script, tavrin-web/files.js,
//   read only from a disk or when the server does not give a file.
//
// The player's files are the package's player/ folder, or one copy of that
// folder hosted apart, at the address card.json names ("player"): the
// page then loads their scripts from there (a classic <script src> loads
// from anywhere, a page from a disk included) and names them by the same
// entries, "player/...".
//
// fetch() below stands in for the browser's fetch: it answers the player's
// requests for packed files and passes everything else on. A classic script.
(function (root) {
  'use strict';

  const FILES_SCRIPT = 'tavrin-web/files.js';
  const PLAYER_FOLDER = 'player/';

  const CONTENT_TYPES = {
    wasm: 'application/wasm', swf: 'application/x-shockwave-flash', ttf: 'font/ttf', otf: 'font/otf',
    json: 'application/json', txt: 'text/plain', xml: 'text/xml', ini: 'text/plain', js: 'text/javascript',
    html: 'text/html', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', mp3: 'audio/mpeg',
  };

  function contentType(entry) {
    const dot = entry.lastIndexOf('.');
    const type = dot < 0 ? undefined : CONTENT_TYPES[entry.slice(dot + 1).toLowerCase()];
    return type || 'application/octet-stream';
  }

  function fromBase64(text) {
    if (typeof Uint8Array.fromBase64 === 'function') return Uint8Array.fromBase64(text);
    const chars = atob(text);
    const bytes = new Uint8Array(chars.length);
    for (let i = 0; i < chars.length; ++i) bytes[i] = chars.charCodeAt(i);
    return bytes;
  }

  // The address of the player's files, with '/' at its end: card.json's
  // "player", an absolute http or https address or a path relative to the
  // package's folder RootUrl, or the package's own player/ folder when it
  // names none (undefined or null); null for anything else (another
  // scheme, an address of the page's scheme without its own, a query).
  function playerBase(value, rootUrl) {
    if (value === undefined || value === null) return rootUrl + PLAYER_FOLDER;
    if (typeof value !== 'string' || value === '' || /[\s\\?#]/.test(value) || value.startsWith('//')) return null;
    // A scheme ends before the first '/': only http:// and https:// with a host.
    if (/^[^/]*:/.test(value) && !/^https?:\/\/[^/]/i.test(value)) return null;
    let url;
    try { url = new URL(value, rootUrl); } catch (e) { return null; }
    return url.href.endsWith('/') ? url.href : url.href + '/';
  }

  // ---- Inflate (RFC 1951), for browsers without DecompressionStream ----

  const LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115,
    131, 163, 195, 227, 258];
  const LENGTH_EXTRA = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
  const DISTANCE_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
  const DISTANCE_EXTRA = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12,
    13, 13];
  const CODE_LENGTH_ORDER = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

  // Codes of up to this many bits are decoded by one look-up.
  const FAST_BITS = 9;

  // A canonical Huffman code from its code lengths: how many codes each
  // length has, the symbols in code order, and a table of the short codes
  // by their next FAST_BITS bits as they arrive (symbol << 4 | length; 0
  // for a longer code).
  function huffman(lengths) {
    const counts = new Uint16Array(16);
    const offsets = new Uint16Array(16);
    for (let s = 0; s < lengths.length; ++s) ++counts[lengths[s]];
    counts[0] = 0;
    for (let length = 1; length < 16; ++length) offsets[length] = offsets[length - 1] + counts[length - 1];
    const symbols = new Uint16Array(lengths.length);
    for (let s = 0; s < lengths.length; ++s) if (lengths[s] !== 0) symbols[offsets[lengths[s]]++] = s;
    const fast = new Uint16Array(1 << FAST_BITS);
    let code = 0;
    let index = 0;
    for (let length = 1; length <= FAST_BITS; ++length) {
      for (let n = 0; n < counts[length]; ++n, ++code, ++index) {
        let reversed = 0;
        for (let bit = 0; bit < length; ++bit) reversed |= ((code >> bit) & 1) << (length - 1 - bit);
        for (let fill = reversed; fill < fast.length; fill += 1 << length) fast[fill] = (symbols[index] << 4) | length;
      }
      code <<= 1;
    }
    return { counts: counts, symbols: symbols, fast: fast };
  }

  let fixedCodes = null;
  function fixed() {
    if (fixedCodes === null) {
      const literals = new Uint8Array(288);
      literals.fill(8, 0, 144);
      literals.fill(9, 144, 256);
      literals.fill(7, 256, 280);
      literals.fill(8, 280, 288);
      fixedCodes = { literals: huffman(literals), distances: huffman(new Uint8Array(30).fill(5)) };
    }
    return fixedCodes;
  }

  // The bytes of raw deflate data; Size, when known, is how many there
  // must be. Throws on data that is not deflate or ends early.
  function inflateRaw(input, size) {
    let at = 0;
    let bits = 0; // the next bitCount bits of the input, the first in bit 0
    let bitCount = 0;
    let out = new Uint8Array(size > 0 ? size : Math.max(1024, input.length * 3));
    let length = 0;

    function fail(what) { throw new Error('inflate: ' + what); }
    function take(n) {
      while (bitCount < n) {
        if (at >= input.length) fail('the data ends early');
        bits = (bits | (input[at++] << bitCount)) >>> 0;
        bitCount += 8;
      }
      const value = bits & ((1 << n) - 1);
      bits >>>= n;
      bitCount -= n;
      return value;
    }
    function decode(code) {
      while (bitCount <= 24 && at < input.length) {
        bits = (bits | (input[at++] << bitCount)) >>> 0;
        bitCount += 8;
      }
      const entry = code.fast[bits & ((1 << FAST_BITS) - 1)];
      if (entry !== 0 && (entry & 15) <= bitCount) {
        bits >>>= entry & 15;
        bitCount -= entry & 15;
        return entry >> 4;
      }
      let value = 0;
      let first = 0;
      let index = 0;
      for (let bitLength = 1; bitLength < 16; ++bitLength) {
        value |= take(1);
        const count = code.counts[bitLength];
        if (value - first < count) return code.symbols[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
      }
      return fail('a code that the block does not have');
    }
    function room(n) {
      if (length + n <= out.length) return;
      const bigger = new Uint8Array(Math.max(out.length * 2, length + n));
      bigger.set(out.subarray(0, length));
      out = bigger;
    }

    let last = 0;
    do {
      last = take(1);
      const type = take(2);
      if (type === 0) {
        // To the next byte; whole bytes read ahead go back to the input.
        at -= bitCount >> 3;
        bits = 0;
        bitCount = 0;
        if (at + 4 > input.length) fail('the data ends early');
        const stored = input[at] | (input[at + 1] << 8);
        if ((input[at + 2] | (input[at + 3] << 8)) !== (~stored & 0xFFFF)) fail('a stored block of two lengths');
        at += 4;
        if (at + stored > input.length) fail('the data ends early');
        room(stored);
        out.set(input.subarray(at, at + stored), length);
        length += stored;
        at += stored;
      } else if (type === 1 || type === 2) {
        let literals;
        let distances;
        if (type === 1) {
          ({ literals, distances } = fixed());
        } else {
          const literalCount = take(5) + 257;
          const distanceCount = take(5) + 1;
          const codeLengthCount = take(4) + 4;
          const codeLengths = new Uint8Array(19);
          for (let i = 0; i < codeLengthCount; ++i) codeLengths[CODE_LENGTH_ORDER[i]] = take(3);
          const lengthCode = huffman(codeLengths);
          const lengths = new Uint8Array(literalCount + distanceCount);
          for (let i = 0; i < lengths.length;) {
            const symbol = decode(lengthCode);
            if (symbol < 16) {
              lengths[i++] = symbol;
              continue;
            }
            let value = 0;
            let repeat;
            if (symbol === 16) {
              if (i === 0) fail('a repeat with nothing before it');
              value = lengths[i - 1];
              repeat = 3 + take(2);
            } else {
              repeat = symbol === 17 ? 3 + take(3) : 11 + take(7);
            }
            if (i + repeat > lengths.length) fail('code lengths beyond their count');
            lengths.fill(value, i, i + repeat);
            i += repeat;
          }
          literals = huffman(lengths.subarray(0, literalCount));
          distances = huffman(lengths.subarray(literalCount));
        }
        for (;;) {
          const symbol = decode(literals);
          if (symbol < 256) {
            if (length === out.length) room(1);
            out[length++] = symbol;
            continue;
          }
          if (symbol === 256) break;
          const lengthSymbol = symbol - 257;
          if (lengthSymbol >= 29) fail('a length code out of range');
          const count = LENGTH_BASE[lengthSymbol] + take(LENGTH_EXTRA[lengthSymbol]);
          const distanceSymbol = decode(distances);
          if (distanceSymbol >= 30) fail('a distance code out of range');
          const distance = DISTANCE_BASE[distanceSymbol] + take(DISTANCE_EXTRA[distanceSymbol]);
          if (distance > length) fail('a distance before the start');
          room(count);
          for (let k = 0; k < count; ++k, ++length) out[length] = out[length - distance];
        }
      } else {
        fail('a block of type 3');
      }
    } while (!last);
    if (size >= 0 && length !== size) fail(length + ' bytes where ' + size + ' were packed');
    return length === out.length ? out : out.slice(0, length);
  }

  // Whether the browser inflates raw deflate data itself.
  function nativeInflate() {
    try {
      new DecompressionStream('deflate-raw'); // eslint-disable-line no-new
      return typeof Blob === 'function' && typeof Blob.prototype.stream === 'function';
    } catch (e) {
      return false;
    }
  }

  // Options:
  //   rootUrl              the package's folder, with '/' at the end
  //   playerUrl            where the entries "player/..." are (playerBase);
  //                        the package's player/ folder by default
  //   fetch(input, init)   the browser's fetch
  //   loadScript(url)      adds a classic script; settles when it has run
  //                        (resolved) or could not be loaded (rejected)
  //   fromDisk             true: the card's files come from tavrin-web/files.js
  //                        only, as fetch cannot read them
  //   native               whether to use DecompressionStream (default: when
  //                        the browser has it)
  //   isPackageEntry(name) whether a name of card.json's "packed" is a name
  //                        inside the package (TavrinCommands.isPackageEntry):
  //                        no other script is ever loaded
  function create(options) {
    const rootUrl = options.rootUrl;
    let playerUrl = options.playerUrl || rootUrl + PLAYER_FOLDER;
    const browserFetch = options.fetch;
    const native = options.native === undefined ? nativeInflate() : options.native;
    const store = new Map();    // entry -> { size, text (base64) }
    const inflated = new Map(); // entry -> Promise of its bytes
    const scripts = new Map();  // script -> Promise of true (ran) or false (not loaded)
    let playerScripts = {};     // entry -> the script that holds it (card.json's "packed")

    function register(entry, size, text) {
      if (typeof entry === 'string' && typeof text === 'string' && !store.has(entry))
        store.set(entry, { size: typeof size === 'number' ? size : -1, text: text });
    }

    // The address of a package entry; the player's are at playerUrl.
    function urlOf(entry) {
      const player = entry.startsWith(PLAYER_FOLDER);
      const path = player ? entry.slice(PLAYER_FOLDER.length) : entry;
      return (player ? playerUrl : rootUrl) + path.split('/').map(encodeURIComponent).join('/');
    }

    function load(script) {
      if (!scripts.has(script)) {
        const url = urlOf(script);
        scripts.set(script, Promise.resolve().then(function () { return options.loadScript(url); })
          .then(function () { return true; }, function () { return false; }));
      }
      return scripts.get(script);
    }

    function compressed(entry) {
      const file = store.get(entry);
      if (file.text !== null) {
        file.data = fromBase64(file.text);
        file.text = null;
      }
      return file.data;
    }

    function inflatedStream(entry) {
      return new Blob([compressed(entry)]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
    }

    function inflate(entry) {
      if (!inflated.has(entry)) {
        const size = store.get(entry).size;
        inflated.set(entry, (async function () {
          if (!native) return inflateRaw(compressed(entry), size);
          const bytes = new Uint8Array(await new Response(inflatedStream(entry)).arrayBuffer());
          if (size >= 0 && bytes.length !== size) throw new Error('inflate: ' + bytes.length + ' bytes where ' + size + ' were packed');
          return bytes;
        })());
      }
      return inflated.get(entry);
    }

    // The bytes of a packed entry, its script loaded first when it has not
    // run yet; null when no script holds it.
    async function bytes(entry, script) {
      if (!store.has(entry) && script) await load(script);
      return store.has(entry) ? inflate(entry) : null;
    }

    // The answer to a request for a packed entry; null when no script holds
    // it. A build of the player is inflated on its way into the browser,
    // which compiles it as it arrives.
    async function response(entry, script) {
      if (!store.has(entry) && script) await load(script);
      if (!store.has(entry)) return null;
      const headers = { 'Content-Type': contentType(entry) };
      const size = store.get(entry).size;
      if (size >= 0) headers['Content-Length'] = String(size);
      if (native && !inflated.has(entry)) return new Response(inflatedStream(entry), { headers: headers });
      return new Response(await inflate(entry), { headers: headers });
    }

    // The package entry a GET request reads (its address inside playerUrl,
    // as "player/...", or inside rootUrl, without query and fragment,
    // unescaped); null for any other request.
    function entryOf(input, init) {
      let url;
      let method = 'GET';
      if (typeof Request === 'function' && input instanceof Request) {
        url = input.url;
        method = input.method;
      } else {
        url = String(input);
      }
      if (init && typeof init.method === 'string') method = init.method;
      if (method.toUpperCase() !== 'GET') return null;
      let href;
      try { href = new URL(url, rootUrl).href.split(/[?#]/)[0]; } catch (e) { return null; }
      let base = rootUrl;
      let folder = '';
      if (href.startsWith(playerUrl)) {
        base = playerUrl;
        folder = PLAYER_FOLDER;
      }
      if (!href.startsWith(base) || href.length === base.length) return null;
      try {
        return folder + href.slice(base.length).split('/').map(decodeURIComponent).join('/');
      } catch (e) {
        return null;
      }
    }

    function notFound() { return new Response(null, { status: 404, statusText: 'Not Found' }); }

    // The browser's fetch for the page and the player. The player's packed
    // files come from their scripts; a card's file from a disk comes from
    // tavrin-web/files.js (a file that is not there: 404, as from a
    // server); from a server it is fetched, and tavrin-web/files.js answers
    // only when the server does not give it.
    function fetch(input, init) {
      const entry = entryOf(input, init);
      if (entry === null) return browserFetch(input, init);
      if (Object.prototype.hasOwnProperty.call(playerScripts, entry)) {
        return response(entry, playerScripts[entry]).then(function (answer) {
          if (answer === null) throw new TypeError('the package has no ' + entry);
          return answer;
        });
      }
      // A hosted player's other files are no card's files.
      if (entry.startsWith(PLAYER_FOLDER) && !playerUrl.startsWith(rootUrl)) return browserFetch(input, init);
      if (options.fromDisk) {
        return response(entry, FILES_SCRIPT).then(function (answer) { return answer || notFound(); });
      }
      return browserFetch(input, init).then(function (served) {
        if (served.ok) return served;
        return response(entry, FILES_SCRIPT).then(function (answer) { return answer || served; });
      }, function (error) {
        return response(entry, FILES_SCRIPT).then(function (answer) {
          if (answer === null) throw error;
          return answer;
        });
      });
    }

    // A card's file read by the page itself: as fetch() answers it; null
    // when it cannot be read.
    async function read(entry) {
      try {
        const answer = await fetch(urlOf(entry));
        return answer.ok ? new Uint8Array(await answer.arrayBuffer()) : null;
      } catch (e) {
        return null;
      }
    }

    // Every card's file of tavrin-web/files.js, inflated: entry -> bytes
    // (empty when the script cannot be loaded).
    async function cardFiles() {
      await load(FILES_SCRIPT);
      const files = new Map();
      for (const entry of store.keys()) {
        if (!Object.prototype.hasOwnProperty.call(playerScripts, entry)) files.set(entry, await inflate(entry));
      }
      return files;
    }

    return {
      register: register,
      fetch: fetch,
      read: read,
      bytes: bytes,
      cardFiles: cardFiles,
      has: function (entry) { return store.has(entry); },
      // card.json's "packed": entry -> script, for the player's files.
      setPlayerScripts: function (map) {
        playerScripts = {};
        if (map === null || typeof map !== 'object') return;
        const inside = options.isPackageEntry || function () { return true; };
        for (const entry of Object.keys(map)) {
          const script = map[entry];
          if (inside(entry) && inside(script) && !script.endsWith('/')) playerScripts[entry] = script;
        }
      },
      entryOf: entryOf,
      urlOf: urlOf,
      // Where the player's files are (playerBase).
      setPlayerUrl: function (url) { playerUrl = url; },
    };
  }

  root.TavrinPacked = {
    create: create,
    inflateRaw: inflateRaw,
    fromBase64: fromBase64,
    contentType: contentType,
    playerBase: playerBase,
    FILES_SCRIPT: FILES_SCRIPT,
  };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinPacked;
})(typeof window !== 'undefined' ? window : globalThis);
