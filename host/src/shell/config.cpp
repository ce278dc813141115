#include "shell/config.h"

namespace tunora::shell {

PermissionSet::PermissionSet(const std::vector<std::string_view>& operations) {
  for (auto op : operations) allowed_.emplace(op);
}

bool PermissionSet::allows(std::string_view operation) const {
  return allowed_.count(std::string(operation)) != 0;
}

}  // namespace tunora::shell
