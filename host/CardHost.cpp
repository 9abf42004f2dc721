/*
 * Turns a settings file and the movie's fscommand calls into actions on a window, a player and the
 * file system. Start reads the settings, shapes the window and ends in LoadMovie, which hands the
 * player its movie. Calls then arrive through the handler installed by the constructor:
 * HandleFSCommand guards against errors, DispatchFSCommand looks the name up in a table, and the
 * chosen method takes its argument text apart, usually at "|". Answers go back to the movie as
 * player variables such as LoadedData. GetIniValue reads the settings file whose name Start
 * settles, so that name must be known before the movie asks.
 */
#include "CardHost.h"

#include <climits>

#include "FileListDocument.h"
#include "IniSettings.h"
#include "Platform.h"
#include "FileIterator.h"
#include "FileOps.h"
#include "Executable.h"
#include "TextFiles.h"
#include "WideStrings.h"
#include "swf/SwfFile.h"

namespace tavrin::host {

// An index beyond the fields of a command's argument.
TAVRIN_EXCEPTION_CLASS(RangeError, Exception)

namespace {

const std::string kParams = "Params";

// Texts shown to the user pass through the ANSI code page, as 8-bit texts;
// what the page lacks shows as its default character.
std::u16string ThroughAnsi(const std::u16string &text) {
  // Asked for on each call, because Start may switch the code page while reading the settings.
  const int cp = os::GetACP();
  return os::MultiByteToWide(cp, os::WideToMultiByte(cp, text));
}
// Loses characters the code page lacks, so it serves numbers and settings texts; file names go
// through ToPath instead.
std::string ToAnsi(const std::u16string &text) { return os::WideToMultiByte(os::GetACP(), text); }
std::u16string FromAnsi(const std::string &text) { return os::MultiByteToWide(os::GetACP(), text); }

// File names: 8-bit paths are UTF-8.
std::string ToPath(const std::u16string &path) { return os::WideToMultiByte(os::CP_UTF8, path); }
std::u16string FromPath(const std::string &path) { return os::MultiByteToWide(os::CP_UTF8, path); }

// The result refers into the vector, which must outlive it. With no fields at all even index 0
// throws, and HandleFSCommand turns that into an error box.
const std::u16string &Field(const std::vector<std::u16string> &fields, size_t index) {
  if (index >= fields.size()) throw RangeError("Range check error");
  return fields[index];
}

// FileName with the extension of its last component replaced by Ext (or Ext
// appended when it has none).
std::string ChangeFileExt(const std::string &fileName, const std::string &ext) {
  // Whichever comes last, a dot or a separator, decides. "lesson.swf" with ".ini" gives
  // "lesson.ini"; in "cards.v2/lesson" the slash comes last, so the folder's dot is left alone and
  // the result is "cards.v2/lesson.ini".
  const size_t dot = fileName.find_last_of(".\\/");
  if (dot != std::string::npos && fileName[dot] == '.') return fileName.substr(0, dot) + ext;
  return fileName + ext;
}

// True when Target names Source itself or something inside the folder
// Source: copying there would overwrite the source while reading it, or
// grow the tree being copied without end.
bool TargetWithinSource(const std::string &source, const std::string &target) {
  os::FileStatus s, t;
  std::string targetNative = os::ResolvePath(target);
  // A source without a status can match nothing, so the answer is false and the caller goes on to
  // its copy.
  if (!os::GetFileStatus(source, s)) return false;
  // Walk from the target up through its existing ancestors.
  std::string probe = os::GetFullPathName(targetNative);
  // Files are compared by device and index, not by spelling, so two names of one folder still
  // match. With source /a/b and target /a/b/c/d, where c does not exist yet, the two longer paths
  // give no status and are passed over; /a/b then matches and the answer is true.
  while (!probe.empty()) {
    if (os::GetFileStatus(probe, t) && t.Device == s.Device && t.Index == s.Index) return true;
    const size_t slash = probe.find_last_of(os::kPathSeparators);
    // The root is tested once and ends the walk. Cutting "/" at its slash would give "/" again,
    // and the loop would not end.
    if (slash == std::string::npos || probe == "/") break;
    probe = slash == 0 ? std::string("/") : probe.substr(0, slash);
  }
  return false;
}

} // namespace

// Why the file at Path cannot be played, as a message with one %s for the
// file's name; nullptr when it is a movie the player can take. Movies of a
// kind this program does not rewrite (compressed with LZMA, say) are left
// to the player. The header is checked before the rest is read, so that a
// large file that is no movie is refused at once.
const char16_t *MovieProblem(const std::string &path) {
  const char16_t *const cannotRead = u"Не удаётся прочитать файл \"%s\"";
  const char16_t *const notAMovie = u"Файл \"%s\" не является роликом Flash (SWF)";
  std::string bytes;
  if (!os::ReadFileStart(path, bytes, swf::Movie::HeaderSize)) return cannotRead;
  if (!swf::Movie::IsSwf(swf::ByteView(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size())))
    return notAMovie;
  if (!os::ReadWholeFile(path, bytes, swf::Movie::MaxFileSize)) return cannotRead;
  const swf::ByteView view(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
  // The file has been read a second time and may have changed since the header check, so the whole
  // content is checked again before parsing.
  if (!swf::Movie::IsSwf(view)) return notAMovie;
  try {
    // The parsed movie is dropped; what counts is whether parsing throws. An UnsupportedSwf falls
    // through to the nullptr below and so counts as playable. Its handler must stay ahead of the
    // SwfError one, since handlers are tried in order.
    swf::Movie::Parse(view);
  } catch (const swf::UnsupportedSwf &) {
  } catch (const swf::SwfError &) {
    return u"Ролик \"%s\" повреждён или записан не полностью";
  }
  return nullptr;
}

// Window and player are kept as references and must outlive this object. An empty exeName is
// replaced by the running program's own path.
CardHost::CardHost(HostWindow &window, player::FlashPlayer &flashPlayer, const std::string &exeName)
    : window_(window), player_(flashPlayer), exeName_(exeName.empty() ? files::GetAppFileName() : exeName) {
  // These options hold for every open dialog; title, filter, file name, start folder and multiple
  // selection are filled in by each OpenFileDialog call.
  openDialog_.PathMustExist = true;
  openDialog_.FileMustExist = true;
  openDialog_.ShowReadOnly = true;
  openDialog_.OverwritePrompt = false;
  openDialog_.EnableSizing = true;
  openDialog_.DefaultExt = u"swf";
  openDialog_.NoChangeDir = false;

  saveDialog_.MultiSelect = false;
  saveDialog_.PathMustExist = false;
  saveDialog_.FileMustExist = false;
  saveDialog_.ShowReadOnly = false;
  // A card chosen for saving is never replaced unasked; once the user has
  // confirmed, the movie gets the same reply as for a new file.
  saveDialog_.OverwritePrompt = true;
  saveDialog_.EnableSizing = true;
  saveDialog_.NoChangeDir = false;

  // The handler captures this object's address, so it is valid only until the destructor removes
  // it.
  player_.SetFSCommandHandler(
      [this](const std::u16string &command, const std::u16string &args) { HandleFSCommand(command, args); });
}

// The player outlives this object; a handler left in place would call into a destroyed host.
CardHost::~CardHost() { player_.SetFSCommandHandler(nullptr); }

// Follows exeName_, which the caller may choose, so this can be the card's folder rather than that
// of the running program.
std::string CardHost::AppPath() const { return files::ExtractPath(exeName_); }

// ---- Start-up ----

bool CardHost::Start() {
  // A name given through SetIniFileName wins; otherwise "tavrin.exe" leads to "tavrin.ini" in the
  // same folder.
  if (iniFileName_.empty()) iniFileName_ = ChangeFileExt(exeName_, ".ini");

  IniSettings settings;
  settings.LoadFromFile(iniFileName_);

  // The code page of the settings' own texts and of every 8-bit text shown.
  int codePage = 0;
  // Must come before the caption is converted below and before LoadMovie converts the Movie
  // setting, since both go through the ANSI code page. A missing or non-numeric value leaves the
  // page as it is.
  if (TryParseInteger(settings.ReadString(kParams, "CodePage", std::string()), codePage)) os::SetAnsiCodePage(codePage);

  movie_ = settings.ReadString(kParams, "Movie", std::string());
  webPlayer_ = settings.ReadBool(kParams, "WebPlayer", false);
  // The override counts as soon as it is set, even when empty: SetScorm("") selects no Scorm
  // whatever the settings say.
  scorm_ = scormOverride_ ? *scormOverride_ : settings.ReadString(kParams, "Scorm", std::string());
  player_.SetMenu(settings.ReadBool(kParams, "ShowContextMenu", true));
  window_.SetCaption(FromAnsi(settings.ReadString(kParams, "Caption", std::string())));
  // The window's present size is the default, so a settings file with only Width changes the width
  // and keeps the height.
  const int width = settings.ReadInteger(kParams, "Width", window_.GetClientWidth());
  const int height = settings.ReadInteger(kParams, "Height", window_.GetClientHeight());
  window_.SetClientSize(width, height);
  if (!settings.ReadBool(kParams, "Sizeable", true)) window_.SetSizeable(false);
  // On unless the settings say otherwise, so a card without this key opens maximized even when it
  // gives Width and Height.
  if (settings.ReadBool(kParams, "Maximize", true)) window_.Maximize();
  settings.Clear();

  return LoadMovie();
}

// A file set by SetMovieFile is used exactly as given. The Movie setting may be relative: "a.swf"
// with the folder "/cards/" becomes "/cards/a.swf".
bool CardHost::LoadMovie() {
  std::string path = movieFile_;
  if (path.empty()) {
    if (movie_.empty()) {
      ShowWideMessage(u"Не указано название файла анимации", {});
      return false;
    }
    // The setting is 8-bit text of the settings file; as a path it is UTF-8.
    path = ToPath(FromAnsi(movie_));
    if (!files::IsAbsolutePath(path)) path = files::CombinePath(AppPath(), path);
  }
  // Tested ahead of the movie check so that a missing file gets its own message rather than the
  // one for an unreadable file.
  if (!files::FileExists(path)) {
    ShowWideMessage(u"Не найден файл \"%s\"", {FromPath(path)});
    return false;
  }
  // The check's result is itself the message format, and nullptr means no objection. Without a
  // check installed the condition is false and the file goes straight to the player.
  if (const char16_t *problem = movieCheck_ ? movieCheck_(path) : nullptr) {
    ShowWideMessage(problem, {FromPath(path)});
    return false;
  }
  player_.SetMovie(FromPath(path));
  player_.Play();
  return true;
}

// ---- Command channel ----

namespace {

// A command handler that takes only the argument text, called as an entry
// of the command table.
template <void (CardHost::*Handler)(const std::u16string &)>
void WithArgs(CardHost &host, const std::u16string &, const std::u16string &args) {
  (host.*Handler)(args);
}

} // namespace

// Stops Exception and std::exception; anything else thrown passes on to the player. Both kinds of
// message are read as text in the ANSI code page.
void CardHost::HandleFSCommand(const std::u16string &command, const std::u16string &args) {
  try {
    DispatchFSCommand(command, args);
  } catch (const Exception &e) {
    window_.ShowError(FromAnsi(e.Message()));
  } catch (const std::exception &e) {
    window_.ShowError(FromAnsi(e.what()));
  }
}

// Handlers are plain function pointers and capture nothing, so the host is passed in. The name
// comes along as the movie spelled it, for messages that quote the call.
struct CardHost::CommandEntry {
  const char16_t *name;
  void (*handler)(CardHost &host, const std::u16string &command, const std::u16string &args);
};

// The first entry whose name matches serves the call; a name not listed
// here is not a command of ours and is ignored.
std::span<const CardHost::CommandEntry> CardHost::CommandTable() {
  // Static, because the returned span refers to this array after the function has ended. SaveDLR
  // has a lambda of its own since its handler also needs the called name, which WithArgs drops.
  static constexpr CommandEntry kCommands[] = {
      {u"SaveData", WithArgs<&CardHost::SaveData>},
      {u"SaveDLR", [](CardHost &host, const std::u16string &calledAs,
                      const std::u16string &text) { host.ExportPackageCommand(calledAs, text); }},
      {u"LoadData", WithArgs<&CardHost::LoadData>},
      {u"Quit", WithArgs<&CardHost::Quit>},
      {u"Maximize", WithArgs<&CardHost::Maximize>},
      {u"SetHeight", WithArgs<&CardHost::SetHeight>},
      {u"SetWidth", WithArgs<&CardHost::SetWidth>},
      {u"OpenFileDialog", WithArgs<&CardHost::OpenFileDialog>},
      {u"SaveFileDialog", WithArgs<&CardHost::SaveFileDialog>},
      {u"GetDirectoryContent", WithArgs<&CardHost::GetDirectoryContent>},
      {u"CreateDirectory", WithArgs<&CardHost::CreateDirectory>},
      {u"DeleteFile", WithArgs<&CardHost::DeleteFile>},
      {u"CopyFile", WithArgs<&CardHost::CopyFile>},
      {u"SetWindowCaption", WithArgs<&CardHost::SetWindowCaption>},
      {u"GetIniValue", WithArgs<&CardHost::GetIniValue>},
      {u"GetAppDirectory", WithArgs<&CardHost::GetAppDirectory>},
  };
  return kCommands;
}

void CardHost::DispatchFSCommand(const std::u16string &command, const std::u16string &args) {
  for (const CommandEntry &entry : CommandTable()) {
    if (text::SameText(command, entry.name)) {
      entry.handler(*this, command, args);
      return;
    }
  }
}

std::vector<std::u16string> CardHost::CommandNames() {
  std::vector<std::u16string> names;
  // Taken from the table that dispatches, so a command added there is listed here as well.
  for (const CommandEntry &entry : CommandTable()) names.emplace_back(entry.name);
  return names;
}

void CardHost::ShowWideMessage(std::u16string_view format, std::initializer_list<FormatArg> arguments) {
  // Converted after formatting, so the arguments are affected too: a file name outside the code
  // page shows default characters in the message, while the path in use stays intact.
  window_.ShowMessage(ThroughAnsi(WideFormat(format, arguments)));
}

void CardHost::ShowBadArgument(const std::u16string &commandName, const std::u16string &args) {
  ShowWideMessage(u"Неверный формат аргумента при вызове FSCommand(\"%s\", \"%s\")", {commandName, args});
}

void CardHost::ExportPackageCommand(const std::u16string &command, const std::u16string &args) {
  // Fields after the second are ignored, so data for this command cannot contain "|", unlike the
  // data of SaveData.
  const std::vector<std::u16string> fields = text::Split(args, u"|", true, false);
  if (fields.size() < 2) {
    ShowBadArgument(command, args);
    return;
  }
  ExportPackage(fields[0], fields[1]);
}

// ---- Window commands ----

void CardHost::Quit(const std::u16string &) { window_.Close(); }

void CardHost::Maximize(const std::u16string &) { window_.Maximize(); }

void CardHost::SetHeight(const std::u16string &args) {
  int value = 0;
  // Text that is no number falls back to the current height, which leaves the window as it was.
  // This is the window's own height, not the client height that Start sets.
  if (!TryParseInteger(ToAnsi(args), value)) value = window_.GetHeight();
  window_.SetHeight(value);
}

void CardHost::SetWidth(const std::u16string &args) {
  int value = 0;
  if (!TryParseInteger(ToAnsi(args), value)) value = window_.GetWidth();
  window_.SetWidth(value);
}

void CardHost::SetWindowCaption(const std::u16string &args) {
  const std::u16string caption = ThroughAnsi(args);
  window_.SetCaption(caption);
  window_.SetApplicationTitle(caption);
}

void CardHost::GetAppDirectory(const std::u16string &) {
  player_.SetVariable(u"GetAppDirectoryData", FromPath(AppPath()));
}

// ---- Data commands ----

void CardHost::SaveData(const std::u16string &args) {
  // The position counts from 1: 0 means no bar and 1 an empty file name, and both are refused. For
  // "a|b|c" it is 2, giving the name "a" and the data "b|c"; only the first bar separates, so the
  // data may hold more of them.
  const int32_t p = text::PosFrom(u"|", args, 1);
  if (p <= 1) {
    ShowBadArgument(u"SaveData", args);
    return;
  }
  const std::u16string fileName = args.substr(0, static_cast<size_t>(p - 1));
  const std::u16string data = args.substr(static_cast<size_t>(p));
  files::SaveWideStringToFile(fileName, data, files::TextEncoding::kUtf8, true, 5, 500);
}

void CardHost::LoadData(const std::u16string &args) {
  // When the file is missing the user sees a message and LoadedData is not set, so the movie must
  // not take an old value for an answer.
  if (files::FileExists(ToPath(args))) {
    std::u16string text;
    files::LoadWideStringFromFile(args, text, files::TextEncoding::kAuto, 5, 500);
    player_.SetVariable(u"LoadedData", text);
  } else {
    ShowWideMessage(u"Не найден файл \"%s\"", {args});
  }
}

// ---- File-system commands ----

void CardHost::GetDirectoryContent(const std::u16string &args) {
  FileListDocument document;
  const std::string folder = ToPath(args) + "\\";
  const files::FileIteratorPtr iterator = files::CreateIterator(folder, "*.*", false, 16, ',');
  while (iterator->Next()) {
    const std::string fullName = iterator->GetCurrent()->FullName();
    // Each entry is stored with a mark telling whether it is a folder, since the name alone would
    // not show the movie which it is.
    document.AddItem(FromPath(fullName), files::DirectoryExists(fullName));
  }
  player_.SetVariable(u"GetDirectoryContentData", document.Text());
}

void CardHost::CreateDirectory(const std::u16string &args) {
  // The argument is joined to the card's folder, whereas DeleteFile and CopyFile use their paths
  // as given.
  const std::u16string path = files::NormalizePath(files::CombinePath(FromPath(AppPath()), args), u'\\');
  files::ForceDirectories(ToPath(path));
}

void CardHost::DeleteFile(const std::u16string &args) {
  const std::vector<std::u16string> fields = text::Split(args, u"|", true, false);
  // An argument without fields raises RangeError here and ends in the error box, not in the
  // malformed-argument message.
  const std::u16string &pathText = Field(fields, 0);
  const std::string path = ToPath(pathText);
  if (files::FileExists(path)) {
    os::DeleteFile(path);
  } else if (files::DirectoryExists(pathText)) {
    // "dir|true" deletes through DeleteDirectory; any other second field, or none, goes to
    // RemoveDirectory. A path that is neither file nor folder is passed over silently.
    if (fields.size() >= 2 && text::SameText(fields[1], u"true"))
      files::DeleteDirectory(path);
    else
      os::RemoveDirectory(path);
  }
}

void CardHost::CopyFile(const std::u16string &args) {
  const std::vector<std::u16string> fields = text::Split(args, u"|", true, false);
  if (fields.size() < 2) {
    ShowBadArgument(u"CopyFile", args);
    return;
  }
  // Overwriting must be asked for with "true" in the third field; "a|b" and "a|b|1" both leave it
  // off.
  const bool overwrite = fields.size() >= 3 && text::SameText(fields[2], u"true");
  CopyFileOrFolder(fields[0], fields[1], overwrite);
}

void CardHost::CopyFileOrFolder(const std::u16string &source, const std::u16string &target, bool overwrite) {
  const std::string sourcePath = ToPath(source);
  const std::string targetPath = ToPath(target);
  if (files::FileExists(sourcePath)) {
    if (TargetWithinSource(sourcePath, targetPath)) return; // a file onto itself
    files::CopyFile(sourcePath, targetPath, false, !overwrite);
  } else if (files::DirectoryExists(source)) {
    // Without overwrite a folder is copied only to a name not yet in use, so it is never merged
    // into an existing one.
    if (!overwrite && (files::FileExists(targetPath) || files::DirectoryExists(targetPath))) return;
    if (TargetWithinSource(sourcePath, targetPath)) return; // a tree into itself
    files::CopyDirectory(sourcePath, targetPath, true);
  }
}

void CardHost::GetIniValue(const std::u16string &args) {
  const std::vector<std::u16string> fields = text::Split(args, u"|", true, false);
  if (fields.size() < 2) {
    ShowBadArgument(u"GetIniValue", args);
    return;
  }
  // A missing third field means an empty default, so the movie cannot tell an absent key from an
  // empty one unless it supplies a default.
  const std::u16string defaultValue = fields.size() >= 3 ? fields[2] : std::u16string();
  player_.SetVariable(u"GetIniValueData", GetPrivateProfileString(ToAnsi(fields[0]), ToAnsi(fields[1]),
                                                                  ToAnsi(defaultValue), iniFileName_));
}

// ---- Dialog commands ----

namespace {

// Joins the fields from firstPattern on into one filter entry. For "Open|false|a.txt|*.txt|*.doc"
// and firstPattern 3 the patterns become "*.txt;*.doc"; with three fields or fewer the filter
// shows all files.
std::u16string DialogFilter(const std::vector<std::u16string> &fields, size_t firstPattern) {
  if (fields.size() > firstPattern)
    return u"Избранные файлы|" +
           text::Join(fields, u";", static_cast<int32_t>(firstPattern), static_cast<int32_t>(fields.size()));
  return u"Все файлы|*.*";
}

} // namespace

void CardHost::OpenFileDialog(const std::u16string &args) {
  const std::vector<std::u16string> fields = text::Split(args, u"|", true, true);
  openDialog_.Title = ThroughAnsi(Field(fields, 0));
  // Any second field except "false" allows several files, even "0"; with no second field one file
  // is chosen.
  openDialog_.MultiSelect = fields.size() >= 2 && !text::SameText(fields[1], u"false");
  openDialog_.FileName = fields.size() >= 3 ? fields[2] : std::u16string();
  openDialog_.Filter = ThroughAnsi(DialogFilter(fields, 3));
  openDialog_.InitialDir = FromPath(files::ExcludeTrailingDelimiter(AppPath()));

  std::vector<std::u16string> files;
  if (!window_.ExecuteOpenDialog(openDialog_, files)) {
    // Cancelling also sets the variable, to empty text, so the files of an earlier dialog are not
    // taken for this answer.
    player_.SetVariable(u"OpenFileDialogData", std::u16string());
    return;
  }
  // Holds the answer to one file when the movie asked for one, whatever number the window
  // returned.
  if (!openDialog_.MultiSelect && files.size() > 1) files.resize(1);
  FileListDocument document;
  for (const std::u16string &file : files) document.AddItem(file, files::DirectoryExists(file));
  player_.SetVariable(u"OpenFileDialogData", document.Text());
}

void CardHost::SaveFileDialog(const std::u16string &args) {
  const std::vector<std::u16string> fields = text::Split(args, u"|", true, true);
  saveDialog_.Title = ThroughAnsi(Field(fields, 0));
  saveDialog_.FileName = fields.size() >= 2 ? fields[1] : std::u16string();
  // Patterns start one field earlier than for opening, as this argument has no field for multiple
  // selection.
  saveDialog_.Filter = ThroughAnsi(DialogFilter(fields, 2));
  saveDialog_.InitialDir = FromPath(files::ExcludeTrailingDelimiter(AppPath()));

  std::u16string fileName;
  // Anything the dialog left in the name is dropped on cancel, so empty text means no choice. The
  // reply is the bare name, not a list document as in OpenFileDialog.
  if (!window_.ExecuteSaveDialog(saveDialog_, fileName)) fileName.clear();
  player_.SetVariable(u"SaveFileDialogData", fileName);
}

} // namespace tavrin::host
