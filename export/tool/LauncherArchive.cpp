// tavrin-launcherzip: writes the archive of the launcher's entries that are
// the same in every package that plays in a browser (WriteLauncherArchive),
// which the export copies from as stored. The build runs it:
//
//   tavrin-launcherzip OUT.zip PAGE-FOLDER TABLES-FOLDER PLAYER-FOLDER
//                      [--fonts FOLDER]... [--licence FILE]...
//
// Each font is taken from the first --fonts folder that has it, the fonts'
// licence from the first --licence file there is.
#include <cstdio>
#include <string>
#include <vector>

#include "ExportSupport.h"
#include "WebLauncher.h"

using namespace tavrin;

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  exporter::WebPlayerFiles files;
  std::vector<std::string> fontFolders;
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--fonts" || args[i] == "--licence") && i + 1 < args.size()) {
      const std::string &value = args[++i];
      if (args[i - 1] == "--fonts")
        fontFolders.push_back(value);
      else if (files.FontLicence.empty() && exporter::IsFile(value))
        files.FontLicence = value;
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 4) {
    std::fprintf(stderr, "usage: tavrin-launcherzip OUT.zip PAGE-FOLDER TABLES-FOLDER PLAYER-FOLDER "
                         "[--fonts FOLDER]... [--licence FILE]...\n");
    return 2;
  }
  auto folder = [](std::string path) { return path.ends_with('/') ? path : path + '/'; };
  files.PageFolder = folder(positional[1]);
  files.TablesFolder = folder(positional[2]);
  files.PlayerFolder = folder(positional[3]);
  for (std::string &fonts : fontFolders) fonts = folder(fonts);
  files.Fonts = exporter::FindWebFonts(fontFolders);
  if (files.Fonts.empty()) files.FontLicence.clear();
  try {
    exporter::WriteLauncherArchive(files, positional[0]);
  } catch (const Exception &e) {
    std::fprintf(stderr, "tavrin-launcherzip: %s\n", e.Message());
    return 1;
  }
  return 0;
}
