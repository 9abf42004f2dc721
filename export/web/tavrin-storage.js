// The files a card saved in the browser, kept in a Storage (the page's
// localStorage): each file's text under "tavrin:" + identifier + ":" + its
// lower-cased name, and under "tavrin-names:" + identifier a JSON object
// of the saved names as the card wrote them, by lower-cased name. A
// classic script.
(function (root) {
  'use strict';

  // The saved files of the card Identifier in Storage (an object with
  // getItem, setItem and removeItem), or in none when Storage is null:
  // then nothing is saved and nothing is found.
  function create(storage, identifier) {
    const s = storage === undefined ? null : storage;

    function storageKey(name) { return 'tavrin:' + identifier + ':' + name.toLowerCase(); }
    function namesKey() { return 'tavrin-names:' + identifier; }

    // The saved names as the card wrote them, by lower-cased name.
    function savedNames() {
      if (s === null) return {};
      try {
        const names = JSON.parse(s.getItem(namesKey()) || '{}');
        return names && typeof names === 'object' ? names : {};
      } catch (e) {
        return {};
      }
    }

    // A saved file's text; null when there is none.
    function savedText(name) {
      if (s === null || name === '') return null;
      try { return s.getItem(storageKey(name)); } catch (e) { return null; }
    }

    // Saves a file; false when the storage refuses it (full or disabled).
    function saveText(name, text) {
      try {
        if (s === null) throw new Error('no storage');
        const names = savedNames();
        const lower = name.toLowerCase();
        s.setItem(storageKey(name), text);
        if (!(lower in names)) {
          names[lower] = name;
          s.setItem(namesKey(), JSON.stringify(names));
        }
        return true;
      } catch (e) {
        return false;
      }
    }

    function removeSaved(name) {
      if (s === null) return;
      try {
        const names = savedNames();
        s.removeItem(storageKey(name));
        delete names[name.toLowerCase()];
        s.setItem(namesKey(), JSON.stringify(names));
      } catch (e) { /* nothing to remove */ }
    }

    // The saved names below a folder ('' is the package's root), at any
    // depth, as the card wrote them.
    function savedUnder(folder) {
      const prefix = folder === '' ? '' : folder.toLowerCase() + '/';
      const names = savedNames();
      return Object.keys(names).filter(function (lower) { return lower.startsWith(prefix) && lower.length > prefix.length; })
        .map(function (lower) { return names[lower]; });
    }

    return {
      storageKey: storageKey,
      namesKey: namesKey,
      savedNames: savedNames,
      savedText: savedText,
      saveText: saveText,
      removeSaved: removeSaved,
      savedUnder: savedUnder,
    };
  }

  root.TavrinStorage = { create: create };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinStorage;
})(typeof window !== 'undefined' ? window : globalThis);
