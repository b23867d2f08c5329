// What the host's files share among themselves: the console and the process state, and the
// few steps that more than one of them takes. Not for use outside the host.
#pragma once

#include "host.h"

#include <csignal>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace host_private {

struct Console {
    bool memory = false;
    std::string out; // pending standard output (memory mode: everything written)
    std::string in;  // console input read so far
    std::size_t in_pos = 0;
    bool in_done = false; // process mode: standard input has reached its end
    bool out_failed = false;
    int last_out = -1; // the last character that reached standard output
};

struct Process {
    std::vector<std::string> args; // argument 1 onwards
    std::string own_path;
    bool memory_env = false;
    std::map<std::string, std::string> env;
    bool refuse_views = false; // a test's: host_map refuses as a system without views would
};

extern Console console;
extern Process process;

// Writes what it can of `size` bytes to standard output and gives up at an error: for the
// last words of a run, which have no run-time error path left to take. Async-signal-safe.
void write_last_words(const char *text, std::size_t size);
// A shell prompt after a text that ends inside a line starts on a line of its own when the
// text went to a terminal; a pipe or a file gets the text as it is.
void end_terminal_line();

// The signals whose handler removes the temporaries (on_stop_signal); they are held back
// while a temporary is created and while the outputs take their names.
sigset_t stop_signals();
// Removes every temporary of the run. Async-signal-safe.
void remove_temporaries();
void on_stop_signal(int sig);
// Notes a file the run reads: no output may be it.
void note_read_file(const FileId &id);

} // namespace host_private
