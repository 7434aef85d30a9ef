// The program's link to the update site: the client with its address, key
// and extra trust, the check and the download as tasks whose answers come
// back on the UI thread, and the clean-up of what an earlier run left.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "ui/update/checks.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/update/client.hpp"
#include "zavc/update/install.hpp"

namespace zavc::ui::update_ui {

// The key that checks manifests: the built-in one, or in builds made with
// the test key switch the hex key in ZAVC_UPDATE_KEY (logged).
Result<zavc::update::PublicKey> update_key();

// ZAVC_UPDATE_URL or the built-in site, the key above, ZAVC_SERVER_CA.
Result<std::shared_ptr<const zavc::update::UpdateClient>> make_update_client();

// A fetch's result as the schedule reads it: a newer version without an
// archive for this system is no newer version.
CheckOutcome check_outcome(const Result<std::optional<zavc::update::Manifest>>& fetched);

// Both run as tasks of `tasks` (the area's group): they end with the area.
void spawn_check(core::TaskGroup& tasks, const core::Executor& ex,
                 std::shared_ptr<const zavc::update::UpdateClient> client, std::function<void(CheckOutcome)> done);

// Downloads the manifest's archive into update::download_dir().
void spawn_download(core::TaskGroup& tasks, const core::Executor& ex,
                    std::shared_ptr<const zavc::update::UpdateClient> client, zavc::update::Manifest manifest,
                    std::function<void(int)> progress, std::function<void(Result<std::filesystem::path>)> done);

// What an earlier run left, removed (blocking: for the pool): the download
// folder's content, the folders of older layouts, and the failed note
// beside `bundle`, handed back.
std::optional<zavc::update::FailedUpdate> remove_leftovers(const std::optional<std::filesystem::path>& bundle);

}  // namespace zavc::ui::update_ui
