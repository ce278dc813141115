// The page's origin and its own scheme: which addresses belong to the app, and which asset a
// request of the scheme names. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/generated_context.h"

namespace tunora::shell {

// "SCHEME://localhost": the origin the page is served on from the asset table.
std::string scheme_origin(std::string_view scheme);

// "http://SCHEME.localhost": the origin of a web view that serves the page from memory on a
// virtual host of the plain http scheme (an https origin would block the stations' plain-http
// streams as mixed content).
std::string virtual_host_origin(std::string_view scheme);

// The origin of a development server's address: `dev_url` without its trailing "/".
std::string dev_server_origin(std::string_view dev_url);

// True when `uri` is `origin` itself or an address below it ("ORIGIN/...").
bool is_app_uri(std::string_view origin, std::string_view uri);

// A web view URL pattern matching every address of `origin`: patterns carry no port, so it is
// dropped ("http://127.0.0.1:5175" gives "http://127.0.0.1/*").
std::string url_pattern_of(std::string_view origin);

// The request path of a scheme request `uri` on `origin` ("tunora://localhost/a?b#c" gives "/a",
// the bare origin ""); nothing when the request is for another origin.
std::optional<std::string> request_path_of(std::string_view origin, std::string_view uri);

// The answer of a scheme request: the lookup's answer for its path, or "unknown origin".
Result<AssetAnswer> answer_scheme_request(const AssetLookup& assets, std::string_view origin,
                                         std::string_view uri);

}  // namespace tunora::shell
