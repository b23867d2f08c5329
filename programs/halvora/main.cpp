/*
 * Entry point: run_program gets the command line and halvora_main as its run.
 */
#include "halvora.h"
#include "host.h"

int main(int argc, char **argv) {
    return run_program(argc, argv, halvora_main);
}
