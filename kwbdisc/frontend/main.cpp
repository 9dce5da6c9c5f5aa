/*
 * Hands the arguments, stdout and stderr to kwbdisc_main and exits with its result.
 */
#include <cstdio>

#include "frontend/disc_cli.h"

int main(int argc, char** argv) { return kwbdisc::kwbdisc_main(argc, argv, stdout, stderr); }
