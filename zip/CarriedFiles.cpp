#include "CarriedFiles.h"

#include <cstdio>
#include <vector>

#include "Platform.h"
#include "ZipArchive.h"

namespace tavrin::zip {

namespace {

// The largest file the archive may carry: far beyond the player's.
constexpr uint64_t kEntryLimit = uint64_t{512} << 20;

char Separator() { return os::kPathSeparators.front(); }

bool IsFolder(const std::string &path) {
  const uint32_t attributes = os::GetFileAttributes(path);
  return attributes != os::INVALID_FILE_ATTRIBUTES && (attributes & os::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && os::kPathSeparators.find(folder.back()) == std::string_view::npos) folder += Separator();
  return folder;
}

// Path and every folder above it that is missing.
bool MakeFolders(const std::string &path) {
  if (path.empty() || IsFolder(path)) return true;
  const size_t slash = path.find_last_of(os::kPathSeparators);
  if (slash != std::string::npos && slash > 0 && !MakeFolders(path.substr(0, slash))) return false;
  return os::CreateDirectory(path) || IsFolder(path);
}

void RemoveTree(const std::string &folder) {
  os::FindData data;
  if (auto search = os::FindFirstFile(folder + Separator() + "*", data)) {
    do {
      if (data.Name == "." || data.Name == "..") continue;
      const std::string path = folder + Separator() + data.Name;
      if (data.Attributes & os::FILE_ATTRIBUTE_DIRECTORY)
        RemoveTree(path);
      else
        os::DeleteFile(path);
    } while (search->Next(data));
  }
  os::RemoveDirectory(folder);
}

// An entry name as a relative path of this system: '/'-separated parts,
// none empty, "." or "..", none holding a character a name cannot have
// here; empty for any other name.
std::string RelativePath(const std::string &name) {
  std::string path;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (end == name.size() && part.empty() && !path.empty()) break; // a folder's closing '/'
    if (part.empty() || part == "." || part == ".." || part.find_first_of("\\:*?\"<>|") != std::string::npos) return {};
    if (!path.empty()) path += Separator();
    path += part;
    start = end + 1;
  }
  return path;
}

bool WriteNewFile(const std::string &path, const std::string &bytes) {
  const int fd = os::CreateFile(path, os::GENERIC_WRITE, 0, os::CREATE_NEW, 0);
  if (fd < 0) return false;
  bool written = true;
  for (size_t done = 0; written && done < bytes.size();) {
    const int64_t n = os::WriteFile(fd, bytes.data() + done, static_cast<int64_t>(bytes.size() - done));
    written = n > 0;
    if (written) done += static_cast<size_t>(n);
  }
  os::CloseFile(fd);
  return written;
}

// The archive's contents in eight hex digits and the entry count: names,
// sizes and CRCs. Another build of the program carries other files and so
// gets a folder of its own.
std::string ContentsKey(Archive &archive) {
  uint32_t crc = 0;
  for (int i = 0; i < archive.Entries().Count(); ++i) {
    const Entry &entry = archive.Entries()[i];
    crc = CalculateCrc32(entry.Name().data(), entry.Name().size(), crc);
    const uint64_t fields[] = {entry.UncompressedSize(), entry.Central().Fields.Crc32};
    crc = CalculateCrc32(fields, sizeof fields, crc);
  }
  char key[32];
  std::snprintf(key, sizeof key, "%08x-%d", crc, archive.Entries().Count());
  return key;
}

// Removes what runs that were ended while unpacking left beside Folder
// ("Folder.XXXXXXXX"). Safe while another run still unpacks there: a run
// whose files go finds Folder made by the run that removed them.
void RemoveLeftovers(const std::string &folder) {
  const size_t slash = folder.find_last_of(os::kPathSeparators);
  const std::string parent = folder.substr(0, slash + 1), prefix = folder.substr(slash + 1) + ".";
  os::FindData data;
  // The mask also takes the folder itself (a name without an extension).
  if (auto search = os::FindFirstFile(folder + ".*", data)) {
    do {
      if ((data.Attributes & os::FILE_ATTRIBUTE_DIRECTORY) && data.Name.size() > prefix.size() &&
          data.Name.compare(0, prefix.size(), prefix) == 0)
        RemoveTree(parent + data.Name);
    } while (search->Next(data));
  }
}

} // namespace

std::string UnpackCarriedFiles(const std::string &file, const std::string &cacheFolder, std::string &error) {
  error.clear();
  Archive archive;
  try {
    archive.OpenArchive(file, true);
  } catch (const std::exception &) {
    return {};
  }
  if (!archive.IsZipFile() || archive.Entries().Count() == 0) return {};
  const std::string cache = WithSeparator(cacheFolder);
  const std::string folder = cache + ContentsKey(archive);
  if (IsFolder(folder)) {
    RemoveLeftovers(folder);
    return WithSeparator(folder);
  }
  if (!MakeFolders(cache.substr(0, cache.size() - 1))) {
    error = "cannot create " + cache + ": " + os::SysErrorMessage(os::GetLastError());
    return {};
  }
  // Unpacked under a name of this run's own, then renamed into place.
  const os::Guid guid = os::CreateGuid();
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(guid.Data1));
  const std::string temp = folder + suffix;
  try {
    if (!os::CreateDirectory(temp)) throw std::runtime_error("cannot create " + temp);
    for (int i = 0; i < archive.Entries().Count(); ++i) {
      const Entry &entry = archive.Entries()[i];
      const std::string relative = RelativePath(entry.Name());
      if (relative.empty()) throw std::runtime_error("a carried file has a bad name: " + entry.Name());
      const std::string path = temp + Separator() + relative;
      if (entry.IsFolder()) {
        if (!MakeFolders(path)) throw std::runtime_error("cannot create " + path);
        continue;
      }
      const size_t slash = path.find_last_of(Separator());
      if (!MakeFolders(path.substr(0, slash)) || !WriteNewFile(path, archive.ReadEntryData(i, kEntryLimit)))
        throw std::runtime_error("cannot write " + path + ": " + os::SysErrorMessage(os::GetLastError()));
    }
  } catch (const std::exception &e) {
    RemoveTree(temp);
    if (IsFolder(folder)) return WithSeparator(folder); // another run was first
    error = e.what();
    return {};
  }
  if (!os::MoveFile(temp, folder)) RemoveTree(temp); // another run was first
  if (!IsFolder(folder)) {
    error = "cannot create " + folder;
    return {};
  }
  RemoveLeftovers(folder);
  return WithSeparator(folder);
}

const std::string &ProgramFilesFolder() {
  static const std::string folder = [] {
    const std::string exe = os::GetModuleFileName();
    const size_t slash = exe.find_last_of(os::kPathSeparators);
    if (slash == std::string::npos) return std::string();
    const std::string exeFolder = exe.substr(0, slash + 1);
    if (IsFolder(exeFolder + "web") || IsFolder(exeFolder + "support")) return exeFolder;
    const std::string cacheRoot = os::GetLocalAppDataPath();
    if (cacheRoot.empty()) return exeFolder;
    const std::string cache = WithSeparator(cacheRoot) + "tavrin" + Separator() + "files";
    // A copy of the program under another name carries the files itself;
    // the other programs beside the main one take them from it.
    std::string extension = exe.substr(exe.find_last_of('.') == std::string::npos ? exe.size() : exe.find_last_of('.'));
    if (extension.find_first_of(os::kPathSeparators) != std::string::npos) extension.clear();
    const std::string mainProgram = exeFolder + "tavrin" + extension;
    std::vector<std::string> carriers{exe};
    if (mainProgram != exe) carriers.push_back(mainProgram);
    for (const std::string &carrier : carriers) {
      std::string error;
      const std::string unpacked = UnpackCarriedFiles(carrier, cache, error);
      if (!unpacked.empty()) return unpacked;
      if (!error.empty()) std::fprintf(stderr, "tavrin: %s\n", error.c_str());
    }
    return exeFolder;
  }();
  return folder;
}

} // namespace tavrin::zip
