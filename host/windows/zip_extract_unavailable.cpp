// extract_zip for the cross build, which has no libzip: a ZIP update package is refused. The
// product's Windows build links lib/updater/zip_extract.cpp instead.
#include "lib/updater/install.h"

namespace tunora::updater {

Result<void> extract_zip(std::string_view, const std::filesystem::path&, std::uint64_t) {
  return fail("ZIP update packages are not supported by this build");
}

}  // namespace tunora::updater
