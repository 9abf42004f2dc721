// What the tests of tavrin-unicode.js share: the module on the build's
// tables (TAVRIN_WEB_TABLES, else build/export/web/tavrin-tables.js).
'use strict';
const fs = require('node:fs');
const path = require('node:path');

const repo = path.resolve(__dirname, '../../..');
const tablesPath = process.env.TAVRIN_WEB_TABLES || path.join(repo, 'build/export/web/tavrin-tables.js');
const tablesMissing = fs.existsSync(tablesPath) ? false : `no ${tablesPath}: build the tavrin_web_tables target`;

function load() {
  const unicode = require('../tavrin-unicode.js');
  unicode.useTables(require(tablesPath));
  return unicode;
}

const hex = (text) => Uint8Array.from((text.match(/../g) || []).map((h) => parseInt(h, 16)));
const units = (text) => Array.from({ length: text.length }, (_, i) => text.charCodeAt(i));
const fromUnits = (list) => String.fromCharCode(...list);

module.exports = { repo, tablesPath, tablesMissing, load, hex, units, fromUnits };
