/*
 * Builds the tray icon's menu from the run's registries and turns chosen lines back into calls on
 * them. A change signal, a host snapshot or the poll leads to refresh, which gathers the inputs,
 * compares them with the last build's and rebuilds only on a difference. A click travels the other
 * way: the icon's callbacks find the current state through process-wide slots, look up the line's
 * number, carry out its action and rebuild. Start fills those slots and shutdown empties them, so
 * a late click or signal finds nothing to act on.
 */
#include "ui/tray/tray_area.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QPixmap>
#include <QQuickWindow>
#include <QSystemTrayIcon>
#include <algorithm>

#include "area/main_window_moves.hpp"
#include "host/operations.hpp"
#include "host/prompt_guard.hpp"
#include "model/data_folder.hpp"
#include "model/call_registry.hpp"
#include "model/host_windows.hpp"
#include "model/requests.hpp"
#include "model/session_registry.hpp"
#include "host/session.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/icon.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::tray {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
// While something runs, a second look each second catches what changes
// without a signal of its own (a window's hidden mark, say); with nothing
// running the menu waits for the signals alone, so an idle program sleeps.
constexpr int k_poll_ms = 1000;
// A window manager may still be placing the shown window.
constexpr int k_raise_again_ms = 150;

// The icon's callbacks are set once per process; they reach the area that
// runs now through this slot.
std::weak_ptr<TrayMenuState>& live_menu() {
  // Weak, so the slot never keeps a finished area's state alive; whoever uses it must lock it and
  // cope with null.
  static std::weak_ptr<TrayMenuState> slot;
  return slot;
}
std::function<void()>& live_open() {
  static std::function<void()> open;
  return open;
}

// With no live menu state there is nobody to ask about a call, so the application quits directly.
void quit_now() {
  ZLOG_INFO(k_log, "меню значка: выход");
  if (auto state = live_menu().lock()) {
    quit_from_tray(state->model());
  } else {
    QCoreApplication::quit();
  }
}

// Takes the ids of both callback routes: "open", "quit", or a line's id such as "i7" for number 7.
// An id that parses as none of these is ignored.
void on_menu_event(const std::string& id) {
  if (id == "open") {
    if (live_open()) live_open()();
  } else if (id == "quit") {
    quit_now();
  } else if (auto n = parse_item_id(id)) {
    // The action is posted rather than run inside the menu's callback, and the state is looked up
    // only when it runs. A shutdown in between turns the click into nothing.
    ui::post([n = *n] {
      if (auto state = live_menu().lock()) state->on_tray_action(n);
    });
  }
}

// The main window as the tray shows it.
class MainWindowFront final : public FrontWindow {
 public:
  explicit MainWindowFront(std::weak_ptr<ui::MainWindow> window) : window_(std::move(window)) {}
  void show() override {
    if (auto w = window_.lock()) area::show_as_left(w->window());
  }
  void raise() override {
    auto w = window_.lock();
    // The delayed second raise also lands here. If the window was hidden again in the meantime, it
    // stays hidden.
    if (!w || !w->window().isVisible()) return;
    w->window().raise();
    w->window().requestActivate();
  }

 private:
  std::weak_ptr<ui::MainWindow> window_;
};

// Decides which lines are noted as ended on this side. Stopping a share is not among them, since
// the session goes on. A new kind falls to false, so one that ends a call or session has to be
// added here.
bool ends_something(ActionKind kind) {
  switch (kind) {
    case ActionKind::EndViewerCall:
    case ActionKind::CloseViewer:
    case ActionKind::EndLeg:
    case ActionKind::HostEndCall:
    case ActionKind::HostClose:
    case ActionKind::EndAllCalls:
    case ActionKind::CloseAll:
      return true;
    default:
      return false;
  }
}

// A session id with change false starts sharing to that session; no session with change true
// switches the source being shown.
void open_picker(const TrayModel& m, std::optional<std::uint64_t> session, bool change) {
  if (m.requests.picker) m.requests.picker->open(session, change);
}

}  // namespace

HostRow host_row(const host::HostSessionInfo& info) {
  HostRow r;
  r.label = info.label;
  r.key = info.session_id;
  r.call_right = info.call_only;
  r.call_state = info.call_state;
  r.share_state = info.share_status;
  r.peer_key = host::key_hex(info.viewer_key);
  return r;
}

// Everything the menu shows has to pass through here, because refresh compares only this result: a
// detail left out would not trigger a rebuild when it changes. A null record leaves its part at
// the default.
TrayInputs gather(const TrayModel& m, const std::vector<HostRow>& hosts) {
  TrayInputs in;
  if (m.calls) {
    // Read once, so the running mark and the listed legs describe the same moment.
    const auto states = m.calls->states();
    in.call_running = model::call_on(states);
    for (const auto& s : states) {
      if (s.side == model::CallSide::Leg) in.legs.push_back({s.peer_name, s.id});
    }
  }
  if (m.sessions) {
    for (const auto& e : m.sessions->entries()) {
      in.viewers.push_back({e.peer_name, e.key, e.in_call, e.hidden, e.call_only, e.in_call_view, e.peer_key});
    }
  }
  in.hosts = hosts;
  in.panel_hidden = m.host_windows && m.host_windows->panel_hidden();
  if (m.folder && m.folder->problem()) in.write_problem = std::string(model::k_write_problem_title);
  return in;
}

// The note has to come before the switch, since hanging up may already report the end. The host
// sessions are locked once, which keeps them alive for the whole action.
void carry_out(const TrayAction& a, const TrayModel& m) {
  if (ends_something(a.kind) && m.calls) m.calls->note_ended_here();
  const auto hosts = m.hosts.lock();
  switch (a.kind) {
    case ActionKind::OpenCalls:
      // The call view back in the main window, else the window itself.
      if (m.requests.call_view) {
        m.requests.call_view->bring_back();
      } else {
        open_main_window(m);
      }
      break;
    case ActionKind::OpenWindow:
      if (m.sessions) m.sessions->reopen(a.id);
      break;
    case ActionKind::EndViewerCall:
      if (m.calls) m.calls->hang_up(model::CallSide::Viewer, a.id);
      break;
    case ActionKind::CloseViewer:
      if (m.sessions) m.sessions->close(a.id);
      break;
    case ActionKind::EndLeg:
      // The leg stays listed until its connection ends.
      if (m.calls) m.calls->hang_up(model::CallSide::Leg, a.id);
      break;
    case ActionKind::HostEndCall:
      // A host session's call ends through the call registry, as every "Завершить" does.
      if (m.calls) m.calls->hang_up(model::CallSide::Host, a.id);
      break;
    case ActionKind::HostShare:
      if (!hosts) break;
      if (a.on) {
        host::start_share(*hosts, host::Which::session(a.id));
      } else {
        host::stop_share(*hosts, host::Which::session(a.id));
      }
      break;
    case ActionKind::HostStartShare:
      open_picker(m, a.id, false);
      break;
    case ActionKind::SwitchSource:
      open_picker(m, std::nullopt, true);
      break;
    case ActionKind::ShowPanel:
      if (m.requests.panel) m.requests.panel->show();
      break;
    case ActionKind::HostClose:
      if (hosts) host::close_session(*hosts, a.id);
      break;
    // Ends calls but closes no session: viewer windows are hung up only where they are in a call,
    // and hosts lose their call, not their connection. CloseAll below closes the sessions
    // themselves.
    case ActionKind::EndAllCalls:
      if (m.calls) {
        if (m.sessions) {
          for (const auto& e : m.sessions->entries()) {
            if (e.in_call) m.calls->hang_up(model::CallSide::Viewer, e.key);
          }
        }
        m.calls->hang_up_all(model::CallSide::Leg);
        m.calls->hang_up_all(model::CallSide::Host);
      }
      break;
    case ActionKind::CloseAll:
      if (m.sessions) m.sessions->close_all();
      if (m.calls) m.calls->hang_up_all(model::CallSide::Leg);
      if (hosts) host::close_all_sessions(*hosts);
      break;
  }
}

// The call view comes back before the window is shown, so the window comes up with the call
// already requested. Without a front window the call view is still brought back.
void open_main_window(const TrayModel& m) {
  if (m.calls && model::call_on(m.calls->states()) && m.requests.call_view) m.requests.call_view->bring_back();
  if (!m.front) return;
  m.front->show();
  m.front->raise();
  if (auto* app = QCoreApplication::instance()) {
    // Holds the window weakly, so a run that ends within the 150 ms is not prolonged. Only the
    // raise is repeated, not the show, which leaves alone a window hidden meanwhile.
    QTimer::singleShot(k_raise_again_ms, app, [front = std::weak_ptr(m.front)] {
      if (auto f = front.lock()) f->raise();
    });
  }
}

void quit_from_tray(const TrayModel& m) {
  if (!m.quitting) return;
  // A missing registry counts as no call, so quitting then needs no answer.
  if (!m.calls || !model::in_any_call(m.calls->states())) {
    m.quitting->quit();
    return;
  }
  ZLOG_INFO(k_log, "меню значка: выход во время звонка — сначала вопрос");
  // The answer holds the request weakly because DesktopQuit's box stores it: a strong pointer
  // would keep DesktopQuit alive while its box is open, and its destructor could not take the box
  // away.
  m.quitting->ask([quitting = std::weak_ptr(m.quitting)](bool quit) {
    auto q = quitting.lock();
    ZLOG_INFO(k_log, quit ? "выход во время звонка подтверждён" : "выход во время звонка отменён");
    if (q && quit) q->quit();
  });
}

namespace {

// One message box at a time; a second "Выйти" brings it to the front.
class DesktopQuit final : public QuitRequest {
 public:
  explicit DesktopQuit(std::shared_ptr<host::PromptWindows> prompts) : prompts_(std::move(prompts)) {}
  ~DesktopQuit() override {
    // The box may be in the middle of its own signal, so it is deleted on a later turn. The
    // QPointer is null if the box has already gone.
    if (box_) box_->deleteLater();
  }
  void ask(std::function<void(bool)> answer) override {
    // The question already open keeps its first answer; the new one is dropped, so one click on
    // the box quits at most once.
    if (box_) {
      box_->raise();
      box_->activateWindow();
      return;
    }
    auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Zavlink"),
                                QStringLiteral("Идёт звонок. Выйти из Zavlink?"));
    box->setInformativeText(QStringLiteral("Звонок и все сеансы завершатся."));
    QPushButton* quit = box->addButton(QStringLiteral("Выйти"), QMessageBox::DestructiveRole);
    // Enter lands on staying, so a stray key press doesn't end the call.
    box->setDefaultButton(box->addButton(QStringLiteral("Остаться"), QMessageBox::RejectRole));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    box_ = box;
    // Asking for the id creates the native window before it is shown, so it is registered as a
    // prompt before anyone can see it. The window flags are set earlier because changing them can
    // recreate the window under another id.
    const auto number = static_cast<std::uint64_t>(box->winId());
    if (prompts_) prompts_->add(number);
    // Whatever closes the box ends here, and only the quit button counts as yes; Escape or the
    // close button gives false. The number is removed and box_ cleared before the answer runs, so
    // an answer that asks again gets a new box.
    QObject::connect(box, &QMessageBox::finished, box, [this, box, quit, number, answer = std::move(answer)] {
      if (prompts_) prompts_->remove(number);
      box_ = nullptr;
      answer(box->clickedButton() == quit);
    });
    box->show();
  }
  void quit() override { QCoreApplication::quit(); }

 private:
  std::shared_ptr<host::PromptWindows> prompts_;
  QPointer<QMessageBox> box_;
};

}  // namespace

std::shared_ptr<QuitRequest> desktop_quit(std::shared_ptr<host::PromptWindows> prompts) {
  return std::make_shared<DesktopQuit>(std::move(prompts));
}

// Stores the inputs it built from, which is what the next refresh compares against. The entries
// are copied into entries_ before the same vector is moved out to the platform menu.
void TrayMenuState::rebuild() {
  last_ = gather(model_, hosts_);
  built_ = true;
  TrayMenu menu = build_tray_menu(last_, next_number_);
  actions_ = std::move(menu.actions);
  entries_ = menu.entries;
  mac_tray::set_menu_entries(std::move(menu.entries));
  // Not inside a menu's own signal: the old menu goes when the new is set.
  if (auto* app = QCoreApplication::instance()) QTimer::singleShot(0, app, [] { mac_tray::menu_closure(); });
}

// The first call builds in any case. After that, equal inputs leave the menu alone, so the poll
// doesn't replace a menu whose lines still hold.
void TrayMenuState::refresh() {
  if (!built_ || gather(model_, hosts_) != last_) rebuild();
}

// Reads the last build, not the registries, so call it after refresh. A hidden panel or a write
// problem alone doesn't count and doesn't keep the poll running.
bool TrayMenuState::lists_something() const {
  return last_.call_running || !last_.viewers.empty() || !last_.legs.empty() || !last_.hosts.empty();
}

bool TrayMenuState::on_tray_action(std::uint32_t number) {
  const auto it = actions_.find(number);
  if (it == actions_.end()) return false;
  // A copy, because carrying out the action can change a registry, whose signal may rebuild the
  // menu and replace actions_ while the action is still in use.
  const TrayAction action = it->second;
  ZLOG_INFO(k_log, "меню значка", log::kv("a", describe(action)));
  carry_out(action, model_);
  rebuild();
  return true;
}

// The answer is shared with the other areas and can outlive this one, so it holds a plain pointer
// that is cleared here and in shutdown. With a null pointer both its answers are no.
TrayArea::TrayArea() : answer_(std::make_shared<Answer>()) {}
TrayArea::~TrayArea() { answer_->area = nullptr; }

// Can be handed out before start: until start sets the area pointer, the answer is no.
void TrayArea::offer(area::Requests& requests) { requests.tray = answer_; }

void TrayArea::show_main_window() {
  if (state_) open_main_window(state_->model());
}

// Needs the window, the user's setting and a usable icon together. With the setting on but no
// system tray, closed windows would have no way back, so this is false.
bool TrayArea::stays_in_tray() const {
  auto window = window_.lock();
  return window && window->settings()->hide_on_close() && icon_shown();
}

bool TrayArea::icon_shown() const { return state_ && QSystemTrayIcon::isSystemTrayAvailable(); }

// Fills the model, then the slots, then the callbacks, and builds the menu before the icon is
// installed, so the icon has its entries from the start. The poll and the change signals follow,
// and the final refresh catches up.
Result<void> TrayArea::start(const area::Context& context, area::NetworkHooks&) {
  window_ = context.main_window;
  TrayModel model;
  model.sessions = context.session_list;
  model.calls = context.calls;
  model.hosts = context.sessions;
  model.host_windows = context.host_windows;
  model.folder = context.data_folder;
  // Copied here, so a request put into the context after start doesn't reach the menu.
  model.requests = context.requests;
  if (context.main_window) model.front = std::make_shared<MainWindowFront>(context.main_window);
  model.quitting = desktop_quit(context.prompt_windows);
  state_ = std::make_shared<TrayMenuState>(std::move(model));
  // The host sessions as the last snapshot gave them; each new snapshot
  // rebuilds the menu (below).
  if (auto s = context.sessions) {
    std::vector<HostRow> rows;
    for (const auto& info : host::session_infos(*s)) rows.push_back(host_row(info));
    state_->set_hosts(std::move(rows));
  }
  live_menu() = state_;
  // Captures this area directly, so shutdown has to empty the slot before the area goes.
  live_open() = [this] { show_main_window(); };
  // The callbacks capture nothing and go through the slots, so they can stay set after this area
  // ends. Line numbers are turned into ids here, 7 into "i7", to share one handler with the id
  // route.
  mac_tray::set_callbacks({[] {
                             if (live_open()) live_open()();
                           },
                           [] { quit_now(); }, [](std::uint32_t n) { on_menu_event("i" + std::to_string(n)); }});
  mac_tray::set_menu_event_handler(on_menu_event);
  state_->rebuild();
  // The tray's icon is the application's: the same mark as every window's.
  if (QGuiApplication::windowIcon().isNull()) QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(app_icon())));
  mac_tray::install();
  // Created but not started; the refresh at the end decides whether it runs. It is also the
  // context object of the connections below, so deleting it drops them as well.
  poll_ = std::make_unique<QTimer>();
  poll_->setInterval(k_poll_ms);
  // The session windows, the calls and the host sessions say when they
  // change; the poll runs only while the menu lists something.
  auto refresh = [state = std::weak_ptr(state_), poll = poll_.get()] {
    auto s = state.lock();
    if (!s) return;
    s->refresh();
    // Touches the timer only when its state has to change. Starting a running QTimer restarts its
    // interval, so frequent signals would otherwise keep pushing the next look back by another
    // second.
    if (s->lists_something() != poll->isActive()) {
      if (s->lists_something()) {
        poll->start();
      } else {
        poll->stop();
      }
    }
  };
  QObject::connect(poll_.get(), &QTimer::timeout, poll_.get(), refresh);
  // Each change of the host sessions rebuilds at once.
  if (context.host_updates) {
    // This subscription is not in follows_, so shutdown doesn't end it. The expired state makes it
    // return before refresh could touch the deleted poll.
    context.host_updates->on_sessions(
        [refresh, alive = std::weak_ptr(state_)](const std::vector<host::HostSessionInfo>& infos) {
          auto s = alive.lock();
          if (!s) return;
          std::vector<HostRow> rows;
          for (const auto& info : infos) rows.push_back(host_row(info));
          s->set_hosts(std::move(rows));
          refresh();
        });
  }
  if (auto list = context.session_list) {
    follows_.push_back(QObject::connect(list.get(), &model::SessionRegistry::changed, poll_.get(), refresh));
  }
  if (auto c = context.calls)
    follows_.push_back(QObject::connect(c.get(), &model::CallRegistry::changed, poll_.get(), refresh));
  if (auto f = context.data_folder)
    follows_.push_back(QObject::connect(f.get(), &model::DataFolder::changed, poll_.get(), refresh));
  if (auto h = context.host_windows) {
    follows_.push_back(QObject::connect(h.get(), &model::HostWindows::changed, poll_.get(), refresh));
  }
  // Set only once state and icon are in place, so other areas don't count on a way back that isn't
  // there yet.
  answer_->area = this;
  // The menu is already built, so this rebuilds only if something changed during start. Its other
  // task is to start the poll if something is listed.
  refresh();
  return {};
}

void TrayArea::rebuild_menu() {
  if (state_) state_->rebuild();
}

// Takes things down from the outside in: the answers turn to no, the signals and the poll stop,
// the slots are emptied, and only then do the icon and the state go. The members cleared here may
// already be empty, so a second call does no harm to them.
void TrayArea::shutdown() {
  answer_->area = nullptr;
  for (const auto& c : follows_) QObject::disconnect(c);
  follows_.clear();
  poll_.reset();
  // From here on a click on "open" does nothing, while "quit" still ends the application through
  // quit_now.
  live_open() = nullptr;
  live_menu().reset();
  mac_tray::remove_status_item();
  state_.reset();
}

}  // namespace zavc::ui::tray
