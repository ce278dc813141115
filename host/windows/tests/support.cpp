// The helpers of support.h.
#include "support.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"

namespace tunora::test {

ScratchDir::ScratchDir() {
  auto dir = platform::make_private_dir(platform::temp_dir(), "tunora-test-");
  // A failure throws, so no test runs with an empty path, and the destructor is not run for that
  // object.
  if (!dir) throw std::runtime_error(dir.error());
  path_ = dir.value();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // The overload with an error code does not throw for a file that cannot be deleted, as a throw
  // here would end the test program.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path build_dir() {
  auto exe = platform::current_executable();
  return exe ? exe.value().parent_path() : std::filesystem::current_path();
}

namespace {

// Undoes the record's hex, one word per argument: "6162 -" gives "ab" and an empty argument. The
// "-" is needed because an empty word would vanish between blanks.
std::vector<std::string> decode(const std::string& line) {
  std::vector<std::string> args;
  std::istringstream words(line);
  std::string word;
  while (words >> word) {
    std::string arg;
    if (word != "-")
      for (size_t i = 0; i + 1 < word.size(); i += 2) arg.push_back(static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16)));
    args.push_back(arg);
  }
  return args;
}

}  // namespace

std::optional<Record> wait_for_record(const std::filesystem::path& file, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  Record record;
  std::ifstream in(file, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    // Split at the first tab only, so a raw command line keeps its own tabs.
    const std::string name = line.substr(0, tab), rest = line.substr(tab + 1);
    if (name == "crt") record.crt = decode(rest);
    else if (name == "shell") record.shell = decode(rest);
    else if (name == "cmdline") record.command_line = rest;
  }
  return record;
}

EnvironmentVariable::EnvironmentVariable(const wchar_t* name, const std::filesystem::path& value) : name_(name) {
  // Copied before the change, since the pointer leads into the runtime's own environment.
  if (const wchar_t* old = _wgetenv(name)) previous_ = old;
  // The process's environment is what started programs inherit; the C runtime keeps a copy for
  // _wgetenv, so both are set.
  SetEnvironmentVariableW(name, value.c_str());
  _wputenv_s(name, value.c_str());
}

EnvironmentVariable::~EnvironmentVariable() {
  // Without an old value the null pointer removes the variable again.
  SetEnvironmentVariableW(name_.c_str(), previous_ ? previous_->c_str() : nullptr);
  _wputenv_s(name_.c_str(), previous_ ? previous_->c_str() : L"");
}

}  // namespace tunora::test
