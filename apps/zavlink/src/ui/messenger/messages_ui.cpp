#include "ui/messenger/messages_ui.hpp"

#include <fmt/format.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <algorithm>
#include <chrono>

#include "ui/messenger/conversation_ops.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/messenger/time_text.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/text.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
namespace profiles = zavc::messenger::profiles;
namespace time_text = zavc::messenger::time_text;

namespace {

constexpr std::string_view k_ui_log = "zavlink_poc::messages_ui";
constexpr int k_scroll_delay_ms = 40;
constexpr std::uint64_t k_open_chat_card_age_ms = 30'000;
constexpr std::uint64_t k_known_card_age_ms = 600'000;

QString to_q(const std::string& text) { return QString::fromStdString(text); }
std::string to_std(const QString& text) { return text.toStdString(); }

std::uint64_t system_now_ms() {
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

bool is_group(const zavc::messenger::Chat& chat) { return chat.id.starts_with("g:") || chat.members.empty(); }

// Whom an open chat names: its members, and those its notes name.
std::vector<std::uint32_t> chat_people(const zavc::messenger::Chat& chat) {
  std::vector<std::uint32_t> ids = chat.members;
  for (std::uint32_t id : named_in_notes(chat))
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  return ids;
}

QString waiting_for_server_text() {
  return QStringLiteral("Нет связи с сервером — сообщение уйдёт само, когда связь появится.");
}

}  // namespace

void ChangeRelay::changed() {
  if (pending_.exchange(true)) return;
  // A loop that is not running drops the post; the flag stays set then.
  run_();
}

MessagesController::MessagesController(const std::shared_ptr<MainWindow>& window, MessengerDeps deps)
    : window_(UiWindow::as_weak(*window)),
      deps_(std::move(deps)),
      state_(std::string(k_ui_log), "состояние сообщений") {}

std::shared_ptr<MessagesController> MessagesController::attach(const std::shared_ptr<MainWindow>& window,
                                                               MessengerDeps deps) {
  std::shared_ptr<MessagesController> self(new MessagesController(window, std::move(deps)));
  if (!self->deps_.tasks) self->deps_.tasks = std::make_shared<core::TaskGroup>();
  std::weak_ptr<MessagesController> weak = self;
  self->relay_ = std::make_shared<ChangeRelay>([weak] {
    ui::post([weak] {
      if (auto c = weak.lock()) {
        c->relay_->clear();
        c->refresh_chats();
      }
    });
  });
  self->connect_actions(*window);
  self->refresh_chats();
  return self;
}

std::function<void()> MessagesController::change_hook() {
  return [relay = relay_] { relay->changed(); };
}

std::function<void(const zavc::messenger::MessageNotice&)> MessagesController::notice_hook() {
  std::weak_ptr<MessagesController> weak = weak_from_this();
  return [weak](const zavc::messenger::MessageNotice& n) {
    ui::post([weak, n] {
      if (auto c = weak.lock()) c->notify_incoming(n);
    });
  };
}

void MessagesController::attach_engine(EngineLink link) {
  engine_ = link.engine;
  link_ = std::move(link);
  start_profile_sync();
  refresh_chats();
}

void MessagesController::set_book(std::vector<zavc::messenger::lists::BookItem> book) {
  book_ = std::move(book);
  shared_book_->set(book_);
  refresh_chats();
  refresh_search_results();
}

std::uint64_t MessagesController::now_ms() const { return deps_.now_ms ? deps_.now_ms() : system_now_ms(); }

bool MessagesController::focused() const {
  if (deps_.window_focused) return deps_.window_focused();
  auto w = window_.upgrade();
  return w && w->has_window() && w->window().isActive();
}

std::optional<profiles::Card> MessagesController::card(std::uint32_t id) const {
  if (!link_.profiles) return std::nullopt;
  return profiles::card(*link_.profiles, id);
}

std::string MessagesController::display_name(std::uint32_t id, std::optional<std::uint32_t> own) const {
  if (own && id == *own) return "Вы";
  if (auto name = zavc::messenger::lists::book_name(book_, id); !name.empty()) return name;
  if (auto c = card(id)) {
    if (!c->name.empty()) return c->name;
    if (!c->nick.empty()) return "@" + c->nick;
  }
  return profiles::format_id(id);
}

QImage MessagesController::avatar(std::uint32_t id) {
  const auto c = card(id);
  if (!c || c->avatar.empty() || !deps_.executor) return {};
  return cached_picture(id, profiles::avatar_path(link_.profiles->folder(), id), c->avatar, true);
}

QImage MessagesController::cached_picture(std::uint32_t key, std::filesystem::path path, std::string hash,
                                          bool check_hash) {
  std::string source = path.string() + "#" + hash;
  if (auto hit = avatars_.get(key, source)) return *hit;
  auto& loading = avatar_loading_[key];
  if (loading == source) return {};
  loading = source;
  std::weak_ptr<MessagesController> weak = weak_from_this();
  // Read and decoded on the pool; the refresh after it shows the picture.
  spawn([](std::filesystem::path file, std::string hash, bool check_hash, std::string src, std::uint32_t who,
           std::weak_ptr<MessagesController> weak) -> core::Task<void> {
    auto job = [file, hash, check_hash]() -> std::optional<QImage> {
      if (check_hash) return decode_avatar_file(file, hash);
      QImage image = decode_avatar_file(file);
      return image.isNull() ? std::nullopt : std::optional(std::move(image));
    };
    std::optional<QImage> image = co_await core::spawn_blocking(job);
    ui::post([weak, src = std::move(src), who, image = std::move(image)]() mutable {
      auto c = weak.lock();
      if (!c) return;
      c->avatar_loading_.erase(who);
      // Not that picture yet: the refresh after its download asks again.
      if (!image) return;
      c->avatars_.put(who, std::move(src), std::move(*image));
      c->refresh_chats();
      c->refresh_search_results();
    });
  }(std::move(path), std::move(hash), check_hash, std::move(source), key, weak));
  return {};
}

std::optional<std::pair<zavc::messenger::EnginePtr, std::string>> MessagesController::current_chat() {
  auto got = state_.with([&](MessagesUi& st) -> std::optional<std::pair<zavc::messenger::EnginePtr, std::string>> {
    if (!engine_ || !st.open_chat) return std::nullopt;
    return std::pair{engine_, *st.open_chat};
  });
  return got ? *got : std::nullopt;
}

std::optional<std::string> MessagesController::open_chat_id() {
  auto got = state_.with([](MessagesUi& st) { return st.open_chat; });
  return got ? *got : std::nullopt;
}

std::string MessagesController::name_of(std::uint32_t id) const {
  return display_name(id, engine_ ? engine_->cfg.net->my_id() : std::nullopt);
}

void MessagesController::connect_actions(MainWindow& window) {
  std::weak_ptr<MessagesController> weak = weak_from_this();
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto c = weak.lock()) fn(*c, args...);
    };
  };
  MessengerPageFacade* page = window.messenger();
  QObject::connect(page, &MessengerPageFacade::open_conversation, page,
                   with([](MessagesController& c, const QString& id) { c.show_conversation(to_std(id)); }));
  QObject::connect(page, &MessengerPageFacade::refresh_chats, page,
                   with([](MessagesController& c) { c.refresh_chats(); }));
  QObject::connect(page, &MessengerPageFacade::send_message, page,
                   with([](MessagesController& c, const QString& text) { c.send_message(text); }));
  QObject::connect(page, &MessengerPageFacade::edit_message, page,
                   with([](MessagesController& c, const QString& id) { c.start_edit(id); }));
  QObject::connect(page, &MessengerPageFacade::cancel_message_edit, page,
                   with([](MessagesController& c) { c.cancel_edit(); }));
  QObject::connect(page, &MessengerPageFacade::delete_message_for_everyone, page,
                   with([](MessagesController& c, const QString& id) { c.delete_message(id); }));
  QObject::connect(page, &MessengerPageFacade::message_action, page,
                   with([](MessagesController& c, const QString& id) { c.retry(id); }));
  QObject::connect(page, &MessengerPageFacade::call_chat_peer, page,
                   with([](MessagesController& c) { c.peer_action(true); }));
  QObject::connect(page, &MessengerPageFacade::connect_to_chat_peer, page,
                   with([](MessagesController& c) { c.peer_action(false); }));
  QObject::connect(window.contacts(), &ContactsPageFacade::people_search_changed, page,
                   with([](MessagesController& c, const QString& text) { c.people_search_edited(text); }));
  QObject::connect(page, &MessengerPageFacade::close_conversation, page,
                   with([](MessagesController& c) { c.close_conversation(); }));
  QObject::connect(page, &MessengerPageFacade::conversation_shown, page, [page] { Q_EMIT page->scroll_to_end(); });
  QObject::connect(&window, &MainWindow::open_chat_with, &window,
                   with([](MessagesController& c, const QString& target) { c.open_chat_with(target); }));
  QObject::connect(&window, &MainWindow::page_selected, &window,
                   with([](MessagesController& c, Page p) { c.page_shown(p); }));
  QObject::connect(&window, &MainWindow::current_page_changed, &window,
                   with([](MessagesController& c) { c.sync_active_chat(); }));
  // The server came or went: the profile page can save or says why not.
  QObject::connect(&window, &MainWindow::server_state_changed, &window,
                   with([](MessagesController& c) { c.refresh_chats(); }));
  if (window.has_window()) {
    QObject::connect(&window.window(), &QWindow::activeChanged, &window,
                     with([](MessagesController& c) { c.sync_active_chat(); }));
  }
  QObject::connect(&window, &MainWindow::copy_text, &window, [](const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
      ZLOG_WARN(k_ui_log, "буфер обмена недоступен");
      return;
    }
    clipboard->setText(to_q(copy_text(to_std(text))));
  });
}

void MessagesController::refresh_chats() {
  auto w = window_.upgrade();
  if (!w) return;
  state_.with([&](MessagesUi& st) { refresh_in(st, *w); });
}

void MessagesController::refresh_in(MessagesUi& st, MainWindow& w) {
  ++refreshes_;
  MessengerPageFacade& page = *w.messenger();
  const std::optional<std::uint32_t> own = engine_ ? engine_->cfg.net->my_id() : std::nullopt;
  const std::uint64_t now = now_ms();
  const auto presence = [&](std::uint32_t id) {
    return link_.presence ? link_.presence(id) : std::optional<proto::PresenceInfo>();
  };

  write_own_card(w, own);
  std::vector<PersonResult> people;
  for (const auto& p : suggestions(book_, own)) {
    const auto seen = time_text::last_seen(presence(p.id), now);
    PersonResult r;
    r.letter = to_q(initials(p.name));
    r.status = to_q(seen.text);
    r.id_text = to_q(profiles::format_id(p.id));
    r.id = r.id_text;
    r.name = to_q(p.name);
    r.hue = avatar_hue(p.id);
    r.online = seen.online;
    r.avatar = avatar(p.id);
    r.has_avatar = !r.avatar.isNull();
    if (auto c = card(p.id)) r.staff = c->staff;
    people.push_back(std::move(r));
  }
  page.suggestion_rows().set_rows_by_key(std::move(people), &PersonResult::id);

  if (!engine_) {
    page.set_messenger_online(false);
    w.set_unread_message_count(0);
    page.set_open_chat_id(st.open_chat ? to_q(*st.open_chat) : QString());
    return;
  }
  const bool online = engine::server_has_mail(*engine_);
  page.set_messenger_online(online);
  const zavc::messenger::Store snap = engine::snapshot(*engine_);
  const NameOf name_of = [&](std::uint32_t id) { return display_name(id, own); };

  std::uint64_t unread = 0;
  for (const auto& c : snap.chats) unread += c.unread;
  w.set_unread_message_count(static_cast<int>(std::min<std::uint64_t>(unread, 2'147'483'647)));

  const Clock clock{now, time_text::current_utc_offset()};
  const std::int64_t offset = deps_.utc_offset_s ? deps_.utc_offset_s() : clock.utc_offset_s;
  std::vector<ChatListRow> rows;
  for (const auto* c : listed_chats(snap.chats, to_std(page.chat_search_text()), name_of)) {
    ChatListRow r;
    r.chat_id = to_q(c->id);
    r.title = to_q(chat_title(*c, name_of));
    r.letter = to_q(initials(to_std(r.title)));
    r.preview = to_q(preview_text(*c, own, name_of));
    r.time = to_q(list_time_text(c->messages.empty() ? c->updated_ms : c->messages.back().at_ms, now, offset));
    r.group = c->id.starts_with("g:");
    r.hue = k_group_hue;
    if (!is_group(*c)) {
      const std::uint32_t peer = c->members.front();
      r.hue = avatar_hue(peer);
      r.online = time_text::last_seen(presence(peer), now).online;
      r.avatar = avatar(peer);
      r.has_avatar = !r.avatar.isNull();
      if (auto c = card(peer)) r.staff = c->staff;
    }
    r.unread = static_cast<int>(std::min<std::uint32_t>(c->unread, 2'147'483'647));
    r.left = c->left;
    r.request = c->request;
    rows.push_back(std::move(r));
  }
  page.chat_rows().set_rows_by_key(std::move(rows), &ChatListRow::chat_id);

  const zavc::messenger::Chat* open =
      st.open_chat ? zavc::messenger::store::find_chat(snap.chats, *st.open_chat) : nullptr;
  if (!open) {
    st.open_chat.reset();
    st.waiting_shown = false;
    page.set_open_chat_id({});
    return;
  }
  const bool same_chat = page.open_chat_id() == to_q(open->id);
  page.set_open_chat_id(to_q(open->id));
  write_header(w, *open, own);
  auto items = message_items(*open, own, Clock{now, offset}, name_of);
  // Own messages still waiting when the server is found gone say so, also
  // those sent before the loss was noticed; the notice goes with them or
  // when the server is back, and a notice of something else stays.
  const bool waiting = !online && std::any_of(items.begin(), items.end(), [](const MessageItem& r) {
    return r.outgoing && !r.system && r.status == static_cast<int>(states::MessageStatus::Waiting);
  });
  if (waiting != st.waiting_shown) {
    st.waiting_shown = waiting;
    if (waiting)
      page.set_conversation_notice_text(waiting_for_server_text());
    else if (page.conversation_notice_text() == waiting_for_server_text())
      page.set_conversation_notice_text({});
  }
  // A message new at the end brings the end into view, also in a full chat
  // where the oldest one left as it came.
  const auto& old_rows = page.message_rows().rows();
  const bool new_last = !items.empty() && std::none_of(old_rows.begin(), old_rows.end(),
                                                       [&](const MessageItem& r) { return r.id == items.back().id; });
  const bool new_from_others = same_chat && new_last && !items.back().outgoing && !items.back().system;
  page.message_rows().set_rows_by_key(std::move(items), &MessageItem::id);
  if (new_last) scroll_later();
  // Someone who writes may have filled in a profile meanwhile.
  if (new_from_others) fetch_cards(chat_people(*open), k_open_chat_card_age_ms);
}

void MessagesController::write_header(MainWindow& w, const zavc::messenger::Chat& chat,
                                      std::optional<std::uint32_t> own) {
  MessengerPageFacade& page = *w.messenger();
  const NameOf name_of = [&](std::uint32_t id) { return display_name(id, own); };
  const std::string title = chat_title(chat, name_of);
  page.set_chat_title(to_q(title));
  page.set_chat_initials(to_q(initials(title)));
  page.set_chat_is_group(chat.id.starts_with("g:"));
  page.set_chat_is_request(chat.request);
  page.set_chat_left(chat.left);
  page.set_chat_is_own_group(own && chat.id.starts_with("g:") && chat.owner == *own);
  page.set_chat_has_avatar(false);
  if (is_group(chat)) {
    page.set_chat_subtitle(to_q(group_subtitle(chat, name_of)));
    page.set_chat_status_text({});
    page.set_chat_peer_online(false);
    page.set_chat_avatar_hue(k_group_hue);
    page.set_chat_peer_is_staff(false);
    return;
  }
  const std::uint32_t peer = chat.members.front();
  const std::string id_text = profiles::format_id(peer);
  const auto peer_card = card(peer);
  if (peer_card && !peer_card->nick.empty())
    page.set_chat_subtitle(to_q("@" + peer_card->nick + " · " + id_text));
  else
    page.set_chat_subtitle(to_q(title == id_text ? std::string("профиль не заполнен") : id_text));
  const QImage picture = avatar(peer);
  page.set_chat_peer_avatar(picture);
  page.set_chat_has_avatar(!picture.isNull());
  const auto seen = time_text::last_seen(link_.presence ? link_.presence(peer) : std::nullopt, now_ms());
  page.set_chat_status_text(to_q(seen.text));
  page.set_chat_peer_online(seen.online);
  page.set_chat_avatar_hue(avatar_hue(peer));
  page.set_chat_peer_is_staff(peer_card && peer_card->staff);
}

void MessagesController::scroll_later() {
  auto w = window_.upgrade();
  if (!w) return;
  QPointer<MessengerPageFacade> page = w->messenger();
  QTimer::singleShot(k_scroll_delay_ms, page, [page] {
    if (page) Q_EMIT page->scroll_to_end();
  });
}

void MessagesController::show_conversation(const std::string& chat_id) {
  auto w = window_.upgrade();
  std::uint64_t selection = 0;
  const bool entered = state_.with([&](MessagesUi& st) {
    st.open_chat = chat_id;
    selection = ++st.selection_count;
    st.waiting_shown = false;
    if (w) {
      w->set_current_page(Page::Messenger);
      MessengerPageFacade& page = *w->messenger();
      page.set_conversation_notice_text({});
      page.set_composer_draft({});
      page.set_editing_message_id({});
      page.set_editing_message_text({});
    }
  });
  if (!entered) return;
  if (engine_) engine::mark_read(engine_, focused() ? std::optional(chat_id) : std::nullopt);
  refresh_chats();
  // The members' cards name them in the header and the bubbles; asked for
  // only when the chat is still the selected one after the pause.
  std::weak_ptr<MessagesController> weak = weak_from_this();
  QTimer::singleShot(deps_.selection_pause, [weak, selection, chat_id] {
    auto c = weak.lock();
    if (!c || !c->engine_ || !c->selection_still_current(selection)) return;
    const auto snap = engine::snapshot(*c->engine_);
    if (const auto* chat = zavc::messenger::store::find_chat(snap.chats, chat_id))
      c->fetch_cards(chat_people(*chat), k_open_chat_card_age_ms);
  });
  if (!w) return;
  QPointer<MessengerPageFacade> page = w->messenger();
  QTimer::singleShot(k_scroll_delay_ms, page, [page] {
    if (!page) return;
    Q_EMIT page->scroll_to_end();
    Q_EMIT page->focus_composer();
  });
}

void MessagesController::sync_active_chat() {
  // Opening a chat switches the page itself and marks the chat read.
  if (!engine_ || state_.busy()) return;
  auto w = window_.upgrade();
  const auto open = state_.with([](MessagesUi& st) { return st.open_chat; });
  if (!open || !*open) return;
  if (w && w->current_page() == Page::Messenger && focused()) {
    engine::mark_read(engine_, **open);
    refresh_chats();
  } else {
    engine::mark_read(engine_, std::nullopt);
  }
}

void MessagesController::page_shown(Page page) {
  if (page == Page::Contacts || page == Page::Messenger) refresh_known_profiles();
  if (page == Page::Messenger) scroll_later();
  refresh_chats();
}

void MessagesController::refresh_known_profiles() {
  if (!engine_) return;
  fetch_cards(people_to_name(book_, engine::snapshot(*engine_).chats, engine_->cfg.net->my_id()), k_known_card_age_ms);
}

void MessagesController::refresh_open_chat_cards() {
  auto w = window_.upgrade();
  if (!engine_ || !w || w->current_page() != Page::Messenger || !focused()) return;
  const auto open = open_chat_id();
  if (!open) return;
  const auto snap = engine::snapshot(*engine_);
  if (const auto* chat = zavc::messenger::store::find_chat(snap.chats, *open))
    fetch_cards(chat_people(*chat), k_open_chat_card_age_ms);
}

std::uint64_t MessagesController::selection_count() {
  return state_.with([](MessagesUi& st) { return st.selection_count; }).value_or(0);
}

bool MessagesController::selection_still_current(std::uint64_t count) {
  return state_.with([&](MessagesUi& st) { return st.selection_count == count; }).value_or(false);
}

void MessagesController::close_conversation() {
  const bool entered = state_.with([&](MessagesUi& st) { st.open_chat.reset(); });
  if (!entered) return;
  if (engine_) engine::mark_read(engine_, std::nullopt);
  if (auto w = window_.upgrade()) {
    w->messenger()->set_editing_message_id({});
    w->messenger()->set_editing_message_text({});
    w->messenger()->set_open_chat_id({});
  }
  refresh_chats();
}

void MessagesController::send_message(const QString& text) {
  auto current = current_chat();
  auto w = window_.upgrade();
  if (!current || !w) return;
  const auto& [e, chat_id] = *current;
  MessengerPageFacade& page = *w->messenger();
  const QString editing = page.editing_message_id();
  if (!editing.isEmpty()) {
    auto done = engine::edit_message(e, chat_id, to_std(editing), to_std(text));
    if (!done) {
      page.set_conversation_notice_text(error_sentence(QStringLiteral("Не изменить: ") + to_q(done.error().text())));
      return;
    }
    cancel_edit();
    return;
  }
  auto sent = engine::send_text(e, chat_id, to_std(text));
  if (!sent) {
    page.set_conversation_notice_text(error_sentence(to_q(sent.error().text())));
    return;
  }
  if (focused()) engine::mark_read(e, chat_id);
  page.set_composer_draft({});
  page.set_conversation_notice_text(engine::server_has_mail(*e) ? QString() : waiting_for_server_text());
  scroll_later();
}

void MessagesController::start_edit(const QString& id) {
  auto current = current_chat();
  auto w = window_.upgrade();
  if (!current || !w) return;
  const auto& [e, chat_id] = *current;
  const auto snap = engine::snapshot(*e);
  const auto* chat = zavc::messenger::store::find_chat(snap.chats, chat_id);
  if (!chat) return;
  const bool exists = std::any_of(chat->messages.begin(), chat->messages.end(),
                                  [&](const zavc::messenger::Msg& m) { return m.id == to_std(id); });
  if (!exists) return;
  MessengerPageFacade& page = *w->messenger();
  auto text = editable_text(e, chat_id, to_std(id), now_ms());
  if (!text) {
    page.set_conversation_notice_text(QStringLiteral("Изменить можно в течение 2 минут после отправки."));
    return;
  }
  page.set_editing_message_id(id);
  page.set_editing_message_text(to_q(*text));
  page.set_composer_draft(to_q(*text));
  Q_EMIT page.focus_composer();
}

void MessagesController::cancel_edit() {
  auto w = window_.upgrade();
  if (!w) return;
  MessengerPageFacade& page = *w->messenger();
  if (page.editing_message_id().isEmpty()) return;
  page.set_editing_message_id({});
  page.set_editing_message_text({});
  page.set_composer_draft({});
}

void MessagesController::delete_message(const QString& id) {
  auto current = current_chat();
  if (!current) return;
  auto done = delete_for_everyone(current->first, current->second, to_std(id), now_ms());
  if (done) return;
  if (auto w = window_.upgrade())
    w->messenger()->set_conversation_notice_text(
        error_sentence(QStringLiteral("Не удалить: ") + to_q(done.error().text())));
}

void MessagesController::retry(const QString& id) {
  auto current = current_chat();
  if (!current) return;
  retry_message(current->first, current->second, to_std(id));
}

void MessagesController::peer_action(bool call) {
  auto current = current_chat();
  if (!current) return;
  const auto snap = engine::snapshot(*current->first);
  const auto* chat = zavc::messenger::store::find_chat(snap.chats, current->second);
  if (!chat || chat->id.starts_with("g:") || chat->members.empty()) return;
  const QString id = to_q(profiles::format_id(chat->members.front()));
  const auto& hook = call ? deps_.call_device : deps_.connect_device;
  if (hook) hook(id);
}

void MessagesController::open_chat_with(const QString& target) {
  auto parsed = net::target::parse(to_std(target).c_str());
  if (!parsed || !std::holds_alternative<sign::DeviceId>(*parsed)) return;
  const std::uint32_t id = std::get<sign::DeviceId>(*parsed).value();
  if (!engine_) {
    if (auto w = window_.upgrade()) {
      w->set_current_page(Page::Messenger);
      w->messenger()->set_conversation_notice_text(QStringLiteral("Сообщения появятся, когда будет связь с сервером."));
    }
    return;
  }
  const auto own = engine_->cfg.net->my_id();
  if (own && *own == id) return;
  show_conversation(engine::open_direct_chat(engine_, id));
}

void MessagesController::notify_incoming(const zavc::messenger::MessageNotice& n) {
  const std::uint64_t now = now_ms();
  if (!notice_gaps_.due(n.chat_id, now)) return;
  auto w = window_.upgrade();
  std::optional<Notice> notice;
  state_.with([&](MessagesUi& st) {
    std::optional<zavc::messenger::Store> snap;
    const zavc::messenger::Chat* chat = nullptr;
    if (engine_) {
      snap = engine::snapshot(*engine_);
      chat = zavc::messenger::store::find_chat(snap->chats, n.chat_id);
    }
    const auto own = engine_ ? engine_->cfg.net->my_id() : std::nullopt;
    NoticeInput in;
    in.chat = chat;
    in.who = display_name(n.from, own);
    in.text = n.text;
    in.own = n.chat_id.empty();
    in.chat_visible =
        w && w->current_page() == Page::Messenger && focused() && st.open_chat && *st.open_chat == n.chat_id;
    notice = incoming_notice(in);
  });
  if (!notice) return;
  notice_gaps_.shown(n.chat_id, now);
  // The chat, never the text: the log is no copy of the conversation.
  ZLOG_INFO(k_ui_log, "уведомление о сообщении", log::kv("chat", n.chat_id));
  if (deps_.notify)
    deps_.notify(*notice);
  else
    macos::notify(notice->title, notice->text);
}

}  // namespace zavc::ui::messenger_ui
