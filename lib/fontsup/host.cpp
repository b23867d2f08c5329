// The operating-system side of the support library on a POSIX host.
#include "host.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

// Read directly by host_getenv in process mode, so names that a shell could not set are still
// found.
extern char **environ;

namespace {

// Holds the buffered console text in both directions. In memory mode output is never written to
// descriptor 1 and input is only the text given at setup. In process mode output goes out in
// batches and input is refilled from descriptor 0 one chunk at a time.
struct Console {
    bool memory = false;
    std::string out; // pending standard output (memory mode: everything written)
    std::string in;  // console input read so far
    // Index of the next unread byte in `in`. Once it reaches `in.size()`, fill_input replaces the
    // whole buffer with the next chunk, so at most one chunk is held.
    std::size_t in_pos = 0;
    bool in_done = false; // process mode: standard input has reached its end
    // Set once writing to standard output has failed. After that con_flush does nothing and
    // runtime_error adds no message, so a broken output cannot raise a second error while the
    // first is reported.
    bool out_failed = false;
};

// The command line and environment seen by the program. `env` is consulted only when `memory_env`
// is set; otherwise lookups go to `environ`.
struct Process {
    std::vector<std::string> args; // argument 1 onwards
    std::string own_path;
    bool memory_env = false;
    std::map<std::string, std::string> env;
};

Console console;
Process process;

// Loops until every byte is written and retries after EINTR. The failure flag is set before the
// throw, so the stop that follows does not try to write again.
void write_stdout(const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(1, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes or a full disk gives code 101; any other failure gives its
            // errno. For example, -1 with EPIPE stops the program with EPIPE's number.
            int err = (n < 0 && errno != ENOSPC) ? errno : 101;
            console.out_failed = true;
            throw ProgramStop{err};
        }
        done += static_cast<std::size_t>(n);
    }
}

// Makes sure at least one unread character is buffered, if the input has any.
bool fill_input() {
    if (console.in_pos < console.in.size()) return true;
    if (console.memory || console.in_done) return false;
    // Reached only when every buffered byte has been consumed, so clearing loses nothing.
    console.in.clear();
    console.in_pos = 0;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(0, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        // runtime_error throws ProgramStop, so a failed read never falls through to the
        // end-of-input check.
        if (n < 0) runtime_error(errno);
        if (n == 0) {
            console.in_done = true;
            return false;
        }
        // A short read is accepted as it is, without waiting for a full 4096 bytes, so interactive
        // input is returned line by line as the terminal delivers it.
        console.in.assign(chunk, static_cast<std::size_t>(n));
        return true;
    }
}

std::string own_path_of(const char *argv0) {
    char buf[PATH_MAX];
    // readlink does not add a terminator, so its length `n` builds the string. One byte is kept
    // free in `buf`.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n > 0) return std::string(buf, static_cast<std::size_t>(n));
    std::string path = argv0 ? argv0 : "";
    // A relative argv[0] is made absolute against the current directory: "bin/tool" run in
    // "/home/u" gives "/home/u/bin/tool".
    if (!path.empty() && path[0] != '/') {
        if (::getcwd(buf, sizeof buf)) path = std::string(buf) + "/" + path;
    }
    return path;
}

} // namespace

// ---- Process.

void stop_program(int code) {
    // Pending console text is written before the stop. If that write fails, its own ProgramStop
    // with the write error replaces `code`.
    con_flush();
    throw ProgramStop{code};
}

// The message goes through the normal console buffer. A failure while flushing it is swallowed, so
// the code that is thrown is always the one given.
void runtime_error(int code) {
    if (!console.out_failed) {
        con_write("Runtime error ");
        con_write_int(code);
        con_write("\n");
        try {
            con_flush();
        } catch (const ProgramStop &) {
        }
    }
    throw ProgramStop{code};
}

// The inner try turns std::bad_alloc into runtime error 203, whose ProgramStop the outer try
// catches. The last flush runs after any stop, and its failure sets the code only if none was set.
// For example, a body stopped with 3 whose final flush fails still returns 3.
static int run_body(void (*body)()) {
    int code = 0;
    try {
        try {
            body();
            con_flush();
        } catch (const std::bad_alloc &) {
            runtime_error(203);
        }
    } catch (const ProgramStop &stop) {
        code = stop.code;
    }
    try {
        con_flush();
    } catch (const ProgramStop &stop) {
        if (code == 0) code = stop.code;
    }
    return code;
}

// A standard stream that is closed when the program starts gets a placeholder that cannot
// be used in its direction. Otherwise the first file the program opens would take its
// number, and console text would be written into a font file (or console input read from
// one). Console use still fails as it would on the closed stream.
static void reserve_standard_streams() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The placeholder is opened in the opposite direction, so input from it and output to it
        // fail. Because the lowest free number is used, open normally returns `fd` itself, and
        // dup2 is needed only otherwise.
        int placeholder = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            ::dup2(placeholder, fd);
            ::close(placeholder);
        }
    }
}

int run_program(int argc, char **argv, void (*body)()) {
    // Streams are reserved before anything else opens a file. Ignoring SIGPIPE makes a write to a
    // closed pipe fail with EPIPE through write_stdout instead of killing the process.
    reserve_standard_streams();
    std::signal(SIGPIPE, SIG_IGN);
    host_use_process(argc, argv);
    return run_body(body);
}

// Both states are rebuilt from nothing, so no input position, output text or failure flag carries
// over from an earlier run.
void host_use_memory(const HostSetup &setup) {
    console = Console{};
    console.memory = true;
    console.in = setup.input;
    process = Process{};
    process.args = setup.args;
    process.own_path = setup.own_path;
    process.memory_env = true;
    process.env = setup.env;
}

void host_use_process(int argc, char **argv) {
    console = Console{};
    process = Process{};
    for (int i = 1; i < argc; ++i)
        process.args.emplace_back(argv[i]);
    // argv[0] is not among the arguments; it is used only to find the program's own path.
    process.own_path = own_path_of(argc > 0 ? argv[0] : nullptr);
}

std::string host_take_output() {
    std::string out;
    // The swap hands over everything written so far and leaves the buffer empty, so a second call
    // returns only newer text.
    out.swap(console.out);
    return out;
}

int host_run_in_memory(const HostSetup &setup, void (*body)()) {
    host_use_memory(setup);
    return run_body(body);
}

// ---- Command line and environment.

int host_arg_count() {
    return static_cast<int>(process.args.size());
}

std::string host_arg(int n) {
    // An index outside 1..count gives an empty string, the same as an empty argument.
    if (n < 1 || n > host_arg_count()) return {};
    return process.args[static_cast<std::size_t>(n - 1)];
}

std::string host_own_path() {
    return process.own_path;
}

bool host_getenv(std::string_view name, std::string &value) {
    // The name is cut to 31 characters and upper-cased, so "TempFonts.x" looks up "TEMPFONTS.X".
    // Entries in `environ` or in the memory map match only if stored in upper case.
    std::string key(name.substr(0, 31));
    for (char &ch : key)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    value.clear();
    if (process.memory_env) {
        auto it = process.env.find(key);
        if (it != process.env.end()) value = it->second;
    } else {
        // Looked up by hand: a dotted name such as TEMPFONTS.HALVORA is not a shell name.
        for (char **e = environ; e && *e; ++e) {
            const char *entry = *e;
            // Requiring '=' right after the key makes this a whole-name match: key "PATH" does not
            // match "PATHX=…".
            if (std::strncmp(entry, key.c_str(), key.size()) == 0 && entry[key.size()] == '=') {
                value = entry + key.size() + 1;
                break;
            }
        }
    }
    // Values are cut to 255 characters. An empty value reports false, as if the variable were
    // absent.
    if (value.size() > 255) value.resize(255);
    return !value.empty();
}

// ---- Console.

void con_write(std::string_view text) {
    console.out.append(text);
    // In process mode a batch goes out once 8192 bytes are pending; memory mode keeps everything
    // for host_take_output.
    if (!console.memory && console.out.size() >= 8192) con_flush();
}

void con_write_char(char ch) {
    con_write(std::string_view(&ch, 1));
}

void con_write_int(long value) {
    con_write(std::to_string(value));
}

void con_line(std::string_view text) {
    con_write(text);
    con_write("\n");
}

void con_flush() {
    if (console.memory || console.out.empty() || console.out_failed) return;
    std::string pending;
    // The buffer is emptied before the write, so text is not sent twice if write_stdout throws.
    pending.swap(console.out);
    write_stdout(pending);
}

int con_peek() {
    if (!fill_input()) return -1;
    // The cast keeps bytes above 127 non-negative, so -1 means only end of input.
    return static_cast<unsigned char>(console.in[console.in_pos]);
}

int con_get() {
    int ch = con_peek();
    if (ch >= 0) ++console.in_pos;
    return ch;
}

bool con_at_line_end() {
    int ch = con_peek();
    return ch < 0 || ch == '\r' || ch == '\n';
}

// CR, LF and CR LF each count as one line end. A CR followed by another character consumes only
// the CR.
void con_skip_line_end() {
    int ch = con_peek();
    if (ch == '\r') {
        con_get();
        if (con_peek() == '\n') con_get();
    } else if (ch == '\n') {
        con_get();
    }
}

bool con_exhausted() {
    return con_peek() < 0;
}

std::string con_read_line(std::size_t limit) {
    // Flushing first makes a prompt written without a newline appear before input is awaited.
    con_flush();
    std::string line;
    while (!con_at_line_end()) {
        int ch = con_get();
        // Characters beyond `limit` are read and dropped, so the rest of a long line does not
        // become the next line. With limit 3, "abcdef\n" gives "abc" and the newline is consumed.
        if (line.size() < limit) line.push_back(static_cast<char>(ch));
    }
    con_skip_line_end();
    return line;
}

// ---- Files.

std::string host_form(std::string_view name) {
    // A drive prefix is dropped and backslashes become slashes: "C:\fonts\a.tfm" becomes
    // "/fonts/a.tfm".
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])))
        name.remove_prefix(2);
    std::string out(name);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool host_has_wildcard(std::string_view name) {
    return name.find_first_of("*?") != std::string_view::npos;
}

int host_open_read(std::string_view name) {
    if (host_has_wildcard(name)) return -1;
    std::string path = host_form(name);
    if (path.empty()) return -1;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    // Only regular files are kept. A directory or device that opened is closed again and reported
    // as -1.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int host_create(std::string_view name) {
    if (host_has_wildcard(name)) return -1;
    std::string path = host_form(name);
    if (path.empty()) return -1;
    int fd;
    do {
        // An existing file is truncated. Mode 0666 is further limited by the process umask.
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Returns fewer than `count` bytes only at end of file; read errors throw through runtime_error.
std::size_t host_read(int fd, unsigned char *buf, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) runtime_error(errno);
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void host_write(int fd, const unsigned char *buf, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        // Uses the same codes as standard output: zero bytes or a full disk give 101, other errors
        // their errno.
        if (n == 0 || (n < 0 && errno == ENOSPC)) runtime_error(101);
        if (n < 0) runtime_error(errno);
        done += static_cast<std::size_t>(n);
    }
}

void host_close(int fd) {
    if (fd >= 0) ::close(fd);
}

// Device and inode identify the file itself, so two names reaching one file, through a hard link
// or a followed symbolic link, give equal ids.
bool host_file_id(std::string_view name, FileId &id) {
    if (host_has_wildcard(name)) return false;
    std::string path = host_form(name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return true;
}

bool host_fd_id(int fd, FileId &id) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return true;
}

// ---- Directories.

namespace {

// The current directory in host form, "/" when the system cannot tell.
std::string current_dir() {
    char buf[PATH_MAX];
    // A result that does not start with '/' is treated as unknown.
    if (::getcwd(buf, sizeof buf) && buf[0] == '/') return buf;
    return "/";
}

// Appends the components of `text` (separated by "\" or "/") to `parts`, dropping "."
// and resolving ".." against the component before it, never above the root. An empty
// component (a doubled or trailing separator) is kept as it is.
void add_components(std::string_view text, std::vector<std::string_view> &parts) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = start;
        while (end < text.size() && !(text[end] == '\\' || text[end] == '/'))
            ++end;
        std::string_view part = text.substr(start, end - start);
        bool last = end >= text.size();
        if (part == ".") {
            // A final "." leaves no trailing separator behind; an inner one vanishes.
        } else if (part == "..") {
            // At the root there is nothing to pop, so extra ".." components stay at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() || !last || start > 0) {
            parts.push_back(part);
        }
        if (last) break;
        start = end + 1;
    }
}

// "*" matches any run of characters, "?" exactly one; everything else itself.
bool wild_match(std::string_view pattern, std::string_view name) {
    // `star` remembers the last '*' seen and `resume` the name position it has matched up to. On a
    // mismatch the star takes one more character. Matching "a*c" against "abbc": the star first
    // takes nothing, then "b", then "bb", after which "c" matches.
    std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
    while (n < name.size()) {
        // Comparison is exact, so letter case matters.
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // Stars left at the end of the pattern match the empty rest of the name.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool is_directory(const std::string &path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string host_full_path(std::string_view name) {
    // Without a drive letter 'c' is used; a given letter keeps its case.
    char drive = 'c';
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) {
        drive = name[0];
        name.remove_prefix(2);
    }
    std::vector<std::string_view> parts;
    std::string cwd;
    bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
    if (absolute) {
        name.remove_prefix(1);
    } else {
        cwd = current_dir();
        // For cwd "/home/u", the name "..\fonts" gives parts "home", "fonts" and the result
        // "c:\home\fonts". A cwd of "/" adds nothing.
        if (cwd.size() > 1) add_components(std::string_view(cwd).substr(1), parts);
    }
    if (!name.empty()) add_components(name, parts);
    std::string out{drive, ':', '\\'};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out.push_back('\\');
        out.append(parts[i]);
    }
    return out;
}

std::vector<std::string> host_list_dirs(std::string_view pattern) {
    std::vector<std::string> names;
    // The split is at the last '\', '/' or ':', so "c:*" gives the folder "c:" and the pattern
    // "*".
    std::size_t cut_at = pattern.find_last_of("\\/:");
    std::string_view dir = pattern.substr(0, cut_at == std::string_view::npos ? 0 : cut_at + 1);
    std::string_view last = pattern.substr(dir.size());
    // A pattern ending in a separator names no entry and gives an empty list.
    if (last.empty()) return names;
    if (!host_has_wildcard(last)) {
        // A plain name needs no listing: one stat tells whether it is a directory.
        if (is_directory(host_form(pattern))) names.emplace_back(last);
        return names;
    }
    std::string dir_path = host_form(dir);
    DIR *listing = ::opendir(dir_path.empty() ? "." : dir_path.c_str());
    if (!listing) return names;
    int dir_fd = ::dirfd(listing);
    while (const struct dirent *entry = ::readdir(listing)) {
        std::string_view entry_name = entry->d_name;
        // readdir also returns "." and "..", so a pattern such as "*" lists them as directories.
        if (!wild_match(last, entry_name)) continue;
        bool is_dir = entry->d_type == DT_DIR;
        // Links and entries whose type the file system does not give are checked with fstatat
        // following links, so a link to a directory counts as one.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) names.emplace_back(entry_name);
    }
    ::closedir(listing);
    // readdir gives no fixed order; sorting makes the result byte-wise ascending.
    std::sort(names.begin(), names.end());
    return names;
}

bool host_file_exists(std::string_view name) {
    if (host_has_wildcard(name)) return false;
    std::string path = host_form(name);
    if (path.empty()) return false;
    std::size_t slash = path.rfind('/');
    std::string_view base =
        std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    // A name whose last component is empty or starts with '.' is reported missing. stat follows
    // links, and only a regular file counts.
    if (base.empty() || base[0] == '.') return false;
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
