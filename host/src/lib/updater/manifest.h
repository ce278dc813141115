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

// Reads a manifest out of a JSON value. Errors (the check hands them to the page):
// "the `version` field was not set on the updater response" (neither `version` nor `name`),
// "invalid value for `version`: <why>", "invalid value for `pub_date`: <why>",
// "the `url` field was not set on the updater response",
// "the `signature` field was not set on the updater response", and "invalid type for `<member>`"
// when a member has the wrong JSON type.
Result<Manifest> read_manifest(const Json& json);

// Parses `body` as JSON and reads it with read_manifest; a body that is not JSON fails with the
// JSON reader's text.
Result<Manifest> read_manifest_text(std::string_view body);

// The package for this system: the first of `target_keys` under which `platforms` holds both
// `url` and `signature`, or the top-level package. Fails with "None of the fallback platforms
// `k1`, `k2` were found in the response `platforms` object".
Result<PackageRef> choose_package(const Manifest& manifest, const std::vector<std::string>& target_keys);

}  // namespace tunora::updater
