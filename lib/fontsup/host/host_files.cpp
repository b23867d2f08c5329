// Reads, writes and views of files on a POSIX host.
#include "host.h"
#include "host_private.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

using namespace host_private;

std::string host_form(std::string_view name) {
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
    // O_NONBLOCK: opening a FIFO must not wait for a writer; only regular files are kept,
    // and for those the flag changes nothing once it is cleared.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    note_read_file(FileId{st.st_dev, st.st_ino});
    return fd;
}

void host_note_input(std::string_view name) {
    FileId id;
    if (host_file_id(name, id)) note_read_file(id);
}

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

// A write that stored nothing (n is 0, or -1 with errno set): a full disk is a short write,
// any other error the system's own.
[[noreturn]] static void write_failed(ssize_t n) {
    runtime_error(n == 0 || errno == ENOSPC ? exit_short_write : errno);
}

void host_write(int fd, const unsigned char *buf, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(fd, buf + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) write_failed(n);
        done += static_cast<std::size_t>(n);
    }
}

void host_write_spans(int fd, const HostSpan *spans, int count) {
    iovec parts[host_max_spans];
    int left = 0;
    for (int k = 0; k < count; ++k)
        if (spans[k].count > 0)
            parts[left++] = {const_cast<unsigned char *>(spans[k].bytes), spans[k].count};
    iovec *next = parts;
    while (left > 0) {
        const ssize_t n = ::writev(fd, next, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) write_failed(n);
        auto done = static_cast<std::size_t>(n);
        while (left > 0 && done >= next->iov_len) {
            done -= next->iov_len;
            ++next;
            --left;
        }
        if (left > 0) {
            next->iov_base = static_cast<unsigned char *>(next->iov_base) + done;
            next->iov_len -= done;
        }
    }
}

std::int64_t host_copy(int in, int out, std::int64_t count) {
    std::int64_t done = 0;
    while (done < count) {
        const auto ask = static_cast<std::size_t>(std::min<std::int64_t>(count - done, 1 << 30));
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, ask, 0);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == ENOSPC) write_failed(n);
        // Refused (files on different file systems, a kernel or file system without it):
        // the rest goes by reads and writes. So does the rest after 0, which some file
        // systems answer for files they cannot copy: a read tells whether `in` has ended.
        const bool refused = n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS ||
                             errno == EOPNOTSUPP || errno == EBADF || errno == ETXTBSY ||
                             errno == EPERM;
        if (!refused) runtime_error(errno);
        break;
    }
    unsigned char chunk[65536];
    while (done < count) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(count - done, static_cast<std::int64_t>(sizeof chunk)));
        const std::size_t got = host_read(in, chunk, want);
        host_write(out, chunk, got);
        done += static_cast<std::int64_t>(got);
        if (got < want) break;
    }
    return done;
}

// Views start on a page: the offset is taken back to the page that holds it.
static std::int64_t page_start(std::int64_t offset) {
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    return offset - offset % page;
}

static ViewHook view_hook = nullptr;

const unsigned char *host_map(int fd, std::int64_t offset, std::size_t length) {
    if (process.refuse_views) return nullptr;
    const std::int64_t start = page_start(offset);
    void *p = ::mmap(nullptr, length + static_cast<std::size_t>(offset - start), PROT_READ,
                     MAP_PRIVATE | MAP_POPULATE, fd, start);
    if (p == MAP_FAILED) return nullptr;
    if (view_hook) view_hook(fd, offset, length);
    return static_cast<const unsigned char *>(p) + (offset - start);
}

void host_set_view_hook(ViewHook hook) {
    view_hook = hook;
}

void host_unmap(const unsigned char *view, std::int64_t offset, std::size_t length) {
    const std::int64_t start = page_start(offset);
    ::munmap(const_cast<unsigned char *>(view - (offset - start)),
             length + static_cast<std::size_t>(offset - start));
}

std::int64_t host_file_size(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) runtime_error(errno);
    return st.st_size;
}

void host_seek(int fd, std::int64_t offset) {
    if (::lseek(fd, offset, SEEK_SET) < 0) runtime_error(errno);
}

void host_close(int fd) {
    if (fd >= 0) ::close(fd);
}

bool host_file_id(std::string_view name, FileId &id) {
    if (host_has_wildcard(name)) return false;
    std::string path = host_form(name);
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    return true;
}
