/*
 * Connects the update schedule to the site: it builds the client, runs the check and the download
 * as coroutines, and clears old files. Each task does its work on the executor it is given and
 * posts its answer to the UI thread, so the callbacks may touch the window. A fetch result passes
 * through check_outcome first, which reduces it to the three kinds the schedule knows.
 */
#include "ui/update/site.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "zavc/account/client.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/pins.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/update/download.hpp"
#include "zavc/update/settings.hpp"

namespace zavc::ui::update_ui {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

core::Task<void> check_task(std::shared_ptr<const zavc::update::UpdateClient> client,
                            std::function<void(CheckOutcome)> done) {
  auto fetched = co_await zavc::update::fetch_manifest(client);
  // The outcome is worked out here on the task's side, and the UI thread just receives the
  // finished value.
  ui::post([done = std::move(done), outcome = check_outcome(fetched)]() mutable { done(std::move(outcome)); });
}

core::Task<void> download_task(std::shared_ptr<const zavc::update::UpdateClient> client,
                               zavc::update::Manifest manifest, std::function<void(int)> progress,
                               std::function<void(Result<std::filesystem::path>)> done) {
  // Moves `done` out of the coroutine's own parameter, so it can be called once per run; that is
  // why each early exit returns right after it.
  auto answer = [&done](Result<std::filesystem::path> r) {
    ui::post([done = std::move(done), r = std::move(r)]() mutable { done(std::move(r)); });
  };
  auto dir = zavc::update::download_dir();
  if (!dir) co_return answer(fail(dir.error()));
  if (!manifest.linux_bundle) co_return answer(fail("нет архива для этой системы"));
  const auto file = *dir / zavc::update::download_file_name(manifest);
  // The percent callback is called from the download's side, so each report is posted to the UI
  // thread, with its own copy of `progress`.
  auto reporter = std::make_shared<zavc::update::ProgressReporter>(
      [progress = std::move(progress)](int percent) { ui::post([progress, percent] { progress(percent); }); });
  auto got = co_await zavc::update::download(client, *manifest.linux_bundle, file, reporter);
  if (!got) co_return answer(fail(got.error()));
  answer(file);
}

}  // namespace

Result<zavc::update::PublicKey> update_key() {
#ifdef ZAVC_UPDATE_KEY_FROM_ENV
  // An empty variable counts as unset and falls through to the built-in key.
  if (const char* hex = std::getenv("ZAVC_UPDATE_KEY"); hex != nullptr && *hex != '\0') {
    auto bytes = net::decode_hex_key(hex);
    // The key must be exactly 32 bytes, that is 64 hex digits; the check also keeps the copy below
    // within the array. A bad value is an error and does not fall back to the built-in key.
    if (!bytes || bytes->size() != 32) return fail("ключ обновлений повреждён");
    zavc::update::PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    ZLOG_WARN(k_log, "ключ обновлений взят из ZAVC_UPDATE_KEY");
    return key;
  }
#endif
  return zavc::update::k_update_key;
}

// A bad key or unreadable extra certificates end this early with their error, before a client is
// created.
Result<std::shared_ptr<const zavc::update::UpdateClient>> make_update_client() {
  zavc::update::ClientOptions o;
  o.base_url = zavc::update::configured_update_url();
  ZAVC_ASSIGN_OR_RETURN(o.key, update_key());
  ZAVC_ASSIGN_OR_RETURN(o.extra_ca_pem, account::extra_ca_pem_from_env());
  return zavc::update::UpdateClient::create(std::move(o));
}

// `out` starts as UpToDate, so an empty result and a manifest without a Linux archive both need no
// branch of their own.
CheckOutcome check_outcome(const Result<std::optional<zavc::update::Manifest>>& fetched) {
  CheckOutcome out;
  if (!fetched) {
    out.kind = CheckOutcome::Kind::Error;
    out.error = zavc::update::error_chain_text(fetched.error());
  } else if (*fetched && (*fetched)->linux_bundle) {
    out.kind = CheckOutcome::Kind::Newer;
    out.manifest = **fetched;
  }
  return out;
}

// The arguments are moved into the coroutine's by-value parameters, because the task outlives this
// call.
void spawn_check(core::TaskGroup& tasks, const core::Executor& ex,
                 std::shared_ptr<const zavc::update::UpdateClient> client, std::function<void(CheckOutcome)> done) {
  tasks.spawn(ex, check_task(std::move(client), std::move(done)));
}

void spawn_download(core::TaskGroup& tasks, const core::Executor& ex,
                    std::shared_ptr<const zavc::update::UpdateClient> client, zavc::update::Manifest manifest,
                    std::function<void(int)> progress, std::function<void(Result<std::filesystem::path>)> done) {
  tasks.spawn(ex, download_task(std::move(client), std::move(manifest), std::move(progress), std::move(done)));
}

std::optional<zavc::update::FailedUpdate> remove_leftovers(const std::optional<std::filesystem::path>& bundle) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (auto dir = zavc::update::download_dir()) {
    // Removes the folder's entries but not the folder. A download must not start until this has
    // finished, or its file could be deleted too.
    for (const auto& entry : fs::directory_iterator(*dir, ec)) fs::remove_all(entry, ec);
  }
  // The download folder of an older layout, in the shared temporary folder
  // under this user's number, and the other system's kept program.
  auto tmp = fs::temp_directory_path(ec);
  if (ec) tmp = "/tmp";
  fs::remove_all(tmp / fmt::format("Zavlink update-{}", ::getuid()), ec);
  const auto exe = fs::read_symlink("/proc/self/exe", ec);
  // For a program at /opt/z/zavlink this is /opt/z/zavlink.old.exe; if the link could not be read,
  // the step is skipped.
  if (!ec) fs::remove(exe.parent_path() / (exe.stem().string() + ".old.exe"), ec);
  // The note is looked up through the bundle's path, so without one there is nothing to hand back,
  // though the clean-up above has still run.
  if (!bundle) return std::nullopt;
  return zavc::update::take_failed_note(*bundle);
}

}  // namespace zavc::ui::update_ui
