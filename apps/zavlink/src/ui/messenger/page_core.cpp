/*
 * Holds what the messenger page's parts share and answers their questions about it, falling back
 * to the system clock and the real window when no replacement was supplied. Lookups return nothing
 * rather than fail while the engine is absent or the state is busy. Change signals from other
 * threads are merged here into single refreshes.
 */
#include "ui/messenger/page_core.hpp"

#include <QQuickWindow>
#include <chrono>

namespace zavc::ui::messenger_ui {

namespace {

constexpr std::string_view k_core_log = "zavlink_poc::messages_ui";

std::uint64_t system_now_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // A clock set before 1970 gives a negative count, which would turn into a huge unsigned time.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace

void ChangeRelay::changed() {
  // Of three changes in a row only the first finds the flag false and calls run_. clear() must
  // come before the refresh reads its data, so that a change made during the refresh queues
  // another.
  if (pending_.exchange(true)) return;
  // A loop that is not running drops the post; the flag stays set then.
  run_();
}

PageCore::PageCore(const std::shared_ptr<MainWindow>& main, MessengerDeps page_deps)
    : window(UiWindow::as_weak(*main)),
      deps(std::move(page_deps)),
      state(std::string(k_core_log), "состояние сообщений") {
  // spawn() uses the group without a null check, so one must exist from here on.
  if (!deps.tasks) deps.tasks = std::make_shared<core::TaskGroup>();
}

std::optional<std::uint32_t> PageCore::own_id() const {
  return link.engine ? link.engine->cfg.net->my_id() : std::nullopt;
}

std::uint64_t PageCore::now_ms() const { return deps.now_ms ? deps.now_ms() : system_now_ms(); }

bool PageCore::focused() const {
  if (deps.window_focused) return deps.window_focused();
  auto w = window.upgrade();
  return w && w->has_window() && w->window().isActive();
}

std::optional<proto::PresenceInfo> PageCore::presence(std::uint32_t id) const {
  // Calling an empty std::function would throw, hence the check before the engine's start has set
  // it.
  return link.presence ? link.presence(id) : std::nullopt;
}

std::optional<std::string> PageCore::open_chat_id() {
  // Two optionals are nested here: the outer is empty when the state is busy, the inner when no
  // chat is open. Callers see both as nothing.
  auto got = state.with([](PageState& st) { return st.open_chat; });
  return got ? *got : std::nullopt;
}

std::optional<std::pair<zavc::messenger::EnginePtr, std::string>> PageCore::current_chat() {
  auto got = state.with([&](PageState& st) -> std::optional<std::pair<zavc::messenger::EnginePtr, std::string>> {
    if (!link.engine || !st.open_chat) return std::nullopt;
    return std::pair{link.engine, *st.open_chat};
  });
  return got ? *got : std::nullopt;
}

}  // namespace zavc::ui::messenger_ui
