// Starting other programs, naming this one and ending it, on POSIX systems.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"

extern char** environ;

namespace tunora::platform {
namespace {

// Starts `program` with `args` in a process of its own, detached from this one: an intermediate
// child starts it and ends at once, so no zombie is left and the program outlives this process.
Result<void> spawn(const std::string& program, const std::vector<std::string>& args, bool search_path) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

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
                       ? ::posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ)
                       : ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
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

std::string windows_directory() { return {}; }

}  // namespace tunora::platform
