// tavrin-pack: old packages and card folders made into packages that play
// in a browser, in bulk. One line per source on standard output, a summary
// on standard error. Exit status: 0 when nothing failed, 1 when something
// did, 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Batch.h"
#include "CommandLine.h"
#include "Pack.h"
#include "Platform.h"
#include "ProgressBar.h"

using namespace tavrin;

namespace {

// Printed to standard output for --help alone; a usage error only points to it. The numbers in it
// are plain text, so a changed default or option in main has to be changed here too.
const char *const kUsage = "Usage: tavrin-pack [OPTIONS] -o OUTDIR SOURCE...\n"
                           "       tavrin-pack --player-dir DIR\n"
                           "Makes packages that play in a browser from old packages (.zip), card folders\n"
                           "(a folder whose settings file names a movie) and folders searched for both.\n"
                           "Outputs keep the sources' names below OUTDIR; sources are only read.\n"
                           "\n"
                           "Options:\n"
                           "  -o, --output OUTDIR  where the packages are written\n"
                           "  --code-page N        code page of entry names without the UTF-8 flag (1251)\n"
                           "  --title TEXT         the title of card folders' packages (default: Caption)\n"
                           "  --scorm 1.2|2004     packages that report to learning platforms (SCORM)\n"
                           "  --force              make outputs that are up to date again\n"
                           "  -j, --jobs N         convert N sources at once (default: the processors)\n"
                           "  --shard I/N          take only every N-th source, from the I-th on, of the\n"
                           "                       sources in name order (one share of N machines)\n"
                           "  --report FILE        the lines also as CSV in FILE\n"
                           "  --player-url URL     the packages load the web player from URL (http, https\n"
                           "                       or a relative path) instead of carrying it\n"
                           "  --player-dir DIR     write the web player's files for --player-url into DIR\n"
                           "  --help               show this help and exit\n"
                           "  --version            show the version and exit\n";

// Upper bound for -j only. The message for a bad -j spells out 256 by itself, so the two change
// together.
constexpr long kMaxThreads = 256;

// Returns the exit status for bad usage, so that main can print the reason and leave in one
// statement: return UsageError(...).
int UsageError(const std::string &text) {
  std::fprintf(stderr, "tavrin-pack: %s\nTry 'tavrin-pack --help' for more information.\n", text.c_str());
  return 2;
}

// The line's fields as they are printed: tabs and line breaks as spaces.
std::string Field(std::string text) {
  // A tab parts the fields and a line break ends the record, so either one inside a name would
  // shift or split the output: "a\tb" becomes "a b". The text is a copy; the CSV report gets the
  // original through CsvField.
  for (char &c : text)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text;
}

} // namespace

// Works in a fixed order: parse everything, check that the arguments fit together, write the
// player folder if asked, open the report, find and share out the jobs, run them, sum up. Bad
// usage therefore ends with 2 before anything is written. When an option is repeated its last
// value counts, while sources add up.
int main(int argc, char **argv) {
  pack::Options options;
  options.Version = TAVRIN_VERSION;
  std::string report;
  std::string playerDir;
  // Used when no -j is given.
  int threads = os::GetProcessorCount();
  pack::Shard shard;
  std::vector<std::string> sources;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // The value of the current option: the text after '=' or else the next argument, which the
    // call consumes by moving i on. It must therefore run just once per option. "--title=" gives
    // an empty text, while a missing next argument gives null. The next argument is taken as it
    // is, even when it begins with '-'.
    auto value = [&](const std::string &name) -> const char * {
      if (a.size() > name.size() && a.compare(0, name.size() + 1, name + "=") == 0) return argv[i] + name.size() + 1;
      return ++i < argc ? argv[i] : nullptr;
    };
    // Matches the whole name or the name followed by '=', so "--output=x" is taken for --output
    // but "--outputs" is not.
    auto is = [&](const std::string &name) { return a == name || a.compare(0, name.size() + 1, name + "=") == 0; };
    // A lone "-" and an empty argument count as sources. After "--" everything does, which lets a
    // source's name begin with '-'.
    if (optionsEnd || a.empty() || a[0] != '-' || a == "-") {
      sources.push_back(a);
    } else if (a == "--") {
      // Only the first "--" gets here; a second one is already a source.
      optionsEnd = true;
    } else if (a == "--help" && argc == 2) {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--version" && argc == 2) {
      std::fputs(host::VersionText("tavrin-pack").c_str(), stdout);
      return 0;
    } else if (a == "-o" || is("--output")) {
      // "-o" never matches the "--output=" form inside value, so its folder is always the next
      // argument.
      const char *v = value("--output");
      if (!v || !*v) return UsageError("-o needs a folder");
      options.OutDir = v;
    } else if (is("--code-page")) {
      const char *v = value("--code-page");
      char *end = nullptr;
      const long page = v ? std::strtol(v, &end, 10) : 0;
      // The order of the tests matters: end is set only when v is not null. A number with a tail
      // such as "1251x" leaves *end non-zero, and one too large for a long comes back as LONG_MAX,
      // above 65535; both are refused.
      if (!v || !*v || *end || page <= 0 || page > 65535) return UsageError("--code-page needs a code page number");
      options.CodePage = static_cast<int>(page);
    } else if (is("--title")) {
      const char *v = value("--title");
      // Only a missing value is refused here; an empty title is accepted.
      if (!v) return UsageError("--title needs a text");
      options.Title = v;
    } else if (is("--report")) {
      const char *v = value("--report");
      if (!v || !*v) return UsageError("--report needs a file");
      report = v;
    } else if (a.starts_with("-j") || is("--jobs")) {
      // -j N, -jN, --jobs N, --jobs=N
      const char *v = a.size() > 2 && a[1] == 'j' ? argv[i] + 2 : value("--jobs");
      char *end = nullptr;
      const long n = v ? std::strtol(v, &end, 10) : 0;
      if (!v || !*v || *end || n < 1 || n > kMaxThreads)
        return UsageError("-j needs a number of sources from 1 to 256");
      threads = static_cast<int>(n);
    } else if (is("--shard")) {
      const char *v = value("--shard");
      const std::optional<pack::Shard> parsed = v ? pack::ParseShard(v) : std::nullopt;
      if (!parsed) return UsageError("--shard needs I/N, a share I of N from 1 to N");
      shard = *parsed;
    } else if (is("--scorm")) {
      const char *v = value("--scorm");
      const std::optional<exporter::ScormVersion> version = v && *v ? exporter::ParseScormVersion(v) : std::nullopt;
      // A value that parses to kNone is refused like one that does not parse.
      if (!version || *version == exporter::ScormVersion::kNone) return UsageError("--scorm needs 1.2 or 2004");
      options.Scorm = *version;
    } else if (a == "--force") {
      options.Force = true;
    } else if (is("--player-url")) {
      // The web player hosted once: where the outputs load it from, and
      // the copy to host.
      const char *v = value("--player-url");
      const std::optional<std::string> url = v ? pack::PlayerUrl(v) : std::nullopt;
      if (!url) return UsageError("--player-url needs an http or https address or a relative path");
      // Keeps the text PlayerUrl returned, not the argument as typed.
      options.PlayerUrl = *url;
    } else if (is("--player-dir")) {
      const char *v = value("--player-dir");
      if (!v || !*v) return UsageError("--player-dir needs a folder");
      playerDir = v;
    } else {
      return UsageError("unknown option '" + a + "'");
    }
  }
  // --player-dir may stand alone, without sources or -o. Once either is given, the run counts as a
  // conversion and needs both: "--player-dir web -o out" ends with "no source".
  const bool onlyPlayer = !playerDir.empty() && options.OutDir.empty() && sources.empty();
  if (!onlyPlayer && options.OutDir.empty()) return UsageError("no output folder (-o OUTDIR)");
  if (!onlyPlayer && sources.empty()) return UsageError("no source");
  if (!playerDir.empty()) {
    const std::string failed = pack::WritePlayerFolder(playerDir);
    if (!failed.empty()) {
      std::fprintf(stderr, "tavrin-pack: the web player is not written to %s: %s\n", playerDir.c_str(), failed.c_str());
      return 1;
    }
    std::fprintf(stderr, "tavrin-pack: the web player written to %s\n", playerDir.c_str());
    if (onlyPlayer) return 0;
  }

  std::FILE *csv = nullptr;
  if (!report.empty()) {
    // Opened before the sources are searched, so a report that cannot be written stops the run
    // before any conversion. An existing report is emptied here.
    csv = std::fopen(report.c_str(), "w");
    if (!csv) {
      std::fprintf(stderr, "tavrin-pack: cannot write the report %s\n", report.c_str());
      return 1;
    }
    std::fputs("source,status,detail\n", csv);
  }
  // Indexed by the numeric value of pack::Status: converted, unchanged, failed, as the summary
  // prints them. A new status or another order in that enum needs a change here.
  int counts[3] = {0, 0, 0};
  // The progress bar, on a terminal only; lines to the same terminal
  // are written where it stood, and it is drawn again below them.
  std::unique_ptr<pack::ProgressBar> progress;
  const bool linesOnTerminal = os::IsTerminal(os::GetStdHandle(os::STD_OUTPUT_HANDLE));
  // Every result passes through here, so the counts, the printed lines, the report and the bar
  // agree. It holds progress by reference because the bar is made later, once the number of jobs
  // is known. It takes no lock, so calls must come one at a time.
  auto line = [&](const std::string &source, pack::Status status, const std::string &detail) {
    ++counts[static_cast<int>(status)];
    if (progress && linesOnTerminal) progress->Erase();
    std::printf("%s\t%s\t%s\n", Field(source).c_str(), pack::StatusName(status), Field(detail).c_str());
    // Pushes the line out before the bar is drawn again on standard error, a separate stream;
    // otherwise the two could appear in the wrong order.
    std::fflush(stdout);
    if (csv)
      std::fprintf(csv, "%s,%s,%s\n", pack::CsvField(source).c_str(), pack::StatusName(status),
                   pack::CsvField(detail).c_str());
    if (progress) progress->Update(counts[0] + counts[1] + counts[2], counts[2]);
  };
  std::vector<pack::BadSource> bad;
  // FindJobs also fills bad, which is read only after this call.
  const std::vector<pack::Job> jobs = pack::ShardJobs(pack::FindJobs(sources, options.OutDir, bad), shard);
  // A source that is not there belongs to the first share alone.
  if (shard.Index != 1) bad.clear();
  // The bar goes to standard error, so it still shows when standard output is sent to a file; then
  // it is not erased for each line.
  if (os::IsTerminal(os::GetStdHandle(os::STD_ERROR_HANDLE))) {
    progress =
        std::make_unique<pack::ProgressBar>(static_cast<int>(jobs.size() + bad.size()), [](const std::string &text) {
          std::fputs(text.c_str(), stderr);
          std::fflush(stderr);
        });
    progress->Update(0, 0);
  }
  // These count as failures and are part of the bar's total, so one missing source is enough for
  // exit status 1.
  for (const pack::BadSource &b : bad) line(b.Source, pack::Status::kFailed, b.Reason);
  pack::RunJobs(jobs, options, threads, [&](const pack::Job &job, const pack::Outcome &outcome) {
    line(job.Source, outcome.Result, outcome.Detail);
  });
  if (progress) progress->Erase();
  bool failed = counts[2] > 0;
  // Buffered rows may reach the disk only on closing, so a full disk can show here. The run then
  // ends with 1 even if every source was converted.
  if (csv && std::fclose(csv) != 0) {
    std::fprintf(stderr, "tavrin-pack: cannot write the report %s\n", report.c_str());
    failed = true;
  }
  std::fprintf(stderr, "tavrin-pack: %d converted, %d unchanged, %d failed\n", counts[0], counts[1], counts[2]);
  if (std::fflush(stdout) != 0) failed = true;
  return failed ? 1 : 0;
}
