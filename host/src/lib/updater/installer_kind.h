// Which installer distributed this executable, and the target keys that follow from it.
//
// The executable holds a fixed-length marker text, kInstallerKindPrefix followed by three
// letters naming the installer kind (NSS for NSIS, MSI, DEB, RPM, APP). The build compiles in the
// kind this system's own package uses (NSS on Windows, DEB here); the packaging step may
// overwrite the three letters in a copy of the executable with patch_installer_kind().
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tunora::updater {

// The three letters of the marker in the running executable, read afresh from the image.
std::string installer_kind_letters();

// "nsis", "msi", "deb", "rpm" or "app" for the marker's letters; nullopt for anything else.
std::optional<std::string> installer_kind_name(std::string_view letters);

// The keys looked up in a manifest's `platforms`, in order: "<os>-<arch>-<kind>" (left out when
// `kind` is nullopt), then "<os>-<arch>".
std::vector<std::string> target_keys(std::string_view os, std::string_view arch,
                                     const std::optional<std::string>& kind);

// The keys for the running executable on this system, e.g. "linux-x86_64-deb", "linux-x86_64";
// "windows-x86_64-nsis", "windows-x86_64".
std::vector<std::string> current_target_keys();

// The operating-system and processor names used in target keys ("linux", "windows", "darwin";
// "x86_64", "aarch64", "i686", "armv7").
std::string_view current_os_name();
std::string_view current_arch_name();

// Rewrites the marker's three letters in `image` (the bytes of an executable). `letters` must be
// three capital letters A-Z. Fails unless the marker occurs exactly once.
Result<void> patch_installer_kind(std::string& image, std::string_view letters);

}  // namespace tunora::updater
