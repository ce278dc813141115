#include "lib/commands.h"

namespace tunora {

bool dispatch_command(shell::App&, shell::Invocation&) {
  return false;
}

}  // namespace tunora
