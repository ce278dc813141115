#include "lib/updater/installer_kind.h"

#include <algorithm>

#include "platform/platform.h"

// The kind an executable reports until the packaging step writes its own; the Windows build
// defines "NSS".
#ifndef TUNORA_INSTALLER_KIND
#define TUNORA_INSTALLER_KIND "DEB"
#endif

namespace tunora::updater {
namespace {

// The marker's prefix is assembled at run time wherever the program searches for it, so that
// the search text never adds a second copy of the marker to an executable.
std::string marker_prefix() { return std::string("TUNORA-INSTALLER") + std::string("-KIND=="); }

constexpr std::size_t kPrefixLength = 23;

}  // namespace

// The marker itself. Kept as a used, externally visible volatile object, so the compiler can
// neither fold the letters into the code that reads them nor drop the text from the image.
extern "C" [[gnu::used]] volatile const char tunora_installer_kind_marker[] =
    "TUNORA-INSTALLER-KIND==" TUNORA_INSTALLER_KIND;
static_assert(sizeof(tunora_installer_kind_marker) == kPrefixLength + 3 + 1);

std::string installer_kind_letters() {
  std::string letters(3, ' ');
  for (std::size_t i = 0; i < 3; ++i) letters[i] = tunora_installer_kind_marker[kPrefixLength + i];
  return letters;
}

std::optional<std::string> installer_kind_name(std::string_view letters) {
  if (letters == "NSS") return "nsis";
  if (letters == "MSI") return "msi";
  if (letters == "DEB") return "deb";
  if (letters == "RPM") return "rpm";
  if (letters == "APP") return "app";
  return std::nullopt;
}

std::vector<std::string> target_keys(std::string_view os, std::string_view arch,
                                     const std::optional<std::string>& kind) {
  const std::string base = std::string(os) + "-" + std::string(arch);
  if (!kind) return {base};
  return {base + "-" + *kind, base};
}

std::string_view current_os_name() {
  switch (platform::current_system()) {
    case platform::System::Windows: return "windows";
    case platform::System::MacOs: return "darwin";
    case platform::System::Linux: break;
  }
  return "linux";
}

std::string_view current_arch_name() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  return "i686";
#elif defined(__arm__)
  return "armv7";
#else
  return "unknown";
#endif
}

std::vector<std::string> current_target_keys() {
  return target_keys(current_os_name(), current_arch_name(), installer_kind_name(installer_kind_letters()));
}

Result<void> patch_installer_kind(std::string& image, std::string_view letters) {
  if (letters.size() != 3 || !std::all_of(letters.begin(), letters.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
    return fail("the installer kind must be three capital letters");
  const std::string prefix = marker_prefix();
  const std::size_t at = image.find(prefix);
  if (at == std::string::npos || at + prefix.size() + 3 > image.size())
    return fail("the installer-kind marker was not found in the executable");
  if (image.find(prefix, at + 1) != std::string::npos)
    return fail("the installer-kind marker occurs more than once in the executable");
  image.replace(at + prefix.size(), 3, letters);
  return {};
}

}  // namespace tunora::updater
