// Whole-file reads and files created without replacing, on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/platform.h"
#include "platform/posix/unique_fd.h"

namespace tunora::platform {
namespace {

using posix::UniqueFd;

Error os_error(int code) { return fail(os_error_text(code)); }

Result<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) return fail("failed to write whole buffer");
    data.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

// Flushes `fd` and closes it; answers the first failure.
Result<void> sync_and_close(UniqueFd& fd) {
  int error = ::fsync(fd.get()) != 0 ? errno : 0;
  if (const int close_error = fd.reset(); !error) error = close_error;
  if (error) return os_error(error);
  return {};
}

// Flushes the folder `dir`, so that a name just linked into it survives a power cut. File
// systems that cannot flush a folder (EINVAL) count as done.
Result<void> sync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return os_error(errno);
  if (::fsync(fd.get()) != 0 && errno != EINVAL) return os_error(errno);
  return {};
}

// Writes `content` to a new temporary file beside `path` (".NAME.XXXXXX"), flushed to disk;
// answers its path. Nothing remains on failure.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& path,
                                              std::string_view content) {
  std::string pattern =
      (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd.valid()) return os_error(errno);
  const std::filesystem::path temp = pattern;
  auto written = write_all(fd.get(), content);
  if (written) written = sync_and_close(fd);
  if (!written) {
    fd.reset();
    ::unlink(temp.c_str());
    return Error{written.error()};
  }
  return temp;
}

// Moves `temp` to `path` unless `path` exists. The temporary file is gone afterwards.
Result<Placed> place_without_replacing(const std::filesystem::path& temp,
                                       const std::filesystem::path& path) {
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return Placed::Done;
  }
  int error = errno;
  if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS || error == EXDEV) {
    // File systems without hard links: an atomic rename that refuses to replace.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0)
      return Placed::Done;
    error = errno;
  }
  ::unlink(temp.c_str());
  if (error == EEXIST) return Placed::Exists;
  return os_error(error);
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // O_NONBLOCK: opening a FIFO without a writer must not wait; it is refused below anyway.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) return os_error(errno);
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) return os_error(errno);
  // A folder gives the system's own error for reading one, as a plain read would.
  if (S_ISDIR(info.st_mode)) return os_error(EISDIR);
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  if (static_cast<std::size_t>(info.st_size) > max_bytes) return fail("file too large");

  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    // The file may grow after fstat.
    if (content.size() + static_cast<size_t>(n) > max_bytes) return fail("file too large");
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Result<Placed> create_file_no_replace(const std::filesystem::path& path, std::string_view content) {
  auto temp = write_temporary(path, content);
  if (!temp) return Error{temp.error()};
  auto placed = place_without_replacing(temp.value(), path);
  if (!placed || placed.value() == Placed::Exists) return placed;
  if (auto synced = sync_dir(path.parent_path()); !synced) return Error{synced.error()};
  return Placed::Done;
}

Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                               std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return os_error(errno);  // mkdtemp makes it 0700
  return std::filesystem::path(pattern);
}

Result<void> write_new_file(const std::filesystem::path& path,
                            std::span<const unsigned char> content) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return os_error(errno);
  auto written = write_all(
      fd.get(), std::string_view(reinterpret_cast<const char*>(content.data()), content.size()));
  if (!written) return written;
  return sync_and_close(fd);
}

}  // namespace tunora::platform
