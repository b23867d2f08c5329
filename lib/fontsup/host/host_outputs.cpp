// The outputs of a run on a POSIX host: hidden temporaries created beside their final
// names, the stop signals that remove them, and the all-or-nothing commit at the end.
#include "host.h"
#include "host_private.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#ifdef __linux__
#include <sys/xattr.h>
#endif
#include <unistd.h>
#include <vector>

using namespace host_private;

namespace {

// Room for every output of a run (Halvaret writes three files, the splitters four) and for
// every file it reads (texmf.cnf, a TFM or a split map and an input font).
constexpr int output_slots = 16;
constexpr int read_slots = 16;
// A hidden name in an output's folder: ".halva-", the process, a serial number and a kind.
constexpr std::size_t hidden_name_size = 64;

// One output of the run. Its folder is held open, so that its temporary is removed (and
// its final name taken) in that folder even when the folder is renamed meanwhile; the
// names are plain arrays so that a signal handler can reach them without allocating.
struct PendingOutput {
    int dir_fd;                  // the folder of the temporary and of the final name
    char temp[hidden_name_size]; // the temporary's name in that folder
    char base[NAME_MAX + 1];     // the final name's last component
    FileId dir_id;               // the folder
    FileId file_id;              // the final file, when it existed at create time
    bool existed;
    bool commit_last;
};

struct OutputSet {
    PendingOutput out[output_slots];
    volatile std::sig_atomic_t count = 0; // outputs whose temporary may exist
    FileId reads[read_slots];
    int read_count = 0;
    unsigned serial = 0; // makes each hidden name of this process new
};

OutputSet outputs;
OutputStepHook output_step_hook = nullptr;

// The test seam: 0 lets the step go on; an error number makes it fail as the system would.
int step_fault(OutputStep step, int index) {
    return output_step_hook ? output_step_hook(step, index) : 0;
}

// Follows symbolic links from `path` to the name that writing in place would reach; false
// for a loop of links.
bool resolve_links(std::string &path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return false;
        std::string target(buf, static_cast<std::size_t>(n));
        if (target[0] != '/') {
            const std::size_t slash = path.rfind('/');
            target.insert(0, slash == std::string::npos ? "" : path.substr(0, slash + 1));
        }
        path = target;
    }
    return false;
}

template <std::size_t N> bool copy_name(char (&to)[N], const std::string &from) {
    if (from.size() >= N) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

// A hidden name of this process that no font lookup finds: ".halva-PID-N.<kind>".
std::string hidden_name(const char *kind) {
    return ".halva-" + std::to_string(::getpid()) + "-" + std::to_string(outputs.serial++) + "." +
           kind;
}

// Every signal whose default ends the process and that comes from outside it: their
// handler removes the temporaries, and they are held back while a temporary is being
// created and registered and while the outputs take their names. (SIGPIPE and SIGXFSZ
// are ignored instead, so that they become failed writes.)
constexpr int stop_signal_numbers[] = {
    SIGINT,    SIGHUP, SIGTERM, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

// Holds the stop signals back while it lives.
class SignalsHeld {
  public:
    SignalsHeld() {
        const sigset_t held = stop_signals();
        ::sigprocmask(SIG_BLOCK, &held, &old_);
    }
    ~SignalsHeld() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld &) = delete;
    SignalsHeld &operator=(const SignalsHeld &) = delete;

  private:
    sigset_t old_;
};

// Opens the folder `dir` (in host form, "." for the current one) as a handle for the *at
// calls; -1 when it is not a folder that can be reached.
int open_folder(const std::string &dir) {
#ifdef O_PATH
    const int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
    const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
    int fd;
    do {
        fd = ::open(dir.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Gives the new file at `fd` the extended attributes of the file at `path` that it does
// not already have with the same value (user attributes, an access control list, a security
// label): 0, or the error number of an attribute that cannot be set, which refuses the
// replacement rather than drop what the user put on the file.
int copy_attributes(const std::string &path, int fd) {
#ifdef __linux__
    std::vector<char> names(1024);
    ssize_t size;
    for (;;) {
        size = ::listxattr(path.c_str(), names.data(), names.size());
        if (size >= 0) break;
        if (errno == ENOTSUP) return 0; // a file system without them
        if (errno != ERANGE) return errno;
        const ssize_t need = ::listxattr(path.c_str(), nullptr, 0);
        if (need < 0) return errno;
        names.resize(static_cast<std::size_t>(need) + 1);
    }
    std::vector<char> value, present;
    for (ssize_t at = 0; at < size;) {
        const char *name = names.data() + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t need = ::getxattr(path.c_str(), name, nullptr, 0);
        if (need < 0) return errno;
        value.resize(static_cast<std::size_t>(need) + 1);
        const ssize_t length = ::getxattr(path.c_str(), name, value.data(), value.size());
        if (length < 0) return errno;
        present.resize(value.size() + 1);
        const ssize_t have = ::fgetxattr(fd, name, present.data(), present.size());
        if (have == length &&
            std::memcmp(present.data(), value.data(), static_cast<std::size_t>(length)) == 0)
            continue;
        if (::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(length), 0) != 0)
            return errno;
    }
#else
    (void)path;
    (void)fd;
#endif
    return 0;
}

// Whether the user could open the existing file `base` of the folder `dir_fd` for writing
// from its start, as writing in place would. The effective ids decide, so the superuser
// keeps its rights; nothing is opened, so nobody watching the file sees it touched. The
// access test also refuses an immutable file; an append-only one takes its attributes.
bool writable_in_place(int dir_fd, const char *base) {
    if (::faccessat(dir_fd, base, W_OK, AT_EACCESS) != 0) return false;
#if defined(__linux__) && defined(STATX_ATTR_APPEND)
    struct statx sx;
    if (::statx(dir_fd, base, 0, STATX_BASIC_STATS, &sx) == 0) {
        const std::uint64_t barred = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
        if (sx.stx_attributes & sx.stx_attributes_mask & barred) return false;
    }
#endif
    return true;
}

// The ways a final name is kept during the commit, so that a failed step can put it back.
enum class Kept {
    nothing,   // the temporary has not taken the name
    was_free,  // the name did not exist: taking it back removes it
    linked,    // the earlier file also has a hidden name (a hard link) in the folder
    set_aside, // the earlier file was renamed to a hidden name (no hard links here)
};

struct CommitStep {
    Kept kept = Kept::nothing;
    char keep[hidden_name_size] = "";
};

// Keeps what the final name of `o` holds under a hidden name, then renames the temporary
// over it. 0, or the error number of the step that failed (the name then holds what it
// held before).
int commit_one(int index, PendingOutput &o, CommitStep &step) {
    struct stat st;
    const bool exists = ::fstatat(o.dir_fd, o.base, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists && !S_ISDIR(st.st_mode)) {
        // A directory is never kept: the rename over it fails, as it always did.
        if (const int fault = step_fault(OutputStep::commit_keep, index)) return fault;
        // In a folder with the sticky bit (a shared one such as /tmp), a file of another user
        // may be linked but the link not removed again, nor the file replaced: it is set
        // aside instead, which the system refuses at once unless this user may replace it.
        struct stat folder;
        const bool others_file = st.st_uid != ::geteuid() && ::fstat(o.dir_fd, &folder) == 0 &&
                                 (folder.st_mode & S_ISVTX) != 0;
        for (;;) {
            if (!copy_name(step.keep, hidden_name("old"))) return ENAMETOOLONG;
            if (!others_file && ::linkat(o.dir_fd, o.base, o.dir_fd, step.keep, 0) == 0) {
                step.kept = Kept::linked;
                break;
            }
            if (!others_file && errno == EEXIST) continue;
            // A file system without hard links, or a link the system refuses (a file of
            // another user where links are protected): the earlier file is set aside.
            if (::renameat(o.dir_fd, o.base, o.dir_fd, step.keep) != 0) {
                if (errno == EEXIST) continue;
                return errno;
            }
            step.kept = Kept::set_aside;
            break;
        }
    } else {
        step.kept = Kept::was_free;
    }
    int failed = step_fault(OutputStep::commit_rename, index);
    if (failed == 0 && ::renameat(o.dir_fd, o.temp, o.dir_fd, o.base) != 0) failed = errno;
    if (failed != 0) {
        if (step.kept == Kept::set_aside) ::renameat(o.dir_fd, step.keep, o.dir_fd, o.base);
        if (step.kept == Kept::linked) ::unlinkat(o.dir_fd, step.keep, 0);
        step.kept = Kept::nothing;
        return failed;
    }
    o.temp[0] = '\0';
    return 0;
}

// Puts back what a committed step replaced: the earlier file under its name, or no file.
void take_back(const PendingOutput &o, CommitStep &step) {
    if (step.kept == Kept::linked || step.kept == Kept::set_aside)
        ::renameat(o.dir_fd, step.keep, o.dir_fd, o.base);
    else if (step.kept == Kept::was_free)
        ::unlinkat(o.dir_fd, o.base, 0);
    step.kept = Kept::nothing;
}

} // namespace

void host_set_output_step_hook(OutputStepHook hook) {
    output_step_hook = hook;
}

int host_create_output(std::string_view name, bool commit_last) {
    if (host_has_wildcard(name) || outputs.count >= output_slots) return -1;
    std::string path = host_form(name);
    if (path.empty() || !resolve_links(path)) return -1;
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (base.empty() || base.size() > NAME_MAX) return -1;

    const int index = outputs.count;
    PendingOutput &o = outputs.out[index];
    o.dir_fd = open_folder(dir);
    if (o.dir_fd < 0) return -1;
    step_fault(OutputStep::folder_opened, index);
    auto refuse = [&o] {
        ::close(o.dir_fd);
        return -1;
    };
    struct stat st;
    if (::fstat(o.dir_fd, &st) != 0) return refuse();
    o.dir_id = FileId{st.st_dev, st.st_ino};
    o.existed = ::fstatat(o.dir_fd, base.c_str(), &st, 0) == 0;
    if (!o.existed && errno != ENOENT) return refuse();
    if (o.existed && !S_ISREG(st.st_mode)) return refuse();
    o.file_id = o.existed ? FileId{st.st_dev, st.st_ino} : FileId{};
    o.commit_last = commit_last;

    // No output may be a file the run reads or another output of the run.
    if (o.existed)
        for (int i = 0; i < outputs.read_count; ++i)
            if (outputs.reads[i] == o.file_id) return refuse();
    for (int i = 0; i < index; ++i) {
        const PendingOutput &e = outputs.out[i];
        if (e.dir_id == o.dir_id && base == e.base) return refuse();
        if (o.existed && e.existed && e.file_id == o.file_id) return refuse();
    }
    // A file that the user could not open for writing (read-only to this user, immutable,
    // append-only) is refused as the open for writing would refuse it.
    if (o.existed && !writable_in_place(o.dir_fd, base.c_str())) return refuse();
    copy_name(o.base, base);

    // A hidden name: no lookup of a font file ever finds it. Stop signals are held back
    // from before the open until the temporary is registered, so that their handler always
    // knows every temporary there is.
    int fd = -1;
    {
        SignalsHeld held;
        step_fault(OutputStep::signals_held, index);
        for (int tries = 0; fd < 0 && tries < 100; ++tries) {
            if (!copy_name(o.temp, hidden_name("tmp"))) break;
            fd = ::openat(o.dir_fd, o.temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST && errno != EINTR) break;
        }
        if (fd < 0) return refuse();
        step_fault(OutputStep::temp_opened, index);
        outputs.count = index + 1;
        step_fault(OutputStep::temp_registered, index);
    }
    if (o.existed) {
        // The new file takes the place of the old one as writing in place would have kept
        // it: owner (where the system lets this user give it), permission bits, extended
        // attributes and access control lists.
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
            (void)!::fchown(fd, st.st_uid, st.st_gid);
        ::fchmod(fd, st.st_mode & 07777);
        int failed = step_fault(OutputStep::attributes_copied, index);
        if (failed == 0) failed = copy_attributes(path, fd);
        if (failed != 0) {
            ::close(fd);
            SignalsHeld held;
            ::unlinkat(o.dir_fd, o.temp, 0);
            ::close(o.dir_fd);
            outputs.count = index;
            return -1;
        }
    }
    return fd;
}

void host_commit_outputs() {
    SignalsHeld held;
    CommitStep steps[output_slots];
    int done[output_slots]; // the outputs committed so far, in order
    int done_count = 0;
    int failed = 0;
    for (int pass = 0; pass < 2 && failed == 0; ++pass)
        for (int i = 0; i < outputs.count && failed == 0; ++i) {
            PendingOutput &o = outputs.out[i];
            if (o.commit_last != (pass == 1)) continue;
            failed = commit_one(i, o, steps[i]);
            if (failed == 0) done[done_count++] = i;
        }
    // All or nothing: a step that failed takes back every name already replaced, newest
    // first; once every step has succeeded the earlier files' hidden names go.
    for (int k = done_count; k-- > 0;) {
        const int i = done[k];
        if (failed != 0)
            take_back(outputs.out[i], steps[i]);
        else if (steps[i].kept == Kept::linked || steps[i].kept == Kept::set_aside)
            ::unlinkat(outputs.out[i].dir_fd, steps[i].keep, 0);
    }
    remove_temporaries();
    outputs.read_count = 0;
    if (failed != 0) runtime_error(failed);
}

void host_discard_outputs() {
    SignalsHeld held;
    remove_temporaries();
    outputs.read_count = 0;
}

namespace host_private {

void note_read_file(const FileId &id) {
    for (int i = 0; i < outputs.read_count; ++i)
        if (outputs.reads[i] == id) return;
    if (outputs.read_count < read_slots) outputs.reads[outputs.read_count++] = id;
}

sigset_t stop_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signal_numbers)
        sigaddset(&set, sig);
#ifdef SIGRTMIN
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
#endif
    return set;
}

void remove_temporaries() {
    for (int i = outputs.count; i-- > 0;) {
        const PendingOutput &o = outputs.out[i];
        if (o.temp[0] != '\0') ::unlinkat(o.dir_fd, o.temp, 0);
        ::close(o.dir_fd);
    }
    outputs.count = 0;
}

void on_stop_signal(int sig) {
    remove_temporaries();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace host_private
