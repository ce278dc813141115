// A table of objects the page refers to by number (resource id), such as pending updates. Ids
// start at 1 and are never reused within a table. Every member may be called from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/result.h"

namespace tunora::updater {

using ResourceId = std::uint32_t;

// The text a lookup of an unknown id fails with.
inline std::string unknown_resource_text(ResourceId rid) {
  return "resource id " + std::to_string(rid) + " is invalid";
}

template <typename T>
class ResourceTable {
 public:
  ResourceId add(std::shared_ptr<T> item) {
    std::lock_guard lock(mutex_);
    const ResourceId rid = next_++;
    items_.emplace(rid, std::move(item));
    return rid;
  }

  Result<std::shared_ptr<T>> get(ResourceId rid) const {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(rid);
    if (it == items_.end()) return fail(unknown_resource_text(rid));
    return it->second;
  }

  // Takes the item out of the table; the id stays spent.
  Result<std::shared_ptr<T>> take(ResourceId rid) {
    std::lock_guard lock(mutex_);
    const auto it = items_.find(rid);
    if (it == items_.end()) return fail(unknown_resource_text(rid));
    auto item = std::move(it->second);
    items_.erase(it);
    return item;
  }

 private:
  mutable std::mutex mutex_;
  std::map<ResourceId, std::shared_ptr<T>> items_;
  ResourceId next_ = 1;
};

}  // namespace tunora::updater
