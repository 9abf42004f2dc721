// Archives made by other programs: opened, listed, extended and rebuilt with
// their entries intact; and the command-line tool over the component.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>

#include "TestSystem.h"
#include "ZipTestSupport.h"

using namespace tavrin;
using namespace tavrin::zip;

using namespace ziptest;

namespace {

// One row here drives a whole run of ZipInteropTest: SetUp writes Files and Comment to disk and
// runs Make, and the tests then hold the resulting z.zip against the same Files and Comment. A new
// maker therefore needs only a new row, as long as Files names exactly the entries the command
// stores.
struct ForeignArchive {
  const char *What;
  // Shell command run in a folder holding the files of Contents under src/;
  // it writes z.zip there.
  std::string Make;
  // Names are entry names. One that ends in '/' is a folder and has empty bytes; "-" is the entry
  // zip makes from standard input.
  Contents Files;
  // Empty unless Make reads the file named comment, because the tests expect exactly this text
  // back from the archive.
  std::string Comment;
};

std::vector<ForeignArchive> ForeignArchives() {
  // Stores one file and deflates the other, so both methods occur in one archive. The comment
  // comes from a file that SetUp writes, so the same script serves every comment length in the
  // table.
  const std::string py = "python3 -c 'import sys,zipfile\n"
                         "z=zipfile.ZipFile(\"z.zip\",\"w\")\n"
                         "z.write(\"src/s.txt\",\"s.txt\",zipfile.ZIP_STORED)\n"
                         "z.write(\"src/d.txt\",\"d.txt\",zipfile.ZIP_DEFLATED)\n"
                         "z.comment=open(\"comment\",\"rb\").read()\n"
                         "z.close()'";
  const Contents pyFiles{{"s.txt", RandomData(1500, 11)}, {"d.txt", TextData(80000, 12)}};
  // force_zip64 makes Python put ZIP64 blocks into the local headers even though the files are
  // small, so the 64-bit fields get read without gigabytes of data.
  const std::string py64 = "python3 -c 'import zipfile\n"
                           "z=zipfile.ZipFile(\"z.zip\",\"w\",zipfile.ZIP_DEFLATED)\n"
                           "for n in (\"s.txt\",\"d.txt\"):\n"
                           " with z.open(n,\"w\",force_zip64=True) as f: f.write(open(\"src/\"+n,\"rb\").read())\n"
                           "z.close()'";
  std::string py64Pipe = py64;
  // Both replacements count characters: "z.zip" with its quotes is 7 and "import zipfile" is 14.
  // If the script above is reworded so that a pattern is no longer found, replace throws on the
  // npos position.
  py64Pipe.replace(py64Pipe.find("\"z.zip\""), 7, "sys.stdout.buffer");
  py64Pipe.replace(py64Pipe.find("import zipfile"), 14, "import sys,zipfile");
  // The pipe through cat matters: Python cannot seek back in a pipe to fill in the header, so it
  // writes CRC and sizes in a data descriptor behind the data.
  py64Pipe += " | cat > z.zip";
  // The comment lengths follow the backward search for the end record: 255 bytes stay within the
  // 256 positions of its first pass, 300 need the second, 2000 the third. The third pass runs only
  // on files of 64 KiB and more, which is why that last row stores 70000 random bytes in s.txt
  // instead of using pyFiles.
  return {
      {"zip, deflated, with folders",
       "cd src && zip -q -r -9 ../z.zip .",
       {{"dir/", ""}, {"dir/t.txt", TextData(4000, 1)}, {"b.bin", RandomData(3000, 2)}},
       ""},
      {"zip, stored", "cd src && zip -q -0 ../z.zip x.txt y.txt", {{"x.txt", TextData(100, 3)}, {"y.txt", ""}}, ""},
      {"zip from standard input, data descriptor",
       "zip -q -fz- - - < src/in | cat > z.zip",
       {{"-", TextData(20000, 4)}},
       ""},
      {"zip with ZIP64 records",
       "cd src && zip -q -fz ../z.zip a.txt b.bin",
       {{"a.txt", TextData(5000, 21)}, {"b.bin", RandomData(2000, 22)}},
       ""},
      {"python with ZIP64 local headers", py64, pyFiles, ""},
      {"python with ZIP64 local headers into a pipe, 64-bit data descriptors", py64Pipe, pyFiles, ""},
      {"python, one-byte comment", py, pyFiles, "c"},
      {"python, 255-byte comment", py, pyFiles, std::string(255, 'k')},
      {"python, 300-byte comment", py, pyFiles, std::string(300, 'm')},
      {"python, 2000-byte comment",
       py,
       {{"s.txt", RandomData(70000, 13)}, {"d.txt", TextData(1000, 14)}},
       std::string(2000, 'p')},
  };
}

// Each test gets a folder and a z.zip of its own, made anew by SetUp, so a test may change the
// archive freely.
class ZipInteropTest : public ::testing::TestWithParam<ForeignArchive> {
protected:
  // Declared first because Path is built from it. Members are destroyed in reverse, so Zip is gone
  // before the folder object is.
  TempDir Dir;
  std::string Path = Dir / "z.zip";
  Archive Zip;

  void SetUp() override {
    TAVRIN_POSIX_ONLY("the archives are made by this machine's zip and python through the shell");
    const ForeignArchive &f = GetParam();
    std::filesystem::create_directory(Dir / "src");
    for (const auto &[name, bytes] : f.Files) {
      // Folder entries have no bytes to write; they only need to exist on disk so that a recursive
      // zip picks them up.
      if (name.back() == '/') {
        std::filesystem::create_directories(Dir / ("src/" + name));
      } else {
        // Parents are created for each file too, so a file does not depend on a row for its folder
        // coming first.
        std::filesystem::create_directories(std::filesystem::path(Dir / ("src/" + name)).parent_path());
        WriteFile(Dir / ("src/" + name), bytes);
      }
    }
    // The standard input recipe reads src/in, while its entry is called "-"; the bytes are written
    // under the name that the command redirects from.
    if (f.Files.count("-")) WriteFile(Dir / "src/in", f.Files.at("-"));
    // Written even when the comment is empty, since the Python script opens this file in any case.
    WriteFile(Dir / "comment", f.Comment);
    const CommandResult made = RunCommand("cd " + ShellQuote(Dir.Path()) + " && " + f.Make);
    // A fatal failure in SetUp keeps the test body from running, so a maker that failed is
    // reported with its own output and not as a reader error.
    ASSERT_EQ(made.Status, 0) << made.Output;
  }
};

// Reads the foreign archive first, then changes it three times: an addition in place, an addition
// through a rebuild, a removal in place. After each change outside readers unpack the file and
// compare it with expected, which is kept in step by hand.
TEST_P(ZipInteropTest, OpensListsAndExtends) {
  const ForeignArchive &f = GetParam();
  Zip.OpenArchive(Path);
  ASSERT_TRUE(Zip.IsZipFile());
  EXPECT_FALSE(Zip.HasBadEntries());
  // Compared as sets because the order of entries is the maker's choice; a recursive zip takes
  // them as it meets them in the folder.
  std::set<std::string> names;
  for (int i = 0; i < Zip.Entries().Count(); ++i) {
    const Entry &e = Zip.Entries()[i];
    names.insert(e.Name());
    // The count check keeps at() from throwing on a name that is not expected. Such a name still
    // fails the test, in the set comparison below.
    if (!e.IsFolder() && f.Files.count(e.Name())) {
      EXPECT_EQ(e.Central().Fields.Crc32, CalculateCrc32(f.Files.at(e.Name())));
    }
    EXPECT_FALSE(e.Date().IsEmpty());
  }
  std::set<std::string> expectedNames;
  for (const auto &[name, bytes] : f.Files) expectedNames.insert(name);
  EXPECT_EQ(names, expectedNames);
  const std::vector<std::string> comment = Zip.Comment();
  // Comment() gives a list of lines, empty when there is no comment. The comments in the table
  // hold no line breaks, so the whole text is the first element.
  EXPECT_EQ(comment.empty() ? std::string() : comment[0], f.Comment);

  // In place, then through a rebuild: the old entries and the comment stay.
  Contents expected = f.Files;
  Zip.SetStoreFolders(false);
  AddText(Zip, "added.txt", "added in place");
  expected["added.txt"] = "added in place";
  CheckWithReaders(Path, expected);

  Zip.SetSaveMethod(SaveMode::kRebuildAll);
  AddText(Zip, "rebuilt.txt", TextData(3000, 5));
  // Relies on TextData giving the same bytes for the same arguments; the expected text is
  // generated a second time, not taken from the archive.
  expected["rebuilt.txt"] = TextData(3000, 5);
  CheckWithReaders(Path, expected);

  // Back to the fast mode, so that an archive which has just been rebuilt is also changed in
  // place.
  Zip.SetSaveMethod(SaveMode::kFast);
  // added.txt went in before rebuilt.txt, so this takes an entry out of the middle, and the one
  // behind it has to stay readable.
  Zip.Entries().RemoveEntry(Zip.Entries().IndexOfName("added.txt"));
  expected.erase("added.txt");
  CheckWithReaders(Path, expected);
  const std::vector<std::string> kept = Zip.Comment();
  EXPECT_EQ(kept.empty() ? std::string() : kept[0], f.Comment);
}

// Every entry copied into a new archive as it is stored, in place and
// through a rebuild: the same compressed bytes, CRC, sizes, method and date
// whether the source kept them in a data descriptor or in ZIP64 blocks,
// and the readers unpack the same files.
TEST_P(ZipInteropTest, CopiesEveryEntryAsStored) {
  // The source stays open across both modes, so the two copies come from the same archive and can
  // be held to the same values.
  const ForeignArchive &f = GetParam();
  Archive source;
  source.OpenArchive(Path, true);
  for (const SaveMode mode : {SaveMode::kFast, SaveMode::kRebuildAll}) {
    SCOPED_TRACE(mode == SaveMode::kFast ? "in place" : "rebuilt");
    const std::string copy = Dir / "copy.zip";
    {
      // The inner block ends the target's life before the readers and the second Archive open
      // copy.zip.
      Archive target;
      CreateAndOpen(target, copy);
      target.SetSaveMethod(mode);
      // Copied in index order, which lets the comparison below pair entry i of the copy with entry
      // i of the source.
      for (int i = 0; i < source.Entries().Count(); ++i) target.Entries().CopyEntry(source, i);
    }
    CheckWithReaders(copy, f.Files);
    Archive copied;
    copied.OpenArchive(copy, true);
    // Fatal, because the loop below indexes the copy by the source's count. It would also show
    // entries left over from the first mode, as both use the same file name.
    ASSERT_EQ(copied.Entries().Count(), source.Entries().Count());
    for (int i = 0; i < source.Entries().Count(); ++i) {
      const Entry &from = source.Entries()[i];
      const Entry &to = copied.Entries()[i];
      SCOPED_TRACE(from.Name());
      EXPECT_EQ(to.Name(), from.Name());
      EXPECT_EQ(to.Central().Fields.Method, from.Central().Fields.Method);
      EXPECT_EQ(to.Central().Fields.Crc32, from.Central().Fields.Crc32);
      EXPECT_EQ(to.CompressedSize(), from.CompressedSize());
      EXPECT_EQ(to.UncompressedSize(), from.UncompressedSize());
      EXPECT_EQ(to.Date(), from.Date());
      EXPECT_EQ(to.Central().ExternalAttributes, from.Central().ExternalAttributes);
      // Checked against zero and not against the source, whose flag may be set: the copy carries
      // CRC and sizes in its headers and needs no descriptor.
      EXPECT_EQ(to.Central().Fields.Flags & kFlagDataDescriptor, 0);
      // Unpacking to the same file would not be enough, since data compressed again could do that
      // too; the stored bytes themselves must match.
      EXPECT_EQ(copied.ReadStoredData(i), source.ReadStoredData(i));
      if (!from.IsFolder()) {
        // 1 << 20 is 1048576, well above the largest file in the table, which has 80000 bytes.
        EXPECT_EQ(copied.ReadEntryData(i, 1 << 20), f.Files.at(from.Name()));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Makers, ZipInteropTest, ::testing::ValuesIn(ForeignArchives()),
                         [](const ::testing::TestParamInfo<ForeignArchive> &info) {
                           // GoogleTest allows only letters, digits and underscores here and wants
                           // each name once. "zip, stored" becomes zipstored, so two rows that
                           // differ in nothing but spaces or punctuation would clash.
                           std::string name;
                           // The cast is needed because isalnum is undefined for negative values,
                           // which a plain char can hold.
                           for (const char *p = info.param.What; *p; ++p)
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           return name;
                         });

// ---- Entries copied as stored ----

class ZipCopyTest : public ::testing::Test {
protected:
  void SetUp() override { TAVRIN_POSIX_ONLY("the archives are made by this machine's programs through the shell"); }
  TempDir Dir;
  std::string Target = Dir / "target.zip";
  // Runs inside Dir, so the recipes can use bare names such as s.zip and e.txt.
  CommandResult Make(const std::string &command) {
    return RunCommand("cd " + ShellQuote(Dir.Path()) + " && " + command);
  }
};

// What cannot be copied as stored is refused before the target changes.
TEST_F(ZipCopyTest, RefusesWhatItCannotCopyAndLeavesTheTargetAlone) {
  WriteFile(Dir / "e.txt", TextData(3000, 9));
  // Message is only a part of the error text to look for. In the last recipe Python drops the
  // ZipFile at the end of its statement, which closes it and writes the directory before the file
  // is read back; the patches then go to the compressed size, at byte 18 of a local header and
  // byte 20 of a central record.
  const struct {
    const char *What;
    std::string Make;
    const char *Message;
  } cases[] = {
      {"encrypted", "zip -q -P secret s.zip e.txt", "is encrypted"},
      {"bzip2", "python3 -c 'import zipfile\nzipfile.ZipFile(\"s.zip\",\"w\",zipfile.ZIP_BZIP2).write(\"e.txt\")'",
       "uses compression method 12"},
      // Local and central sizes both say more than the file holds.
      {"data past the end",
       "python3 -c 'import struct,zipfile\nzipfile.ZipFile(\"s.zip\",\"w\").write(\"e.txt\")\n"
       "b=bytearray(open(\"s.zip\",\"rb\").read())\nc=b.find(b\"PK\\x01\\x02\")\n"
       "struct.pack_into(\"<I\",b,18,0x7FFFFF00)\nstruct.pack_into(\"<I\",b,c+20,0x7FFFFF00)\n"
       "open(\"s.zip\",\"wb\").write(b)'",
       "runs past the end of the archive"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.What);
    // zip adds to an archive that already exists, and a leftover could pass for the output of a
    // later recipe; removing a missing file is no error.
    std::filesystem::remove(Dir / "s.zip");
    const CommandResult made = Make(c.Make);
    ASSERT_EQ(made.Status, 0) << made.Output;
    Archive source;
    source.OpenArchive(Dir / "s.zip", true);
    // The source has to open and list its entry: the refusal belongs to the copying, not to the
    // opening.
    ASSERT_EQ(source.Entries().Count(), 1);
    Archive target;
    CreateAndOpen(target, Target);
    // Gives the target something to lose. The snapshot is taken after this, so it holds the entry
    // as well.
    AddText(target, "kept.txt", "kept");
    const std::string before = ReadFile(Target);
    try {
      target.Entries().CopyEntry(source, 0);
      // Not fatal, so the checks on the target's state below still run if the copy goes through.
      ADD_FAILURE() << "copied";
    } catch (const ArchiveError &e) {
      EXPECT_NE(std::string(e.Message()).find(c.Message), std::string::npos) << e.Message();
    }
    // Both sides are checked, the entry list in memory and the bytes on disk, since either could
    // change without the other.
    EXPECT_EQ(target.Entries().Count(), 1);
    EXPECT_EQ(ReadFile(Target), before);
  }
}

// ---- tavrin-zip ----

class ZipToolTest : public ::testing::Test {
protected:
  void SetUp() override { TAVRIN_POSIX_ONLY("the tool is driven through the shell and checked by unzip and python"); }
  TempDir Dir;
  // Inside this fixture and its tests the name Archive means this path and hides the class of the
  // same name.
  std::string Archive = Dir / "p.zip";
  // args goes to the shell as it is, so callers quote what needs quoting. input is piped in by
  // printf %s, which adds no newline; when it is empty, nothing is redirected.
  CommandResult Tool(const std::string &args, const std::string &input = "") {
    std::string command = "cd " + ShellQuote(Dir.Path()) + " && ";
    if (!input.empty()) command += "printf %s " + ShellQuote(input) + " | ";
    return RunCommand(command + ShellQuote(TAVRIN_ZIP_TOOL) + " " + args);
  }
};

TEST_F(ZipToolTest, ExitStatusAndMessages) {
  WriteFile(Dir / "text.txt", "not an archive at all");
  ASSERT_EQ(Tool("create p.zip").Status, 0);
  // Status 2 goes with a command line the tool cannot accept and brings the usage text; status 1
  // means the command was understood but could not be done. p.zip is created beforehand so that
  // the last case fails on the entry and not on the archive.
  const struct {
    std::string Args;
    int Status;
    const char *Message;
  } cases[] = {
      {"", 2, "usage:"},
      {"unpack p.zip", 2, "usage:"},
      {"add p.zip", 2, "usage:"},
      {"add --level best p.zip n f", 2, "usage:"},
      {"remove --no-paths p.zip n", 2, "usage:"},
      {"list", 2, "usage:"},
      {"list text.txt", 1, "text.txt: not an archive"},
      {"list missing.zip", 1, "not found"},
      {"add p.zip n missing.txt", 1, "missing.txt: file not found"},
      {"remove p.zip absent.txt", 1, "no entry"},
  };
  for (const auto &c : cases) {
    const CommandResult r = Tool(c.Args);
    EXPECT_EQ(r.Status, c.Status) << c.Args << "\n" << r.Output;
    EXPECT_NE(r.Output.find(c.Message), std::string::npos) << c.Args << "\n" << r.Output;
    // Failures of the second kind must be exactly one line long; the usage text is left out of
    // this check.
    if (c.Status == 1) {
      EXPECT_EQ(std::count(r.Output.begin(), r.Output.end(), '\n'), 1) << r.Output;
    }
  }
}

// A read-only archive can be listed and its comment read, but every change
// is refused with one plain line and the file keeps its bytes.
TEST_F(ZipToolTest, ReadOnlyArchiveRefusesChanges) {
  WriteFile(Dir / "f.txt", "file content");
  ASSERT_EQ(Tool("create p.zip").Status, 0);
  ASSERT_EQ(Tool("add p.zip a.txt f.txt").Status, 0);
  // Done only after the archive has been filled, as no addition would be accepted afterwards.
  std::filesystem::permissions(Archive, std::filesystem::perms(0444));
  const std::string before = ReadFile(Archive);
  for (const char *args : {"add p.zip b.txt f.txt", "remove p.zip a.txt", "comment p.zip note"}) {
    const CommandResult r = Tool(args);
    EXPECT_EQ(r.Status, 1) << args << "\n" << r.Output;
    EXPECT_NE(r.Output.find("p.zip: the archive file is read-only"), std::string::npos) << args << "\n" << r.Output;
  }
  EXPECT_EQ(Tool("list p.zip").Status, 0);
  // Without text the comment command only prints, so it works here, while the form with text in
  // the loop above is a change.
  EXPECT_EQ(Tool("comment p.zip").Status, 0);
  EXPECT_EQ(ReadFile(Archive), before);
}

TEST_F(ZipToolTest, CreateAddListCommentRemove) {
  WriteFile(Dir / "f.txt", "file content");
  // An odd second on purpose: ZIP's DOS time counts in steps of two, so 09:10:11 is listed as
  // 09:10:10 below.
  SetFileTime(Dir / "f.txt", LocalTime(2022, 7, 8, 9, 10, 11));
  ASSERT_EQ(Tool("create p.zip").Status, 0);
  // The backslash is turned into '/', and an entry for the folder cards/ is stored ahead of the
  // file. The single quotes keep the shell from eating the backslash.
  EXPECT_EQ(Tool("add p.zip 'cards\\card.txt' f.txt").Status, 0);
  // With --no-folders no entry other/ appears, which is why the list ends at four entries.
  EXPECT_EQ(Tool("add --level none --no-folders p.zip other/in.txt", "from stdin").Status, 0);
  // --no-paths cuts deep/f.txt down to f.txt.
  EXPECT_EQ(Tool("add --no-paths --rebuild p.zip deep/f.txt f.txt").Status, 0);
  EXPECT_EQ(Tool("comment p.zip 'first line' second").Status, 0);

  const CommandResult list = Tool("list p.zip");
  ASSERT_EQ(list.Status, 0) << list.Output;
  const std::string crc = [] {
    char b[9];
    std::snprintf(b, sizeof b, "%08x", CalculateCrc32("file content"));
    return std::string(b);
  }();
  std::vector<std::string> lines;
  // Takes one line per newline found; text behind the last newline would be dropped, so the count
  // below also shows that the final line is ended.
  for (size_t p = 0, q; (q = list.Output.find('\n', p)) != std::string::npos; p = q + 1)
    lines.push_back(list.Output.substr(p, q - p));
  ASSERT_EQ(lines.size(), 5u) << list.Output;
  // The 27 characters cover name, method, both sizes, CRC, offset 0 and version, up to the tab
  // before the date, which depends on the run.
  EXPECT_EQ(lines[0].substr(0, 27), "cards/\t0\t0\t0\t00000000\t0\t10\t");
  EXPECT_NE(lines[1].find("cards/card.txt\t8\t"), std::string::npos);
  EXPECT_NE(lines[1].find("\t12\t" + crc + "\t"), std::string::npos);
  EXPECT_NE(lines[1].find("\t20\t2022-07-08 09:10:10"), std::string::npos) << lines[1];
  // The method column says 8 even though the entry was added at level none.
  EXPECT_EQ(lines[2].substr(0, 14), "other/in.txt\t8");
  EXPECT_EQ(lines[3].substr(0, 7), "f.txt\t8");
  EXPECT_EQ(lines[4], "entries: 4");

  const CommandResult comment = Tool("comment p.zip");
  EXPECT_EQ(comment.Output, "first line\nsecond\n");
  // The name is found although its case differs from cards/card.txt.
  EXPECT_EQ(Tool("remove --rebuild --temp-files p.zip CARDS/CARD.TXT").Status, 0);
  // Succeeds only if the folder entry outlived the removal of the file in it, as a name that is
  // absent gives status 1.
  EXPECT_EQ(Tool("remove p.zip cards/").Status, 0);
  CheckWithReaders(Archive, {{"other/in.txt", "from stdin"}, {"f.txt", "file content"}});
  EXPECT_EQ(Tool("comment p.zip").Output, "first line\nsecond\n");
}

// Archives of more entries than the end record's 16 bits count: with ZIP64
// end records (as Python writes them), and without, the count cut to 16
// bits or set to all ones (as some older writers leave it). Every entry is
// listed, and changes keep every entry but the removed ones, in ZIP64 form.
TEST_F(ZipToolTest, SeventyThousandEntriesAreKept) {
  // The last 98 bytes are the ZIP64 end record (56), its locator (20) and the end record (22),
  // which the assert confirms. The two variants drop the first two and overwrite both 16-bit
  // counts, at bytes 8 to 11: 70000 % 65536 leaves 4464 in wrapped.zip, and marker.zip gets 65535.
  const std::string make = "import zipfile,sys\n"
                           "z=zipfile.ZipFile('many.zip','w')\n"
                           "for i in range(70000): z.writestr('f%05d.txt'%i,'x%d'%i)\n"
                           "z.close()\n"
                           "b=open('many.zip','rb').read()\n"
                           "end=b[-22:]\n"
                           "assert b[-42:-38]==b'PK\\x06\\x07' and b[-98:-94]==b'PK\\x06\\x06'\n"
                           "for name,count in (('wrapped.zip',70000%65536),('marker.zip',65535)):\n"
                           "  e=end[:8]+count.to_bytes(2,'little')*2+end[12:]\n"
                           "  open(name,'wb').write(b[:-98]+e)\n";
  WriteFile(Dir / "make.py", make);
  const CommandResult made = RunCommand("cd " + ShellQuote(Dir.Path()) + " && python3 make.py");
  ASSERT_EQ(made.Status, 0) << made.Output;
  WriteFile(Dir / "added.txt", "added");
  // testzip reads every entry and checks its CRC. f00002.txt is the neighbour of a removed entry,
  // so its content shows that offsets still fit after the move.
  const std::string check = "import zipfile,sys\n"
                            "z=zipfile.ZipFile(sys.argv[1])\n"
                            "names=z.namelist()\n"
                            "assert z.testzip() is None\n"
                            "assert z.read('f00002.txt')==b'x2'\n"
                            "print(len(names), 'f00001.txt' in names, 'f69999.txt' in names, names[-1])\n";
  WriteFile(Dir / "check.py", check);

  for (const char *archive : {"many.zip", "wrapped.zip", "marker.zip"}) {
    const std::string name = archive;
    const CommandResult list = Tool("list " + name);
    ASSERT_EQ(list.Status, 0) << name << list.Output;
    EXPECT_NE(list.Output.find("f69999.txt\t0\t6\t6\t"), std::string::npos) << name;
    EXPECT_EQ(list.Output.substr(list.Output.size() - 15), "entries: 70000\n") << name;

    // One entry goes near the front in place, one at the end through a rebuild, and one is added:
    // 70000 - 2 + 1 = 69999, still more than 16 bits can count.
    EXPECT_EQ(Tool("remove " + name + " f00001.txt").Status, 0) << name;
    EXPECT_EQ(Tool("remove --rebuild " + name + " f69999.txt").Status, 0) << name;
    EXPECT_EQ(Tool("add " + name + " added.txt added.txt").Status, 0) << name;
    const CommandResult checked = RunCommand("cd " + ShellQuote(Dir.Path()) + " && python3 check.py " + name);
    EXPECT_EQ(checked.Output, "69999 False False added.txt\n") << name;
    const CommandResult tested = RunCommand("cd " + ShellQuote(Dir.Path()) + " && unzip -tqq " + name);
    EXPECT_EQ(tested.Status, 0) << name << tested.Output;
    const std::string after = Tool("list " + name).Output;
    EXPECT_EQ(after.substr(after.size() - 15), "entries: 69999\n") << name;
  }
}

} // namespace
