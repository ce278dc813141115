// The user's folders on Windows: known folders of the shell and the temporary folder.
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace tunora::platform {
namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, std::string_view identifier) {
  PWSTR raw = nullptr;
  const HRESULT hr = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &raw);
  // The buffer is the caller's to free even when the call fails.
  std::wstring base = SUCCEEDED(hr) && raw ? raw : L"";
  CoTaskMemFree(raw);
  if (base.empty()) return fail("unknown path");
  return std::filesystem::path(base) / win::widen(identifier);
}

}  // namespace

Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
  return known_folder(FOLDERID_RoamingAppData, identifier);
}

Result<std::filesystem::path> cache_dir(std::string_view identifier) {
  return known_folder(FOLDERID_LocalAppData, identifier);
}

std::filesystem::path temp_dir() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD n = GetTempPathW(static_cast<DWORD>(std::size(buffer)), buffer);
  if (n == 0 || n >= std::size(buffer)) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, n));
}

}  // namespace tunora::platform
