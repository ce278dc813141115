// Helpers of the Windows layer's tests: a scratch folder, the files built beside the test
// program, and waiting for the stand-in program's record.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tunora::test {

// A new empty folder under the temporary folder, removed with everything in it at the end.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The folder that holds the test program (and the stand-in program and test installer).
std::filesystem::path build_dir();

// The stand-in program's record: the arguments as the C runtime and as CommandLineToArgvW
// parsed them, and the raw command line.
struct Record {
  std::vector<std::string> crt;
  std::vector<std::string> shell;
  std::string command_line;
};

// Waits until the stand-in program has written `file`, at most `limit`.
std::optional<Record> wait_for_record(const std::filesystem::path& file, std::chrono::seconds limit);

// Sets the environment variable `name` to `value` for programs started from now on (and for
// this one); restores the old value at the end.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const wchar_t* name, const std::filesystem::path& value);
  ~EnvironmentVariable();
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  std::wstring name_;
  std::optional<std::wstring> previous_;
};

// The stand-in program writes its record to the file TUNORA_RECORD_FILE names.
inline constexpr const wchar_t* kRecordFileVariable = L"TUNORA_RECORD_FILE";

}  // namespace tunora::test
