/*
 * Passes the command line to mg::cli::Run and returns its exit code.
 */
#include "Cli.h"

int main(int argc, char** argv) { return mg::cli::Run(argc, argv); }
