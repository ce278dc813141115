// Starting other programs through the Windows shell, the running executable's path, and the
// end of the process.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include "platform/platform.h"
#include "platform/windows/wide.h"

namespace tunora::platform {
namespace {

// The shell may hand the request to COM objects (file associations, elevation), which want
// the calling thread in a single-threaded apartment. A thread already in another apartment
// keeps it.
class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED |
                                                                       COINIT_DISABLE_OLE1DDE))) {}
  ~ComApartment() { if (initialized_) CoUninitialize(); }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  bool initialized_;
};

}  // namespace

Result<void> shell_open(const std::filesystem::path& file, std::string_view parameters_utf8) {
  const std::wstring parameters = win::widen(parameters_utf8);
  ComApartment com;
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC: the request is complete when the call returns, even on a thread that ends soon.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return fail(os_error_text(static_cast<int>(GetLastError())));
  return {};
}

void end_process(int code) { ExitProcess(static_cast<UINT>(code)); }

Result<void> open_with_default_handler(const std::string& target) {
  return shell_open(std::filesystem::path(win::widen(target)), "");
}

Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args) {
  // The shell passes the parameters unchanged into the new process's command line, after the
  // program's quoted path; an installer that asks for elevation gets the consent prompt.
  std::string parameters;
  for (const std::string& arg : args) {
    if (!parameters.empty()) parameters += ' ';
    parameters += quote_windows_argument(arg);
  }
  return shell_open(program, parameters);
}

Result<std::filesystem::path> current_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return fail(os_error_text(static_cast<int>(GetLastError())));
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> program_arguments() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(win::narrow(argv[i]));
  LocalFree(argv);
  return args;
}

std::string system_directory() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT length = GetSystemDirectoryW(buffer, static_cast<UINT>(std::size(buffer)));
  if (length == 0 || length >= std::size(buffer)) return {};
  return win::narrow(std::wstring_view(buffer, length));
}

}  // namespace tunora::platform
