// The JSON type every layer uses: member order is kept as written, so records reach the page with
// their members in field order.
#pragma once

#include <nlohmann/json.hpp>

namespace tunora {

using Json = nlohmann::ordered_json;

}  // namespace tunora
