// The update check: asks the configured endpoints in order for a manifest and decides whether it
// offers a newer version for this system. Transport-free: the HTTP exchange is injected, so this
// runs wherever the caller runs it (the host runs it as a task off the main thread).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "lib/updater/manifest.h"
#include "lib/updater/resource_table.h"

namespace tunora::updater {

// The product token the updater sends as User-Agent on every request it makes.
inline constexpr const char* kUserAgent = "tunora-updater/1.0";
inline constexpr const char* kAcceptManifest = "application/json";
inline constexpr const char* kAcceptPackage = "application/octet-stream";

// The settings of the updater (fixed at build time).
struct Settings {
  std::vector<std::string> endpoints;  // manifest addresses, tried in order
  std::string pubkey;                  // base64 of the two-line minisign public-key file
  // When the running build's sources were made, in seconds since the epoch: a package whose
  // signature names no version must be signed no earlier (check_release_binding).
  std::int64_t build_time = 0;
};

// Fails with "The configured updater endpoint must use a secure protocol like `https`." when an
// endpoint's scheme is not https (checked once, at start-up).
Result<void> validate_settings(const Settings& settings);

// One answered request: status code, reason phrase and the whole body.
struct FetchResponse {
  int status = 0;
  std::string reason;
  std::string body;
};

// Sends GET `url` with the header Accept `accept` (and the User-Agent above, TLS verified).
// Fails with the client's error text when no answer came.
using Fetch = std::function<Result<FetchResponse>(const std::string& url, const std::string& accept)>;

// The package a check found, kept under a resource id until the download asks for it.
struct PendingUpdate {
  std::string current_version;  // "1.0.0"
  std::string version;          // the offered version without leading "v"s
  std::optional<std::string> date;
  std::optional<std::string> body;
  PackageRef package;
  Json raw_json;
};

// Runs the check: "Updater does not have any endpoints set." without endpoints; per endpoint a
// failed request is remembered and the next one tried, 204 answers nullopt at once, another 2xx
// is read as the manifest (a reader error fails the check), any other status moves on. After the
// loop the remembered error, else "Could not fetch a valid release JSON from the remote" when no
// manifest was read. A manifest whose version is not strictly above `current_version` answers
// nullopt; otherwise the package for `target_keys` is chosen (or the fallback-platforms error).
Result<std::optional<PendingUpdate>> check_for_update(const Settings& settings, const SemVer& current_version,
                                                      const std::vector<std::string>& target_keys,
                                                      const Fetch& fetch);

// The update handle the page keeps: {rid, currentVersion, version, date, body, rawJson}.
Json update_handle(ResourceId rid, const PendingUpdate& update);

}  // namespace tunora::updater
