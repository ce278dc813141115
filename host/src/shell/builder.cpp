/*
 * Moves the collected specification into build_app, which leaves the builder spent.
 */
#include "shell/shell.h"

namespace tunora::shell {

Result<std::unique_ptr<App>> Builder::build(GeneratedContext context) {
  return build_app(std::move(spec_), std::move(context));
}

}  // namespace tunora::shell
