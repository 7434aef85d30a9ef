#include "app/call_glue.hpp"

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>

#include "app/call_legs.hpp"

#include "zavc/calls/hub.hpp"
#include "zavc/calls/roster.hpp"
#include "main/own_name.hpp"
#include "model/address_book.hpp"
#include "model/session_history.hpp"
#include "ui/calls/logic.hpp"
#include "ui/main_window/home_logic.hpp"
#include "ui/session_window/call_audio.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/viewer/connect.hpp"
#include "zavc/viewer/session.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/core/text.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/net/connect_flow.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/wire/host_msg.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::app {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

}  // namespace

namespace {

// "482-913-053" for a device ID number.
std::string dashed_id(std::uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%03u-%03u-%03u", n / 1000000, n / 1000 % 1000, n % 1000);
  return buf;
}

// The contact's name for the computer the leg reached, from the run's book.
std::string book_name_of(const std::shared_ptr<model::AddressBook>& book, const std::string& label) {
  if (!book) return {};
  const auto wanted = ui::calls_ui::device_id_number(label);
  for (const auto& b : book->items()) {
    if (wanted ? ui::calls_ui::device_id_number(b.target) == wanted : b.target == label) return b.name;
  }
  return {};
}

// The call one leg carries. Its steps block (sound devices) and run on the
// pool, one at a time; once ended it never joins again, so a join that
// comes after the user's end stays undone.
class LegCall {
 public:
  explicit LegCall(std::shared_ptr<ui::session_window::CallAudio> audio) : audio_(std::move(audio)) {}
  void join() {
    std::lock_guard lock(mutex_);
    if (over_) return;
    audio_->join();
    joined_ = true;
  }
  // hang_up: the host hears that this side left the call, as from a session
  // window's call button; it ends its call and closes the call's connection.
  // False when the host never heard of this side's call: the caller closes
  // the connection itself.
  bool end(bool hang_up) {
    std::lock_guard lock(mutex_);
    if (std::exchange(over_, true)) return true;
    const bool told = hang_up && joined_;
    if (told) audio_->set_joined(false);
    audio_->end();
    return told;
  }

 private:
  std::mutex mutex_;
  bool over_ = false;
  bool joined_ = false;
  std::shared_ptr<ui::session_window::CallAudio> audio_;
};

// Leaves the list once: when the task is done with the call, or however
// else it ends (a cancelled task too).
struct ListedLeg {
  CallLegs& legs;
  std::uint64_t id;
  bool listed = true;
  void leave(bool lost = false) {
    if (std::exchange(listed, false)) legs.remove(id, lost);
  }
  ~ListedLeg() { leave(); }
};

// One more computer in this computer's calls: asked for a call, connected,
// its voice on the call hub while the connection lives, then removed and
// written to the history. No window is opened for it.
core::Task<void> call_participant(CallLegs& legs, std::shared_ptr<net::NetNode> node, net::target::ConnectTarget parsed,
                                  std::string target, std::shared_ptr<model::AddressBook> people,
                                  std::shared_ptr<model::SessionHistory> history, std::shared_ptr<calls::CallHub> hub,
                                  bool ack, std::function<void(std::string)> notice) {
  auto fail = [&](const std::string& error) {
    ZLOG_WARN(k_log, "участник не добавлен", log::kv("error", error));
    notice(target + ": " + error);
  };
  net::pairing::ConnectRequest req;
  req.display_name = main::own_computer_name();
  req.target = std::move(parsed);
  req.requested_mode = 4;
  req.mode = net::pairing::ConnectMode::Auto;
  auto cn = std::make_shared<net::pairing::ConnectNode>(net::pairing::connect_node(*node));
  auto grant = co_await net::pairing::request_access(*cn, std::move(req));
  if (!grant) {
    fail(grant.error().full());
    co_return;
  }
  auto session = co_await viewer::connect(node->endpoint, *grant);
  if (!session) {
    fail(session.error().full());
    co_return;
  }
  const std::string label = grant->host_id ? dashed_id(*grant->host_id) : target;
  const std::string book = book_name_of(people, label);
  const std::string display = book.empty() ? label : book + " · " + label;

  auto events = std::make_shared<core::MpscQueue<viewer::ViewerEvent>>();
  auto cell = std::make_shared<viewer::LinkSlot>();
  auto audio = std::make_shared<ui::session_window::CallAudio>(
      std::move(hub), [cell](wire::ViewerMsg m) { cell->send(std::move(m)); }, label, book);
  viewer::SessionSetup setup;
  setup.events = viewer::queue_sink(events);
  setup.media = audio->media();
  setup.ack = ack;
  auto conn = session->conn;
  const core::Executor ex = co_await asio::this_coro::executor;
  auto running = viewer::start_session(ex, std::move(*session), std::move(setup));
  cell->set(running.link);
  running.tasks->spawn(running.ex, audio->pump(conn));
  auto call = std::make_shared<LegCall>(audio);
  // Ended from the tray or at the run's end: the host's answer (the call's
  // end, its connection closed) ends this task, which takes the leg out.
  ListedLeg listed{legs, legs.add(display, [call, running, ex] {
                     (void)core::blocking_pool_of(ex).submit([call, running] {
                       if (!call->end(true)) viewer::disconnect(running);
                     });
                   })};
  const auto started = std::chrono::steady_clock::now();

  bool answered = false;
  bool told = false;  // the call's end before an answer was said
  std::optional<std::string> closed_because;
  bool info_handled = false;
  bool lost = false;
  while (auto event = co_await events->pop()) {
    if (std::holds_alternative<wire::hm::SessionInfo>(*event)) {
      // The call's messages pass once the host's first session info said it
      // takes them: joining earlier would be dropped on the way, and the
      // host would never start the call.
      if (info_handled || !wire::host_accepts(running.link.caps(), wire::vm::AudioState{})) continue;
      info_handled = true;
      // This side shows no picture: the host need not send one.
      running.link.send(wire::vm::PictureShown{false});
      // Opening the sound devices blocks: on the pool.
      (void)core::blocking_pool_of(ex).submit([call] { call->join(); });
    } else if (auto* state = std::get_if<wire::hm::CallState>(&*event)) {
      if (state->status == wire::CallStatus::Running) {
        if (!std::exchange(answered, true)) {
          legs.set_answered(listed.id);
          notice(display + " в звонке");
        }
        continue;
      }
      if (answered) break;
      if (state->status == wire::CallStatus::Declined || state->status == wire::CallStatus::Failed) {
        notice(display + ": не ответили");
        told = true;
        break;
      }
    } else if (auto* closed = std::get_if<viewer::Closed>(&*event)) {
      closed_because = closed->text;
      lost = closed->lost;
      // The call's leg leaves the hub for the reason the session ended.
      audio->note_end(closed->text ? std::optional(model::call_end(lost)) : std::nullopt);
      break;
    }
  }
  // The connection went before anyone answered: the status line says why
  // instead of keeping "Звоним …"; one ended here just clears it.
  if (!answered && !told) notice(closed_because ? display + ": " + *closed_because : std::string());
  listed.leave(lost);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  ZLOG_INFO(k_log, lost ? "связь с участником звонка потеряна" : "участник вышел из звонка",
            log::kv("seconds", seconds.count()));
  (void)core::blocking_pool_of(ex).submit([call] { call->end(false); });
  co_await viewer::end_session(running);
  messenger::lists::HistoryEntry entry;
  entry.peer = target;
  entry.name = label;
  entry.route = "через сервер";
  entry.rights = "звонок";
  entry.at = static_cast<std::uint64_t>(std::max<std::time_t>(0, std::time(nullptr)));
  entry.duration = static_cast<std::uint64_t>(seconds.count());
  // The run's one history writer: the history page hears of it, and no
  // second writer races its read-modify-write of history.txt.
  if (history) history->record(std::move(entry));
}

}  // namespace

std::string start_outgoing_call(const area::Context& context, CallLegs& legs, const std::string& target,
                                std::function<void(std::string)> notice) {
  const std::string text(zavc::text::trim(target));
  auto parsed = net::target::parse(text);
  if (!parsed) return parsed.error().full();
  auto node = context.node ? context.node->get() : nullptr;
  if (!node) return std::string(ui::main_window::k_network_starting);
  notice("Звоним " + text + "…");
  // The task's notices come from the runtime: shown on the UI thread.
  auto shown = [notice](std::string line) { ui::post([notice, line = std::move(line)] { notice(line); }); };
  auto tasks = node->tasks;
  if (!tasks->spawn(context.executor,
                    call_participant(legs, node, std::move(*parsed), text, context.book, context.history,
                                     context.viewer_hub, !context.options.hooks.no_ack, std::move(shown)))) {
    return "Звонок не начат: программа завершается";
  }
  return {};
}

}  // namespace zavc::app
