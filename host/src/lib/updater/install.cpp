/*
 * Turns package bytes into an installer on disk and a plan for starting it. prepare_install drives
 * the rest: it detects the format, makes a private folder, then either unpacks an archive and
 * searches it or writes the package under a name of its own. The plan is then shaped by system and
 * format, with a command line for Windows installers and none for Linux. On success the folder
 * stays, because the plan's paths point into it; on failure after its creation it is removed.
 */
#include "lib/updater/install.h"

#include <algorithm>
#include <fstream>
#include <span>
#include <system_error>

#include "lib/updater/download.h"
#include "platform/platform.h"

namespace tunora::updater {
namespace fs = std::filesystem;
namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::string extension_of(PackageFormat format) {
  switch (format) {
    case PackageFormat::Msi: return ".msi";
    case PackageFormat::Deb: return ".deb";
    default: return ".exe";
  }
}

// Windows command-line text of several arguments, each quoted, joined by single blanks.
std::string quoted_arguments(const std::vector<std::string>& args) {
  // Gives an empty text for no arguments, which the callers rely on or test for beforehand.
  std::string out;
  for (const auto& arg : args) {
    if (!out.empty()) out += ' ';
    out += platform::quote_windows_argument(arg);
  }
  return out;
}

// Text of paths as UTF-8 and back, whatever the standard library's own narrow encoding (with
// Microsoft's it is the ANSI code page, which garbles or refuses letters outside it, such as those
// of a user's name in the temporary folder's path).
std::string utf8_of(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

fs::path path_of_utf8(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string lower_extension(const fs::path& file) { return lower(utf8_of(file.extension())); }

// The installer kind a file's name claims.
PackageFormat format_named_by(const fs::path& file) {
  const std::string ext = lower_extension(file);
  if (ext == ".exe") return PackageFormat::Nsis;
  if (ext == ".msi") return PackageFormat::Msi;
  if (ext == ".deb") return PackageFormat::Deb;
  return PackageFormat::Unknown;
}

// The kind of a file by its first bytes (a PE header lies within them).
PackageFormat format_of_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  // A file that cannot be opened or is empty leaves `head` empty, which is detected as Unknown and
  // so matches no installer name.
  std::string head(64 * 1024, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  return detect_package_format(head);
}

}  // namespace

PackageFormat detect_package_format(std::string_view b) {
  if (b.starts_with(std::string_view("PK\x03\x04", 4)) || b.starts_with(std::string_view("PK\x05\x06", 4)))
    return PackageFormat::Zip;
  // The size test covers the four offset bytes at 0x3C to 0x3F and also keeps `b.size() - 4` below
  // from wrapping around.
  if (b.starts_with("MZ") && b.size() >= 0x40) {
    const auto byte = [&](size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b[i])); };
    // The offset is stored lowest byte first: bytes 80 00 00 00 in hex give 0x80, so the header is
    // looked for at byte 128.
    const std::uint32_t pe = byte(0x3C) | byte(0x3D) << 8 | byte(0x3E) << 16 | byte(0x3F) << 24;
    // Comparing with `b.size() - 4` avoids adding to `pe`, which could overflow 32 bits. The
    // explicit length of 4 is needed because the signature contains zero bytes, where a plain
    // literal would end early.
    if (pe <= b.size() - 4 && b.substr(pe, 4) == std::string_view("PE\0\0", 4)) return PackageFormat::Nsis;
  }
  if (b.starts_with("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return PackageFormat::Msi;
  if (b.starts_with("!<arch>\ndebian-binary")) return PackageFormat::Deb;
  return PackageFormat::Unknown;
}

bool installs(TargetSystem system, PackageFormat format) {
  if (system == TargetSystem::Linux) return format == PackageFormat::Deb;
  return format == PackageFormat::Nsis || format == PackageFormat::Msi;
}

TargetSystem current_target_system() {
  // Any system other than Windows is treated as Linux here, macOS included.
  return platform::current_system() == platform::System::Windows ? TargetSystem::Windows : TargetSystem::Linux;
}

// With several matching files the directory's own listing order decides, and that order is
// unspecified. Only the name is judged here; prepare_install compares it with the content.
Result<fs::path> find_installer_in(const fs::path& dir, TargetSystem system) {
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (installs(system, format_named_by(it->path()))) return it->path();
  }
  // Keeps a folder that could not be listed apart from one that was listed and holds no installer.
  if (ec) return fail(ec.message());
  return fail("binary for the current target not found in the archive");
}

std::string installer_folder_prefix(std::string_view product, std::string_view version) {
  return std::string(product) + "-" + std::string(version) + "-updater-";
}

std::string installer_file_name(std::string_view product, std::string_view version, PackageFormat format) {
  return std::string(product) + "-" + std::string(version) + "-installer" + extension_of(format);
}

std::string nsis_parameters(const std::vector<std::string>& program_args) {
  // /ARGS comes last because what follows it is the program's own arguments; without any, the text
  // simply ends there.
  std::string out = "/P /R /UPDATE /ARGS";
  if (!program_args.empty()) out += " " + quoted_arguments(program_args);
  return out;
}

LaunchPlan msi_plan(const fs::path& msi, const std::string& system_dir,
                    const std::vector<std::string>& program_args) {
  std::string property;
  // The property value is itself enclosed in quotes, so the quotes around each argument are
  // doubled: "a b" becomes ""a b"", and the outer pair is added when the parameters are built.
  for (const char c : quoted_arguments(program_args)) {
    if (c == '"') property += '"';
    property += c;
  }
  LaunchPlan plan;
  plan.format = PackageFormat::Msi;
  plan.installer = msi;
  // The full path names the system's own msiexec instead of leaving the choice to a search by
  // name.
  plan.file = path_of_utf8(system_dir + "\\msiexec.exe");
  plan.parameters = "/i " + platform::quote_windows_argument(utf8_of(msi)) +
                    " /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"" + property + "\"";
  return plan;
}

Result<LaunchPlan> prepare_install(std::string_view package, const InstallContext& context) {
  PackageFormat format = detect_package_format(package);
  // Tested before any folder exists, so a refused package leaves nothing behind. A ZIP passes for
  // now, as its kind is known only once its installer has been found.
  if (format != PackageFormat::Zip && !installs(context.system, format)) return fail("invalid updater binary format");

  auto dir = platform::make_private_dir(context.temp_parent, installer_folder_prefix(context.product, context.version));
  if (!dir) return fail(dir.error());
  // A folder that ends up holding no installer is taken away again.
  const auto give_up = [&](const std::string& error) -> Result<LaunchPlan> {
    std::error_code ec;
    fs::remove_all(dir.value(), ec);
    return fail(error);
  };
  fs::path installer;
  if (format == PackageFormat::Zip) {
    // The unpacked total has the same limit as the download, so a small archive cannot grow past
    // it on disk.
    if (auto extracted = extract_zip(package, dir.value(), kMaxPackageBytes); !extracted)
      return give_up(extracted.error());
    auto found = find_installer_in(dir.value(), context.system);
    if (!found) return give_up(found.error());
    installer = std::move(found.value());
    // An archive's installer is what its content says; its name alone proves nothing.
    format = format_named_by(installer);
    // find_installer_in accepted the name for this system, so content equal to that name is of an
    // installable kind too. An MSI database named setup.exe is refused here, since it would
    // otherwise be started with NSIS parameters.
    if (format_of_file(installer) != format) return give_up("invalid updater binary format");
  } else {
    // The name is built from product, version and detected format, so its extension agrees with
    // the content, which the shell's "open" goes by.
    installer = dir.value() / path_of_utf8(installer_file_name(context.product, context.version, format));
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(package.data()), package.size());
    if (auto written = platform::write_new_file(installer, bytes); !written) return give_up(written.error());
  }

  // For a Debian package the installer is also the file to open, and the program's arguments are
  // not passed on.
  if (context.system == TargetSystem::Linux) return LaunchPlan{format, installer, installer, ""};
  if (format == PackageFormat::Msi) return msi_plan(installer, context.system_dir, context.program_args);
  return LaunchPlan{format, installer, installer, nsis_parameters(context.program_args)};
}

}  // namespace tunora::updater
