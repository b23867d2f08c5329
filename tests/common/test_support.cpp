#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir(bool enter) : entered_(enter) {
    // Twelve characters: short enough to be a component of a search-path element.
    std::string pattern = (fs::temp_directory_path() / "halva-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    if (entered_) {
        old_cwd_ = fs::current_path();
        fs::current_path(path_);
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (entered_) fs::current_path(old_cwd_, ec);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
}

void write_file(const fs::path &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

Bytes read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes written_to(int fd) {
    return read_file("/proc/self/fd/" + std::to_string(fd));
}

std::vector<std::string> files_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

static std::string slurp(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, static_cast<std::size_t>(n));
    return text;
}

ProcessResult run_process(const std::string &program, const std::vector<std::string> &args,
                          const std::string &input, const std::string &cwd,
                          const std::vector<std::string> &env) {
    TempDir io(false);
    write_text(io.path() / "in", input);
    fs::path out_path = io.path() / "out", err_path = io.path() / "err";
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open((io.path() / "in").c_str(), O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
        for (const std::string &entry : env)
            ::putenv(const_cast<char *>(entry.c_str()));
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ProcessResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    int out = ::open(out_path.c_str(), O_RDONLY);
    result.output = slurp(out);
    ::close(out);
    int err = ::open(err_path.c_str(), O_RDONLY);
    result.errors = slurp(err);
    ::close(err);
    return result;
}

bool have_tool(const std::string &name) {
    std::string cmd = "command -v " + name + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

} // namespace testing_support
