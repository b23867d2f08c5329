// halvatree: a family of fonts split and installed in a TeX tree in one command.
#pragma once

#include <string>
#include <vector>

// The whole run with the command's arguments (argument 1 onwards); returns the exit status.
int halvatree_main(const std::vector<std::string> &args);
