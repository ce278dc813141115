// The rule for names inside an update archive: where an entry may be written below the
// extraction folder. Shared by every ZIP reader of the program. Pure, any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tunora::updater {

// The entry's path below the extraction folder, built from the name's UTF-8 text (never the
// system's narrow code page). Refused, with the whole extraction:
//  - a name that would leave the folder: empty, absolute (leading "/" or "\"), with a drive or
//    any ":", a NUL byte, a ".." part (also written with trailing dots or blanks, which Windows
//    drops: ".. "), or nothing but "." parts: "the update archive entry \"NAME\" points outside
//    its folder";
//  - a part that names a device on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any letter
//    case, with any extension or trailing dots and blanks): "the update archive entry \"NAME\"
//    names a device";
//  - a part ending in a dot or a blank, which Windows would write under another name: "the
//    update archive entry \"NAME\" has a name Windows changes";
//  - a name that is not UTF-8: "an update archive entry's name is not UTF-8".
// Folder names may end in "/" or "\".
Result<std::filesystem::path> zip_entry_path(std::string_view name);

}  // namespace tunora::updater
