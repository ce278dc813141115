#include "lib/updater/download.h"

namespace tunora::updater {

std::string download_status_error(int status, std::string_view reason) {
  std::string text = "Download request failed with status: " + std::to_string(status);
  if (!reason.empty()) text += " " + std::string(reason);
  return text;
}

std::string package_too_large_error() {
  return "the update package is larger than " + std::to_string(kMaxPackageBytes / (1024 * 1024)) + " MiB";
}

Json download_started_event(std::optional<std::uint64_t> content_length) {
  Json data = Json::object();
  data["contentLength"] = content_length ? Json(*content_length) : Json(nullptr);
  return Json{{"event", "Started"}, {"data", std::move(data)}};
}

Json download_progress_event(std::uint64_t chunk_length) {
  return Json{{"event", "Progress"}, {"data", {{"chunkLength", chunk_length}}}};
}

Json download_finished_event() { return Json{{"event", "Finished"}}; }

}  // namespace tunora::updater
