// The updater's HTTP exchanges over the program's HTTP client: the manifest request of the check
// and the package download. Every request carries Accept and the updater's User-Agent, verifies
// TLS certificates and host names, follows redirects and uses the system's proxy settings. Both
// use https alone, on the first request and on every redirect.
// Blocking: run them off the main thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "lib/http_client.h"
#include "lib/updater/check.h"

namespace tunora::updater {

// The check's client: 10 s to connect, 30 s for the whole request.
HttpClientSettings check_client_settings();

// The download's client: 10 s to connect, then it fails after 60 s without data; the package
// may take as long as it keeps arriving (a day at most).
HttpClientSettings download_client_settings();

// The standard reason phrase of an HTTP status ("Not Found"), empty for an unknown code. The
// client keeps no reason phrase of its own (HTTP/2 sends none), so the texts come from here.
std::string_view reason_phrase(int status);

// The check's requests: GET with Accept `accept`, by `client`.
Fetch make_fetch(HttpClientSettings client);

// Downloads the package at `url` into memory with Accept "application/octet-stream". Fails with
// download_status_error for a status outside 200-299 (the body is not read), with
// package_too_large_error when the announced or received size passes the cap, and with the
// client's text for a failed transfer.
Result<std::string> download_package(const std::string& url, const HttpClientSettings& client);

}  // namespace tunora::updater
