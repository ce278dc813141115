#include "lib/installation_id.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/platform.h"

namespace tunora {
namespace {

// Closes a file descriptor when it goes out of scope.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }
  int get() const { return fd_; }
  // Closes now; answers the errno of a failed close (0 on success).
  int reset() {
    int error = 0;
    if (fd_ >= 0 && ::close(fd_) != 0) error = errno;
    fd_ = -1;
    return error;
  }

 private:
  int fd_;
};

Error os_error(int code) { return fail(platform::os_error_text(code)); }

// Decodes one UTF-8 sequence at `i`; answers the code point and advances `i`, or -1 when the
// bytes there are not well-formed.
long decode_utf8_at(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  int length;
  unsigned long cp;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) { length = 2; cp = lead & 0x1F; }
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3; cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4; cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return -1;
  }
  if (i + length > text.size()) return -1;
  for (int k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return -1;
    cp = (cp << 6) | (b & 0x3F);
  }
  i += length;
  return static_cast<long>(cp);
}

bool is_white_space(long cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  std::string content;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_error(errno);
    }
    if (n == 0) break;
    content.append(buffer, static_cast<size_t>(n));
  }
  return content;
}

Result<InstallationIdentity> read_identity(const std::filesystem::path& path) {
  auto content = read_whole_file(path);
  if (!content) return Error{content.error()};
  if (!is_valid_utf8(content.value())) return fail("stream did not contain valid UTF-8");
  return InstallationIdentity{std::string(trim_unicode_white_space(content.value())), false};
}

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

// Writes `content` to a new temporary file in `dir`; answers its path. Nothing remains on failure.
Result<std::filesystem::path> write_temporary(const std::filesystem::path& dir,
                                              std::string_view content) {
  std::string pattern = (dir / ("." + std::string(kInstallationIdFile) + ".XXXXXX")).string();
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) return os_error(errno);
  const std::filesystem::path temp = pattern;
  auto written = write_all(fd.get(), content);
  int error = 0;
  if (written && ::fsync(fd.get()) != 0) error = errno;
  if (const int close_error = fd.reset(); written && !error) error = close_error;
  if (!written || error) {
    ::unlink(temp.c_str());
    if (!written) return Error{written.error()};
    return os_error(error);
  }
  return temp;
}

enum class Placed { Done, Exists };

// Moves `temp` to `path` unless `path` exists. The temporary file is gone afterwards.
Result<Placed> place_without_replacing(const std::filesystem::path& temp,
                                       const std::filesystem::path& path) {
  int error = 0;
  if (::link(temp.c_str(), path.c_str()) == 0) {
    ::unlink(temp.c_str());
    return Placed::Done;
  }
  error = errno;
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

std::string format_uuid_v4(std::array<unsigned char, 16> bytes) {
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0F]);
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();)
    if (decode_utf8_at(text, i) < 0) return false;
  return true;
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // Leading: decode forward.
  size_t start = 0;
  while (start < text.size()) {
    size_t next = start;
    const long cp = decode_utf8_at(text, next);
    if (cp < 0 || !is_white_space(cp)) break;
    start = next;
  }
  // Trailing: step back over continuation bytes to each sequence's lead.
  size_t end = text.size();
  while (end > start) {
    size_t lead = end - 1;
    while (lead > start && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80) --lead;
    size_t next = lead;
    const long cp = decode_utf8_at(text, next);
    if (cp < 0 || next != end || !is_white_space(cp)) break;
    end = lead;
  }
  return text.substr(start, end - start);
}

Result<InstallationIdentity> load_or_create_installation_id(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return os_error(ec.value());
  const std::filesystem::path path = dir / kInstallationIdFile;

  struct stat info;
  if (::stat(path.c_str(), &info) == 0) return read_identity(path);

  std::array<unsigned char, 16> bytes;
  if (auto random = platform::random_bytes(bytes); !random) return Error{random.error()};
  const std::string id = format_uuid_v4(bytes);

  auto temp = write_temporary(dir, id);
  if (!temp) return Error{temp.error()};
  auto placed = place_without_replacing(temp.value(), path);
  if (!placed) return Error{placed.error()};
  if (placed.value() == Placed::Exists) return read_identity(path);  // another process won
  return InstallationIdentity{id, true};
}

Result<InstallationIdentity> get_installation_id(std::string_view identifier) {
  auto dir = platform::app_data_dir(identifier);
  if (!dir) return Error{dir.error()};
  return load_or_create_installation_id(dir.value());
}

}  // namespace tunora
