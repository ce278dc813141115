// Stand-ins for the platform's file services that the update tests use, for builds whose
// platform layer does not provide them yet. Weak: the platform's own definitions win whenever
// they are linked. Delete this file once posix/ implements temp_dir, make_private_dir and
// write_new_file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace tunora::platform {

[[gnu::weak]] std::filesystem::path temp_dir() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp == '/' ? tmp : "/tmp";
}

[[gnu::weak]] Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                                             std::string_view prefix) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  if (!mkdtemp(pattern.data())) return fail(std::strerror(errno));
  return std::filesystem::path(pattern);
}

[[gnu::weak]] Result<void> write_new_file(const std::filesystem::path& path,
                                          std::span<const unsigned char> content) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(std::strerror(errno));
  size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      const int code = errno;
      close(fd);
      return fail(std::strerror(code));
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) return fail(std::strerror(errno));
  return {};
}

}  // namespace tunora::platform
