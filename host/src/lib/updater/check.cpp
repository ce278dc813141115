/*
 * Finds out whether a newer release is on offer and packs the answer for the page.
 * check_for_update pulls a manifest through the injected fetch, compares its version with the
 * running one and only then picks a package by target key. An empty optional is a successful check
 * with nothing to offer, while a failure carries an error text. update_handle later turns a found
 * update into JSON, and no state is kept here between calls.
 */
#include "lib/updater/check.h"

#include <cctype>

namespace tunora::updater {

// An empty endpoint list passes here; check_for_update is what reports it.
Result<void> validate_settings(const Settings& settings) {
  for (const auto& endpoint : settings.endpoints) {
    std::string scheme = endpoint.substr(0, 8);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "https://") return fail("The configured updater endpoint must use a secure protocol like `https`.");
  }
  return {};
}

Result<std::optional<PendingUpdate>> check_for_update(const Settings& settings, const SemVer& current_version,
                                                      const std::vector<std::string>& target_keys,
                                                      const Fetch& fetch) {
  if (settings.endpoints.empty()) return fail("Updater does not have any endpoints set.");
  std::optional<std::string> remembered;
  std::optional<Manifest> manifest;
  for (const auto& endpoint : settings.endpoints) {
    auto response = fetch(endpoint, kAcceptManifest);
    if (!response) {
      // A later transport failure replaces this text, but a status such as 404 leaves it in place:
      // a refused connection followed by a 404 reports the connection error.
      remembered = response.error();
      continue;
    }
    const int status = response.value().status;
    if (status == 204) return std::optional<PendingUpdate>();
    if (status < 200 || status > 299) continue;
    auto read = read_manifest_text(response.value().body);
    if (!read) return fail(read.error());
    manifest = std::move(read.value());
    // A manifest was read, so the failures of earlier endpoints no longer count; left set, they
    // would fail the check below.
    remembered.reset();
    break;
  }
  if (remembered) return fail(*remembered);
  if (!manifest) return fail("Could not fetch a valid release JSON from the remote");

  if (compare_semver(manifest->version, current_version) <= 0) return std::optional<PendingUpdate>();
  // Chosen after the version test, so a release that is not newer never fails for lacking this
  // system's package.
  auto package = choose_package(*manifest, target_keys);
  if (!package) return fail(package.error());
  return std::optional<PendingUpdate>(PendingUpdate{current_version.to_string(), manifest->version.to_string(),
                                                    manifest->date, manifest->notes, std::move(package.value()),
                                                    std::move(manifest->raw)});
}

Json update_handle(ResourceId rid, const PendingUpdate& update) {
  Json handle = Json::object();
  handle["rid"] = rid;
  handle["currentVersion"] = update.current_version;
  handle["version"] = update.version;
  handle["date"] = update.date ? Json(*update.date) : Json(nullptr);
  handle["body"] = update.body ? Json(*update.body) : Json(nullptr);
  handle["rawJson"] = update.raw_json;
  return handle;
}

}  // namespace tunora::updater
