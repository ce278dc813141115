/*
 * Serves the page's two update operations: a check stores what it finds in a table and answers
 * with a handle, and an install looks the update up again by its number. Each web view label has
 * its own table. Network work and verification run in spawned tasks, and the installer is started
 * from the main thread.
 */
#include "lib/updater/service.h"

#include <cstdint>

#include "lib/updater/download.h"
#include "lib/updater/minisign.h"

namespace tunora::updater {

UpdaterService::UpdaterService(Settings settings, UpdaterEnvironment environment)
    : settings_(std::move(settings)), environment_(std::move(environment)) {}

ResourceTable<PendingUpdate>& UpdaterService::table_of(const std::string& web_view) {
  std::lock_guard lock(mutex_);
  // The table sits behind its own pointer, so the returned reference does not depend on where the
  // map keeps its entry. This lock covers the lookup only; the table locks itself.
  auto& table = tables_[web_view];
  if (!table) table = std::make_unique<ResourceTable<PendingUpdate>>();
  return *table;
}

void UpdaterService::check(shell::OperationCall& call) {
  auto& table = table_of(call.window.label());
  call.app.tasks().spawn([this, &table, reply = call.reply] {
    auto found = check_for_update(settings_, environment_.current_version, environment_.target_keys,
                                  environment_.fetch);
    if (!found) return reply->reject(found.error());
    // No update is a success answered with null, not a rejection.
    if (!found.value()) return reply->resolve(nullptr);
    auto pending = std::make_shared<PendingUpdate>(std::move(*found.value()));
    const ResourceId rid = table.add(pending);
    reply->resolve(update_handle(rid, *pending));
  });
}

void UpdaterService::download_and_install(shell::OperationCall& call) {
  const Json rid = call.args.is_object() ? call.args.value("rid", Json()) : Json();
  // The range is checked before narrowing to 32 bits, where 4294967297 would turn into id 1.
  // Arguments that are not an object, or lack `rid`, give null and fail here too.
  if (!rid.is_number_integer() || rid.get<std::int64_t>() < 0 || rid.get<std::int64_t>() > UINT32_MAX)
    return call.reply->reject("invalid args for " + call.name + ": `rid` must be a resource id");
  // Numbering starts at 1 in each table, so the same number can mean different updates in two
  // windows. The entry is read, not taken, so the page can retry after a failed download.
  auto pending = table_of(call.window.label()).get(rid.get<ResourceId>());
  if (!pending) return call.reply->reject(pending.error());

  shell::App* app = &call.app;
  app->tasks().spawn([this, app, update = pending.value(), reply = call.reply] {
    auto package = environment_.download(update->package.url);
    if (!package) return reply->reject(package.error());
    // Nothing is written before the package has passed verification.
    auto verified = verify_minisign(settings_.pubkey, update->package.signature, package.value(),
                                    package_file_name(update->package.url));
    if (!verified) return reply->reject(verified.error());
    // Runs after verification because it relies on the comment that verification returned.
    if (auto bound = check_release_binding(verified.value(), update->version, settings_.build_time); !bound)
      return reply->reject(bound.error());
    auto plan = prepare_install(package.value(), environment_.install_context(update->version));
    if (!plan) return reply->reject(plan.error());
    // The plan is moved into the posted step, since this task may have finished by the time it
    // runs.
    app->main_thread().post([this, app, plan = std::move(plan).value(), reply] {
      // The program ends only once the installer has started; the reply then stays unsettled (the
      // exit's last step keeps it alive). One that cannot start rejects the call and ends nothing.
      auto ended = start_installer_then_end(environment_, plan, [app, reply] { app->exit_then(0, [reply] {}); });
      if (!ended) reply->reject(ended.error());
    });
  });
}

void UpdaterService::add_operations(shell::Builder& builder, std::shared_ptr<UpdaterService> service) {
  builder.operation("updater.check", [service](shell::OperationCall& call) { service->check(call); });
  builder.operation("updater.downloadAndInstall",
                    [service](shell::OperationCall& call) { service->download_and_install(call); });
}

}  // namespace tunora::updater
