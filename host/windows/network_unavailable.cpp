// The updater's requests for the cross build, which has no libcurl: every request fails, so the
// updater environment of the running program can be built and its install step run. The
// product's Windows build links lib/updater/transport.cpp and the HTTP client instead.
#include "lib/updater/transport.h"

namespace tunora::updater {
namespace {

constexpr const char* kNoNetwork = "this build has no HTTP client";

}  // namespace

HttpClientSettings check_client_settings() { return {}; }

HttpClientSettings download_client_settings() { return {}; }

Fetch make_fetch(HttpClientSettings) {
  return [](const std::string&, const std::string&) -> Result<FetchResponse> { return fail(kNoNetwork); };
}

Result<std::string> download_package(const std::string&, const HttpClientSettings&) {
  return fail(kNoNetwork);
}

}  // namespace tunora::updater
