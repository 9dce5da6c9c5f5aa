// kwbpre32: the disc image builder. Reads a disc description script and builds the disc.
#include <csignal>
#include <cstdio>
#include <new>
#include <system_error>

#include <unistd.h>

#include "frontend/build.h"
#include "base/console.h"
#include "base/run_context.h"
#include "base/stop.h"
#include "host/run_output.h"
#include "frontend/help.h"
#include "frontend/options.h"
#include "script/parser.h"

int main(int argc, char** argv) {
  using namespace kwb;
#ifdef SIGXFSZ
  // An output that reaches the file size limit must fail its write (and end the run with
  // exit code 1) rather than kill the program with a signal.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  RunContext run;  // removes the run's temporary files when it must stop
  Console& con = run.con;
  watch_stop_signals(run.stop);  // and when the run is interrupted
  RunOptions options;
  options.buildImage = 1;

  // --help and --version answer before the banner, as Linux programs do.
  if (argc >= 2) {
    const InfoRequest request = info_request(argv[1]);
    if (request == InfoRequest::kPrintHelp) print_help(con);
    if (request == InfoRequest::kPrintVersion) print_version(con);
    if (request != InfoRequest::kNone) return 0;
  }

  const Banner banner = make_banner();
  print_banner(con, banner);
  if (argc < 2) {
    clear_detail(con);
    report_run_error(con, kErrUsage);
    return 0;
  }

  // The project file, the script and the sources are looked up, and the outputs made, through
  // one file system, which keeps the listings of the directories it has read for the run.
  HostFileSystem inputs;
  run.stop.files = &inputs;
  run.stop.lockOutputs = true;  // no other build writes into the output directories meanwhile
  RunFiles files;
  if (resolve_run_files(con, argv[1], files, inputs) != 0) return 1;
  warn_switch_first(con, argv[1], files, inputs);
  warn_ignored_arguments(con, argc, argv, 2);
  apply_switches(argc, argv, 2, options);
  con.silent = options.silent != 0;
  con.terminal = ::isatty(::fileno(con.out)) == 1;
  con.throttleCounters = !con.terminal;

  print_text(con, "script file = %s\n", files.scriptName.c_str());
  print_text(con, "rti    file = %s\n", files.rtiName.c_str());
  print_text(con, "Parsing Scripts\n");
  print_text(con, "parsing \r");
  std::unique_ptr<Disc> disc = parse_script(files.scriptName, con, inputs);
  if (!disc) return 1;
  print_done(con);
  print_text(con, "\n");

  // The outputs appear when the build has run to its end (content it lost on the way is
  // reported and makes it unsuccessful); a build that stopped early leaves what was there.
  BuildResult built = BuildResult::kIncomplete;
  try {
    SectorTables tables;
    init_sector_tables(tables);
    BuildEnv env{run, options, files, banner, tables};
    env.inputs = &inputs;
    built = build_disc(env, *disc);
  } catch (const std::bad_alloc&) {
    set_detail(con, "building the disc");
    report_run_error(con, kErrMemory);
  } catch (const std::system_error&) {
    // A thread or another resource of the system that could not be had.
    set_detail(con, "building the disc");
    report_run_error(con, kErrMemory);
  }
  if (built == BuildResult::kIncomplete) {
    discard_run_outputs(con);
    run.stop.temps.remove_all();
    return 1;
  }
  if (built == BuildResult::kFailed && options.keepFailed == 0) {
    // The build ran to its end, so its report of what is missing is complete, but a disc
    // without what the script asks for must not replace the files of an earlier build.
    discard_run_outputs(con);
    run.stop.temps.remove_all();
    const long lost = run.failures.total();
    char summary[kDetailCapacity + 100];
    std::snprintf(summary, sizeof summary,
                  "kwbpre32: build failed, %ld %s (the first: %s): no output was replaced\n",
                  lost, lost == 1 ? "loss" : "losses", first_loss(run));
    print_text(con, "\n%s", summary);
    print_warning(con, "%s", summary);
    return 1;
  }
  if (commit_run_outputs(con) != 0) return 1;
  return built == BuildResult::kSuccess ? 0 : 1;
}
