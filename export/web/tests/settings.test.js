'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { profileString, startValue } = require('../tavrin-settings.js');

const CP1251 = 1251;
// "Заголовок" in windows-1251.
const CAPTION_1251 = [0xC7, 0xE0, 0xE3, 0xEE, 0xEB, 0xEE, 0xE2, 0xEE, 0xEA];

function bytesOf(text, tail) {
  return Uint8Array.from(Array.from(text, function (c) { return c.charCodeAt(0); }).concat(tail || []));
}

const INI = bytesOf(
  '\xEF\xBB\xBF; a comment\r\n' +
  '[Params]\r\n' +
  '  Movie = cards\\card.swf  \r\n' +
  'ShowContextMenu=0\n' +
  'NoValue\n' +
  'Quoted="  in quotes  "\n' +
  'Single=\'x\'\n' +
  'Odd="x\'\n' +
  ';Commented=1\n' +
  'movie=second\n' +
  '[ params ]\r' +
  'Late=from the second section\r' +
  '[Texts]\n' +
  '\tCaption\t=\t', CAPTION_1251.concat(Array.from('\n[Texts]\nOther=1\n', function (c) { return c.charCodeAt(0); })));

test('GetIniValue reads the first section and key of a name, in any letter case', function () {
  const cases = [
    ['the value trimmed', 'Params', 'Movie', 'd', 'cards\\card.swf'],
    ['names in any letter case', 'PARAMS', 'showcontextmenu', 'd', '0'],
    ['the first key of a name', 'Params', 'MOVIE', 'd', 'cards\\card.swf'],
    ['one pair of quotes removed, the blanks inside kept', 'Params', 'Quoted', 'd', '  in quotes  '],
    ['single quotes too', 'Params', 'Single', 'd', 'x'],
    ['quotes that do not pair stay', 'Params', 'Odd', 'd', '"x\''],
    ['a commented key is missing', 'Params', 'Commented', 'default  ', 'default'],
    ['a line without "=" is no key', 'Params', 'NoValue', 'd', 'd'],
    ['only the first section of a name', 'params', 'Late', 'none', 'none'],
    ['the code page decodes the value', 'Texts', 'Caption', 'd', 'Заголовок'],
    ['a later section of the same name is not read', 'Texts', 'Other', '', ''],
    ['a missing section gives Default less its trailing blanks', 'Nowhere', 'Movie', ' x  ', ' x'],
  ];
  for (const [what, section, key, fallback, want] of cases)
    assert.equal(profileString(INI, CP1251, section, key, fallback), want, what);
});

test('GetIniValue without a settings file answers Default, cut to 2047 characters', function () {
  assert.equal(profileString(null, CP1251, 'Params', 'Movie', 'fallback '), 'fallback');
  const long = bytesOf('[S]\nK=' + 'a'.repeat(3000) + '\n');
  assert.equal(profileString(long, CP1251, 'S', 'K', '').length, 2047);
});

test('the start-up reads [Params] without removing quotes', function () {
  const cases = [
    ['Movie', 'cards\\card.swf'],
    ['showcontextmenu', '0'],
    ['Quoted', '"  in quotes  "'],
    ['NoValue', ''],           // a key without "=" is there, and empty
    ['Commented', null],
    ['Late', null],            // the second [Params] ends the reading
    ['Caption', null],         // another section's key
  ];
  for (const [key, want] of cases) assert.equal(startValue(INI, CP1251, key), want, key);
  assert.equal(startValue(null, CP1251, 'Movie'), null);
});
