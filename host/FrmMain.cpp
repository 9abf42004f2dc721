/*
 * Runs the main window's logic: reads the settings, starts the movie, then serves the commands the
 * movie sends. The constructor binds the player's event, which leads through
 * FlashPlayerFSCommandEvent, where exceptions become error boxes, to the table in
 * FlashPlayerFSCommand and on to one handler. Handlers with several arguments cut their text at
 * bars, and those that owe an answer set a player variable such as LoadedData. FormCreate belongs
 * before the commands, since it settles FIniFileName and the code page that the text conversions
 * use.
 */
#include "FrmMain.h"

#include <climits>

#include "FileListDocument.h"
#include "IniSettings.h"
#include "Platform.h"
#include "RuvFileIterator.h"
#include "RuvFileUtil.h"
#include "RuvOSUtil.h"
#include "RuvStrmUtil.h"
#include "RuvWideStrUtil.h"

// An index beyond the fields of a command's argument.
TAVRIN_EXCEPTION_CLASS(ERangeError, Exception)

namespace {

const AnsiString kParams = "Params";

// Texts shown to the user pass through the ANSI code page, as 8-bit texts;
// what the page lacks shows as its default character.
WideString ThroughAnsi(const WideString &text) {
  // The code page is asked for on each call, so a CodePage setting applied by FormCreate counts
  // from then on.
  const int cp = os::GetACP();
  return os::MultiByteToWide(cp, os::WideToMultiByte(cp, text));
}
AnsiString ToAnsi(const WideString &text) { return os::WideToMultiByte(os::GetACP(), text); }
WideString FromAnsi(const AnsiString &text) { return os::MultiByteToWide(os::GetACP(), text); }

// File names: 8-bit paths are UTF-8.
AnsiString ToPath(const WideString &path) { return os::WideToMultiByte(os::CP_UTF8, path); }
WideString FromPath(const AnsiString &path) { return os::MultiByteToWide(os::CP_UTF8, path); }

// Gives a reference into Fields, so the array must outlive its use. An index past the end throws,
// which reaches the user as an error box through FlashPlayerFSCommandEvent.
const WideString &Field(const TWideStringDynArray &fields, size_t index) {
  if (index >= fields.size()) throw ERangeError("Range check error");
  return fields[index];
}

// FileName with the extension of its last component replaced by Ext (or Ext
// appended when it has none).
AnsiString ChangeFileExt(const AnsiString &fileName, const AnsiString &ext) {
  // The path delimiters are searched for together with the dot, so a dot in a folder name is not
  // taken for an extension: with ".ini", "a.b/c" gives "a.b/c.ini" and "a/c.exe" gives "a/c.ini".
  const size_t dot = fileName.find_last_of(".\\/");
  if (dot != AnsiString::npos && fileName[dot] == '.') return fileName.substr(0, dot) + ext;
  return fileName + ext;
}

// True when Target names Source itself or something inside the folder
// Source: copying there would overwrite the source while reading it, or
// grow the tree being copied without end.
bool TargetWithinSource(const AnsiString &source, const AnsiString &target) {
  os::FileStatus s, t;
  std::string targetNative = os::ResolvePath(target);
  // Without an existing source there is no identity to compare with, so the answer is false.
  if (!os::GetFileStatus(source, s)) return false;
  // Walk from the target up through its existing ancestors.
  std::string probe = os::GetFullPathName(targetNative);
  while (!probe.empty()) {
    // Device and index together identify a file whatever its spelling. For source "/a/b" and
    // target "/a/b/c/d" with c and d not there yet, the walk passes d and c, which have no status,
    // and matches at "/a/b".
    if (os::GetFileStatus(probe, t) && t.Device == s.Device && t.Index == s.Index) return true;
    const size_t slash = probe.find_last_of('/');
    // The root is tested once like the other ancestors; stopping here keeps the walk from
    // repeating it for ever.
    if (slash == std::string::npos || probe == "/") break;
    probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
  }
  return false;
}

}  // namespace

TTavrinMain::TTavrinMain(ITavrinWindow &window, TShockwaveFlash &flashPlayer, const AnsiString &exeName)
    : Window(window), FlashPlayer(flashPlayer), FExeName(exeName.empty() ? TRuvOSUtil::GetAppFileName() : exeName) {
  // These options hold for the whole run. Title, file name, filter and initial folder are set anew
  // by OpenFileDialog and SaveFileDialog on each call.
  OpenDialog.PathMustExist = true;
  OpenDialog.FileMustExist = true;
  OpenDialog.ShowReadOnly = true;
  OpenDialog.OverwritePrompt = false;
  OpenDialog.EnableSizing = true;
  OpenDialog.DefaultExt = u"swf";
  OpenDialog.NoChangeDir = false;

  SaveDialog.MultiSelect = false;
  SaveDialog.PathMustExist = false;
  SaveDialog.FileMustExist = false;
  SaveDialog.ShowReadOnly = false;
  SaveDialog.OverwritePrompt = false;
  SaveDialog.EnableSizing = true;
  SaveDialog.NoChangeDir = false;

  // The handler captures this, so it is valid only as long as this object lives at this address;
  // the destructor takes it off again.
  FlashPlayer.OnFSCommand = [this](const WideString &command, const WideString &args) {
    FlashPlayerFSCommandEvent(command, args);
  };
}

// The player is only referenced and can outlive this object, so the handler that captures this
// must not stay behind.
TTavrinMain::~TTavrinMain() { FlashPlayer.OnFSCommand = nullptr; }

// Follows the ExeName given to the constructor, so passing another path moves the base of relative
// movie paths, of new folders and of the dialogs' starting folder.
AnsiString TTavrinMain::AppPath() const { return TRuvFileUtil::ExtractPath(FExeName); }

// ---- Start-up ----

void TTavrinMain::FormCreate() {
  // A caller can set FIniFileName beforehand to use another settings file. GetIniValue later reads
  // from the same path.
  if (FIniFileName.empty()) FIniFileName = ChangeFileExt(FExeName, ".ini");

  TIniSettings settings;
  settings.LoadFromFile(FIniFileName);

  // The code page of the settings' own texts and of every 8-bit text shown.
  int codePage = 0;
  // This has to come before the caption and the movie name are converted below, since FromAnsi
  // uses the page set here. A missing or non-numeric value leaves the current page in force.
  if (TryParseInteger(settings.ReadString(kParams, "CodePage", AnsiString()), codePage))
    os::SetAnsiCodePage(codePage);

  FMovie = settings.ReadString(kParams, "Movie", AnsiString());
  FlashPlayer.SetMenu(settings.ReadBool(kParams, "ShowContextMenu", true));
  Window.SetCaption(FromAnsi(settings.ReadString(kParams, "Caption", AnsiString())));
  // The window's present client size is the default, so a setting that gives only Width keeps the
  // height as it is.
  const int width = settings.ReadInteger(kParams, "Width", Window.GetClientWidth());
  const int height = settings.ReadInteger(kParams, "Height", Window.GetClientHeight());
  Window.SetClientSize(width, height);
  if (!settings.ReadBool(kParams, "Sizeable", true)) Window.SetSizeable(false);
  if (settings.ReadBool(kParams, "Maximize", true)) Window.Maximize();
  settings.Clear();

  LoadMovie();
}

void TTavrinMain::LoadMovie() {
  if (FMovie.empty()) {
    ShowWideMessage(u"Не указано название файла анимации", {});
    return;
  }
  // The setting is 8-bit text of the settings file; as a path it is UTF-8.
  AnsiString path = ToPath(FromAnsi(FMovie));
  // A relative name is taken from the program's folder, not from the current folder, which can
  // differ.
  if (!TRuvFileUtil::IsAbsolutePath(path)) path = TRuvFileUtil::CombinePath(AppPath(), path);
  if (TRuvFileUtil::FileExists(path)) {
    FlashPlayer.SetMovie(FromPath(path));
    FlashPlayer.Play();
  } else {
    // The message shows the resolved path, not the raw setting, so the user sees where the file
    // was looked for.
    ShowWideMessage(u"Не найден файл \"%s\"", {FromPath(path)});
  }
}

// ---- Command channel ----

namespace {

// A command handler that takes only the argument text, called as an entry
// of the command table.
template <void (TTavrinMain::*Handler)(const WideString &)>
void WithArgs(TTavrinMain &host, const WideString &, const WideString &args) {
  (host.*Handler)(args);
}

}  // namespace

void TTavrinMain::FlashPlayerFSCommandEvent(const WideString &command, const WideString &args) {
  try {
    // A command that throws before its SetVariable leaves that variable at its old value: the user
    // gets an error box, the movie no new answer.
    FlashPlayerFSCommand(command, args);
  } catch (const Exception &e) {
    Window.ShowError(FromAnsi(e.Message()));
  } catch (const std::exception &e) {
    Window.ShowError(FromAnsi(e.what()));
  }
}

void TTavrinMain::FlashPlayerFSCommand(const WideString &command, const WideString &args) {
  using THandler = void (*)(TTavrinMain &host, const WideString &command, const WideString &args);
  // A row pairs a command name with a plain function pointer. WithArgs turns a member function
  // into such a pointer and drops the command name, so a new handler that needs only its arguments
  // takes one row.
  struct TCommand {
    const char16_t *name;
    THandler handler;
  };
  // The first entry whose name matches serves the call; a name not listed
  // here is not a command of ours and is ignored.
  static constexpr TCommand kCommands[] = {
      {u"SaveData", WithArgs<&TTavrinMain::SaveData>},
      {u"SaveDLR",
       [](TTavrinMain &host, const WideString &calledAs, const WideString &text) {
         // The name goes along as the movie spelled it, because DispatchSaveDLR quotes it in the
         // malformed-argument message.
         host.DispatchSaveDLR(calledAs, text);
       }},
      {u"LoadData", WithArgs<&TTavrinMain::LoadData>},
      {u"Quit", WithArgs<&TTavrinMain::Quit>},
      {u"Maximize", WithArgs<&TTavrinMain::Maximize>},
      {u"SetHeight", WithArgs<&TTavrinMain::SetHeight>},
      {u"SetWidth", WithArgs<&TTavrinMain::SetWidth>},
      {u"OpenFileDialog", WithArgs<&TTavrinMain::OpenFileDialog>},
      {u"SaveFileDialog", WithArgs<&TTavrinMain::SaveFileDialog>},
      {u"GetDirectoryContent", WithArgs<&TTavrinMain::GetDirectoryContent>},
      {u"CreateDirectory", WithArgs<&TTavrinMain::CreateDirectory>},
      {u"DeleteFile", WithArgs<&TTavrinMain::DeleteFile>},
      {u"CopyFile", WithArgs<&TTavrinMain::CopyFile>},
      {u"SetWindowCaption", WithArgs<&TTavrinMain::SetWindowCaption>},
      {u"GetIniValue", WithArgs<&TTavrinMain::GetIniValue>},
      {u"GetAppDirectory", WithArgs<&TTavrinMain::GetAppDirectory>},
  };
  for (const TCommand &entry : kCommands) {
    if (TRuvWideStrUtil::SameText(command, entry.name)) {
      entry.handler(*this, command, args);
      return;
    }
  }
}

void TTavrinMain::ShowWideMessage(std::u16string_view format, std::initializer_list<TFormatArg> arguments) {
  Window.ShowMessage(ThroughAnsi(WideFormat(format, arguments)));
}

void TTavrinMain::ShowBadArgument(const WideString &commandName, const WideString &args) {
  ShowWideMessage(u"Неверный формат аргумента при вызове FSCommand(\"%s\", \"%s\")", {commandName, args});
}

void TTavrinMain::DispatchSaveDLR(const WideString &command, const WideString &args) {
  // Fields after the second are dropped, so data holding a bar ends at that bar; SaveData, by
  // contrast, cuts only once.
  const TWideStringDynArray fields = TRuvWideStrUtil::Split(args, u"|", true, false);
  if (fields.size() < 2) {
    ShowBadArgument(command, args);
    return;
  }
  SaveDLR(fields[0], fields[1]);
}

// ---- Window commands ----

void TTavrinMain::Quit(const WideString &) { Window.Close(); }

void TTavrinMain::Maximize(const WideString &) { Window.Maximize(); }

void TTavrinMain::SetHeight(const WideString &args) {
  int value = 0;
  // Text that is not a number falls back to the current height, so the call below then asks for no
  // change.
  if (!TryParseInteger(ToAnsi(args), value)) value = Window.GetHeight();
  Window.SetHeight(value);
}

void TTavrinMain::SetWidth(const WideString &args) {
  int value = 0;
  if (!TryParseInteger(ToAnsi(args), value)) value = Window.GetWidth();
  Window.SetWidth(value);
}

void TTavrinMain::SetWindowCaption(const WideString &args) {
  const WideString caption = ThroughAnsi(args);
  // The command changes both the title bar and the application title, while the Caption setting
  // read in FormCreate changes only the title bar.
  Window.SetCaption(caption);
  Window.SetApplicationTitle(caption);
}

void TTavrinMain::GetAppDirectory(const WideString &) {
  FlashPlayer.SetVariable(u"GetAppDirectoryData", FromPath(AppPath()));
}

// ---- Data commands ----

void TTavrinMain::SaveData(const WideString &args) {
  // Positions count from 1. A result of 1 means the bar comes first and the file name is empty, so
  // it is refused together with a missing bar.
  const int32_t p = TRuvWideStrUtil::PosFrom(u"|", args, 1);
  if (p <= 1) {
    ShowBadArgument(u"SaveData", args);
    return;
  }
  // Only the first bar separates. In "a.xml|x|y" it stands at position 6, so the name is the first
  // 5 characters, "a.xml", and the data starts at offset 6 and keeps its own bar: "x|y".
  const WideString fileName = args.substr(0, static_cast<size_t>(p - 1));
  const WideString data = args.substr(static_cast<size_t>(p));
  TRuvStrmUtil::SaveWideStringToFile(fileName, data, csUTF8, true, 5, 500);
}

void TTavrinMain::LoadData(const WideString &args) {
  // When the file is missing, the user gets a message and LoadedData keeps its old value, so the
  // movie can't take that variable alone as a sign of success.
  if (TRuvFileUtil::FileExists(ToPath(args))) {
    WideString text;
    TRuvStrmUtil::LoadWideStringFromFile(args, text, csAuto, 5, 500);
    FlashPlayer.SetVariable(u"LoadedData", text);
  } else {
    ShowWideMessage(u"Не найден файл \"%s\"", {args});
  }
}

// ---- File-system commands ----

void TTavrinMain::GetDirectoryContent(const WideString &args) {
  TFileListDocument document;
  const AnsiString folder = ToPath(args) + "\\";
  const IRuvFileIteratorPtr iterator = TRuvFileIteratorFactory::CreateIterator(folder, "*.*", false, 16, ',');
  while (iterator->Next()) {
    const AnsiString fullName = iterator->GetCurrent()->FullName();
    // Items carry the iterator's full names, and each one is looked up on disk to tell folders
    // from files.
    document.AddItem(FromPath(fullName), TRuvFileUtil::DirectoryExists(fullName));
  }
  // Set once, after the whole listing, so an error on the way leaves the previous answer untouched
  // instead of a partial one.
  FlashPlayer.SetVariable(u"GetDirectoryContentData", document.Text());
}

void TTavrinMain::CreateDirectory(const WideString &args) {
  // The argument is combined with the program's folder, unlike in DeleteFile and CopyFile, which
  // pass their paths on as given.
  const WideString path =
      TRuvFileUtil::NormalizePath(TRuvFileUtil::CombinePath(FromPath(AppPath()), args), u'\\');
  TRuvFileUtil::ForceDirectories(ToPath(path));
}

void TTavrinMain::DeleteFile(const WideString &args) {
  const TWideStringDynArray fields = TRuvWideStrUtil::Split(args, u"|", true, false);
  const WideString &pathText = Field(fields, 0);
  const AnsiString path = ToPath(pathText);
  // A file is tried first, then a folder; a path that is neither is ignored without a message.
  if (TRuvFileUtil::FileExists(path)) {
    os::DeleteFile(path);
  } else if (TRuvFileUtil::DirectoryExists(pathText)) {
    // Only a second field of "true" selects DeleteDirectory. Anything else, even "1", goes to
    // RemoveDirectory.
    if (fields.size() >= 2 && TRuvWideStrUtil::SameText(fields[1], u"true"))
      TRuvFileUtil::DeleteDirectory(path);
    else
      os::RemoveDirectory(path);
  }
}

void TTavrinMain::CopyFile(const WideString &args) {
  const TWideStringDynArray fields = TRuvWideStrUtil::Split(args, u"|", true, false);
  if (fields.size() < 2) {
    ShowBadArgument(u"CopyFile", args);
    return;
  }
  // Overwriting must be asked for: "a|b" and "a|b|1" leave it off, "a|b|true" turns it on.
  const bool overwrite = fields.size() >= 3 && TRuvWideStrUtil::SameText(fields[2], u"true");
  CopyFileOrFolder(fields[0], fields[1], overwrite);
}

void TTavrinMain::CopyFileOrFolder(const WideString &source, const WideString &target, bool overwrite) {
  const AnsiString sourcePath = ToPath(source);
  const AnsiString targetPath = ToPath(target);
  // A source that is neither a file nor a folder falls through both branches, so nothing is copied
  // and no message appears.
  if (TRuvFileUtil::FileExists(sourcePath)) {
    if (TargetWithinSource(sourcePath, targetPath)) return;  // a file onto itself
    TRuvFileUtil::CopyFile(sourcePath, targetPath, false, !overwrite);
  } else if (TRuvFileUtil::DirectoryExists(source)) {
    // For a file the overwrite choice is handed to the copy itself; for a folder it is decided
    // here, and an existing target of either kind stops the whole copy silently.
    if (!overwrite && (TRuvFileUtil::FileExists(targetPath) || TRuvFileUtil::DirectoryExists(targetPath))) return;
    if (TargetWithinSource(sourcePath, targetPath)) return;  // a tree into itself
    TRuvFileUtil::CopyDirectory(sourcePath, targetPath, true);
  }
}

void TTavrinMain::GetIniValue(const WideString &args) {
  const TWideStringDynArray fields = TRuvWideStrUtil::Split(args, u"|", true, false);
  if (fields.size() < 2) {
    ShowBadArgument(u"GetIniValue", args);
    return;
  }
  // The third field is optional. With "Params|Width|800" the movie gets "800" when the settings
  // have no such key; without a third field the default is empty.
  const WideString defaultValue = fields.size() >= 3 ? fields[2] : WideString();
  FlashPlayer.SetVariable(u"GetIniValueData", GetPrivateProfileString(ToAnsi(fields[0]), ToAnsi(fields[1]),
                                                                      ToAnsi(defaultValue), FIniFileName));
}

// ---- Dialog commands ----

namespace {

// Builds the dialog's single filter entry from the fields at FirstPattern and after. With
// FirstPattern 3, "Title|false|a.swf|*.swf|*.xml" gives "Избранные файлы|*.swf;*.xml"; with no
// pattern fields, all files are offered.
WideString DialogFilter(const TWideStringDynArray &fields, size_t firstPattern) {
  if (fields.size() > firstPattern)
    return u"Избранные файлы|" + TRuvWideStrUtil::Join(fields, u";", static_cast<int32_t>(firstPattern),
                                                      static_cast<int32_t>(fields.size()));
  return u"Все файлы|*.*";
}

}  // namespace

void TTavrinMain::OpenFileDialog(const WideString &args) {
  const TWideStringDynArray fields = TRuvWideStrUtil::Split(args, u"|", true, true);
  OpenDialog.Title = ThroughAnsi(Field(fields, 0));
  // A missing second field means a single choice, but a present one means several unless it is
  // "false", so "0" also allows several.
  OpenDialog.MultiSelect = fields.size() >= 2 && !TRuvWideStrUtil::SameText(fields[1], u"false");
  // OpenDialog lives on between calls, so the name is reset even when none is given; otherwise the
  // last preset would show again.
  OpenDialog.FileName = fields.size() >= 3 ? fields[2] : WideString();
  OpenDialog.Filter = ThroughAnsi(DialogFilter(fields, 3));
  OpenDialog.InitialDir = FromPath(TRuvFileUtil::ExcludeTrailingDelimiter(AppPath()));

  std::vector<WideString> files;
  if (!Window.ExecuteOpenDialog(OpenDialog, files)) {
    // Cancelling answers with an empty text, not with an XML document, so the movie can tell it
    // from a list.
    FlashPlayer.SetVariable(u"OpenFileDialogData", WideString());
    return;
  }
  // Holds the answer to one file for a single choice even if the window hands back more; the first
  // one is kept.
  if (!OpenDialog.MultiSelect && files.size() > 1) files.resize(1);
  TFileListDocument document;
  for (const WideString &file : files) document.AddItem(file, TRuvFileUtil::DirectoryExists(file));
  FlashPlayer.SetVariable(u"OpenFileDialogData", document.Text());
}

void TTavrinMain::SaveFileDialog(const WideString &args) {
  const TWideStringDynArray fields = TRuvWideStrUtil::Split(args, u"|", true, true);
  SaveDialog.Title = ThroughAnsi(Field(fields, 0));
  SaveDialog.FileName = fields.size() >= 2 ? fields[1] : WideString();
  // Patterns start one field earlier than in OpenFileDialog, as there is no multiple-choice field
  // here.
  SaveDialog.Filter = ThroughAnsi(DialogFilter(fields, 2));
  SaveDialog.InitialDir = FromPath(TRuvFileUtil::ExcludeTrailingDelimiter(AppPath()));

  WideString fileName;
  // Clears whatever the window may have left in the name, so a cancelled dialog answers with an
  // empty text. A confirmed one answers with the plain name, not an XML list.
  if (!Window.ExecuteSaveDialog(SaveDialog, fileName)) fileName.clear();
  FlashPlayer.SetVariable(u"SaveFileDialogData", fileName);
}
