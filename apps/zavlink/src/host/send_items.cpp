#include "host/send_items.hpp"

#include "zavc/files/p2p_link.hpp"
#include "zavc/core/log.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::session";

}  // namespace

std::optional<ViewerTarget> viewer_target(const HostSessionEntry& entry) {
  const auto& s = entry.session;
  if (!s->rights.files || !s->viewer_takes_files.load()) return std::nullopt;
  ViewerTarget t;
  t.link = files::quic_item_link(entry.conn);
  t.takes_batches = s->viewer_takes_batches.load();
  std::weak_ptr<HostSession> weak = s;
  t.send = [weak](wire::HostMsg m) {
    if (auto live = weak.lock()) live->push(std::move(m));
  };
  // The sends end with the session's own tasks.
  t.tasks = std::shared_ptr<core::TaskGroup>(s, &s->tasks);
  return t;
}

Result<std::vector<OutgoingSend>> send_files_to_viewers(HostSessions& registry, SendCounters& counters,
                                                        std::span<const std::filesystem::path> paths, Which which) {
  std::vector<ViewerTarget> targets;
  for (const auto& e : registry.entries()) {
    if (which.one && e.session->id != which.session_id) continue;
    if (auto t = viewer_target(e)) targets.push_back(std::move(*t));
  }
  return send_files_to_viewers(registry.runtime(), targets, counters, paths, event_sink(registry.weak_from_this()));
}

void start_test_send(const std::shared_ptr<HostSessions>& registry, const std::shared_ptr<HostSession>& session) {
  const auto& path = registry->env().hooks.host_send;
  if (!path || !session->rights.files || !session->viewer_takes_files.load()) return;
  if (session->test_send_started.exchange(true)) return;
  const auto ex = registry->runtime();
  if (!ex) return;
  const bool submitted =
      core::blocking_pool_of(*ex).submit([weak = std::weak_ptr(registry), id = session->id, path = *path] {
        auto registry = weak.lock();
        if (!registry) return;
        const std::filesystem::path one[] = {path};
        auto sent = send_files_to_viewers(*registry, registry->send_counters, one, Which::session(id));
        if (!sent) {
          ZLOG_WARN(k_log, "тестовая отправка зрителю не началась", log::kv("error", sent.error().full()));
        } else {
          ZLOG_INFO(k_log, "тестовая отправка зрителю началась", log::kv("path", path.string()),
                    log::kv("sends", sent->size()));
        }
      });
  if (!submitted) ZLOG_WARN(k_log, "тестовая отправка зрителю не началась: пул остановлен");
}

}  // namespace zavc::host
