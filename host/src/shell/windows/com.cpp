/*
 * Turns COM error codes and strings allocated by COM callees into narrow std::string values,
 * freeing the system's buffers on the way.
 */
#include "shell/windows/com.h"

#include <cstdio>

#include "platform/windows/wide.h"

namespace tunora::shell::win32 {

std::string hresult_text(HRESULT hr) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer) LocalFree(buffer);
  // System messages usually end in a line break, which would separate the text from the code
  // appended below.
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' '))
    text.pop_back();
  char code[32];
  std::snprintf(code, sizeof code, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  // A code without a system text is answered alone, without the parentheses.
  if (text.empty()) return code;
  return platform::win::narrow(text) + " (" + code + ")";
}

std::string take_co_text(LPWSTR text) {
  if (!text) return {};
  std::string narrow = platform::win::narrow(text);
  CoTaskMemFree(text);
  return narrow;
}

}  // namespace tunora::shell::win32
