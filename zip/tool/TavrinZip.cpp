// tavrin-zip: creates, extends, lists and annotates archives through the
// archive component, for deployment scripts and for looking into packages.
// Exit status: 0 on success, 1 on failure (one line on standard error),
// 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Platform.h"
#include "ZipArchive.h"

using namespace tavrin;

namespace {

const char *const Usage =
    "usage: tavrin-zip create ARCHIVE\n"
    "       tavrin-zip add [--rebuild] [--temp-files] [--no-folders] [--no-paths]\n"
    "                      [--level normal|maximum|fast|superfast|none] ARCHIVE STORED-NAME [FILE]\n"
    "       tavrin-zip remove [--rebuild] [--temp-files] ARCHIVE STORED-NAME\n"
    "       tavrin-zip list ARCHIVE\n"
    "       tavrin-zip comment ARCHIVE [LINE...]\n"
    "       tavrin-zip --help | --version\n";

// Carries no text because main answers it with the whole usage message and status 2. Neither this
// nor Failure derives from std::exception, so each needs its own handler there.
struct UsageError {};
// Text is the complete message without the program name. main adds the "tavrin-zip: " prefix and
// the newline and returns 1.
struct Failure {
  std::string Text;
};

struct Options {
  bool Rebuild = false, TempFiles = false, NoFolders = false, NoPaths = false;
  // An add without --level therefore compresses at maximum, not at "normal".
  zip::Compression Level = zip::Compression::kMaximum;
  std::vector<std::string> Args;
};

// Matches the whole name, case included, so "Fast" is a usage error just like an unknown word.
zip::Compression ParseLevel(const std::string &s) {
  static const struct {
    const char *Name;
    zip::Compression Type;
  } levels[] = {{"normal", zip::Compression::kNormal},
                {"maximum", zip::Compression::kMaximum},
                {"fast", zip::Compression::kFast},
                {"superfast", zip::Compression::kSuperFast},
                {"none", zip::Compression::kNone}};
  for (const auto &l : levels)
    if (s == l.Name) return l.Type;
  throw UsageError{};
}

// Options may stand anywhere before "--"; which ones a command accepts is
// given by Allowed ("r" rebuild, "t" temp files, "f" no folders, "p" no
// paths, "l" level).
Options ParseOptions(int argc, char **argv, const std::string &allowed) {
  Options o;
  bool optionsEnd = false;
  // Starts at 2 because argv[0] is the program and argv[1] the command.
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // Runs before the option's field is set. An option that exists but does not belong to the
    // command, such as --level with remove, is refused rather than ignored.
    auto allow = [&](char c) {
      if (allowed.find(c) == std::string::npos) throw UsageError{};
    };
    // A word that does not begin with two dashes is an argument, so "-" and "-x" are plain names.
    // After the first "--" everything is an argument: "add -- a.zip --rebuild" stores under the
    // name "--rebuild", and a second "--" is kept as a name too.
    if (optionsEnd || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      o.Args.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--rebuild") {
      allow('r'), o.Rebuild = true;
    } else if (a == "--temp-files") {
      allow('t'), o.TempFiles = true;
    } else if (a == "--no-folders") {
      allow('f'), o.NoFolders = true;
    } else if (a == "--no-paths") {
      allow('p'), o.NoPaths = true;
    } else if (a == "--level" || a.compare(0, 8, "--level=") == 0) {
      allow('l');
      std::string value;
      if (a == "--level") {
        // The separate form consumes the next word whatever it looks like, so "--level --rebuild"
        // fails in ParseLevel instead of setting two options.
        if (++i >= argc) throw UsageError{};
        value = argv[i];
      } else {
        // "--level=" is 8 characters long, so "--level=fast" leaves "fast".
        value = a.substr(8);
      }
      o.Level = ParseLevel(value);
    } else {
      throw UsageError{};
    }
  }
  return o;
}

// Reading shares the archive with a writer; a change holds it against
// other writers.
void Open(zip::Archive &archive, const std::string &path, bool forReading = true) {
  archive.OpenArchive(path, forReading);
  if (!archive.IsZipFile()) throw Failure{path + ": not an archive"};
}

// Changes need write access: say so plainly instead of failing on the
// first write through a read-only descriptor.
void OpenForChange(zip::Archive &archive, const std::string &path) {
  Open(archive, path, false);
  if (archive.ReadOnly()) throw Failure{path + ": the archive file is read-only"};
}

std::string FormatDate(const zip::DateTime &d) {
  char buf[32];
  // Fixed widths with leading zeros, for example "2024-03-05 07:08:09", make the dates sort
  // correctly as text.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second);
  return buf;
}

void ReadStandardInput(files::MemoryStream &stream) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    const int64_t n =
        os::ReadFile(os::GetStdHandle(os::STD_INPUT_HANDLE), buf.data(), static_cast<int64_t>(buf.size()));
    // A negative count is an error and zero is the end of input. A short read is neither: just the
    // n bytes received are appended and the loop goes on.
    if (n < 0) throw Failure{std::string("standard input: ") + os::LastErrorMessage()};
    if (n == 0) break;
    stream.WriteBuffer(buf.data(), n);
  }
  // Writing leaves the position at the end, so it goes back to the first byte for whoever reads
  // the stream next.
  stream.SetPosition(0);
}

// Each command checks its argument count before it touches an archive, so a usage error creates or
// changes nothing. Failures leave by exception, which destroys the local archive before main
// prints the message.
int Run(int argc, char **argv) {
  if (argc < 2) throw UsageError{};
  const std::string command = argv[1];
  zip::Archive archive;

  if (command == "create") {
    const Options o = ParseOptions(argc, argv, "");
    if (o.Args.size() != 1) throw UsageError{};
    archive.CreateArchive(o.Args[0]);
  } else if (command == "add") {
    const Options o = ParseOptions(argc, argv, "rtfpl");
    if (o.Args.size() != 2 && o.Args.size() != 3) throw UsageError{};
    archive.SetSaveMethod(o.Rebuild ? zip::SaveMode::kRebuildAll : zip::SaveMode::kFast);
    archive.SetUseTempFiles(o.TempFiles);
    archive.SetStoreFolders(!o.NoFolders);
    archive.SetStoreRelativePath(!o.NoPaths);
    archive.SetCompressionType(o.Level);
    files::MemoryStream input;
    // Input is read to its end before the archive is opened. A slow pipe does not keep the archive
    // held, and a failed read leaves it unopened.
    if (o.Args.size() == 2) ReadStandardInput(input);
    OpenForChange(archive, o.Args[0]);
    if (o.Args.size() == 3) {
      // The call takes the source file first and the stored name second, the reverse of the
      // command line.
      if (!archive.AddFileEntry(o.Args[2], o.Args[1])) throw Failure{o.Args[2] + ": file not found"};
    } else {
      archive.AddStreamEntry(o.Args[1], input);
    }
  } else if (command == "remove") {
    const Options o = ParseOptions(argc, argv, "rt");
    if (o.Args.size() != 2) throw UsageError{};
    archive.SetSaveMethod(o.Rebuild ? zip::SaveMode::kRebuildAll : zip::SaveMode::kFast);
    archive.SetUseTempFiles(o.TempFiles);
    OpenForChange(archive, o.Args[0]);
    const int index = archive.Entries().IndexOfName(o.Args[1]);
    if (index < 0) throw Failure{o.Args[0] + ": no entry \"" + o.Args[1] + "\""};
    archive.Entries().RemoveEntry(index);
  } else if (command == "list") {
    const Options o = ParseOptions(argc, argv, "");
    if (o.Args.size() != 1) throw UsageError{};
    Open(archive, o.Args[0]);
    zip::EntryList &entries = archive.Entries();
    for (int i = 0; i < entries.Count(); ++i) {
      const zip::Entry &e = entries[i];
      const zip::CentralDirectoryHeader &c = e.Central();
      // One tab-separated line per entry: name, method, compressed size, uncompressed size, CRC,
      // local offset, external attributes and date. CRC and attributes are hexadecimal. The casts
      // give %llu the exact type it requires.
      std::printf("%s\t%u\t%llu\t%llu\t%08x\t%llu\t%x\t%s\n", c.Fields.Name.c_str(), c.Fields.Method,
                  static_cast<unsigned long long>(e.CompressedSize()),
                  static_cast<unsigned long long>(e.UncompressedSize()), c.Fields.Crc32,
                  static_cast<unsigned long long>(e.LocalOffset()), c.ExternalAttributes, FormatDate(e.Date()).c_str());
    }
    // Bad entries only add a tab and a note to this closing line; the exit status stays 0.
    std::printf("entries: %d%s\n", entries.Count(), archive.HasBadEntries() ? "\tbad entries" : "");
  } else if (command == "comment") {
    // ParseOptions is bypassed so that comment lines may begin with dashes: "comment a.zip
    // --rebuild" has argc 4 and sets the text "--rebuild". With argc 3 the comment is printed, and
    // the archive is opened just for reading.
    if (argc < 3) throw UsageError{};
    if (argc == 3)
      Open(archive, argv[2]);
    else
      OpenForChange(archive, argv[2]);
    if (argc == 3) {
      for (const auto &line : archive.Comment()) std::printf("%s\n", line.c_str());
    } else {
      archive.SetComment(std::vector<std::string>(argv + 3, argv + argc));
    }
  } else {
    throw UsageError{};
  }
  // Output may still sit in the stdio buffer. Flushing here turns a failed write, such as on a
  // full disk, into status 1 while it can still be reported.
  if (std::fflush(stdout) != 0) throw Failure{"standard output: write error"};
  return 0;
}

} // namespace

int main(int argc, char **argv) {
  // Recognised only as the sole argument. With anything after it, "--help" reaches Run as an
  // unknown command and ends with status 2.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("tavrin-zip %s\nCopyright (c) 2026 The Tavrin developers\nLicense: MIT\n", TAVRIN_VERSION);
    return 0;
  }
  try {
    return Run(argc, argv);
  } catch (const UsageError &) {
    std::fputs(Usage, stderr);
    return 2;
  } catch (const Failure &f) {
    std::fprintf(stderr, "tavrin-zip: %s\n", f.Text.c_str());
  } catch (const Exception &e) {
    std::fprintf(stderr, "tavrin-zip: %s\n", e.Message());
  } catch (const std::exception &e) {
    std::fprintf(stderr, "tavrin-zip: %s\n", e.what());
  }
  return 1;
}
