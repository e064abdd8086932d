/*
 * Looks up a program on the PATH and runs it on a source text as a child process. The text goes
 * into one temporary file that becomes the child's standard input, and two more files collect its
 * output and errors. The child is waited for before either is read, and its exit status decides
 * which one the caller gets. The three files are removed on every return path.
 */
#include "tools/corvane-expand/format.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

extern char** environ;

namespace corvane {
namespace {

// A temporary file that is removed again when it goes out of scope.
class TempFile {
 public:
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/corvane-expand-XXXXXX";
    // mkstemp replaces the six X's in place, so path_ names the real file only after this call.
    // The descriptor stays open mainly to show that the file was created; reads and writes open
    // the path again.
    fd_ = mkstemp(path_.data());
  }
  ~TempFile() {
    if (fd_ >= 0) {
      close(fd_);
      unlink(path_.c_str());
    }
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& path() const { return path_; }

  bool write(const std::string& text) {
    std::ofstream out(path_, std::ios::binary);
    out << text;
    return static_cast<bool>(out.flush());
  }
  std::string read() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

 private:
  std::string path_;
  int fd_ = -1;
};

bool is_executable(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::optional<std::string> find_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::istringstream dirs(path);
  for (std::string dir; std::getline(dirs, dir, ':');) {
    // An empty PATH entry means the current directory: with `/bin::/opt` the candidates for `x`
    // are `/bin/x`, `./x` and `/opt/x`, in that order.
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (is_executable(candidate)) return candidate;
  }
  return std::nullopt;
}

Formatted rustfmt(const std::string& program, const std::string& edition, const std::string& source) {
  Formatted result;
  TempFile in, out, err;
  if (!in.ok() || !out.ok() || !err.ok() || !in.write(source)) {
    result.error = std::string("cannot create a temporary file: ") + std::strerror(errno);
    return result;
  }
  // Standard input, output and error of rustfmt are the three files, so no
  // pipe can fill up while the other is waited for.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.path().c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.path().c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.path().c_str(), O_WRONLY | O_TRUNC, 0);
  std::vector<std::string> args = {program, "--edition", edition};
  std::vector<char*> argv;
  // argv points into the strings of args, so args must stay alive and unchanged until the spawn.
  // The list has to end with a null pointer.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself, so the message uses that value and not errno.
  if (spawned != 0) {
    result.error = "cannot run " + program + ": " + std::strerror(spawned);
    return result;
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended; only that case is tried again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.error = std::string("waiting for rustfmt failed: ") + std::strerror(errno);
      return result;
    }
  }
  // Death by a signal counts as failure just like a nonzero exit status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string message = err.read();
    while (!message.empty() && message.back() == '\n') message.pop_back();
    result.error = "rustfmt failed" + (message.empty() ? std::string() : ":\n" + message);
    return result;
  }
  result.ok = true;
  result.text = out.read();
  return result;
}

}  // namespace corvane
