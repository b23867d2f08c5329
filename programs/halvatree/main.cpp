/*
 * Passes the arguments after the program name to halvatree_main and exits with its status.
 */
#include "halvatree.h"

int main(int argc, char **argv) {
    return halvatree_main(std::vector<std::string>(argv + 1, argv + argc));
}
