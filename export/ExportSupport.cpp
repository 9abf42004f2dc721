#include "ExportSupport.h"

#include "Platform.h"

AnsiString TExportSupport::ExecutableFolder() {
  AnsiString exe = os::GetModuleFileName();
  size_t slash = exe.find_last_of('/');
  return slash == AnsiString::npos ? AnsiString() : exe.substr(0, slash + 1);
}

bool TExportSupport::IsFile(const AnsiString &path) {
  if (path.empty())
    return false;
  uint32_t attributes = os::GetFileAttributes(path);
  return attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

AnsiString TExportSupport::FindSupportFile(const AnsiString &name, const AnsiString &appFolder) {
  if (IsFile(name))
    return name;
  if (!appFolder.empty()) {
    AnsiString folder = appFolder;
    if (folder.back() != '/' && folder.back() != '\\')
      folder += '/';
    AnsiString beside = folder + name;
    if (IsFile(beside))
      return beside;
  }
  return name;
}

AnsiString TExportSupport::Ansi(std::string_view utf8) {
  return os::WideToMultiByte(os::GetACP(), os::MultiByteToWide(os::CP_UTF8, utf8));
}

AnsiString TExportSupport::XmlEscape(std::string_view text) {
  AnsiString out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c; break;
    }
  }
  return out;
}
