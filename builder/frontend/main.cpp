// kwbpre32: the disc image builder. Reads a disc description script and builds the disc.
#include <csignal>

#include "frontend/build.h"
#include "base/console.h"
#include "base/stop.h"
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
  Console con;
  RunStop stop;  // removes the run's temporary files when it must stop
  con.stop = &stop;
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

  RunFiles files;
  resolve_run_files(con, argv[1], files);
  apply_switches(argc, argv, 2, options);
  con.silent = options.silent != 0;

  print_text(con, "script file = %s\n", files.scriptName.c_str());
  print_text(con, "rti    file = %s\n", files.rtiName.c_str());
  print_text(con, "Parsing Scripts\n");
  print_text(con, "parsing \r");
  std::unique_ptr<Disc> disc = parse_script(files.scriptName, con);
  if (!disc) return 1;
  print_text(con, "Done\n");

  SectorTables tables;
  init_sector_tables(tables);
  BuildEnv env{con, options, files, banner, tables};
  return build_disc(env, *disc) ? 0 : 1;
}
