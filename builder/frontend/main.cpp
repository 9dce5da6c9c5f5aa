// kwbpre32: the disc image builder. Reads a disc description script and builds the disc.
#include <csignal>
#include <cstring>

#include "frontend/build.h"
#include "base/console.h"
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
  RunOptions options;
  options.buildImage = 1;

  const Banner banner = make_banner();
  print_banner(con, banner);
  const bool help = argc >= 2 && std::strcmp(argv[1], "--help") == 0;
  if (argc < 2 || help) {
    clear_detail(con);
    report_run_error(con, kErrUsage);
    if (help) print_help_extras(con);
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
