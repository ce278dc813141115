// Starting other programs, naming this one and ending it, on POSIX systems.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "platform/platform.h"

extern char** environ;

namespace tunora::platform {
namespace {

// The variables set_own_environment set. The environment is the process's; so is this list.
std::mutex own_names_mutex;
std::vector<std::string> own_names;

// This process's environment less the variables it set for itself, as entries of `environ`.
std::vector<char*> started_program_environment() {
  const std::vector<std::string> names = own_environment_names();
  std::vector<char*> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view text(*entry);
    const std::string_view name = text.substr(0, text.find('='));
    if (std::find(names.begin(), names.end(), name) == names.end()) entries.push_back(*entry);
  }
  entries.push_back(nullptr);
  return entries;
}

// Starts `program` with `args` in a process of its own, detached from this one: an intermediate
// child starts it and ends at once, so no zombie is left and the program outlives this process.
Result<void> spawn(const std::string& program, const std::vector<std::string>& args, bool search_path) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // Built before the fork: the child only hands it over.
  std::vector<char*> envp = started_program_environment();

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(errno));
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(os_error_text(error));
  }
  if (middle == 0) {
    ::close(report[0]);
    ::setsid();
    pid_t child;
    const int rc = search_path
                       ? ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), envp.data())
                       : ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data());
    (void)!::write(report[1], &rc, sizeof rc);
    ::_exit(0);
  }
  ::close(report[1]);
  int rc = 0;
  ssize_t n;
  do n = ::read(report[0], &rc, sizeof rc); while (n < 0 && errno == EINTR);
  ::close(report[0]);
  while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {}
  if (n != sizeof rc) return fail("the program could not be started");
  if (rc != 0) return fail(os_error_text(rc));
  return {};
}

}  // namespace

Result<void> open_with_default_handler(const std::string& target) {
  return spawn("xdg-open", {target}, true);
}

Result<void> shell_open(const std::filesystem::path& file, std::string_view parameters) {
  if (!parameters.empty()) return fail("the desktop's default handler takes no command line");
  return open_with_default_handler(file.string());
}

void end_process(int code) { ::_exit(code); }

Result<void> spawn_detached(const std::filesystem::path& program,
                            const std::vector<std::string>& args) {
  return spawn(program.string(), args, false);
}

bool set_own_environment(const std::string& name, const std::string& value) {
  std::lock_guard lock(own_names_mutex);
  if (std::getenv(name.c_str())) return false;
  if (::setenv(name.c_str(), value.c_str(), 0) != 0) return false;
  if (std::find(own_names.begin(), own_names.end(), name) == own_names.end())
    own_names.push_back(name);
  return true;
}

std::vector<std::string> own_environment_names() {
  std::lock_guard lock(own_names_mutex);
  return own_names;
}

Result<std::filesystem::path> current_executable() {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec) return fail(os_error_text(ec.value()));
  // Once the file was replaced (by an update, say) the kernel marks the old one as deleted; the
  // path itself now names the new program, which is what a restart wants.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.ends_with(kDeleted)) path.resize(path.size() - kDeleted.size());
  return std::filesystem::path(path);
}

std::vector<std::string> program_arguments() {
  // NUL-terminated arguments, the program's name first.
  auto cmdline = read_file("/proc/self/cmdline", 1 << 20);
  std::vector<std::string> args;
  if (!cmdline) return args;
  const std::string& text = cmdline.value();
  size_t start = 0;
  for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
    args.push_back(text.substr(start, end - start));
  if (!args.empty()) args.erase(args.begin());
  return args;
}

std::string system_directory() { return {}; }

}  // namespace tunora::platform
