/*
 * Turns clicks and typing in the new-chat dialog into a list of ticked device IDs, and that list
 * into a direct chat, a new group or a change to an existing group. The free functions hold the
 * rules and touch no window; the controller feeds them from the dialog, the address book and the
 * card cache. Each edit relists local matches at once through refresh(), while a single-shot timer
 * delays the server lookup. The lookup runs as a task, posts its answer back, and found() merges
 * it if no newer edit has moved the generation on. confirm() reads the ticks and the title field
 * last.
 */
#include "ui/messenger/new_chat.hpp"

#include <QString>
#include <algorithm>

#include "ui/messenger/logic.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/net/connect_target.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace engine = zavc::messenger::engine;
namespace profiles = zavc::messenger::profiles;

namespace {

// The result is a view into the caller's text, so it must not outlive that text; callers that keep
// it copy it into a std::string first.
std::string_view trimmed(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

bool ticked_has(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The parser also knows targets that are not device IDs, so the variant is checked before
// std::get, which would throw on another alternative.
std::optional<std::uint32_t> device_id(std::string_view text) {
  auto parsed = net::target::parse(std::string(text).c_str());
  if (!parsed || !std::holds_alternative<sign::DeviceId>(*parsed)) return std::nullopt;
  return std::get<sign::DeviceId>(*parsed).value();
}

// Goes through QString because names and nicks may be Cyrillic, which a bytewise tolower would
// leave unchanged in UTF-8.
std::string lower(std::string_view s) { return QString::fromUtf8(s.data(), s.size()).toLower().toStdString(); }

// Drops only spaces and dashes; other characters stay. "482-91" becomes "48291", while "ivan"
// stays "ivan" and so cannot match inside an ID's digits.
std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ' && c != '-') out += c;
  return out;
}

// The parameters are taken by value so that they live in the coroutine's frame. That matters most
// for lookup: when it wraps a lambda coroutine, its captures sit in the closure, which must
// outlive the suspension at co_await.
core::Task<void> lookup_task(NewChatController::Lookup lookup, std::string query, std::uint64_t generation,
                             std::weak_ptr<NewChatController> weak,
                             std::function<void(std::uint64_t, std::vector<proto::Profile>)> done) {
  auto answer = co_await lookup(std::move(query));
  std::vector<proto::Profile> people;
  // A failed lookup lists the address book only.
  if (answer) people = std::move(*answer);
  // The controller's lists and the dialog belong to the UI thread, so the answer is posted rather
  // than delivered here. The weak pointer is checked when the post runs, since the controller may
  // be gone by then; mutable lets the people be moved out.
  ui::post([weak, generation, done = std::move(done), people = std::move(people)]() mutable {
    if (weak.lock()) done(generation, std::move(people));
  });
}

}  // namespace

// The tests run from the most explicit query to the least. "+7 912 345-67-89" passes with 11
// digits and "iva" with 3 ASCII bytes, but "Иван" fails despite its 8 bytes, because it is not
// ASCII; with a leading "@" it would pass.
bool lookup_wanted(std::string_view query) {
  query = trimmed(query);
  if (query.empty()) return false;
  if (query.front() == '@') return true;
  // Digits are counted wherever they stand, so spaces, dashes or a plus sign between them do not
  // matter.
  const auto digits = std::count_if(query.begin(), query.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (digits >= 9) return true;
  const bool ascii =
      std::all_of(query.begin(), query.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  return ascii && query.size() >= 3;
}

std::string clean_nick(std::string_view search) {
  search = trimmed(search);
  while (!search.empty() && search.front() == '@') search.remove_prefix(1);
  return lower(search);
}

// Unticking is tried before the limit, so a full list can still be shortened. New IDs go to the
// end, which keeps tick order for the group title and the candidate list.
bool toggle_member(std::vector<std::uint32_t>& ticked, std::uint32_t id) {
  if (auto it = std::find(ticked.begin(), ticked.end(), id); it != ticked.end()) {
    ticked.erase(it);
    return true;
  }
  if (ticked.size() >= k_max_ticked) return false;
  ticked.push_back(id);
  return true;
}

// Starts from the ticked people, unfiltered, so a tick stays visible whatever is typed next. The
// people found are not filtered either: the server may have matched something the local name and
// nick do not show. An ID already listed is skipped, so each person keeps the earliest place.
std::vector<std::uint32_t> candidate_ids(const CandidateSource& in) {
  std::vector<std::uint32_t> out = in.ticked;
  const std::string wanted_digits = digits_of(in.filter);
  if (in.book) {
    for (const auto& item : *in.book) {
      const auto id = device_id(item.target);
      if (!id || ticked_has(out, *id)) continue;
      // An empty filter lists the whole book. Otherwise name, nick and ID are tried in turn; the
      // filter must already be lower-case, and so must what nick_of returns, as only the name is
      // lowered here.
      bool match = in.filter.empty();
      if (!match && in.name_of) match = lower(in.name_of(*id)).find(in.filter) != std::string::npos;
      if (!match && in.nick_of) match = in.nick_of(*id).find(in.filter) != std::string::npos;
      // With the filter "482 91" the wanted text is "48291", found in "482913053", so the grouping
      // of the typed digits is irrelevant. The emptiness check matters because find("") matches
      // everything, as it would for a filter of only dashes.
      if (!match && !wanted_digits.empty())
        match = digits_of(profiles::format_id(*id)).find(wanted_digits) != std::string::npos;
      if (match) out.push_back(*id);
    }
  }
  for (auto id : in.found)
    if (!ticked_has(out, id)) out.push_back(id);
  // Removed last, so one step covers all three sources, the ticked included.
  if (in.own) std::erase(out, *in.own);
  return out;
}

std::string candidate_subtitle(std::uint32_t id, std::string_view name, std::string_view nick) {
  const std::string id_text = profiles::format_id(id);
  if (!nick.empty()) return id_text + " · @" + std::string(nick);
  // A name equal to the formatted ID counts as no name; repeating the ID under itself would tell
  // the reader nothing.
  if (name == id_text) return "профиль не заполнен";
  return id_text;
}

// With members {1, 2, 3}, own 1 and ticked {2, 4}, added is {4} and removed is {3}. The own device
// is left out of removed because the dialog does not list it, so its missing tick is no request to
// leave.
MembersDiff members_diff(const std::vector<std::uint32_t>& members, std::uint32_t own,
                         const std::vector<std::uint32_t>& ticked) {
  MembersDiff d;
  for (auto id : ticked)
    if (!ticked_has(members, id)) d.added.push_back(id);
  for (auto id : members)
    if (id != own && !ticked_has(ticked, id)) d.removed.push_back(id);
  return d;
}

// Nothing means "keep the title", so a cleared field does not wipe a group's name.
std::optional<std::string> changed_title(std::string_view text, std::string_view title) {
  text = trimmed(text);
  if (text.empty() || text == title) return std::nullopt;
  return std::string(text);
}

std::string default_group_title(const std::vector<std::uint32_t>& ticked,
                                const std::function<std::string(std::uint32_t)>& name_of) {
  std::string out;
  for (std::size_t i = 0; i < ticked.size() && i < 3; ++i) out += (i ? ", " : "") + name_of(ticked[i]);
  return out;
}

NewChatController::NewChatController(const std::shared_ptr<MainWindow>& window,
                                     std::shared_ptr<MessagesController> messages, Lookup lookup, int pause_ms)
    : window_(UiWindow::as_weak(*window)), messages_(std::move(messages)), lookup_(std::move(lookup)) {
  // Single-shot, so one pause leads to one lookup.
  pause_.setSingleShot(true);
  pause_.setInterval(pause_ms);
}

// The signals are connected only after the shared_ptr exists, because connect_actions() calls
// weak_from_this(), which would yield an empty pointer inside the constructor. The timer's handler
// holds a weak pointer, as a strong one would make the controller keep itself alive through its
// own timer.
std::shared_ptr<NewChatController> NewChatController::attach(const std::shared_ptr<MainWindow>& window,
                                                             std::shared_ptr<MessagesController> messages,
                                                             Lookup lookup, int pause_ms) {
  std::shared_ptr<NewChatController> self(
      new NewChatController(window, std::move(messages), std::move(lookup), pause_ms));
  std::weak_ptr<NewChatController> weak = self;
  QObject::connect(&self->pause_, &QTimer::timeout, [weak] {
    if (auto c = weak.lock()) c->start_lookup();
  });
  self->connect_actions(*window);
  return self;
}

void NewChatController::connect_actions(MainWindow& window) {
  std::weak_ptr<NewChatController> weak = weak_from_this();
  // Wraps a handler so that it does nothing once the controller is gone, and keeps the controller
  // alive while the handler runs.
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto c = weak.lock()) fn(*c, args...);
    };
  };
  NewChatDialogFacade* dialog = window.new_chat_dialog();
  MessengerPageFacade* page = window.messenger();
  QObject::connect(page, &MessengerPageFacade::new_chat, page,
                   with([](NewChatController& c) { c.open(std::nullopt); }));
  QObject::connect(page, &MessengerPageFacade::show_group_members, page, with([](NewChatController& c) {
                     if (auto chat = c.messages_->core().open_chat_id()) c.open(*chat);
                   }));
  QObject::connect(dialog, &NewChatDialogFacade::close_new_chat, dialog, with([](NewChatController& c) { c.close(); }));
  QObject::connect(dialog, &NewChatDialogFacade::write_to_id, dialog,
                   with([](NewChatController& c, const QString& text) { c.search_edited(text); }));
  QObject::connect(dialog, &NewChatDialogFacade::chat_selected, dialog,
                   with([](NewChatController& c, const QString& id) { c.toggle(id); }));
  QObject::connect(dialog, &NewChatDialogFacade::new_chat_send, dialog,
                   with([](NewChatController& c) { c.confirm(); }));
}

std::optional<std::uint32_t> NewChatController::own() const {
  auto e = messages_->engine();
  return e ? e->cfg.net->my_id() : std::nullopt;
}

// State is reset before refresh(), which reads both the ticks and the search text back from the
// dialog. Stopping the timer keeps a query typed before the reopening from being sent.
void NewChatController::open(std::optional<std::string> chat_id) {
  auto w = window_.upgrade();
  if (!w) return;
  ticked_.clear();
  found_.clear();
  generation_ = 0;
  pause_.stop();
  NewChatDialogFacade& d = *w->new_chat_dialog();
  d.set_new_chat_group_name({});
  if (chat_id) {
    if (auto e = messages_->engine()) {
      const auto snap = engine::snapshot(*e);
      if (const auto* chat = zavc::messenger::store::find_chat(snap.chats, *chat_id)) {
        const auto me = own();
        // The own device is left out of the ticks, which hold the other people only and are
        // limited on that basis.
        for (auto m : chat->members)
          if (!me || m != *me) ticked_.push_back(m);
        d.set_new_chat_group_name(QString::fromStdString(chat->title));
      }
    }
  }
  // Moved only here, after the lookup above has used chat_id. From now on confirm() takes the
  // group-editing path if it holds a value.
  edit_chat_ = std::move(chat_id);
  d.set_new_chat_edits_group(edit_chat_.has_value());
  d.set_new_chat_search_text({});
  d.set_new_chat_text({});
  d.set_new_chat_searching(false);
  w->set_new_chat_dialog_open(true);
  refresh();
}

void NewChatController::close() {
  pause_.stop();
  auto w = window_.upgrade();
  if (!w) return;
  w->set_new_chat_dialog_open(false);
  // The keys go back to the open chat's composer, as after an edit: the
  // button that opened the dialog would swallow the next line typed.
  if (messages_->core().open_chat_id()) Q_EMIT w->messenger()->focus_composer();
}

// The text is stored in the dialog first because refresh() takes its filter from there. Raising
// the generation and clearing found_ before that refresh keeps the previous query's people out of
// the new list.
void NewChatController::search_edited(const QString& text) {
  auto w = window_.upgrade();
  if (!w) return;
  w->new_chat_dialog()->set_new_chat_search_text(text);
  ++generation_;
  found_.clear();
  w->new_chat_dialog()->set_new_chat_searching(false);
  refresh();
  // Stopped even when the new query is not worth a lookup; otherwise the timer of the previous
  // edit would still fire.
  pause_.stop();
  // Unlike the list's filter, the query keeps its "@" and its letter case.
  pending_query_ = std::string(trimmed(text.toStdString()));
  // Only a query that stands still for the pause reaches the server.
  if (messages_->engine() && lookup_wanted(pending_query_)) pause_.start();
}

// The window and the engine are checked again, as the pause has passed since search_edited()
// looked. The generation is captured with the query, so found() can tell which edit the answer
// belongs to.
void NewChatController::start_lookup() {
  auto w = window_.upgrade();
  auto e = messages_->engine();
  if (!w || !e) return;
  w->new_chat_dialog()->set_new_chat_searching(true);
  Lookup lookup = lookup_;
  if (!lookup) {
    lookup = [net = e->cfg.net](std::string query) -> core::Task<Result<std::vector<proto::Profile>>> {
      co_return co_await zavc::messenger::social::send_request(*net, query);
    };
  }
  ++lookups_;
  std::weak_ptr<NewChatController> weak = weak_from_this();
  auto done = [weak](std::uint64_t generation, std::vector<proto::Profile> people) {
    if (auto c = weak.lock()) c->found(generation, std::move(people));
  };
  messages_->core().spawn(e->cfg.runtime,
                          lookup_task(std::move(lookup), pending_query_, generation_, weak, std::move(done)));
}

// Cards are cached before the generation check, since profiles are useful even when their query is
// outdated. If edit 3 asked and edit 4 has followed, answer 3 fills the cache but leaves the list
// and the searching mark to edit 4.
void NewChatController::found(std::uint64_t generation, std::vector<proto::Profile> people) {
  if (auto cache = messages_->cards().cache(); cache && !people.empty()) profiles::store_cards(*cache, people);
  // An answer to an older query is dropped.
  if (generation != generation_) return;
  found_.clear();
  for (const auto& p : people) found_.push_back(p.device_id());
  if (auto w = window_.upgrade()) w->new_chat_dialog()->set_new_chat_searching(false);
  refresh();
}

// The text is the id_text that refresh() put in the row, parsed back to a number. A tick refused
// at the limit still leads to refresh(), which shows the row as it really is.
void NewChatController::toggle(const QString& id_text) {
  const auto id = device_id(id_text.toStdString());
  if (!id) return;
  toggle_member(ticked_, *id);
  refresh();
}

// Rebuilds the rows from the ticks, the book, the found people and the cached cards. The source
// borrows the book and its lambdas capture this, which holds because it is used up within this
// call.
void NewChatController::refresh() {
  auto w = window_.upgrade();
  if (!w) return;
  NewChatDialogFacade& d = *w->new_chat_dialog();
  CandidateSource in;
  in.ticked = ticked_;
  in.book = &messages_->core().book;
  in.found = found_;
  in.filter = clean_nick(d.new_chat_search_text().toStdString());
  in.own = own();
  in.name_of = [this](std::uint32_t id) { return messages_->cards().name_of(id); };
  in.nick_of = [this](std::uint32_t id) {
    auto c = messages_->cards().card(id);
    return c ? lower(c->nick) : std::string();
  };
  std::vector<ChatCandidateRow> rows;
  for (auto id : candidate_ids(in)) {
    ChatCandidateRow r;
    const std::string name = messages_->cards().name_of(id);
    const auto card = messages_->cards().card(id);
    r.id_text = QString::fromStdString(profiles::format_id(id));
    r.name = QString::fromStdString(name);
    r.letter = QString::fromStdString(initials(name));
    r.subtitle = QString::fromStdString(candidate_subtitle(id, name, card ? card->nick : std::string()));
    r.avatar = messages_->cards().avatar(id);
    r.has_avatar = !r.avatar.isNull();
    r.hue = avatar_hue(id);
    r.selected = ticked_has(ticked_, id);
    r.staff = card && card->staff;
    rows.push_back(std::move(r));
  }
  // Rows are matched by their ID text, which is unique here because candidate_ids() adds no ID
  // twice.
  d.candidate_rows().set_rows_by_key(std::move(rows), &ChatCandidateRow::id_text);
  d.set_new_chat_selected_count(static_cast<int>(ticked_.size()));
}

// When editing, the ticks are compared with a fresh snapshot, not with the members seen at
// opening, and nothing is sent if neither members nor title differ. A group no longer found just
// closes the dialog. Otherwise one tick opens a direct chat, ignoring the title field, and two or
// more create a group.
void NewChatController::confirm() {
  auto w = window_.upgrade();
  auto e = messages_->engine();
  if (!w || !e) return;
  NewChatDialogFacade& d = *w->new_chat_dialog();
  const std::string title_text = d.new_chat_group_name().toStdString();
  if (edit_chat_) {
    const auto snap = engine::snapshot(*e);
    const auto* chat = zavc::messenger::store::find_chat(snap.chats, *edit_chat_);
    if (chat) {
      const auto diff = members_diff(chat->members, own().value_or(0), ticked_);
      auto title = changed_title(title_text, chat->title);
      if (!diff.added.empty() || !diff.removed.empty() || title)
        engine::update_group(e, *edit_chat_, std::move(title), diff.added, diff.removed);
    }
    close();
    return;
  }
  if (ticked_.empty()) return;
  if (ticked_.size() == 1) {
    close();
    messages_->open_chat().show(engine::open_direct_chat(e, ticked_.front()));
    return;
  }
  std::string title(trimmed(title_text));
  if (title.empty())
    title = default_group_title(ticked_, [this](std::uint32_t id) { return messages_->cards().name_of(id); });
  // On failure the dialog stays open with the error text and the ticks intact, so the user can try
  // again; it closes only once the group exists.
  auto made = engine::create_group(e, title, ticked_);
  if (!made) {
    d.set_new_chat_text(QString::fromStdString(made.error().text()));
    return;
  }
  close();
  messages_->open_chat().show(*made);
}

}  // namespace zavc::ui::messenger_ui
