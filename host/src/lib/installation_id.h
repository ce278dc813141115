// The installation identity store: one random id per installation, kept in
// "installation-id.txt" in the application data folder. Main thread (small file work only).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tunora {

struct InstallationIdentity {
  std::string installation_id;
  bool first_run = false;
};

inline constexpr std::string_view kInstallationIdFile = "installation-id.txt";

// A version-4 UUID (RFC 4122 variant) made of `bytes`, lower-case and hyphenated, 36 characters.
std::string format_uuid_v4(std::array<unsigned char, 16> bytes);

// The identity procedure against `dir`: creates the folder, answers the trimmed content of an
// existing file (never rewriting it), or writes a new id and answers it with `first_run` true.
// A new id is written to a temporary file beside the final one and moved into place without
// replacing anything (platform::create_file_no_replace), so concurrent first runs of several
// processes agree on one id: the loser answers the winner's id with `first_run` false. A failed write leaves no file behind.
// Only a regular file is read (a final symbolic link is not followed), of at most 64 KiB.
// Errors: the OS message with " (os error N)", "stream did not contain valid UTF-8",
// "failed to write whole buffer", "not a regular file", "file too large".
Result<InstallationIdentity> load_or_create_installation_id(const std::filesystem::path& dir);

// The same against the user's application data folder of `identifier`; "unknown path" when the
// system names no such folder.
Result<InstallationIdentity> get_installation_id(std::string_view identifier);

}  // namespace tunora
