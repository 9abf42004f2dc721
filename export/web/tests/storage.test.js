'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const TavrinStorage = require('../tavrin-storage.js');
const { FakeStorage } = require('./fakes.js');

test('saved files keep the keys of earlier visits', function () {
  const storage = new FakeStorage();
  const saved = TavrinStorage.create(storage, 'ID-1');
  assert.equal(saved.saveText('Cards/Урок.TXT', 'первый'), true);
  assert.equal(saved.saveText('cards/урок.txt', 'второй'), true);
  assert.deepEqual(Array.from(storage.items.keys()).sort(), ['tavrin-names:ID-1', 'tavrin:ID-1:cards/урок.txt']);
  assert.equal(storage.getItem('tavrin:ID-1:cards/урок.txt'), 'второй');
  // The name as the card first wrote it.
  assert.deepEqual(JSON.parse(storage.getItem('tavrin-names:ID-1')), { 'cards/урок.txt': 'Cards/Урок.TXT' });
  assert.equal(saved.savedText('CARDS/УРОК.txt'), 'второй');
});

test('saved names below a folder, and removal', function () {
  const storage = new FakeStorage();
  const saved = TavrinStorage.create(storage, 'ID');
  for (const name of ['a/One.txt', 'a/b/Two.txt', 'ab.txt', 'A']) saved.saveText(name, name);
  assert.deepEqual(saved.savedUnder('A').sort(), ['a/One.txt', 'a/b/Two.txt']);
  assert.deepEqual(saved.savedUnder('').sort(), ['A', 'a/One.txt', 'a/b/Two.txt', 'ab.txt']);
  saved.removeSaved('A/ONE.TXT');
  assert.equal(saved.savedText('a/One.txt'), null);
  assert.deepEqual(saved.savedUnder('a'), ['a/b/Two.txt']);
  // Another card's files are its own.
  assert.deepEqual(TavrinStorage.create(storage, 'OTHER').savedUnder(''), []);
});

test('a storage that refuses or is missing saves nothing', function () {
  const storage = new FakeStorage();
  storage.full = true;
  assert.equal(TavrinStorage.create(storage, 'ID').saveText('a.txt', 'x'), false);
  const none = TavrinStorage.create(null, 'ID');
  assert.equal(none.saveText('a.txt', 'x'), false);
  assert.equal(none.savedText('a.txt'), null);
  assert.deepEqual(none.savedUnder(''), []);
  // Names that are not JSON read as none.
  storage.items.set('tavrin-names:ID', 'not json');
  assert.deepEqual(TavrinStorage.create(storage, 'ID').savedNames(), {});
});
