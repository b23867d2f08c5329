// The one place that talks to the operating system: files, console, environment,
// arguments, directories and the process exit path. Everything above it keeps the
// single-user design's names ("c:\fonts\cmr10.vf"); this module turns them into host
// names when they reach the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Exit codes: a run that ends well (or only shows its usage), a fatal stop with a message,
// and the run-time errors that are not the system's own error numbers.
constexpr int exit_ok = 0;
constexpr int exit_fatal = 4;
constexpr int exit_short_write = 101; // a write that stores fewer bytes than asked
constexpr int exit_no_memory = 203;

// A fatal stop: thrown by stop_program and caught by run_program, which returns the code.
struct ProgramStop {
    int code;
};

// Flushes standard output and unwinds to the program's main with the exit code.
[[noreturn]] void stop_program(int code);

// The run-time error path: writes "Runtime error N" as a line and stops with code N.
[[noreturn]] void runtime_error(int code);

// Runs a program body with the process's arguments: catches the fatal stop and memory
// exhaustion, flushes standard output and returns the exit code for main.
int run_program(int argc, char **argv, void (*body)());

// ---- Test hooks: the front end takes its arguments, environment and console from here.

struct HostSetup {
    std::vector<std::string> args;                 // argument 1 onwards
    std::map<std::string, std::string> env;        // names in upper case
    std::string input;                             // the whole console input
    std::string own_path = "/usr/local/bin/halva"; // argument 0
    // host_map refuses every view, as a system or a file without views would: the
    // programs then read what they would have viewed.
    bool refuse_views = false;
};

// Replaces the console, arguments and environment by in-memory ones; output is kept
// and can be taken with host_take_output. host_use_process undoes it.
void host_use_memory(const HostSetup &setup);
void host_use_process(int argc, char **argv);
std::string host_take_output();

// Runs a body in memory mode, returning its exit code; output in host_take_output().
int host_run_in_memory(const HostSetup &setup, void (*body)());

// ---- Command line and environment.

int host_arg_count();        // positional arguments, not counting argument 0
std::string host_arg(int n); // argument n, empty when absent
std::string host_own_path(); // argument 0: the running program's full path
// The variable's value (name turned to upper case, at most 31 characters of it used),
// cut to 255 characters; an empty value counts as unset.
bool host_getenv(std::string_view name, std::string &value);

// ---- Console.

void con_write(std::string_view text);
void con_write_char(char ch);
void con_write_int(long value);
void con_line(std::string_view text); // text and a line end
void con_flush();
// Character stream with one character of look-ahead; -1 at the end of input.
int con_peek();
int con_get();
bool con_at_line_end();   // the next character ends a line, or the input is exhausted
void con_skip_line_end(); // consumes CR, LF or CR LF; nothing at the end of input
bool con_exhausted();
// Reads one line, keeping its first `limit` characters and discarding the rest with the
// line end; at the end of input the line reads as empty.
std::string con_read_line(std::size_t limit);

// ---- Files of records.

// Converts a design-form name to the host's: the drive dropped, "\" turned to "/".
std::string host_form(std::string_view name);
bool host_has_wildcard(std::string_view name);
// Opens an existing regular file read-only without ever blocking (a FIFO or a device is
// refused before any byte is read); -1 when refused (nothing printed). The file counts as
// one the run reads, which no output may be.
int host_open_read(std::string_view name);
// Notes a file that the run will read later (the input font, opened after the outputs
// exist), so that no output may be it either. Nothing happens when the name reaches no file.
void host_note_input(std::string_view name);

// ---- Outputs: a run never destroys a good file.
//
// An output is written as a hidden temporary file in the directory of its final name and
// takes that name only when the run ends with exit code 0 (host_commit_outputs); any
// other end removes every temporary (host_discard_outputs, or the signal handlers) and
// leaves every file that existed before the run as it was.

// Refuses (-1) a final name that is a file the run reads or an earlier output of the run
// (by device and inode, or by directory and name while it does not exist yet), one that
// exists and is not a regular file, and one that exists and that this user could not open
// for writing (read-only to the user, immutable, append-only); otherwise creates the
// temporary and returns its descriptor. A final name that is a symbolic link is followed:
// the link's target is replaced. The new file gets the owner (where the system allows),
// permission bits and extended attributes (access control lists included) of the file it
// will replace; an attribute that cannot be carried over refuses the name too.
// `commit_last` outputs take their names after all the others.
int host_create_output(std::string_view name, bool commit_last);
// Renames every temporary over its final name, in creation order (the commit_last ones
// after the rest), all or nothing: each earlier file is kept under a hidden name in its
// folder (a hard link, else renamed aside) until every output has its name, and a step
// that fails puts back every name already replaced (a name that did not exist is removed
// again) before the run-time error with the system's errno. The temporaries are removed
// in every case.
void host_commit_outputs();
// Removes every temporary; files that existed before the run keep their content.
void host_discard_outputs();
// The test seam of the outputs: the steps of creating a temporary and of the commit, each
// with the index of its output (in creation order). The hook is called at every step; at
// the steps of the commit and at the attributes' copy, a nonzero return makes the step fail
// with that error number, as the system's call would.
enum class OutputStep {
    folder_opened,     // create: the final name's folder is held open
    signals_held,      // create: stop signals are held back, the temporary not yet opened
    temp_opened,       // create: the temporary exists and is not registered yet
    temp_registered,   // create: registered, stop signals still held back
    attributes_copied, // create: the replaced file's attributes are about to be carried over
    commit_keep,       // commit: the earlier file is about to get its hidden name
    commit_rename,     // commit: the temporary is about to take its final name
};
using OutputStepHook = int (*)(OutputStep step, int index);
void host_set_output_step_hook(OutputStepHook hook); // nullptr: no hook

// Reads until `count` bytes are in or the file ends; returns the bytes read.
std::size_t host_read(int fd, unsigned char *buf, std::size_t count);
// Writes all `count` bytes or takes the run-time error path (101 for a short write).
void host_write(int fd, const unsigned char *buf, std::size_t count);
// A run of bytes for host_write_spans.
struct HostSpan {
    const unsigned char *bytes;
    std::size_t count;
};
// The most spans that one host_write_spans call takes.
constexpr int host_max_spans = 64;
// Writes the spans one after the other with as few system calls as the system allows (one,
// where it takes them all at once); errors as in host_write.
void host_write_spans(int fd, const HostSpan *spans, int count);
// Copies up to `count` bytes from the reading file `in` to the writing file `out`, each from
// its own position on: inside the system where it can (the bytes never enter the process),
// else by reads and writes. Returns the bytes copied, fewer only where `in` ends; read and
// write errors as in host_read and host_write.
std::int64_t host_copy(int in, int out, std::int64_t count);
// A read-only view of `length` bytes of a reading file from byte `offset` on, its pages
// read in at once, so that a scan of a long input needs no copy of it in the process;
// nullptr when the system refuses (the caller then reads). host_unmap takes the same
// offset and length. A view shows the file as it is: one that another process cuts short
// while it is viewed raises SIGBUS, which ends the run as a read error would
// ("Runtime error 5", the temporaries removed). Then the file's size, and its position
// moved to `offset`, for the reads that go on where a view ends.
const unsigned char *host_map(int fd, std::int64_t offset, std::size_t length);
// A test's seam: called right after host_map has made a view, with the file, the offset and
// the length asked, before any byte of the view is read (to cut the file short there).
using ViewHook = void (*)(int fd, std::int64_t offset, std::size_t length);
void host_set_view_hook(ViewHook hook); // nullptr: no hook
void host_unmap(const unsigned char *view, std::int64_t offset, std::size_t length);
std::int64_t host_file_size(int fd);
void host_seek(int fd, std::int64_t offset);
void host_close(int fd);

// Identity of a file on disk, to tell whether two names reach the same file.
struct FileId {
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FileId &) const = default;
};
bool host_file_id(std::string_view name, FileId &id); // false when nothing is there

// ---- Directories (used by the directory cache).

// The current directory in host form ("/home/ann"), "/" when the system cannot tell; the
// design form of a name against it is full_design_path (design_path.h).
std::string host_current_dir();
// The names of the directories that match the last component of `pattern` (a design-form
// path whose last component may hold "*" and "?"), sorted in byte order.
std::vector<std::string> host_list_dirs(std::string_view pattern);
// True for a regular file (links followed) whose base name does not begin with ".".
bool host_file_exists(std::string_view name);
// True for a directory (links followed); a name with a wildcard names none.
bool host_dir_exists(std::string_view name);
