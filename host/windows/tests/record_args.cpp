// Stand-in for the program in the Windows tests: writes the arguments it was started with to
// the file named by TUNORA_RECORD_FILE, as both parsers of a command line see them, then ends
// with code 0. One line per parser: its name, a tab, then each argument as UTF-8 in hex,
// separated by blanks. The file appears complete or not at all.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

std::string line(const char* parser, int argc, wchar_t** argv) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = std::string(parser) + "\t";
  for (int i = 1; i < argc; ++i) {
    if (i > 1) out += ' ';
    for (unsigned char c : utf8(argv[i])) {
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
    if (argv[i][0] == L'\0') out += '-';  // an empty argument
  }
  return out + "\n";
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const wchar_t* target = _wgetenv(L"TUNORA_RECORD_FILE");
  if (!target || !*target) return 2;
  int shell_argc = 0;
  wchar_t** shell_argv = CommandLineToArgvW(GetCommandLineW(), &shell_argc);
  std::string content = line("crt", argc, argv);
  if (shell_argv) content += line("shell", shell_argc, shell_argv);
  LocalFree(shell_argv);
  content += "cmdline\t" + utf8(GetCommandLineW()) + "\n";

  const std::wstring part = std::wstring(target) + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  DWORD written = 0;
  const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                  written == content.size();
  CloseHandle(file);
  if (!ok || !MoveFileExW(part.c_str(), target, MOVEFILE_REPLACE_EXISTING)) return 4;
  return 0;
}
