// The host layer of a command that drives other programs (halvatree): child processes,
// directories, whole files, renames, a lock, signals and the terminal. Names here are the
// host's own ("/home/ann/texmf/fonts"), with none of the programs' drive and 8.3 rules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ---- Child processes.

// How one child runs: its arguments (argv[0] is the program's path; no shell ever sees
// them), its directory, its environment and where its output goes.
struct ChildCommand {
    std::vector<std::string> argv;
    std::string cwd;                     // "": the current directory
    std::vector<std::string> env;        // "NAME=value" entries of the child's environment
    bool inherit_env = true;             // start from this process's environment
    std::vector<std::string> unset_vars; // names removed from an inherited environment
    std::string log_path;                // standard output and error appended here ("": none)
    bool capture_stdout = false;         // standard output into ChildResult::output instead
};

struct ChildResult {
    int status = -1;    // the exit code, 128 + the signal for a child ended by one,
                        // 127 when the program could not be started
    std::string output; // standard output, when captured
};

// Runs a child to its end with standard input from /dev/null. Safe to call from several
// threads at once. A child still running when a stop signal arrives (see
// proc_wait_stop_signal) is sent SIGTERM.
ChildResult proc_run(const ChildCommand &child);

// The full path of a program found along PATH ("" when none); a name with "/" is taken
// as it is.
std::string proc_find_program(const std::string &name);

// Holds back INT, TERM, HUP and QUIT in this thread and every thread it starts, so that
// they are taken by proc_wait_stop_signal alone, and ignores PIPE; children get the
// default handling back.
void proc_hold_stop_signals();
// Waits for one of the held signals, notes it, and sends SIGTERM to every running child;
// returns the signal number.
int proc_wait_stop_signal();
// The signal taken by proc_wait_stop_signal, 0 while none came.
int proc_stop_signal();
// Ends the process as the signal would (the default action restored), else with `code`.
[[noreturn]] void proc_exit(int code, int signal);

// ---- Files and directories.

struct PathInfo {
    bool exists = false;
    bool is_file = false; // a regular file (links followed)
    bool is_dir = false;  // a directory (links followed)
    bool is_link = false; // the name itself is a symbolic link
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    std::uint64_t dev = 0, ino = 0; // the file's identity (links followed)
};
PathInfo fs_info(const std::string &path);

struct DirEntry {
    std::string name;
    bool is_dir = false;  // links followed
    bool is_file = false; // links followed
};
// The entries of a directory, "." and ".." left out, sorted by name in byte order; false
// when it cannot be read.
bool fs_list(const std::string &dir, std::vector<DirEntry> &entries);

// Makes a directory and every missing parent (mode 0777 less the umask).
bool fs_make_dirs(const std::string &dir);
// Makes a new private directory "<parent>/<prefix>XXXXXX"; "" on failure.
std::string fs_make_temp_dir(const std::string &parent, const std::string &prefix);
// The system's folder for temporary files (TMPDIR, else /tmp).
std::string fs_temp_root();
// Removes a directory with everything in it (links are removed, never followed).
void fs_remove_tree(const std::string &path);
bool fs_remove(const std::string &path); // a file or an empty directory
// Renames within one file system, replacing a file at `to`.
bool fs_rename(const std::string &from, const std::string &to);

bool fs_read(const std::string &path, std::string &data);
// Writes a new file (failing when `path` exists).
bool fs_write_new(const std::string &path, const std::string &data);
// Writes everything the system still holds for the file system of `path` to the disk.
void fs_sync_all(const std::string &path);
// Copies a file's bytes into a new file.
bool fs_copy(const std::string &from, const std::string &to);

// The current directory, and a path made absolute against it (text only: "." and ".."
// components are resolved, links are not).
std::string fs_current_dir();
std::string fs_absolute(const std::string &path);
// The directory of the running executable ("/usr/local/bin").
std::string fs_own_dir();

// Tries to take an exclusive lock on a file (created when missing), held for the life of
// the process: 1 when taken, 0 while another process holds it, -1 when the file cannot be
// opened or locked.
int fs_try_lock(const std::string &path);

// The last system error as text ("No space left on device").
std::string sys_error_text();

// ---- Environment, console, machine.

bool env_get(const std::string &name, std::string &value); // an empty value counts as unset
void out_write(const std::string &text);                   // to standard output, unbuffered
void err_write(const std::string &text);                   // to standard error
bool out_is_terminal();
int terminal_columns(); // 80 when unknown
int cpu_count();        // at least 1
std::int64_t process_id();
