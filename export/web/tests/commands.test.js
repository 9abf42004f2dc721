'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const TavrinCommands = require('../tavrin-commands.js');
const { FakeStorage, fakeUi, utf16le, utf8 } = require('./fakes.js');

const ROOT = 'https://lms.example/packages/card/';

// A small exported package: its entries, the bytes of the readable ones.
function fakePackage() {
  const bytes = new Map([
    ['cards/Урок.txt', Uint8Array.from([0xD3, 0xF0, 0xEE, 0xEA])], // "Урок" in windows-1251
    ['cards/utf16.TXT', utf16le('Юникод')],
    ['cards/deep/x.txt', utf8('x')],
    ['Cards/Other.txt', utf8('other case')],
  ]);
  const card = {
    identifier: 'ID', codePage: 1251, movie: 'tavrin-web/card.swf',
    files: ['LOM_resource.xml', 'cards/', 'cards/Урок.txt', 'cards/utf16.TXT', 'cards/deep/', 'cards/deep/x.txt',
      'cards/.hidden', 'cards/broken.txt', 'Cards/Other.txt', 'empty/', 'index.html', 'tavrin-web/', 'tavrin-web/card.swf'],
  };
  const reads = [];
  const storage = new FakeStorage();
  const ui = fakeUi();
  const commands = TavrinCommands.create({
    card: card,
    settingsBytes: utf8('[Params]\nMovie=tavrin-web/card.swf\n'),
    rootUrl: ROOT,
    storage: storage,
    readEntry: function (entry) {
      reads.push(entry);
      return bytes.has(entry) ? bytes.get(entry) : null;
    },
    ui: ui,
  });
  return { commands, storage, ui, reads };
}

test('LoadData reads a package file by the name the card gives', function () {
  const cases = [
    ['a backslash path, letter case ignored', 'CARDS\\урок.TXT', 'Урок', 'cards/Урок.txt'],
    ['the package\'s URL and dot parts', ROOT + 'cards/./deep/../Урок.txt', 'Урок', 'cards/Урок.txt'],
    ['a UTF-16 preamble', 'cards\\utf16.txt', 'Юникод', 'cards/utf16.TXT'],
    ['a folder in another letter case', 'cards/Other.txt', 'other case', 'Cards/Other.txt'],
  ];
  for (const [what, name, text, entry] of cases) {
    const { commands, ui, reads } = fakePackage();
    assert.deepEqual(commands.serve('LoadData', name), [['LoadedData', text]], what);
    assert.deepEqual(reads, [entry], what);
    assert.deepEqual(ui.notices, [], what);
  }
});

test('LoadData of a file that is not there, or cannot be read, only tells the user', function () {
  for (const name of ['cards\\missing.txt', 'cards\\broken.txt', 'cards', '']) {
    const { commands, ui } = fakePackage();
    assert.deepEqual(commands.serve('loaddata', name), [], name);
    assert.deepEqual(ui.notices, ['Не найден файл "' + name + '"'], name);
  }
});

test('a saved file shadows the package file of its name', function () {
  const { commands, storage, reads } = fakePackage();
  assert.deepEqual(commands.serve('SaveData', 'cards\\урок.txt|сохранено|с чертой'), []);
  assert.equal(storage.getItem('tavrin-saved:ID:cards/урок.txt'), '{"name":"cards/урок.txt"}\nсохранено|с чертой');
  assert.deepEqual(commands.serve('LoadData', 'Cards/Урок.txt'), [['LoadedData', 'сохранено|с чертой']]);
  assert.deepEqual(reads, []);
  // Deleted, the package's file shows again.
  commands.serve('DeleteFile', 'cards/УРОК.txt');
  assert.deepEqual(commands.serve('LoadData', 'cards/Урок.txt'), [['LoadedData', 'Урок']]);
});

test('GetDirectoryContent lists the package and the saved files as the desktop does', function () {
  const { commands, ui } = fakePackage();
  commands.serve('CreateDirectory', 'cards\\new');
  commands.serve('SaveData', 'cards\\new\\a.txt|x');
  commands.serve('SaveData', 'cards\\b.txt|x');
  commands.serve('SaveData', 'cards\\a&"b".txt|x');
  commands.serve('SaveData', 'CARDS\\utf16.txt|shadow');
  const [[name, document]] = commands.serve('GetDirectoryContent', 'cards');
  assert.equal(name, 'GetDirectoryContentData');
  // Letter case ignored in the order; each name once; folders marked; no
  // names starting with a dot; the names escaped.
  assert.equal(document, [
    '<?xml version="1.0" encoding="utf-16"?>',
    '<result>',
    '\t<fileList>',
    '\t\t<item name="cards\\a&amp;&quot;b&quot;.txt"/>',
    '\t\t<item name="cards\\b.txt"/>',
    '\t\t<item name="cards\\broken.txt"/>',
    '\t\t<item name="cards\\deep" isFolder="true"/>',
    '\t\t<item name="cards\\new" isFolder="true"/>',
    '\t\t<item name="cards\\Other.txt"/>',
    '\t\t<item name="cards\\utf16.TXT"/>',
    '\t\t<item name="cards\\Урок.txt"/>',
    '\t</fileList>',
    '</result>',
  ].join('\r\n'));
  assert.deepEqual(ui.notices.concat(ui.errors), []);
});

test('GetDirectoryContent of an empty folder, and of one that is not there', function () {
  const { commands, ui } = fakePackage();
  assert.deepEqual(commands.serve('GetDirectoryContent', 'empty'), [['GetDirectoryContentData',
    '<?xml version="1.0" encoding="utf-16"?>\r\n<result>\r\n\t<fileList/>\r\n</result>']]);
  assert.deepEqual(ui.notices, []);
  assert.deepEqual(commands.serve('GetDirectoryContent', 'nowhere'), []);
  assert.deepEqual(ui.notices, []);
  assert.deepEqual(ui.errors, ['System Error.  Code: 3.\r\nThe system cannot find the path specified']);
});

test('the sixteen commands, in any letter case; nothing after Quit', function () {
  const { commands, ui } = fakePackage();
  assert.deepEqual(commands.names, ['SaveData', 'SaveDLR', 'LoadData', 'Quit', 'Maximize', 'SetHeight', 'SetWidth',
    'OpenFileDialog', 'SaveFileDialog', 'GetDirectoryContent', 'CreateDirectory', 'DeleteFile', 'CopyFile',
    'SetWindowCaption', 'GetIniValue', 'GetAppDirectory']);
  assert.deepEqual(commands.serve('GETAPPDIRECTORY', ''), [['GetAppDirectoryData', ROOT]]);
  assert.deepEqual(commands.serve('toString', ''), [], 'not a command');
  assert.deepEqual(commands.serve('Quit', ''), []);
  assert.equal(ui.quitted, 1);
  assert.deepEqual(commands.serve('GetAppDirectory', ''), []);
  assert.deepEqual(commands.serve('LoadData', 'cards/Урок.txt'), []);
});

test('entries of card.json that are no names inside the package are never read nor listed', function () {
  const hostile = ['../secret.txt', '/etc/x', 'https://other/x', 'a/../../x', './x', 'a//b', 'a\\..\\x'];
  const reads = [];
  const ui = fakeUi();
  const commands = TavrinCommands.create({
    card: { identifier: 'ID', codePage: 65001, movie: 'card.swf', files: ['a/', 'a/in.txt', 'card.swf'].concat(hostile) },
    settingsBytes: null,
    rootUrl: ROOT,
    storage: new FakeStorage(),
    readEntry: function (entry) { reads.push(entry); return utf8(entry); },
    ui: ui,
  });
  assert.deepEqual(commands.files, ['a/', 'a/in.txt', 'card.swf']);
  for (const name of hostile.concat(['secret.txt', 'etc\\x', 'https:\\\\other\\x', 'x']))
    commands.serve('LoadData', name);
  assert.deepEqual(commands.serve('LoadData', 'a\\in.txt'), [['LoadedData', 'a/in.txt']]);
  assert.deepEqual(reads, ['a/in.txt']);
  assert.deepEqual(commands.serve('GetDirectoryContent', ''), [['GetDirectoryContentData', TavrinCommands.fileListDocument([
    { name: '\\a', folder: true }, { name: '\\card.swf', folder: false }])]]);
  for (const name of ['etc', 'https:', 'other']) {
    assert.deepEqual(commands.serve('GetDirectoryContent', name), [], name);
  }
  assert.equal(TavrinCommands.isPackageEntry('Урок 1/файл.txt'), true);
  assert.equal(TavrinCommands.isPackageEntry('Урок 1/'), true);
});

test('a command that fails unexpectedly shows its error, and the next one is served', function () {
  const ui = fakeUi();
  const commands = TavrinCommands.create({
    card: { identifier: 'ID', codePage: 65001, movie: 'card.swf', files: ['a.txt', 'card.swf'] },
    settingsBytes: utf8('[Params]\nMovie=card.swf\n'),
    rootUrl: ROOT,
    storage: new FakeStorage(),
    readEntry: function () { throw new Error('the network is gone'); },
    ui: ui,
  });
  assert.deepEqual(commands.serve('LoadData', 'a.txt'), []);
  assert.deepEqual(ui.errors, ['the network is gone']);
  assert.deepEqual(commands.serve('GetIniValue', 'Params|Movie'), [['GetIniValueData', 'card.swf']]);
});

test('a save the storage has no room for is not half made: not read back, not listed', function () {
  const { commands, storage, ui } = fakePackage();
  commands.serve('SaveData', 'cards\\kept.txt|kept');
  storage.quota = storage.size + 10;
  commands.serve('SaveData', 'cards\\lost.txt|' + 'x'.repeat(100));
  assert.deepEqual(ui.notices, ['Не удалось сохранить файл "cards/lost.txt": хранилище браузера переполнено или отключено.']);
  commands.serve('LoadData', 'cards\\lost.txt');
  assert.equal(ui.notices[1], 'Не найден файл "cards\\lost.txt"');
  const [[, listing]] = commands.serve('GetDirectoryContent', 'cards');
  assert.match(listing, /kept\.txt/);
  assert.doesNotMatch(listing, /lost\.txt/);
});

test('DeleteFile leaves the package\'s own files and folders', function () {
  const { commands, ui } = fakePackage();
  commands.serve('SaveData', 'cards\\deep\\mine.txt|m');
  commands.serve('DeleteFile', 'cards\\deep|true');
  commands.serve('DeleteFile', 'empty');
  commands.serve('DeleteFile', 'cards\\Урок.txt');
  assert.deepEqual(commands.serve('LoadData', 'cards\\Урок.txt'), [['LoadedData', 'Урок']]);
  assert.deepEqual(commands.serve('GetDirectoryContent', 'cards\\deep'), [['GetDirectoryContentData',
    TavrinCommands.fileListDocument([{ name: 'cards\\deep\\x.txt', folder: false }])]]);
  assert.deepEqual(commands.serve('GetDirectoryContent', 'empty'), [['GetDirectoryContentData',
    TavrinCommands.fileListDocument([])]]);
  assert.deepEqual(ui.notices.concat(ui.errors), []);
});

test('a folder that holds only files of the earlier storage takes saves, and is kept from then on', function () {
  const { commands, storage, ui } = fakePackage();
  storage.setItem('tavrin:ID:notes/old.txt', 'old');
  storage.setItem('tavrin-names:ID', '{"notes/old.txt":"Notes/Old.txt"}');
  commands.serve('SaveData', 'notes\\new.txt|new');
  assert.deepEqual(ui.errors, []);
  assert.equal(storage.getItem('tavrin-saved:ID:notes'), '{"name":"notes","folder":true}\n');
  const writes = storage.writes;
  commands.serve('SaveData', 'notes\\newer.txt|newer');
  assert.equal(storage.writes, writes + 1, 'one write: the folder is known');
  commands.serve('DeleteFile', 'notes\\old.txt');
  commands.serve('DeleteFile', 'notes\\new.txt');
  commands.serve('DeleteFile', 'notes\\newer.txt');
  assert.deepEqual(commands.serve('GetDirectoryContent', 'notes'), [['GetDirectoryContentData',
    TavrinCommands.fileListDocument([])]]);
  commands.serve('SaveData', 'elsewhere\\x.txt|x');
  assert.deepEqual(ui.errors, ['Cannot create file elsewhere\\x.txt - "The system cannot find the path specified" (code 3)']);
});
