/*
 * Entry point: passes the command line and halvaret_main to run_program.
 */
#include "halvaret.h"
#include "host.h"

int main(int argc, char **argv) {
    return run_program(argc, argv, halvaret_main);
}
