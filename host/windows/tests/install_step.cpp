// Runs the update's install step in a process of its own, as the host does at the end of an
// update, so that a test can watch it end. Two forms:
//   tunora_install_step package <package file> <temporary folder> <clean-up record> [program arguments...]
//     prepares the install of the package as version 1.2.3 of "Tunora" (the arguments standing
//     for the running program's own), then carries it out;
//   tunora_install_step plan <program> <clean-up record> [parameters]
//     carries out a ready plan that starts <program> with the parameters' text.
// The clean-up step writes an empty file at <clean-up record>. Ends with the install step's own
// exit code; 1 with the error on standard error when the package cannot be prepared, 2 on a
// wrong command line.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "lib/updater/download.h"
#include "lib/updater/install.h"
#include "lib/updater/windows/launch.h"
#include "platform/platform.h"
#include "platform/windows/wide.h"

using namespace tunora;

namespace {

std::function<void()> clean_up_recorder(const std::filesystem::path& record) {
  return [record] { (void)platform::write_new_file(record, {}); };
}

}  // namespace

int wmain(int argc, wchar_t** wargv) {
  std::vector<std::string> argv;
  for (int i = 1; i < argc; ++i) argv.push_back(platform::win::narrow(wargv[i]));
  const auto path = [](const std::string& utf8) { return std::filesystem::path(platform::win::widen(utf8)); };

  if (argv.size() >= 4 && argv[0] == "package") {
    auto package = platform::read_file(path(argv[1]), updater::kMaxPackageBytes);
    if (!package) {
      std::fprintf(stderr, "%s\n", package.error().c_str());
      return 1;
    }
    updater::InstallContext context;
    context.system = updater::TargetSystem::Windows;
    context.product = "Tunora";
    context.version = "1.2.3";
    context.temp_parent = path(argv[2]);
    context.program_args.assign(argv.begin() + 4, argv.end());
    context.system_root = updater::win::system_root();
    auto plan = updater::prepare_install(package.value(), context);
    if (!plan) {
      std::fprintf(stderr, "%s\n", plan.error().c_str());
      return 1;
    }
    updater::win::install_and_exit(plan.value(), clean_up_recorder(path(argv[3])));
  }
  if ((argv.size() == 3 || argv.size() == 4) && argv[0] == "plan") {
    updater::LaunchPlan plan{updater::PackageFormat::Nsis, path(argv[1]), path(argv[1]), argv.size() == 4 ? argv[3] : ""};
    updater::win::install_and_exit(plan, clean_up_recorder(path(argv[2])));
  }
  std::fprintf(stderr, "usage: tunora_install_step package|plan ...\n");
  return 2;
}
