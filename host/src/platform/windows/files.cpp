// Whole-file reads and never-replacing writes on Windows.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "platform/windows/security.h"
#include "platform/windows/wide.h"

namespace tunora::platform {
namespace {

Error last_error() { return fail(os_error_text(static_cast<int>(GetLastError()))); }

// Writes all of `data`, looping over short writes.
Result<void> write_all(HANDLE file, const unsigned char* data, size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return last_error();
    if (written == 0) return fail("failed to write whole buffer");
    data += written;
    size -= written;
  }
  return {};
}

// Random lower-case letters and digits for new names.
Result<std::wstring> random_suffix(size_t length) {
  static constexpr wchar_t kAlphabet[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::vector<unsigned char> bytes(length);
  if (auto r = random_bytes(bytes); !r) return fail(r.error());
  std::wstring out;
  for (unsigned char b : bytes) out.push_back(kAlphabet[b % 36]);
  return out;
}

// Creates `path` as a new file (never an existing one, never through a link), for writing.
Result<win::UniqueHandle> create_new(const std::filesystem::path& path) {
  win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return last_error();
  return file;
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // A final link is opened as itself (then refused below); backup semantics let a folder be
  // opened so it is refused with the same text as a device.
  win::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return last_error();
  // Pipes and character devices answer something else than FILE_TYPE_DISK; nothing is read
  // from them, so nothing can block.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return fail("not a regular file");
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag))
    return last_error();
  if (tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return fail("not a regular file");

  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file.get(), &size)) return last_error();
  if (static_cast<unsigned long long>(size.QuadPart) > max_bytes) return fail("file too large");

  // The file may grow while it is read: read at most one byte past the cap to notice.
  std::string content;
  content.resize(static_cast<size_t>(size.QuadPart));
  size_t filled = 0;
  for (;;) {
    if (filled == content.size()) {
      if (content.size() > max_bytes) return fail("file too large");
      content.resize(std::min<size_t>(content.size() + 4096, max_bytes + 1));
      if (filled == content.size()) return fail("file too large");
    }
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(content.size() - filled, 1u << 30));
    if (!ReadFile(file.get(), content.data() + filled, want, &got, nullptr)) return last_error();
    if (got == 0) break;
    filled += got;
  }
  content.resize(filled);
  if (content.size() > max_bytes) return fail("file too large");
  return content;
}

Result<Placed> create_file_no_replace(const std::filesystem::path& path, std::string_view content) {
  auto suffix = random_suffix(12);
  if (!suffix) return fail(suffix.error());
  std::filesystem::path temp = path;
  temp.replace_filename(L"." + path.filename().wstring() + L"." + suffix.value() + L".tmp");

  {
    auto file = create_new(temp);
    if (!file) return fail(file.error());
    auto written = write_all(file.value().get(), reinterpret_cast<const unsigned char*>(content.data()),
                             content.size());
    if (written && !FlushFileBuffers(file.value().get())) written = last_error();
    if (!written) {
      file.value().reset();
      DeleteFileW(temp.c_str());
      return fail(written.error());
    }
  }

  // Without MOVEFILE_REPLACE_EXISTING the rename fails when `path` exists, however recently it
  // appeared; write-through returns only once the new name is on the disk.
  if (MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) return Placed::Done;
  const DWORD error = GetLastError();
  DeleteFileW(temp.c_str());
  if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Placed::Exists;
  return fail(os_error_text(static_cast<int>(error)));
}

Result<std::filesystem::path> make_private_dir(const std::filesystem::path& parent,
                                               std::string_view prefix) {
  // The folder's access list is its own, not inherited from the parent: the user alone, with
  // everything made inside it.
  auto security = win::user_only_security();
  if (!security) return fail(security.error());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.value().get(), FALSE};
  for (int attempt = 0; attempt < 16; ++attempt) {
    auto suffix = random_suffix(10);
    if (!suffix) return fail(suffix.error());
    std::filesystem::path dir = parent / (win::widen(prefix) + suffix.value());
    if (CreateDirectoryW(dir.c_str(), &attributes)) return dir;
    if (GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
  }
  return fail(os_error_text(ERROR_ALREADY_EXISTS));
}

Result<void> write_new_file(const std::filesystem::path& path, std::span<const unsigned char> content) {
  auto file = create_new(path);
  if (!file) return fail(file.error());
  auto written = write_all(file.value().get(), content.data(), content.size());
  if (!written) {
    file.value().reset();
    DeleteFileW(path.c_str());
    return written;
  }
  return {};
}

}  // namespace tunora::platform
