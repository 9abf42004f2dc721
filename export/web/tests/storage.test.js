'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const TavrinStorage = require('../tavrin-storage.js');
const { FakeStorage } = require('./fakes.js');

function listed(saved, folder) { return saved.savedUnder(folder).sort(); }

test('a file is one item: its name as first written, then its text', function () {
  const storage = new FakeStorage();
  const saved = TavrinStorage.create(storage, 'ID-1');
  assert.equal(saved.saveText('Cards/Урок.TXT', 'первый'), true);
  assert.equal(saved.saveText('cards/урок.txt', 'второй\nс переводом строки'), true);
  assert.equal(storage.writes, 2);
  assert.deepEqual(Array.from(storage.items), [
    ['tavrin-saved:ID-1:cards/урок.txt', '{"name":"Cards/Урок.TXT"}\nвторой\nс переводом строки']]);
  assert.equal(saved.savedText('CARDS/УРОК.txt'), 'второй\nс переводом строки');
  assert.deepEqual(listed(saved, 'cards'), ['Cards/Урок.TXT']);
  // The identifier is escaped in the key: another card's prefix is not a
  // beginning of this one's.
  assert.equal(TavrinStorage.create(storage, 'ID-1:cards').savedText('урок.txt'), null);
  assert.equal(TavrinStorage.create(storage, 'ID-1').saveText('', 'x'), false);
});

test('a save that the storage refuses leaves everything as it was', function () {
  const storage = new FakeStorage(400);
  const saved = TavrinStorage.create(storage, 'ID');
  assert.equal(saved.saveText('a.txt', 'old'), true);
  assert.equal(saved.saveText('big.txt', 'x'.repeat(400)), false);
  assert.equal(saved.saveText('a.txt', 'y'.repeat(400)), false);
  assert.equal(saved.savedText('big.txt'), null);
  assert.equal(saved.savedText('a.txt'), 'old');
  assert.deepEqual(listed(saved, ''), ['a.txt']);
  // Room again: the same saves go through.
  storage.quota = Infinity;
  assert.equal(saved.saveText('big.txt', 'x'.repeat(400)), true);
  assert.deepEqual(listed(saved, ''), ['a.txt', 'big.txt']);
});

test('names are a set of their own, whatever a script\'s objects are made of', function () {
  const storage = new FakeStorage();
  const saved = TavrinStorage.create(storage, 'ID');
  const names = ['constructor', '__proto__', 'toString', 'hasOwnProperty', 'valueOf'];
  for (const name of names) assert.equal(saved.saveText(name, 'text of ' + name), true, name);
  assert.deepEqual(listed(saved, ''), names.slice().sort());
  for (const name of names) assert.equal(saved.savedText(name), 'text of ' + name, name);
  // In the earlier format's list of names too.
  const old = new FakeStorage();
  old.setItem('tavrin:ID:__proto__', 'p');
  old.setItem('tavrin:ID:constructor', 'c');
  old.setItem('tavrin-names:ID', '{"__proto__":"__proto__","constructor":"constructor"}');
  assert.deepEqual(listed(TavrinStorage.create(old, 'ID'), ''), ['__proto__', 'constructor']);
});

test('files saved in the earlier format are read, listed, and moved on when saved or deleted', function () {
  const storage = new FakeStorage();
  // What a visit with the earlier page left: each text under its key, the
  // spellings in a list of names. orphan.txt's name never reached the list
  // (its second write failed); gone.txt is listed but its text is gone.
  storage.setItem('tavrin:ID:cards/урок.txt', 'старый');
  storage.setItem('tavrin:ID:cards/deep/x.txt', 'x');
  storage.setItem('tavrin:ID:orphan.txt', 'o');
  storage.setItem('tavrin-names:ID', JSON.stringify(
    { 'cards/урок.txt': 'Cards/Урок.TXT', 'cards/deep/x.txt': 'Cards/Deep/X.txt', 'gone.txt': 'Gone.txt' }));
  storage.setItem('tavrin:OTHER:mine.txt', 'another card\'s');
  const names = storage.getItem('tavrin-names:ID');
  const saved = TavrinStorage.create(storage, 'ID');

  assert.equal(saved.savedText('CARDS/урок.TXT'), 'старый');
  assert.deepEqual(listed(saved, ''), ['Cards/Deep/X.txt', 'Cards/Урок.TXT', 'orphan.txt']);
  assert.deepEqual(listed(saved, 'cards'), ['Cards/Deep/X.txt', 'Cards/Урок.TXT']);

  assert.equal(saved.saveText('cards/урок.txt', 'новый'), true);
  assert.equal(storage.getItem('tavrin:ID:cards/урок.txt'), null);
  assert.equal(storage.getItem('tavrin-saved:ID:cards/урок.txt'), '{"name":"Cards/Урок.TXT"}\nновый');
  saved.removeSaved('Cards/Deep/X.txt');
  assert.equal(storage.getItem('tavrin:ID:cards/deep/x.txt'), null);
  assert.deepEqual(listed(saved, ''), ['Cards/Урок.TXT', 'orphan.txt']);
  assert.equal(saved.savedText('cards/урок.txt'), 'новый');
  // The list of names is only read.
  assert.equal(storage.getItem('tavrin-names:ID'), names);
  assert.equal(storage.getItem('tavrin:OTHER:mine.txt'), 'another card\'s');
});

test('created folders: listed, no files, and no files can take their names', function () {
  const storage = new FakeStorage();
  const saved = TavrinStorage.create(storage, 'ID');
  assert.equal(saved.createFolder('Box'), true);
  assert.equal(saved.createFolder('box'), true, 'there already');
  assert.equal(saved.isFolder('BOX'), true);
  assert.equal(saved.savedText('box'), null);
  assert.equal(saved.saveText('box', 'x'), false);
  saved.saveText('box/a.txt', 'a');
  assert.equal(saved.createFolder('box/a.txt'), false, 'a file of that name');
  assert.deepEqual(saved.entriesUnder(''), [{ name: 'Box', folder: true }, { name: 'box/a.txt', folder: false }]);
  assert.deepEqual(saved.savedUnder(''), ['box/a.txt']);
  saved.removeSaved('box');
  assert.equal(saved.isFolder('box'), false);
});

test('a storage that refuses or is missing saves nothing; items not of this format are no files', function () {
  const storage = new FakeStorage();
  storage.full = true;
  assert.equal(TavrinStorage.create(storage, 'ID').saveText('a.txt', 'x'), false);
  assert.equal(TavrinStorage.create(storage, 'ID').createFolder('a'), false);
  const none = TavrinStorage.create(null, 'ID');
  assert.equal(none.saveText('a.txt', 'x'), false);
  assert.equal(none.savedText('a.txt'), null);
  assert.deepEqual(none.savedUnder(''), []);
  storage.full = false;
  storage.setItem('tavrin-names:ID', 'not json');
  storage.setItem('tavrin-saved:ID:bad.txt', 'no line of JSON');
  storage.setItem('tavrin-saved:ID:odd.txt', '{"name":"Another.txt"}\ntext');
  const saved = TavrinStorage.create(storage, 'ID');
  assert.deepEqual(listed(saved, ''), ['odd.txt']);
  assert.equal(saved.savedText('bad.txt'), null);
  assert.equal(saved.savedText('odd.txt'), 'text');
});
