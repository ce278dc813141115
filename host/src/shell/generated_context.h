// The generated context: everything a backend builds the application from, produced once per
// run by the product and handed to the shell. The shell knows nothing of where it comes from.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/config.h"

namespace tunora::shell {

inline constexpr size_t kIconSide = 32;

struct Icon {
  std::span<const unsigned char> rgba;   // kIconSide * kIconSide * 4 bytes, straight alpha
};

// One answer of the page's own scheme.
struct AssetAnswer {
  std::string content_type;
  std::string body;
};

// Answers a request path of the page's own scheme (e.g. "/", "/assets/x.js"), or the error text
// that fails the request. Called on the main thread, once per request.
using AssetLookup = std::function<Result<AssetAnswer>(std::string_view request_path)>;

struct GeneratedContext {
  AppConfig config;
  PermissionSet permissions;
  Icon default_icon;
  AssetLookup assets;
};

}  // namespace tunora::shell
