// The update manifest served at an update endpoint, read into a record. Pure, any thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "lib/updater/semver.h"

namespace tunora::updater {

// Where one package lives and its signature (base64 of a minisign signature file).
struct PackageRef {
  std::string url;
  std::string signature;
};

struct Manifest {
  SemVer version;                    // from `version` (or `name`), leading "v"s dropped
  std::optional<std::string> notes;  // `notes`
  std::optional<std::string> date;   // `pub_date` in canonical RFC 3339 form
  // With `platforms`: its members in the manifest's order; an entry missing `url` or
  // `signature` (or with one that is not a text) has no package and is never chosen.
  struct Platform {
    std::string key;
    std::optional<PackageRef> package;
  };
  std::optional<std::vector<Platform>> platforms;
  std::optional<PackageRef> package;  // top-level `url` and `signature` when `platforms` is absent
  Json raw;                           // the manifest as received
};

// The most manifest text read (the check's client refuses a longer body before it gets here), and
// the deepest nesting of its containers (a manifest needs three levels).
inline constexpr size_t kMaxManifestBytes = 2 * 1024 * 1024;
inline constexpr size_t kMaxManifestDepth = 32;

// Reads a manifest out of a JSON value. Errors (the check hands them to the page):
// "the `version` field was not set on the updater response" (neither `version` nor `name`),
// "invalid value for `version`: <why>", "invalid value for `pub_date`: <why>",
// "the `url` field was not set on the updater response",
// "the `signature` field was not set on the updater response", "invalid type for `<member>`"
// when a member has the wrong JSON type, and "invalid value for `url`: the update package must be
// downloaded over https" when the top-level package address is not an https address. The
// addresses in `platforms` are checked by choose_package, for the one entry chosen alone.
Result<Manifest> read_manifest(Json json);

// Reads `body` as JSON, without recursion and in linear time, and then with read_manifest.
// Fails with "the updater response is larger than 2 MiB", "the updater response is nested deeper
// than 32 levels", or the JSON reader's text for a body that is not JSON.
Result<Manifest> read_manifest_text(std::string_view body);

// The package for this system: the first of `target_keys` under which `platforms` holds both
// `url` and `signature`, or the top-level package. Fails with "None of the fallback platforms
// `k1`, `k2` were found in the response `platforms` object", and with "invalid value for `url`:
// the update package must be downloaded over https" when the chosen entry's address is not https
// (the next key is not tried then: the manifest names that package for this system).
Result<PackageRef> choose_package(const Manifest& manifest, const std::vector<std::string>& target_keys);

}  // namespace tunora::updater
