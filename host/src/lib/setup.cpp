#include "lib/setup.h"

namespace tunora {

Result<void> setup_app(shell::App&) {
  return {};
}

}  // namespace tunora
