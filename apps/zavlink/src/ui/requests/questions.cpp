#include "ui/requests/questions.hpp"

#include <QQuickWindow>
#include <QScreen>
#include <QTimer>

#include <malloc.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "host/owner_activity.hpp"
#include "ui/requests/texts.hpp"
#include "zavc/core/log.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/question_facades.hpp"
#include "zavc/ui/standin_logger.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui::requests {
namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";

// A question window: its facade lives as long as the window.
template <class F>
class QuestionWindow final : public UiWindow {
 public:
  static Result<std::shared_ptr<QuestionWindow>> create(const QString& type) {
    std::shared_ptr<QuestionWindow> w(new QuestionWindow());
    w->facade_ = &w->template own<F>();
    WindowSpec spec;
    spec.type = type;
    spec.initial.insert(QStringLiteral("facade"), QVariant::fromValue(static_cast<QObject*>(w->facade_)));
    ZAVC_TRY(w->build(spec));
    return w;
  }
  F& facade() { return *facade_; }

 private:
  QuestionWindow() = default;
  F* facade_ = nullptr;
};

// Window keys are unique for the life of the program (one UI thread).
std::uint64_t next_window_key() {
  static std::uint64_t counter = 0;
  return ++counter;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// How far a new window steps from one it would lie exactly over.
constexpr int k_window_step = 32;

}  // namespace

template <class T>
struct Questions::Slot {
  std::optional<typename core::Oneshot<T>::Sender> sender;
  std::uint64_t key = 0;
  int prompt_kind = 0;

  // True while someone waits for this answer.
  bool awaited() const { return sender && !sender->is_closed(); }
  // Unanswered, but nobody waits any more: the question has gone.
  bool gone() const { return sender && sender->is_closed(); }
};

struct Questions::Open {
  std::uint64_t key = 0;
  std::shared_ptr<UiWindow> window;
  QuestionFacade* facade = nullptr;
  std::unique_ptr<QTimer> watch;
  std::uint64_t native = 0;          // the X window, registered against remote input
  std::uint64_t shown_ms = 0;        // when it was registered, on the owner activity's clock
  std::optional<sign::Key32> asker;  // the asking device of a request window, or of a prompt with an asker
  std::function<void()> refuse;
  // A prompt with an asker: its session and kind, and its answer's slot.
  std::optional<std::uint64_t> session;
  int prompt_kind = 0;
  std::shared_ptr<Slot<bool>> prompt_slot;
};

struct Questions::Inbox {
  struct Pending {
    host::Asker asker;
    int kind = 0;
    std::string label;
    core::Oneshot<bool>::Sender reply;
  };
  std::mutex m;
  std::vector<Pending> pending;  // in the order asked, one per session and kind
  bool posted = false;           // a turn that shows them is queued
};

Questions::Questions(QuestionsDeps deps) : deps_(std::move(deps)), inbox_(std::make_shared<Inbox>()) {
  if (!deps_.owner_activity) deps_.owner_activity = std::make_shared<host::OwnerActivity>(host::system_thread_clock());
  const auto activity = deps_.owner_activity;
  if (!deps_.remote_input_recent) deps_.remote_input_recent = [activity] { return activity->remote_input_recent(); };
  if (!deps_.now_ms) deps_.now_ms = [activity] { return activity->now_ms(); };
  if (!deps_.remote_press_began_before) {
    deps_.remote_press_began_before = [activity](std::uint64_t at) { return activity->remote_press_began_before(at); };
  }
  if (!deps_.reopen_call_view) {
    deps_.reopen_call_view = [] { ZLOG_DEBUG(k_log, "окна звонка нет — вернуть нечего"); };
  }
  if (deps_.save_folder.empty()) deps_.save_folder = macos::downloads_dir();
  if (deps_.prompt_windows == nullptr) {
    own_prompts_ = std::make_unique<host::PromptWindows>();
    deps_.prompt_windows = own_prompts_.get();
  }
  if (!deps_.post) deps_.post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  if (!deps_.notify)
    deps_.notify = [](const std::string& title, const std::string& text) { macos::notify(title, text); };
}

std::shared_ptr<Questions> Questions::create(QuestionsDeps deps) {
  return std::shared_ptr<Questions>(new Questions(std::move(deps)));
}

Questions::~Questions() {
  for (auto& list : open_) {
    for (auto& o : list) {
      if (o.native != 0) deps_.prompt_windows->remove(o.native);
    }
  }
}

template <class T>
void Questions::answer(Kind kind, const std::shared_ptr<Slot<T>>& slot, T value) {
  auto sender = std::move(slot->sender);
  slot->sender.reset();
  if (sender) {
    if constexpr (std::is_same_v<T, host::FilesAnswer>) {
      ZLOG_INFO(k_log, "ответ на входящие файлы", log::kv("accept", value.accept), log::kv("auto", value.accept_later));
    } else if constexpr (std::is_same_v<T, bool>) {
      ZLOG_INFO(k_log, "ответ человека", log::kv("yes", value), log::kv("kind", slot->prompt_kind));
    }
    // Dropped by the channel when the asker stopped waiting.
    sender->send(std::move(value));
  }
  schedule_close(kind, slot->key);
}

void Questions::schedule_close(Kind kind, std::uint64_t key) {
  // The window goes on the next turn of the loop, never inside the handler
  // that answered (a second click then finds the slot empty).
  QTimer::singleShot(0, [weak = weak_from_this(), kind, key] {
    if (auto self = weak.lock()) self->close(kind, key);
  });
}

void Questions::close(Kind kind, std::uint64_t key) {
  auto& list = open_[static_cast<int>(kind)];
  auto it = std::find_if(list.begin(), list.end(), [&](const Open& o) { return o.key == key; });
  if (it == list.end()) return;
  Open open = std::move(*it);
  list.erase(it);
  if (open.watch) open.watch->stop();
  if (open.native != 0) deps_.prompt_windows->remove(open.native);
  open.window->window().hide();
  // After a burst of questions the memory of their windows goes back to the
  // system once the last one is gone.
  if (std::all_of(std::begin(open_), std::end(open_), [](const auto& l) { return l.empty(); })) {
    QTimer::singleShot(100, [] { ::malloc_trim(0); });
  }
}

void Questions::prepare(Open& open) {
  QQuickWindow& w = open.window->window();
  // Its own number, before it is mapped: guarded from its first moment,
  // also while a window manager does not list it yet.
  open.native = static_cast<std::uint64_t>(w.winId());
  deps_.prompt_windows->add(open.native);
  open.shown_ms = deps_.now_ms();
  open.facade->set_click_guard(click_guard(open.shown_ms));
  std::vector<QPoint> taken;
  for (const auto& list : open_) {
    for (const auto& o : list) taken.push_back(o.window->window().position());
  }
  if (taken.empty()) return;
  // Never exactly over another: a step down and right from the newest,
  // from the screen's corner once that leaves the screen.
  const QPoint step(k_window_step, k_window_step);
  auto free_from = [&](QPoint at) {
    for (int n = 0; n < 64 && std::find(taken.begin(), taken.end(), at) != taken.end(); ++n) at += step;
    return at;
  };
  QPoint at = free_from(taken.back() + step);
  const QRect screen = w.screen() ? w.screen()->availableGeometry() : QRect();
  if (screen.isValid() && !screen.contains(QRect(at, w.size()))) at = free_from(screen.topLeft() + step);
  w.setPosition(at);
}

std::function<bool()> Questions::click_guard(std::uint64_t shown_ms) const {
  return [recent = deps_.remote_input_recent, before = deps_.remote_press_began_before, shown_ms] {
    return !recent() && !before(shown_ms);
  };
}

void Questions::add(Kind kind, Open open) {
  // Every answer of a question window is wired above; one added later
  // without a handler says so in the log.
  if (open.facade) ui::log_unconnected_actions(*open.facade);
  open_[static_cast<int>(kind)].push_back(std::move(open));
}

template <class T>
void Questions::watch(Open& open, Kind kind, std::shared_ptr<Slot<T>> slot, T refusal) {
  open.watch = std::make_unique<QTimer>();
  open.watch->setInterval(deps_.watch_ms);
  QObject::connect(open.watch.get(), &QTimer::timeout, [weak = weak_from_this(), kind, slot, refusal] {
    if (slot->awaited()) return;
    if (auto self = weak.lock()) self->answer(kind, slot, refusal);
  });
  open.watch->start();
}

void Questions::show_request_window(net::IncomingRequest request, AccessSender reply, std::string contact) {
  auto made = QuestionWindow<RequestWindowFacade>::create(QStringLiteral("RequestWindow"));
  if (!made) {
    ZLOG_WARN(k_log, "окно запроса не создалось", log::kv("message", made.error().text()),
              log::kv("error", made.error().full()));
    reply.send(AccessAnswer{});
    return;
  }
  auto window = *made;
  auto& f = window->facade();
  const RequestView v = request_view(request, contact);
  f.set_headline(q(v.headline));
  f.set_peer_id_text(q(v.peer_id_text));
  f.set_claimed_name(q(v.claimed_name));
  f.set_route(q(v.route));
  f.set_check_code(q(v.check_code));
  f.set_is_connection_request(v.is_connection_request);
  f.set_is_file_request(v.is_file_request);
  f.set_is_call(v.is_call);
  f.set_can_trust(v.can_trust);
  f.set_allow_control(v.allow_control);
  f.set_allow_clipboard(v.allow_clipboard);
  f.set_allow_files(v.allow_files);
  f.set_trust_device(false);
  f.set_tick_ms(deps_.tick_ms);
  f.set_seconds_left(70);

  auto slot = std::make_shared<Slot<AccessAnswer>>();
  slot->sender.emplace(std::move(reply));
  slot->key = next_window_key();
  const bool call = v.is_call;
  auto weak_window = UiWindow::as_weak(*window);
  QObject::connect(&f, &QuestionFacade::accept, [weak = weak_from_this(), slot, weak_window, call] {
    auto self = weak.lock();
    if (!self) return;
    // The asker took the request back, and the watch has not closed the
    // window yet: nothing opens, and the person hears why.
    if (slot->gone()) {
      ZLOG_INFO(k_log, "окно запроса: запрос уже снят — разрешать нечего");
      self->deps_.notify(std::string(k_request_gone_title), std::string(k_request_gone_text));
      self->answer(Kind::Request, slot, AccessAnswer{});
      return;
    }
    AccessAnswer a{true, false, false, false, false};
    if (auto w = weak_window.upgrade()) {
      auto& f = w->facade();
      a = AccessAnswer{true, f.allow_control(), f.allow_clipboard(), f.allow_files(), f.trust_device()};
    }
    self->answer(Kind::Request, slot, a);
    if (call) self->deps_.reopen_call_view();
  });
  auto refuse = [weak = weak_from_this(), slot] {
    if (auto self = weak.lock()) self->answer(Kind::Request, slot, AccessAnswer{});
  };
  QObject::connect(&f, &QuestionFacade::decline, refuse);
  QObject::connect(&f, &QuestionFacade::close_requested, refuse);
  QObject::connect(&f, &QuestionFacade::timed_out, [weak = weak_from_this(), slot] {
    AccessAnswer none;
    none.unanswered = true;
    if (auto self = weak.lock()) self->answer(Kind::Request, slot, none);
  });

  Open open{slot->key, window, &f, nullptr, 0};
  open.asker = request.viewer_key;
  open.refuse = refuse;
  watch(open, Kind::Request, slot, AccessAnswer{});
  prepare(open);
  window->window().show();
  if (!window->window().isVisible()) {
    ZLOG_WARN(k_log, "окно запроса не показалось", log::kv("message", "окно не видно"),
              log::kv("error", "окно не видно"));
    deps_.prompt_windows->remove(open.native);
    answer(Kind::Request, slot, AccessAnswer{});
    return;
  }
  add(Kind::Request, std::move(open));
}

Questions::Open* Questions::open_prompt(const host::Asker& asker, int kind) {
  for (auto& o : open_[static_cast<int>(Kind::Prompt)]) {
    // An answered window is on its way out: a new question gets its own.
    if (o.session == asker.session && o.prompt_kind == kind && o.prompt_slot && o.prompt_slot->sender) return &o;
  }
  return nullptr;
}

bool Questions::prompt_allowed(const host::Asker& asker) const {
  const auto& prompts = open_[static_cast<int>(Kind::Prompt)];
  const auto of_peer =
      std::count_if(prompts.begin(), prompts.end(), [&](const Open& o) { return o.asker == asker.peer; });
  return prompts.size() < k_prompts_in_all && static_cast<std::size_t>(of_peer) < k_prompts_per_peer;
}

bool Questions::make_room_for(const host::Asker& asker) {
  const auto& prompts = open_[static_cast<int>(Kind::Prompt)];
  if (prompts.size() < k_prompts_in_all) return false;
  std::map<sign::Key32, std::size_t> held;
  for (const auto& o : prompts) {
    if (o.asker) ++held[*o.asker];
  }
  if (held.contains(asker.peer)) return false;
  // One answered already goes on the next turn anyway: it goes now.
  if (auto done = std::find_if(prompts.begin(), prompts.end(),
                               [](const Open& o) { return o.prompt_slot && !o.prompt_slot->sender; });
      done != prompts.end()) {
    close(Kind::Prompt, done->key);
    return true;
  }
  std::size_t most = 0;
  for (const auto& [peer, n] : held) most = std::max(most, n);
  // The list is in the order shown: the first of the viewers with the most
  // is the oldest of theirs.
  auto it = std::find_if(prompts.begin(), prompts.end(),
                         [&](const Open& o) { return o.asker && o.prompt_slot && held[*o.asker] == most; });
  if (it == prompts.end()) return false;
  const std::uint64_t key = it->key;
  auto slot = it->prompt_slot;
  ZLOG_INFO(k_log, "окно вопроса уступлено зрителю без вопросов", log::kv("kind", slot->prompt_kind),
            log::kv("held", most));
  // Refused, not dropped: its viewer hears it as any refusal. The window
  // goes at once, before the newcomer's is counted.
  if (auto sender = std::exchange(slot->sender, std::nullopt)) sender->send(false);
  close(Kind::Prompt, key);
  return true;
}

void Questions::show_call_prompt(int kind, std::string text, core::Oneshot<bool>::Sender reply,
                                 std::optional<host::Asker> asker) {
  if (asker) {
    if (Open* taken = open_prompt(*asker, kind)) {
      // The asker's earlier question went (the viewer ended its call and
      // called again): the open window asks the new one, counting on.
      taken->prompt_slot->sender.emplace(std::move(reply));
      static_cast<CallPromptFacade*>(taken->facade)->set_peer_name(q(text));
      ZLOG_DEBUG(k_log, "окно вопроса взяло новый вопрос того же сеанса", log::kv("kind", kind));
      return;
    }
  }
  const bool allowed = asker ? prompt_allowed(*asker) || make_room_for(*asker)
                             : open_[static_cast<int>(Kind::Prompt)].size() < k_prompts_in_all;
  if (!allowed) {
    ZLOG_INFO(k_log, "вопрос не показан: окон вопросов слишком много", log::kv("kind", kind));
    reply.send(false);
    return;
  }
  auto made = QuestionWindow<CallPromptFacade>::create(QStringLiteral("CallWindow"));
  if (!made) {
    ZLOG_WARN(k_log, "окно звонка не создалось", log::kv("message", made.error().text()),
              log::kv("error", made.error().full()));
    reply.send(false);
    return;
  }
  auto window = *made;
  auto& f = window->facade();
  f.set_prompt_kind(kind == k_prompt_control ? PromptKind::Control : PromptKind::Call);
  f.set_peer_name(q(text));
  f.set_tick_ms(deps_.tick_ms);

  auto slot = std::make_shared<Slot<bool>>();
  slot->sender.emplace(std::move(reply));
  slot->key = next_window_key();
  slot->prompt_kind = kind;
  QObject::connect(&f, &QuestionFacade::accept, [weak = weak_from_this(), slot, kind] {
    auto self = weak.lock();
    if (!self) return;
    self->answer(Kind::Prompt, slot, true);
    if (kind != k_prompt_control) self->deps_.reopen_call_view();
  });
  auto refuse = [weak = weak_from_this(), slot] {
    if (auto self = weak.lock()) self->answer(Kind::Prompt, slot, false);
  };
  QObject::connect(&f, &QuestionFacade::decline, refuse);
  QObject::connect(&f, &QuestionFacade::close_requested, refuse);
  QObject::connect(&f, &QuestionFacade::timed_out, refuse);

  Open open{slot->key, window, &f, nullptr, 0};
  if (asker) {
    open.asker = asker->peer;
    open.session = asker->session;
    open.prompt_kind = kind;
    open.prompt_slot = slot;
  }
  watch(open, Kind::Prompt, slot, false);
  prepare(open);
  window->window().show();
  if (!window->window().isVisible()) {
    ZLOG_WARN(k_log, "окно звонка не показалось", log::kv("message", "окно не видно"),
              log::kv("error", "окно не видно"));
    deps_.prompt_windows->remove(open.native);
    answer(Kind::Prompt, slot, false);
    return;
  }
  add(Kind::Prompt, std::move(open));
}

void Questions::show_files_window(host::FilesQuestion question) {
  auto made = QuestionWindow<IncomingFilesFacade>::create(QStringLiteral("IncomingFilesWindow"));
  if (!made) {
    ZLOG_WARN(k_log, "окно подтверждения файлов не создалось", log::kv("error", made.error().full()));
    question.reply.send(host::FilesAnswer{});
    return;
  }
  auto window = *made;
  auto& f = window->facade();
  FilesView v = files_view(question, deps_.save_folder.string());
  f.set_headline(q(v.headline));
  std::vector<IncomingFileItem> rows;
  for (const auto& r : v.rows) rows.push_back({q(r.name), q(r.detail), r.is_folder});
  f.file_rows().set_rows(std::move(rows));
  f.set_more_text(q(v.more_text));
  f.set_total_text(q(v.total_text));
  f.set_save_folder(q(v.save_folder));
  f.set_peer_is_old(v.peer_is_old);
  f.set_tick_ms(deps_.tick_ms);

  auto slot = std::make_shared<Slot<host::FilesAnswer>>();
  slot->sender.emplace(std::move(question.reply));
  slot->key = next_window_key();
  auto weak_window = UiWindow::as_weak(*window);
  QObject::connect(&f, &QuestionFacade::accept, [weak = weak_from_this(), slot, weak_window] {
    auto self = weak.lock();
    if (!self) return;
    bool later = false;
    if (auto w = weak_window.upgrade()) later = w->facade().auto_accept();
    self->answer(Kind::Files, slot, host::FilesAnswer{true, later});
  });
  auto refuse = [weak = weak_from_this(), slot] {
    if (auto self = weak.lock()) self->answer(Kind::Files, slot, host::FilesAnswer{});
  };
  QObject::connect(&f, &QuestionFacade::decline, refuse);
  QObject::connect(&f, &QuestionFacade::close_requested, refuse);
  QObject::connect(&f, &QuestionFacade::timed_out, refuse);

  Open open{slot->key, window, &f, nullptr, 0};
  watch(open, Kind::Files, slot, host::FilesAnswer{});
  prepare(open);
  window->window().show();
  if (!window->window().isVisible()) {
    ZLOG_WARN(k_log, "окно подтверждения файлов не показалось", log::kv("error", "окно не видно"));
    deps_.prompt_windows->remove(open.native);
    answer(Kind::Files, slot, host::FilesAnswer{});
    return;
  }
  add(Kind::Files, std::move(open));
}

void Questions::withdraw_request(const sign::Key32& asker) {
  for (const auto& o : open_[static_cast<int>(Kind::Request)]) {
    if (o.asker == asker && o.refuse) {
      ZLOG_INFO(k_log, "окно запроса закрыто: запрос снят");
      // Hidden before the refusal frees the asker's place: the new request's
      // window may be shown before the closing turn comes, never beside this one.
      o.window->window().hide();
      auto refuse = o.refuse;  // the answer may change the list
      refuse();
      return;
    }
  }
}

host::QuestionHook Questions::inbox_hook(int kind) {
  const std::string_view failure =
      kind == k_prompt_control ? "вопрос об управлении не показать" : "окно звонка не показать";
  return [weak = weak_from_this(), inbox = inbox_, post = deps_.post, kind, failure](
             const host::Asker& asker, std::string label, core::Oneshot<bool>::Sender reply) {
    std::optional<core::Oneshot<bool>::Sender> replaced;
    bool first = false;
    {
      std::lock_guard lock(inbox->m);
      auto it = std::find_if(inbox->pending.begin(), inbox->pending.end(), [&](const Inbox::Pending& p) {
        return p.asker.session == asker.session && p.kind == kind;
      });
      if (it != inbox->pending.end()) {
        // Not shown yet and already asked again: only the newest is asked.
        replaced = std::move(it->reply);
        it->label = std::move(label);
        it->reply = std::move(reply);
      } else {
        inbox->pending.push_back(Inbox::Pending{asker, kind, std::move(label), std::move(reply)});
      }
      first = !std::exchange(inbox->posted, true);
    }
    if (!first) return;
    if (post([weak] {
          if (auto self = weak.lock()) self->show_inbox();
        })) {
      return;
    }
    // The dropped senders refuse: the askers read no.
    std::vector<Inbox::Pending> dropped;
    {
      std::lock_guard lock(inbox->m);
      dropped.swap(inbox->pending);
      inbox->posted = false;
    }
    ZLOG_WARN(k_log, failure, log::kv("error", "цикл событий интерфейса не запущен"));
  };
}

void Questions::show_inbox() {
  std::vector<Inbox::Pending> todo;
  {
    std::lock_guard lock(inbox_->m);
    todo.swap(inbox_->pending);
    inbox_->posted = false;
  }
  for (auto& p : todo) {
    std::string text = p.kind == k_prompt_control ? control_text(p.label) : call_text(p.label);
    show_call_prompt(p.kind, std::move(text), std::move(p.reply), p.asker);
  }
}

host::QuestionHook Questions::call_hook() { return inbox_hook(k_prompt_call); }

host::QuestionHook Questions::control_hook() { return inbox_hook(k_prompt_control); }

host::FilesHook Questions::files_hook() {
  return [weak = weak_from_this(), post = deps_.post](host::FilesQuestion question) {
    auto held = std::make_shared<host::FilesQuestion>(std::move(question));
    bool posted = post([weak, held] {
      if (auto self = weak.lock()) self->show_files_window(std::move(*held));
    });
    if (!posted) {
      ZLOG_WARN(k_log, "окно подтверждения файлов не показать", log::kv("error", "цикл событий интерфейса не запущен"));
    }
  };
}

std::vector<std::uint64_t> Questions::keys(Kind kind) const {
  std::vector<std::uint64_t> out;
  for (const auto& o : open_[static_cast<int>(kind)]) out.push_back(o.key);
  return out;
}

std::shared_ptr<UiWindow> Questions::window(Kind kind, std::uint64_t key) const {
  for (const auto& o : open_[static_cast<int>(kind)]) {
    if (o.key == key) return o.window;
  }
  return nullptr;
}

QuestionFacade* Questions::facade(Kind kind, std::uint64_t key) const {
  for (const auto& o : open_[static_cast<int>(kind)]) {
    if (o.key == key) return o.facade;
  }
  return nullptr;
}

}  // namespace zavc::ui::requests
