// From a verified package to the plan of what to start: format detection by content, ZIP
// extraction, the installer's folder and file names, and the installer's command line. No
// process is started here; the platform-facing step carries the plan out. May run on any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tunora::updater {

enum class PackageFormat { Zip, Nsis, Msi, Deb, Unknown };

// By content: ZIP local-file or end-of-archive signature; a Windows PE executable ("MZ" with a
// "PE\0\0" header where e_lfanew points); an OLE compound file (MSI database); a Debian package
// ("!<arch>\ndebian-binary").
PackageFormat detect_package_format(std::string_view bytes);

// The system the installer is for, and with it the only kinds of package it installs: Windows
// runs NSIS and MSI installers with their command lines; Linux hands a Debian package to the
// desktop's default handler.
enum class TargetSystem { Windows, Linux };

TargetSystem current_target_system();

// Whether `system` installs packages of `format` (Zip and Unknown are no installers).
bool installs(TargetSystem system, PackageFormat format);

// Unpacks a ZIP archive into the existing folder `dir`. Every entry name is checked before
// anything is written: an empty, absolute (leading "/" or "\", a drive or any ":") or climbing
// ("..") name fails the whole extraction, as does an archive whose entries declare more than
// `max_total_bytes` together. Files are created new (never replacing, never following links).
Result<void> extract_zip(std::string_view archive, const std::filesystem::path& dir,
                         std::uint64_t max_total_bytes);

// The first file listed in `dir` (not descending) whose extension names an installer of
// `system` (exe or msi on Windows, deb on Linux), any letter case. Fails with "binary for the
// current target not found in the archive".
Result<std::filesystem::path> find_installer_in(const std::filesystem::path& dir, TargetSystem system);

// "<product>-<version>-updater-" (the temporary folder's name continues with random characters)
std::string installer_folder_prefix(std::string_view product, std::string_view version);
// "<product>-<version>-installer.exe" / ".msi" / ".deb"
std::string installer_file_name(std::string_view product, std::string_view version, PackageFormat format);

// What to start: `file` opened through the system shell's "open" (ShellExecute on Windows,
// the default handler on Linux), with `parameters` as its command-line text (Windows only;
// empty on Linux). `installer` is the installer file itself, for messages and tests.
struct LaunchPlan {
  PackageFormat format = PackageFormat::Unknown;
  std::filesystem::path installer;
  std::filesystem::path file;
  std::string parameters;
};

// "/P /R /UPDATE /ARGS" and `program_args`, each quoted as a Windows argument.
std::string nsis_parameters(const std::vector<std::string>& program_args);

// `system_dir`\msiexec.exe (the system folder) with "/i <msi> /passive /promptrestart AUTOLAUNCHAPP=True
// LAUNCHAPPARGS=\"...\"", the property holding `program_args` quoted as Windows arguments (a quote
// inside the property value written twice, as msiexec expects).
LaunchPlan msi_plan(const std::filesystem::path& msi, const std::string& system_dir,
                    const std::vector<std::string>& program_args);

struct InstallContext {
  TargetSystem system = TargetSystem::Windows;
  std::string product;                    // the product name
  std::string version;                    // the offered version
  std::filesystem::path temp_parent;      // the user's temporary folder
  std::vector<std::string> program_args;  // the running program's own arguments (argv[1..])
  std::string system_dir;                 // the system folder (Windows) in UTF-8, e.g. "C:\Windows\System32"
};

// Recognises the verified `package`, puts the installer into a new private folder under
// `temp_parent` (unpacking a ZIP there, or writing the package as installer_file_name) and
// answers how to start it. The package, or the installer taken out of the archive, must be of a
// kind the context's system installs, by content and not only by name. Fails with "invalid
// updater binary format", "binary for the current target not found in the archive", the archive
// errors above or the system's error text; a folder made for a failed attempt is removed again.
Result<LaunchPlan> prepare_install(std::string_view package, const InstallContext& context);

}  // namespace tunora::updater
