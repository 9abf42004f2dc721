// The card's sixteen commands as the browser serves them, with the replies
// the desktop program gives where a browser can give them. Files are the
// package's entries (card.files) and the files the card saved, which
// shadow the package's files of their name. A classic script after
// tavrin-text.js, tavrin-settings.js and tavrin-storage.js.
//
// Everything the commands need from the page comes in the context of
// create():
//   card           tavrin-web/card.json: files, identifier, codePage
//   settingsBytes  the settings file (Uint8Array), or null
//   rootUrl        the package's folder, ending in '/'
//   storage        where saved files are kept (localStorage), or null
//   readEntry(entry)  a package entry's bytes (Uint8Array), or null when it
//                  cannot be read; synchronous, since the movie waits
//   ui             notice(text) (the desktop's message box), error(text)
//                  (its error box), setTitle(text), setSize(width, height)
//                  (whole numbers as the card gave them, 0 and negative ones
//                  too; undefined keeps that side), maximize(), quit()
//
// Only entries that are names inside the package (isPackageEntry) are read:
// a card.json that lists anything else has those entries left out.
(function (root) {
  'use strict';

  const node = typeof module === 'object' && module.exports;
  const Text = node ? require('./tavrin-text.js') : root.TavrinText;
  const Settings = node ? require('./tavrin-settings.js') : root.TavrinSettings;
  const Storage = node ? require('./tavrin-storage.js') : root.TavrinStorage;

  const TEXT = {
    noDialogs: 'В браузере карта не может показывать окна выбора файлов и сохранять пакеты: ' +
      'такие команды здесь ничего не делают.',
    notFound: 'Не найден файл "%s"',
    badArgument: 'Неверный формат аргумента при вызове FSCommand("%s", "%s")',
    rangeCheck: 'Range check error',
    noFolder: 'System Error.  Code: 3.\r\nThe system cannot find the path specified',
    cannotCreate: 'Cannot create file %s - "%s" (code %s)',
    pathNotFound: 'The system cannot find the path specified',
    accessDenied: 'Permission denied',
    noStorage: 'Не удалось сохранить файл "%s": хранилище браузера переполнено или отключено.',
    noName: 'Не удалось сохранить файл "%s": это не имя файла.',
  };

  const format = Text.format, fieldsOf = Text.fieldsOf, isTrue = Text.isTrue, sameName = Text.sameName;

  function escapeAttribute(value) {
    return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
  }

  // Whether Entry of card.json names a file ('a/b.txt') or folder ('a/b/')
  // inside the package: its parts not empty, '.' or '..', no backslash and no
  // control characters. The page reads an entry at the package's address
  // and the entry's parts, each escaped: such a name cannot lead a request
  // out of the package's folder.
  function isPackageEntry(entry) {
    if (typeof entry !== 'string' || entry === '' || /[\\\x00-\x1F\x7F]/.test(entry)) return false;
    const parts = (entry.endsWith('/') ? entry.slice(0, -1) : entry).split('/');
    return parts.every(function (part) { return part !== '' && part !== '.' && part !== '..'; });
  }

  // GetDirectoryContent's document: Items are { name, folder }.
  function fileListDocument(items) {
    const lines = ['<?xml version="1.0" encoding="utf-16"?>', '<result>'];
    if (items.length === 0) {
      lines.push('\t<fileList/>');
    } else {
      lines.push('\t<fileList>');
      for (const item of items)
        lines.push('\t\t<item name="' + escapeAttribute(item.name) + '"' + (item.folder ? ' isFolder="true"' : '') + '/>');
      lines.push('\t</fileList>');
    }
    lines.push('</result>');
    return lines.join('\r\n');
  }

  function create(context) {
    const card = context.card;
    const files = (Array.isArray(card.files) ? card.files : []).filter(isPackageEntry);
    const settingsBytes = context.settingsBytes === undefined ? null : context.settingsBytes;
    const rootUrl = context.rootUrl;
    const readEntry = context.readEntry;
    const ui = context.ui;
    const savedFiles = Storage.create(context.storage, card.identifier);
    let quitting = false;
    let dialogNoticeShown = false;

    // The package's folders, lower-cased: those listed and those above any
    // entry.
    const packageFolders = new Set();
    for (const entry of files) {
      const parts = entry.toLowerCase().replace(/\/$/, '').split('/');
      for (let i = 1; i < parts.length; ++i) packageFolders.add(parts.slice(0, i).join('/'));
      if (entry.endsWith('/')) packageFolders.add(parts.join('/'));
    }

    function noticeDialogsOnce() {
      if (dialogNoticeShown) return;
      dialogNoticeShown = true;
      ui.notice(TEXT.noDialogs);
    }

    // The message box's texts reach the card's code page first, as on the
    // desktop.
    function message(text) { ui.notice(Text.throughCodePage(text, card.codePage)); }
    // A file dialog: answered as cancelled, once the page has said why.
    function dialog(args, variable) {
      if (fieldsOf(args, true).length === 0) {
        ui.error(TEXT.rangeCheck);
        return [];
      }
      noticeDialogsOnce();
      return [[variable, '']];
    }

    function badArgument(command, args) { message(format(TEXT.badArgument, command, args)); }

    // ---- The package's files ----

    // A name the card gave, as a package name: '\' as '/', the package's
    // URL or a leading '/' removed, "." and empty parts dropped, ".." going up.
    function packageName(name) {
      let n = String(name).replace(/\\/g, '/');
      const rootName = rootUrl.replace(/\\/g, '/');
      if (n.substring(0, rootName.length).toLowerCase() === rootName.toLowerCase()) n = n.substring(rootName.length);
      const parts = [];
      for (const part of n.split('/')) {
        if (part === '' || part === '.') continue;
        if (part === '..') parts.pop();
        else parts.push(part);
      }
      return parts.join('/');
    }

    // The package entry of a file: as written, else the first in byte order
    // that differs only in letter case; null when there is none.
    function packageFile(name) {
      if (name === '') return null;
      let found = null;
      for (const entry of files) {
        if (entry.endsWith('/')) continue;
        if (entry === name) return entry;
        if (sameName(entry, name) && (found === null || Text.compareBytes(entry, found) < 0)) found = entry;
      }
      return found;
    }

    // The entries below a folder ('' is the package's root): files and the
    // names of their folders, without the trailing '/'.
    function packageEntriesUnder(folder) {
      const prefix = folder === '' ? '' : folder.toLowerCase() + '/';
      const out = [];
      for (const entry of files) {
        const e = entry.replace(/\/+$/, '');
        if (e.toLowerCase().startsWith(prefix) && e.length > prefix.length) out.push({ name: e, folder: entry.endsWith('/') });
      }
      return out;
    }

    // The text of a package entry, read as LoadData reads it; null when it
    // cannot be read.
    function packageText(entry) {
      const bytes = readEntry(entry);
      return bytes === null || bytes === undefined ? null : Text.decodeFile(bytes, card.codePage);
    }

    // A file's text: the saved version, else the package's; null when neither.
    function fileText(name) {
      const text = savedFiles.savedText(name);
      if (text !== null) return text;
      const entry = packageFile(name);
      if (entry === null) return null;
      return packageText(entry);
    }

    // Whether the folder exists for the card: the package's root, a folder
    // of the package, one the card created, or one with saved files in it.
    function folderExists(folder) {
      return folder === '' || packageFolders.has(folder.toLowerCase()) || savedFiles.isFolder(folder) ||
        savedFiles.entriesUnder(folder).length > 0;
    }

    function isFolderName(name) {
      return name !== '' && (packageFolders.has(name.toLowerCase()) || savedFiles.isFolder(name));
    }

    function parentOf(name) {
      const slash = name.lastIndexOf('/');
      return slash < 0 ? '' : name.substring(0, slash);
    }

    // Creates the folder Name and the missing ones above it, as far as it
    // can: not where a file has the name.
    function makeFolders(name) {
      const parts = name === '' ? [] : name.split('/');
      for (let i = 1; i <= parts.length; ++i) {
        const folder = parts.slice(0, i).join('/');
        if (packageFolders.has(folder.toLowerCase()) || savedFiles.isFolder(folder)) continue;
        if (packageFile(folder) !== null || savedFiles.savedText(folder) !== null || !savedFiles.createFolder(folder)) return;
      }
    }

    function saveText(name, text) {
      if (savedFiles.saveText(name, text)) return true;
      ui.notice(format(TEXT.noStorage, name));
      return false;
    }

    // A copy's file, with the folders on its way.
    function copyText(name, text) {
      makeFolders(parentOf(name));
      return saveText(name, text);
    }

    // ---- The commands ----

    // Each command answers the variables it sets, as [name, value] pairs.
    // Listed in the order of the desktop's command table.
    const COMMANDS = {
      SaveData: function (args) {
        const bar = args.indexOf('|');
        if (bar <= 0) {
          badArgument('SaveData', args);
          return [];
        }
        const given = args.substring(0, bar);
        const name = packageName(given);
        if (name === '') {
          ui.notice(format(TEXT.noName, given));
          return [];
        }
        // Files saved before the page kept folders lie in folders that exist
        // only through them: such a folder is kept from the next save on.
        const folder = parentOf(name);
        const kept = folder === '' || packageFolders.has(folder.toLowerCase()) || savedFiles.isFolder(folder);
        if (!kept && savedFiles.entriesUnder(folder).length === 0) {
          ui.error(format(TEXT.cannotCreate, given, TEXT.pathNotFound, 3));
        } else if (isFolderName(name)) {
          ui.error(format(TEXT.cannotCreate, given, TEXT.accessDenied, 5));
        } else if (saveText(name, args.substring(bar + 1)) && !kept) {
          makeFolders(folder);
        }
        return [];
      },
      SaveDLR: function (args) {
        if (fieldsOf(args, false).length < 2) badArgument('SaveDLR', args);
        else noticeDialogsOnce();
        return [];
      },
      LoadData: function (args) {
        const text = fileText(packageName(args));
        if (text === null) {
          message(format(TEXT.notFound, args));
          return [];
        }
        return [['LoadedData', text]];
      },
      Quit: function () {
        quitting = true;
        ui.quit();
        return [];
      },
      Maximize: function () {
        ui.maximize();
        return [];
      },
      SetHeight: function (args) {
        const v = Text.parseInteger(args);
        if (v !== null) ui.setSize(undefined, v);
        return [];
      },
      SetWidth: function (args) {
        const v = Text.parseInteger(args);
        if (v !== null) ui.setSize(v, undefined);
        return [];
      },
      OpenFileDialog: function (args) { return dialog(args, 'OpenFileDialogData'); },
      SaveFileDialog: function (args) { return dialog(args, 'SaveFileDialogData'); },
      GetDirectoryContent: function (args) {
        const folder = packageName(args);
        if (!folderExists(folder)) {
          ui.error(TEXT.noFolder);
          return [];
        }
        const skip = folder === '' ? 0 : folder.length + 1;
        const found = new Map(); // lower-cased entry name -> item
        const add = function (path, isFolder) {
          const rest = path.substring(skip);
          const slash = rest.indexOf('/');
          const name = slash < 0 ? rest : rest.substring(0, slash);
          const lower = name.toLowerCase();
          if (name === '' || name[0] === '.') return;
          const item = found.get(lower);
          if (item === undefined) found.set(lower, { entry: name, folder: isFolder || slash >= 0 });
          else if (slash >= 0) item.folder = true;
        };
        for (const e of packageEntriesUnder(folder)) add(e.name, e.folder);
        for (const e of savedFiles.entriesUnder(folder)) add(e.name, e.folder);
        const items = Array.from(found.values()).sort(function (a, b) { return Text.compareNames(a.entry, b.entry); });
        return [['GetDirectoryContentData',
          fileListDocument(items.map(function (i) { return { name: args + '\\' + i.entry, folder: i.folder }; }))]];
      },
      CreateDirectory: function (args) {
        makeFolders(packageName(args));
        return [];
      },
      // A saved file; else a folder: one the card created when it is empty,
      // with 'true' the saved files and created folders in it too. The
      // package's own files and folders stay.
      DeleteFile: function (args) {
        const fields = fieldsOf(args, false);
        if (fields.length === 0) {
          ui.error(TEXT.rangeCheck);
          return [];
        }
        const name = packageName(fields[0]);
        if (name === '') return [];
        if (savedFiles.savedText(name) !== null) {
          savedFiles.removeSaved(name);
          return [];
        }
        if (packageFile(name) !== null || !folderExists(name)) return [];
        const inside = savedFiles.entriesUnder(name);
        if (isTrue(fields[1])) {
          for (const entry of inside) savedFiles.removeSaved(entry.name);
          savedFiles.removeSaved(name);
        } else if (inside.length === 0 && packageEntriesUnder(name).length === 0) {
          savedFiles.removeSaved(name);
        }
        return [];
      },
      CopyFile: function (args) {
        const fields = fieldsOf(args, false);
        if (fields.length < 2) {
          badArgument('CopyFile', args);
          return [];
        }
        const source = packageName(fields[0]), target = packageName(fields[1]);
        const overwrite = isTrue(fields[2]);
        if (source === '' || target === '' || sameName(source, target)) return [];
        const text = fileText(source);
        if (text !== null) {
          if (overwrite || fileText(target) === null) copyText(target, text);
          return [];
        }
        // A folder: its files, merged into an existing target only with overwrite.
        if (!folderExists(source) || target.toLowerCase().startsWith(source.toLowerCase() + '/')) return [];
        if ((folderExists(target) || fileText(target) !== null) && !overwrite) return [];
        makeFolders(target);
        const names = packageEntriesUnder(source).filter(function (e) { return !e.folder; })
          .map(function (e) { return e.name; }).concat(savedFiles.savedUnder(source));
        const done = new Set();
        for (const name of names) {
          const rest = name.substring(source.length + 1);
          if (done.has(rest.toLowerCase())) continue;
          done.add(rest.toLowerCase());
          const t = fileText(name);
          if (t !== null) copyText(target + '/' + rest, t);
        }
        return [];
      },
      SetWindowCaption: function (args) {
        ui.setTitle(Text.throughCodePage(args, card.codePage));
        return [];
      },
      GetIniValue: function (args) {
        const fields = fieldsOf(args, false);
        if (fields.length < 2) {
          badArgument('GetIniValue', args);
          return [];
        }
        return [['GetIniValueData', Settings.profileString(settingsBytes, card.codePage, fields[0], fields[1], fields[2] || '')]];
      },
      GetAppDirectory: function () { return [['GetAppDirectoryData', rootUrl]]; },
    };
    const names = Object.keys(COMMANDS);
    const byLowerName = new Map(names.map(function (name) { return [name.toLowerCase(), COMMANDS[name]]; }));

    // Serves one command (its name in any letter case); answers the
    // variables to set. Unknown commands and everything after Quit are
    // ignored.
    function serve(command, args) {
      if (quitting) return [];
      const handler = byLowerName.get(command.toLowerCase());
      if (handler === undefined) return [];
      try {
        return handler(args);
      } catch (e) {
        // As the desktop shows an error of a command: in its error box.
        ui.error(e instanceof Error ? e.message : String(e));
        return [];
      }
    }

    return {
      serve: serve,
      names: names,
      packageName: packageName,
      packageFile: packageFile,
      packageEntriesUnder: packageEntriesUnder,
      fileText: fileText,
      folderExists: folderExists,
      files: files,
    };
  }

  root.TavrinCommands = { create: create, fileListDocument: fileListDocument, isPackageEntry: isPackageEntry };
  if (typeof module === 'object' && module.exports) module.exports = root.TavrinCommands;
})(typeof window !== 'undefined' ? window : globalThis);
