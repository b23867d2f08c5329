// Directories on a POSIX host: the current one, the listing behind the directory cache and
// the tests of a name.
#include "host.h"
#include "host_private.h"

#include "design_path.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace host_private;

namespace {

// The current directory in host form, "/" when the system cannot tell.
std::string current_dir() {
    char buf[PATH_MAX];
    // A failed call, or a result that does not start with '/', falls back to the root.
    if (::getcwd(buf, sizeof buf) && buf[0] == '/') return buf;
    return "/";
}

bool is_directory(const std::string &path) {
    struct stat st;
    // stat follows symbolic links, so a link to a directory counts as one.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string host_current_dir() {
    return current_dir();
}

std::vector<std::string> host_list_dirs(std::string_view pattern) {
    std::vector<std::string> names;
    // The pattern splits after its last '\\', '/' or ':': "C:fonts\\*.d" gives dir "C:fonts\\" and
    // last "*.d".
    std::size_t cut_at = pattern.find_last_of("\\/:");
    std::string_view dir = pattern.substr(0, cut_at == std::string_view::npos ? 0 : cut_at + 1);
    std::string_view last = pattern.substr(dir.size());
    // A pattern ending in a separator names no entry, so nothing is listed.
    if (last.empty()) return names;
    if (!host_has_wildcard(last)) {
        // A plain name needs no listing: one stat tells whether it is a directory.
        if (is_directory(host_form(pattern))) names.emplace_back(last);
        return names;
    }
    std::string dir_path = host_form(dir);
    // An empty directory part means the current directory.
    DIR *listing = ::opendir(dir_path.empty() ? "." : dir_path.c_str());
    if (!listing) return names;
    int dir_fd = ::dirfd(listing);
    while (const struct dirent *entry = ::readdir(listing)) {
        std::string_view entry_name = entry->d_name;
        if (!wild_match(last, entry_name)) continue;
        bool is_dir = entry->d_type == DT_DIR;
        // For a link or an unknown type, fstatat on the listing's descriptor follows the link, so
        // a link to a directory is kept.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = ::fstatat(dir_fd, entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir) names.emplace_back(entry_name);
    }
    ::closedir(listing);
    // readdir gives no set order; sorting makes the result the same on every run.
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
    // A name whose last component starts with '.', or is empty, is reported as absent.
    if (base.empty() || base[0] == '.') return false;
    struct stat st;
    // Only regular files count; directories and devices do not.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool host_dir_exists(std::string_view name) {
    if (host_has_wildcard(name)) return false;
    const std::string path = host_form(name);
    // A name whose host form is empty never exists.
    return !path.empty() && is_directory(path);
}
