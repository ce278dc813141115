/*
 * Turns an update manifest, given as text or as a JSON value, into a record, and later picks the
 * one package to download from it. The text route checks size and nesting, then joins the value
 * route, which stops at the first bad member. A manifest read here holds either a platform list or
 * a top-level package, and choose_package relies on that. The https check runs at reading for a
 * top-level package and at choosing for a listed one.
 */
#include "lib/updater/manifest.h"

#include "base/json_reader.h"
#include "lib/http_client.h"
#include "lib/updater/rfc3339.h"

namespace tunora::updater {
namespace {

// An optional text member: absent or null gives nothing, a string gives its text.
Result<std::optional<std::string>> optional_text(const Json& object, const char* name) {
  const auto it = object.find(name);
  // The result has two layers: a failed Result means a wrong JSON type, an empty optional means
  // absent or null. Callers test both before they use the text.
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(std::string("invalid type for `") + name + "`");
  return std::optional<std::string>(it->get<std::string>());
}

constexpr const char* kNotHttps = "invalid value for `url`: the update package must be downloaded over https";

// The address as the download's client reads it.
bool is_https_address(const std::string& url) {
  const auto address = parse_http_address(url);
  return address && address->scheme == "https";
}

Result<PackageRef> package_of(const Json& object) {
  auto url = optional_text(object, "url");
  if (!url) return fail(url.error());
  if (!url.value()) return fail("the `url` field was not set on the updater response");
  if (!is_https_address(*url.value())) return fail(kNotHttps);
  auto signature = optional_text(object, "signature");
  if (!signature) return fail(signature.error());
  if (!signature.value()) return fail("the `signature` field was not set on the updater response");
  return PackageRef{*url.value(), *signature.value()};
}

}  // namespace

Result<Manifest> read_manifest(Json json) {
  if (!json.is_object()) return fail("invalid type: the updater response is not a JSON object");
  Manifest m;

  auto version = optional_text(json, "version");
  if (!version) return fail(version.error());
  // `name` is a fallback for an absent or null `version` only. A `version` of the wrong type, say
  // the number 2, has already failed above.
  if (!version.value()) {
    version = optional_text(json, "name");
    if (!version) return fail(version.error());
  }
  if (!version.value()) return fail("the `version` field was not set on the updater response");
  auto parsed = parse_semver(*version.value());
  if (!parsed) return fail("invalid value for `version`: " + parsed.error());
  m.version = std::move(parsed.value());

  auto notes = optional_text(json, "notes");
  if (!notes) return fail(notes.error());
  m.notes = std::move(notes.value());

  auto pub_date = optional_text(json, "pub_date");
  if (!pub_date) return fail(pub_date.error());
  if (pub_date.value()) {
    auto date = reformat_rfc3339(*pub_date.value());
    if (!date) return fail("invalid value for `pub_date`: " + date.error());
    m.date = std::move(date.value());
  }

  const auto platforms = json.find("platforms");
  // An empty `platforms` object still counts as present: the list is set but empty, the top-level
  // `url` is not read, and choose_package later finds nothing.
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fail("invalid type for `platforms`");
    std::vector<Manifest::Platform> list;
    for (const auto& [key, entry] : platforms->items()) {
      Manifest::Platform p{key, std::nullopt};
      if (entry.is_object()) {
        // Entries of other systems are never downloaded: their addresses are checked only when
        // one is chosen (choose_package).
        const auto url = entry.find("url");
        const auto signature = entry.find("signature");
        if (url != entry.end() && url->is_string() && signature != entry.end() && signature->is_string())
          p.package = PackageRef{url->get<std::string>(), signature->get<std::string>()};
      }
      list.push_back(std::move(p));
    }
    m.platforms = std::move(list);
  } else {
    auto package = package_of(json);
    if (!package) return fail(package.error());
    m.package = std::move(package.value());
  }
  // The move comes last because `platforms` refers into `json`. The texts in the record are copies
  // by now.
  m.raw = std::move(json);
  return m;
}

Result<Manifest> read_manifest_text(std::string_view body) {
  if (body.size() > kMaxManifestBytes) return fail("the updater response is larger than 2 MiB");
  JsonReading reading = read_json(body, kMaxManifestDepth);
  switch (reading.outcome) {
    case JsonOutcome::Read: return read_manifest(std::move(reading.value));
    case JsonOutcome::TooDeep: return fail("the updater response is nested deeper than 32 levels");
    case JsonOutcome::Malformed: break;
  }
  return fail(std::move(reading.error));
}

Result<PackageRef> choose_package(const Manifest& manifest, const std::vector<std::string>& target_keys) {
  // Dereferenced without a test: read_manifest leaves `platforms` unset only when it has set
  // `package`. A Manifest filled in any other way must keep to that.
  if (!manifest.platforms) return *manifest.package;
  // The keys form the outer loop, so the caller's order decides. With keys `a`, `b` and a manifest
  // listing `b` before `a`, the package of `a` is chosen; if `a` has no package, `b` is tried.
  for (const auto& key : target_keys)
    for (const auto& p : *manifest.platforms)
      if (p.key == key && p.package) {
        if (!is_https_address(p.package->url)) return fail(kNotHttps);
        return *p.package;
      }
  std::string tried;
  for (const auto& key : target_keys) {
    if (!tried.empty()) tried += ", ";
    tried += "`" + key + "`";
  }
  return fail("None of the fallback platforms " + tried + " were found in the response `platforms` object");
}

}  // namespace tunora::updater
