/*
 * Connects the profile page with the server: it checks a typed nick, prepares a photo and saves
 * the profile. Edits restart a pause, after which check_nick asks whether another person has the
 * nick; a sequence number discards answers for older text. A photo choice is held in pending_ and
 * shown at once, but is sent only by save. Saving builds one request from the page's fields, runs
 * save_task off the UI thread, and comes back through saved, which puts the stored values on the
 * page. The page's busy flag spans that trip and keeps load and a second save out.
 */
#include "ui/messenger/profile_editor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "ui/messenger/avatar_cache.hpp"
#include "ui/messenger/new_chat.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/avatar.hpp"
#include "zavc/messenger/profile_net.hpp"
#include "zavc/platform/desktop.hpp"
#include "zavc/sign/primitives.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/text.hpp"

namespace zavc::ui::messenger_ui {

namespace profiles = zavc::messenger::profiles;

namespace {

constexpr std::string_view k_profile_log = "zavlink_poc::messages_ui";
constexpr int k_nick_taken = 2;

// Strips spaces, tabs and line breaks at both ends; those inside the text stay. Text made of
// nothing else becomes empty.
std::string trim(std::string_view s) {
  const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string lower_hex(std::string_view bytes) {
  std::string out;
  // Taken as unsigned char so that each byte is a number from 0 to 255 and gives two digits: bytes
  // 0x0a 0xff become "0aff".
  for (unsigned char c : bytes) out += fmt::format("{:02x}", c);
  return out;
}

QString qstr(const std::string& s) { return QString::fromStdString(s); }

// On the pool: the server's verdict, then the own picture and profile on disk.
core::Task<void> save_task(ProfileEditor::Send send, proto::ProfileSetRequest request,
                           std::shared_ptr<profiles::ProfileCache> cache,
                           std::function<void(Result<profiles::Mine>, int)> done) {
  auto reply = co_await send(request);
  Result<profiles::Mine> outcome = std::unexpected(Error("Сервер не сохранил профиль."));
  // Zero stands for no reply at all; the save's callback compares this number to recognise a taken
  // nick.
  const int status = reply ? static_cast<int>(reply->status()) : 0;
  if (!reply) {
    outcome = std::unexpected(reply.error());
  } else if (reply->status() != proto::ProfileSetResult::Ok) {
    outcome = std::unexpected(Error(profile_status_text(reply->status())));
  } else if (cache) {
    auto job = [cache, request, result = *reply] {
      // No ID here: the own picture has a path of its own, apart from those of other people, which
      // are found by device ID.
      const auto file = profiles::avatar_path(cache->folder(), std::nullopt);
      // The error-code form of remove doesn't throw on a file system error, so a picture that
      // can't be deleted doesn't stop the profile from being recorded.
      std::error_code ec;
      if (request.avatar_op() == proto::ProfileSetRequest::Remove) {
        std::filesystem::remove(file, ec);
      } else if (request.avatar_op() == proto::ProfileSetRequest::Replace) {
        // The folder is private and the picture replaced whole.
        if (core::create_private_dir(file.parent_path())) (void)core::write_file_atomic(file, request.avatar());
      }
      // The previous record is passed in as the base, so what neither reply nor request mentions
      // is kept. The returned copy is what the page shows after the save.
      profiles::Mine mine = cache->with_mine([&](profiles::Mine& m) {
        m = saved_profile(result, request, m);
        return m;
      });
      // Written to disk and announced after the record is updated, so that listeners who read the
      // cache on the notice find the new profile.
      profiles::save(*cache);
      cache->notify_changed();
      return mine;
    };
    outcome = co_await core::spawn_blocking(job);
  }
  ui::post(
      [done = std::move(done), outcome = std::move(outcome), status]() mutable { done(std::move(outcome), status); });
}

}  // namespace

// Builds the request from the typed fields and the photo choice. With AvatarKeep neither branch
// applies and the picture operation stays unset, which saved_profile in turn reads as an unchanged
// picture.
proto::ProfileSetRequest profile_request(const ProfileFields& fields, const PendingAvatar& avatar) {
  proto::ProfileSetRequest r;
  r.set_nick(clean_nick(fields.nick));
  r.set_name(trim(fields.name));
  r.set_bio(trim(fields.about));
  r.set_discoverable(fields.discoverable);
  if (std::holds_alternative<AvatarRemove>(avatar)) {
    r.set_avatar_op(proto::ProfileSetRequest::Remove);
  } else if (const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&avatar)) {
    r.set_avatar_op(proto::ProfileSetRequest::Replace);
    r.set_avatar(std::string(bytes->begin(), bytes->end()));
  }
  return r;
}

// Turns a status number into the sentence shown to the user. Ok gives an empty string, and a
// number with no case of its own gives the general failure text, so a status added on the server
// still yields a message.
std::string profile_status_text(int status) {
  switch (static_cast<proto::ProfileSetResult::ProfileStatus>(status)) {
    case proto::ProfileSetResult::Ok:
      return {};
    case proto::ProfileSetResult::NickTaken:
      return "Такой ник занят (или очень похож на чужой) — выберите другой.";
    case proto::ProfileSetResult::NickInvalid:
      return "Ник: 3–20 символов — латинские буквы, цифры, «_» и «.», начинается с буквы, без двух знаков подряд.";
    case proto::ProfileSetResult::NickReserved:
      return "Этот ник похож на имя сотрудника или самого сервиса — такие ники недоступны, чтобы никто не выдавал "
             "себя за поддержку.";
    case proto::ProfileSetResult::NameReserved:
      return "Имя похоже на сотрудника или сам сервис (поддержка, администратор, ZAV…) — так назваться нельзя.";
    case proto::ProfileSetResult::TextInvalid:
      return "Имя — до 32 символов, «о себе» — до 300 символов и 6 строк, без невидимых символов.";
    case proto::ProfileSetResult::AvatarInvalid:
      return "Картинка не подошла — выберите другую (JPEG или PNG).";
    case proto::ProfileSetResult::RateLimited:
      return "Слишком часто — попробуйте через несколько минут.";
    case proto::ProfileSetResult::Disabled:
      return "Профили на сервере временно выключены.";
    default:
      return "Сервер не сохранил профиль.";
  }
}

bool nick_taken_by_other(std::string_view nick, const std::vector<proto::Profile>& found,
                         std::optional<std::uint32_t> own) {
  // Both sides are compared by key, not by spelling, so nicks that nick_key maps to the same key
  // count as the same nick.
  const std::string key = account::forms::nick_key(nick);
  return std::any_of(found.begin(), found.end(), [&](const proto::Profile& p) {
    // The own profile is skipped, since keeping or respelling one's own nick is no conflict; if
    // the own ID is unknown, every match counts as someone else's. Profiles without a nick can't
    // match.
    return (!own || p.device_id() != *own) && !p.nick().empty() &&
           account::forms::nick_key(clean_nick(p.nick())) == key;
  });
}

// Works out the own record after a successful save. A profile in the reply wins over the request,
// because the server may have stored something other than what was sent; fields set by neither
// come from the earlier record.
profiles::Mine saved_profile(const proto::ProfileSetResult& result, const proto::ProfileSetRequest& request,
                             const profiles::Mine& before) {
  profiles::Mine m = before;
  if (result.has_profile()) {
    const auto& p = result.profile();
    m.nick = p.nick();
    m.name = p.name();
    m.bio = p.bio();
    // Stored as hex text; a profile without a picture hash gives an empty string.
    m.avatar = lower_hex(p.avatar_sha256());
    m.discoverable = p.discoverable();
    m.staff = p.staff();
    return m;
  }
  // Saved, but the reply carries no profile: what was asked for stands.
  m.nick = request.nick();
  m.name = request.name();
  m.bio = request.bio();
  m.discoverable = request.discoverable();
  if (request.avatar_op() == proto::ProfileSetRequest::Remove) m.avatar.clear();
  if (request.avatar_op() == proto::ProfileSetRequest::Replace) {
    // Hashing the bytes that were sent gives the same hex form as the reply's hash would. With
    // neither Remove nor Replace the earlier hash stays.
    const auto digest = sign::crypto::sha256(sign::ByteView(request.avatar()));
    m.avatar = lower_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
  }
  return m;
}

std::shared_ptr<ProfileEditor> ProfileEditor::attach(const std::shared_ptr<MainWindow>& window,
                                                     std::shared_ptr<MessagesController> messages, Send send,
                                                     Lookup lookup, int pause_ms) {
  std::shared_ptr<ProfileEditor> self(
      new ProfileEditor(window, std::move(messages), std::move(send), std::move(lookup)));
  // Connecting is a second step because weak_from_this gives a usable pointer only once a
  // shared_ptr owns the object; in the constructor the handlers would get an empty one and do
  // nothing.
  self->connect_actions(*window, pause_ms);
  return self;
}

void ProfileEditor::connect_actions(MainWindow& window, int pause_ms) {
  std::weak_ptr<ProfileEditor> weak = weak_from_this();
  // Wraps a method as a handler that does nothing once the editor is gone, so the page's
  // connections neither keep it alive nor call into a destroyed object.
  auto with = [weak](void (ProfileEditor::*fn)()) {
    return [weak, fn] {
      if (auto c = weak.lock()) ((*c).*fn)();
    };
  };
  ProfilePageFacade* page = window.profile();
  QObject::connect(page, &ProfilePageFacade::save_profile, page, with(&ProfileEditor::save));
  QObject::connect(page, &ProfilePageFacade::remove_profile_photo, page, with(&ProfileEditor::remove_photo));
  QObject::connect(page, &ProfilePageFacade::pick_profile_photo, page, with(&ProfileEditor::pick_photo));
  // The switch has set its value in the editor: it goes out with the next save.
  QObject::connect(page, &ProfilePageFacade::profile_discoverable_toggled, page, [] {});
  nick_pause_ = std::make_unique<QTimer>();
  // Starting a running single-shot timer begins its interval anew, so a burst of edits leads to
  // one check, a full pause after the last of them.
  nick_pause_->setSingleShot(true);
  nick_pause_->setInterval(pause_ms);
  QObject::connect(nick_pause_.get(), &QTimer::timeout, page, with(&ProfileEditor::check_nick));
  for (auto signal : {&ProfilePageFacade::profile_nick_text_changed, &ProfilePageFacade::profile_saved_nick_changed,
                      &ProfilePageFacade::profile_taken_nick_changed, &ProfilePageFacade::profile_edit_enabled_changed})
    QObject::connect(page, signal, page, with(&ProfileEditor::nick_edited));
  // Opening the profile page reloads it from the cache; the other pages are ignored.
  QObject::connect(&window, &MainWindow::page_selected, &window, [weak](Page p) {
    if (p != Page::Profile) return;
    if (auto c = weak.lock()) c->load();
  });
}

void ProfileEditor::nick_edited() {
  auto w = window_.upgrade();
  if (!w) return;
  ProfilePageFacade& page = *w->profile();
  const std::string typed = page.profile_nick_text().toStdString();
  // The cleaned form is compared with the saved and the known free nick, while the typed text goes
  // to the form rules, which judge what the user wrote.
  const std::string nick = clean_nick(typed);
  constexpr int k_fits = 1;
  // The own nick, one the rules refuse, one already known taken or free, or
  // no server to ask: nothing to wait for.
  const bool ask = page.profile_edit_enabled() && account::forms::check_nick(typed).kind == k_fits &&
                   nick != clean_nick(page.profile_saved_nick().toStdString()) && nick != free_nick_ &&
                   account::forms::check_nick(typed, page.profile_taken_nick().toStdString()).kind == k_fits;
  ++check_seq_;  // an answer still on its way is for another text now
  // Example: going back to the saved nick stops the timer and clears the checking mark, and an
  // answer for the text typed before is dropped by its number.
  if (!ask) {
    nick_pause_->stop();
    page.set_profile_nick_checking(false);
    return;
  }
  // The mark is on from the edit itself, through the pause and the lookup, until nick_answer or an
  // edit that needs no check clears it.
  page.set_profile_nick_checking(true);
  nick_pause_->start();
}

void ProfileEditor::check_nick() {
  auto w = window_.upgrade();
  auto e = messages_->engine();
  if (!w) return;
  const std::string nick = clean_nick(w->profile()->profile_nick_text().toStdString());
  // The number is copied now and travels with the lookup. If this is check 7 and an edit makes it
  // 8, nick_answer drops the reply to 7.
  const std::uint64_t check = check_seq_;
  Lookup lookup = lookup_;
  // A lookup given to attach is preferred; the one built here from the engine's network is the
  // fallback and holds its own share of that network.
  if (!lookup && e) {
    lookup = [net = e->cfg.net](std::string text) -> core::Task<Result<std::vector<proto::Profile>>> {
      co_return co_await zavc::messenger::social::send_request(*net, text);
    };
  }
  if (!lookup) {
    // Answered at once with an error, so that the checking mark is cleared by the same path as
    // after a failed lookup.
    nick_answer(check, nick, std::unexpected(Error("нет связи с сервером")));
    return;
  }
  const std::optional<std::uint32_t> own = e ? e->cfg.net->my_id() : std::nullopt;
  ++checks_;
  std::weak_ptr<ProfileEditor> weak = weak_from_this();
  messages_->core().spawn([](Lookup lookup, std::string nick, std::optional<std::uint32_t> own, std::uint64_t check,
                             std::weak_ptr<ProfileEditor> weak) -> core::Task<void> {
    // The search can return several profiles, so a non-empty list alone doesn't mean taken;
    // nick_taken_by_other compares each one.
    auto found = co_await lookup("@" + nick);
    Result<bool> taken =
        found ? Result<bool>(nick_taken_by_other(nick, *found, own)) : Result<bool>(std::unexpected(found.error()));
    ui::post([weak, check, nick = std::move(nick), taken = std::move(taken)]() mutable {
      if (auto c = weak.lock()) c->nick_answer(check, nick, std::move(taken));
    });
  }(std::move(lookup), nick, own, check, weak));
}

void ProfileEditor::nick_answer(std::uint64_t check, const std::string& nick, Result<bool> taken) {
  auto w = window_.upgrade();
  // A stale answer leaves the checking mark alone: it belongs to the newer edit, which has already
  // set or cleared it.
  if (!w || check != check_seq_) return;
  ProfilePageFacade& page = *w->profile();
  if (!taken) {
    // No answer: the rules' verdict stands, and the save's answer decides.
    ZLOG_INFO(k_profile_log, "ник не проверен", log::kv("error", taken.error().full()));
  } else if (*taken) {
    // Kept on the page, where nick_edited passes it to the form rules; the same nick is then
    // refused without asking again.
    page.set_profile_taken_nick(qstr(nick));
  } else {
    // One nick is remembered. Typing it again needs no request, but finding another one free
    // replaces it.
    free_nick_ = nick;
  }
  page.set_profile_nick_checking(false);
}

// Fills the page from the cached own profile, both the saved values and the editable ones. Text
// that was typed but not saved is replaced; a photo choice waiting in pending_ survives.
void ProfileEditor::load() {
  auto w = window_.upgrade();
  auto cache = messages_->cards().cache();
  if (!w || !cache) return;
  ProfilePageFacade& page = *w->profile();
  // While a save runs the page keeps what was typed.
  if (page.profile_busy()) return;
  const profiles::Mine mine = profiles::mine(*cache);
  page.set_profile_saved_name(qstr(mine.name));
  // Set before the editable nick below, so that a check caused by the text change compares it with
  // the new saved nick and finds nothing to ask.
  page.set_profile_saved_nick(qstr(mine.nick));
  page.set_profile_saved_about(qstr(mine.bio));
  page.set_profile_saved_discoverable(mine.discoverable);
  page.set_profile_name_text(qstr(mine.name));
  page.set_profile_nick_text(qstr(mine.nick));
  page.set_profile_about_text(qstr(mine.bio));
  page.set_profile_discoverable(mine.discoverable);
  const bool pending = !std::holds_alternative<AvatarKeep>(pending_);
  page.set_profile_photo_changed(pending);
  // With a photo waiting, the status line stays, since it tells the user to press save.
  if (!pending) page.set_profile_status_text({});
}

void ProfileEditor::remove_photo() {
  // Nothing is deleted yet. The choice goes out with the next save, and until then just the
  // picture on screen changes.
  pending_ = AvatarRemove{};
  messages_->cards().set_own_photo({OwnPhoto::Removed, {}});
  if (auto w = window_.upgrade()) {
    ProfilePageFacade& page = *w->profile();
    page.set_profile_photo_changed(true);
    page.set_profile_status_ok(true);
    page.set_profile_status_text(QStringLiteral("Фото будет убрано — нажмите «Сохранить»."));
  }
  messages_->refresh_chats();
}

void ProfileEditor::photo_picked(Result<std::vector<std::uint8_t>> avatar, QImage preview) {
  auto w = window_.upgrade();
  if (!w) return;
  ProfilePageFacade& page = *w->profile();
  // A file that couldn't be prepared leaves pending_ as it was, so an earlier choice still stands.
  if (!avatar) {
    page.set_profile_status_ok(false);
    page.set_profile_status_text(error_sentence(qstr(avatar.error().full())));
  } else {
    pending_ = std::move(*avatar);
    messages_->cards().set_own_photo({OwnPhoto::Picked, std::move(preview)});
    page.set_profile_photo_changed(true);
    page.set_profile_status_ok(true);
    page.set_profile_status_text(QStringLiteral("Фото выбрано — нажмите «Сохранить»."));
  }
  messages_->refresh_chats();
}

void ProfileEditor::pick_photo() {
  // The dialog and the preparation run off the UI thread; one at a time.
  if (picking_) return;
  picking_ = true;
  std::weak_ptr<ProfileEditor> weak = weak_from_this();
  messages_->core().spawn([](std::weak_ptr<ProfileEditor> weak) -> core::Task<void> {
    using Picked = std::pair<Result<std::vector<std::uint8_t>>, QImage>;
    // There are two kinds of nothing: no value means no file was chosen and the page stays as it
    // is, while a pair holding an error means the chosen file failed and photo_picked reports it.
    auto job = []() -> std::optional<Picked> {
      auto files = macos::pick_photo();
      if (!files || files->empty()) return std::nullopt;
      auto avatar = profiles::avatar_from_file(files->front());
      // Decoded from the prepared bytes, not from the chosen file, so the preview shows the
      // picture that would be sent.
      QImage preview = avatar ? decode_avatar_bytes(std::string(avatar->begin(), avatar->end())) : QImage();
      return Picked{std::move(avatar), std::move(preview)};
    };
    auto picked = co_await core::spawn_blocking(job);
    ui::post([weak, picked = std::move(picked)]() mutable {
      auto c = weak.lock();
      if (!c) return;
      // Released before looking at the result, so that closing the dialog without a choice allows
      // it to be opened again.
      c->picking_ = false;
      if (picked) c->photo_picked(std::move(picked->first), std::move(picked->second));
    });
  }(weak));
}

void ProfileEditor::save() {
  auto w = window_.upgrade();
  auto e = messages_->engine();
  // Without an engine nothing is started and the typed text stays on the page, even if a send
  // function was supplied.
  if (!w || !e) return;
  ProfilePageFacade& page = *w->profile();
  // A second press while one save runs would race it: the last answer would win.
  if (page.profile_busy()) return;
  ProfileFields fields{page.profile_nick_text().toStdString(), page.profile_name_text().toStdString(),
                       page.profile_about_text().toStdString(), page.profile_discoverable()};
  proto::ProfileSetRequest request = profile_request(fields, pending_);
  // Set before the task starts and cleared in saved, which save_task reaches on success and on
  // failure.
  page.set_profile_busy(true);
  page.set_profile_status_text({});
  Send send = send_;
  if (!send) {
    send = [net = e->cfg.net](proto::ProfileSetRequest r) -> core::Task<Result<proto::ProfileSetResult>> {
      co_return co_await zavc::messenger::social::profile_set(*net, std::move(r));
    };
  }
  ++saves_;
  std::weak_ptr<ProfileEditor> weak = weak_from_this();
  messages_->core().spawn(e->cfg.runtime,
                          save_task(std::move(send), std::move(request), messages_->cards().cache(),
                                    [weak, nick = request.nick()](Result<profiles::Mine> outcome, int status) {
                                      auto c = weak.lock();
                                      if (!c) return;
                                      // The server's verdict on the nick sent stays on the field.
                                      if (auto w = c->window_.upgrade(); w && status == k_nick_taken)
                                        w->profile()->set_profile_taken_nick(qstr(nick));
                                      // The taken nick is already on the page by now; saved clears
                                      // it again only after a success.
                                      c->saved(std::move(outcome));
                                    }));
}

// Ends a save on the UI thread. After a failure the typed fields and pending_ stay as they are, so
// pressing save again sends the same photo choice.
void ProfileEditor::saved(Result<profiles::Mine> outcome) {
  auto w = window_.upgrade();
  if (!w) return;
  ProfilePageFacade& page = *w->profile();
  page.set_profile_busy(false);
  if (!outcome) {
    page.set_profile_status_ok(false);
    page.set_profile_status_text(error_sentence(qstr(outcome.error().text())));
    messages_->refresh_chats();
    return;
  }
  const profiles::Mine& m = *outcome;
  ZLOG_INFO(k_profile_log, "профиль сохранён", log::kv("nick", m.nick), log::kv("name", m.name));
  // Back to no change, so the next request leaves the picture operation unset and doesn't upload
  // the same photo again.
  pending_ = AvatarKeep{};
  messages_->cards().own_photo_saved(m.avatar);
  page.set_profile_taken_nick({});
  page.set_profile_saved_name(qstr(m.name));
  page.set_profile_saved_nick(qstr(m.nick));
  page.set_profile_saved_about(qstr(m.bio));
  page.set_profile_saved_discoverable(m.discoverable);
  page.set_profile_photo_changed(false);
  page.set_profile_status_ok(true);
  page.set_profile_status_text(QStringLiteral("Сохранено"));
  // The editable fields take the stored values too. A name typed with spaces around it, for
  // example, comes back trimmed when the server keeps it as sent.
  page.set_profile_nick_text(qstr(m.nick));
  page.set_profile_name_text(qstr(m.name));
  page.set_profile_about_text(qstr(m.bio));
  messages_->refresh_chats();
}

}  // namespace zavc::ui::messenger_ui
