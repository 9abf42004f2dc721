// The files and folders a card saved in the browser, kept in a Storage
// (the page's localStorage). A classic script.
//
// Each saved file or created folder is one item, so that saving is one
// write that happens or not:
//   key    "tavrin-saved:" + encodeURIComponent(identifier) + ":" + the
//          lower-cased name ('/' between folders)
//   value  a line of JSON, {"name": the name as the card first wrote it}
//          for a file or {"name": ..., "folder": true} for a folder; a line
//          break; then the file's text.
// The names are the keys under the card's prefix: there is no list of them
// to keep in step.
//
// Earlier versions of the page kept each file's bare text under
// "tavrin:" + identifier + ":" + the lower-cased name, and the names as the
// card wrote them in a JSON object under "tavrin-names:" + identifier.
// Such files are read as they are, found by their keys (the names object
// only gives their spelling, and is never written again); saving one moves
// it to the format above, deleting one removes its key.
(function (root) {
  'use strict';

  // The saved files of the card Identifier in Storage (an object with
  // getItem, setItem, removeItem, length and key), or in none when Storage
  // is null: then nothing is saved and nothing is found.
  function create(storage, identifier) {
    const s = storage === undefined ? null : storage;
    const prefix = 'tavrin-saved:' + encodeURIComponent(identifier) + ':';
    const oldPrefix = 'tavrin:' + identifier + ':';
    const oldNamesKey = 'tavrin-names:' + identifier;

    function storageKey(name) { return prefix + name.toLowerCase(); }
    function oldStorageKey(name) { return oldPrefix + name.toLowerCase(); }

    function get(key) {
      if (s === null) return null;
      try { return s.getItem(key); } catch (e) { return null; }
    }
    function remove(key) {
      try { s.removeItem(key); } catch (e) { /* nothing to remove */ }
    }

    function encode(entry, text) { return JSON.stringify(entry) + '\n' + text; }

    // An item's entry { name, folder, text }; null when Value is no item of
    // this format. Lower is the name as in the key: a name that is not a
    // spelling of it gives way to it.
    function decode(value, lower) {
      if (value === null) return null;
      const end = value.indexOf('\n');
      if (end < 0) return null;
      let head;
      try { head = JSON.parse(value.substring(0, end)); } catch (e) { return null; }
      if (head === null || typeof head !== 'object' || typeof head.name !== 'string') return null;
      const name = head.name.toLowerCase() === lower ? head.name : lower;
      return { name: name, folder: head.folder === true, text: value.substring(end + 1) };
    }

    function entryOf(name) { return decode(get(storageKey(name)), name.toLowerCase()); }

    // The names of the earlier format as the card wrote them, by lower-cased
    // name.
    function oldNames() {
      const names = new Map();
      let parsed = null;
      try { parsed = JSON.parse(get(oldNamesKey) || '{}'); } catch (e) { /* none */ }
      if (parsed === null || typeof parsed !== 'object') return names;
      for (const lower of Object.keys(parsed))
        if (typeof parsed[lower] === 'string' && parsed[lower].toLowerCase() === lower) names.set(lower, parsed[lower]);
      return names;
    }

    function keys() {
      const out = [];
      if (s === null) return out;
      try {
        for (let i = 0; i < s.length; ++i) {
          const key = s.key(i);
          if (key !== null) out.push(key);
        }
      } catch (e) { /* what could be read */ }
      return out;
    }

    // Every saved file and created folder, by lower-cased name: { name,
    // folder }.
    function savedEntries() {
      const found = new Map();
      const old = [];
      for (const key of keys()) {
        if (key.startsWith(prefix)) {
          const lower = key.substring(prefix.length);
          const entry = decode(get(key), lower);
          if (entry !== null && lower !== '') found.set(lower, { name: entry.name, folder: entry.folder });
        } else if (key.startsWith(oldPrefix)) {
          old.push(key.substring(oldPrefix.length));
        }
      }
      if (old.length > 0) {
        const names = oldNames();
        for (const lower of old)
          if (lower !== '' && !found.has(lower)) found.set(lower, { name: names.get(lower) || lower, folder: false });
      }
      return found;
    }

    // A saved file's text; null when there is none.
    function savedText(name) {
      if (s === null || name === '') return null;
      const entry = entryOf(name);
      if (entry !== null) return entry.folder ? null : entry.text;
      return get(oldStorageKey(name));
    }

    // Whether the card created the folder Name.
    function isFolder(name) {
      const entry = name === '' ? null : entryOf(name);
      return entry !== null && entry.folder;
    }

    // Saves a file in one write; false when the storage refuses it (full or
    // disabled), or when Name is a created folder. The name keeps the
    // spelling it was first saved with.
    function saveText(name, text) {
      if (s === null || name === '') return false;
      const entry = entryOf(name);
      if (entry !== null && entry.folder) return false;
      let spelled = name;
      if (entry !== null) spelled = entry.name;
      else if (get(oldStorageKey(name)) !== null) spelled = oldNames().get(name.toLowerCase()) || name;
      try {
        s.setItem(storageKey(name), encode({ name: spelled }, text));
      } catch (e) {
        return false;
      }
      remove(oldStorageKey(name));
      return true;
    }

    // Creates the folder Name (not those above it); false when the storage
    // refuses it or a file has that name.
    function createFolder(name) {
      if (s === null || name === '') return false;
      const entry = entryOf(name);
      if (entry !== null) return entry.folder;
      if (get(oldStorageKey(name)) !== null) return false;
      try {
        s.setItem(storageKey(name), encode({ name: name, folder: true }, ''));
        return true;
      } catch (e) {
        return false;
      }
    }

    // Removes a saved file or created folder (nothing below it).
    function removeSaved(name) {
      if (s === null || name === '') return;
      remove(storageKey(name));
      remove(oldStorageKey(name));
    }

    // The saved files and created folders below a folder ('' is the
    // package's root), at any depth: { name, folder }.
    function entriesUnder(folder) {
      const prefixOf = folder === '' ? '' : folder.toLowerCase() + '/';
      const out = [];
      for (const [lower, entry] of savedEntries())
        if (lower.startsWith(prefixOf) && lower.length > prefixOf.length) out.push(entry);
      return out;
    }

    // The saved files below a folder, at any depth, as the card wrote them.
    function savedUnder(folder) {
      return entriesUnder(folder).filter(function (e) { return !e.folder; }).map(function (e) { return e.name; });
    }

    return {
      storageKey: storageKey,
      savedEntries: savedEntries,
      savedText: savedText,
      isFolder: isFolder,
      saveText: saveText,
      createFolder: createFolder,
      removeSaved: removeSaved,
      entriesUnder: entriesUnder,
      savedUnder: savedUnder,
    };
  }

  root.TavrinStorage = { create: create };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinStorage;
})(typeof window !== 'undefined' ? window : globalThis);
