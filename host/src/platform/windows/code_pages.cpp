/*
 * Turns bytes in a Windows code page into UTF-8, by way of UTF-16. decode_code_page looks
 * single-byte pages up in a table that byte_table builds on first use and shares between threads,
 * and hands multi-byte text to the system whole.
 */
#include "platform/windows/code_pages.h"

#include <windows.h>

#include <array>
#include <map>
#include <mutex>

#include "platform/windows/wide.h"

namespace tunora::platform::win {
namespace {

using ByteTable = std::array<wchar_t, 256>;

// Each byte of a single-byte code page alone, asked once per code page; a byte the page leaves
// undefined becomes U+FFFD.
const ByteTable& byte_table(unsigned code_page) {
  static std::mutex mutex;
  static std::map<unsigned, ByteTable> tables;
  const std::lock_guard lock(mutex);
  // Entries are not erased and map nodes do not move, so the returned reference stays good after
  // the lock is released.
  auto [entry, added] = tables.try_emplace(code_page);
  if (added) {
    for (int byte = 0; byte < 256; ++byte) {
      const char in = static_cast<char>(byte);
      wchar_t out = 0;
      entry->second[byte] =
          MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, &in, 1, &out, 1) == 1 ? out : L'\xFFFD';
    }
  }
  return entry->second;
}

}  // namespace

std::optional<std::string> decode_code_page(std::string_view bytes, unsigned code_page) {
  CPINFO info{};
  // Code page 0 would mean the system's default page, so it is refused rather than guessed at.
  if (code_page == 0 || !GetCPInfo(code_page, &info)) return std::nullopt;
  if (bytes.empty()) return std::string();
  std::wstring wide;
  if (info.MaxCharSize == 1) {
    const ByteTable& table = byte_table(code_page);
    wide.reserve(bytes.size());
    for (const char c : bytes) wide.push_back(table[static_cast<unsigned char>(c)]);
  } else {
    const int size = static_cast<int>(bytes.size());
    // This first call only counts the UTF-16 units; the second fills them in.
    const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::string("\xEF\xBF\xBD");
    wide.resize(static_cast<size_t>(length));
    MultiByteToWideChar(code_page, 0, bytes.data(), size, wide.data(), length);
  }
  return narrow(wide);
}

}  // namespace tunora::platform::win
