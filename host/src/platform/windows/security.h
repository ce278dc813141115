// Security descriptors of the Windows platform layer. Internal to the Windows-only code.
#pragma once

#include <windows.h>

#include <memory>

#include "base/result.h"

namespace tunora::platform::win {

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
using SecurityDescriptor = std::unique_ptr<void, LocalFreer>;

// A descriptor whose access list is protected (nothing inherited from the parent) and allows
// the user of this process everything, on the object and, inherited, on what is made inside it;
// nobody else is listed. For new folders of the user alone.
Result<SecurityDescriptor> user_only_security();

}  // namespace tunora::platform::win
