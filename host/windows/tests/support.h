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

// Sets TUNORA_RECORD_FILE for programs started from now on; restores the old value at the end.
class RecordFileVariable {
 public:
  explicit RecordFileVariable(const std::filesystem::path& file);
  ~RecordFileVariable();

 private:
  std::optional<std::wstring> previous_;
};

}  // namespace tunora::test
