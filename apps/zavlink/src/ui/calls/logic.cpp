/*
 * Turns plain call records into the values and Russian texts the call view shows. The phase picked
 * by wanted_phase selects, in header_of, one of four header builders, which share the label
 * splitting, the book lookup and the route wording below. Names are looked up in the book by bare
 * digits, so an ID matches however it is grouped. The words on someone leaving are put together
 * from small text pieces that bring their own separators. Nothing is kept between calls except one
 * constant empty book, so the functions need no order; results own their strings, and only the
 * internal call_of hands back a pointer into the caller's records.
 */
#include "ui/calls/logic.hpp"

#include <arpa/inet.h>

#include <QList>
#include <QString>
#include <algorithm>
#include <cstdio>

#include "zavc/account/forms.hpp"
#include "zavc/core/text.hpp"

namespace zavc::ui::calls_ui {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The common key for IDs: "123 456 789" and "123-456-789" both become "123456789". Book entries
// and the names looked up must both go through it, or grouping alone would make them differ.
std::string digits_of(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (is_digit(c)) out.push_back(c);
  }
  return out;
}

bool is_ipv4(const std::string& s) {
  in_addr a{};
  return inet_pton(AF_INET, s.c_str(), &a) == 1;
}

bool is_ip_text(std::string_view text) {
  const std::string s(zavc::text::trim(text));
  if (s.empty()) return false;
  in6_addr a6{};
  if (is_ipv4(s) || inet_pton(AF_INET6, s.c_str(), &a6) == 1) return true;
  // Whole addresses have been tried by now, so the last group of a bare IPv6 address is not taken
  // for a port. A colon at the very end leaves no port and is refused.
  const auto colon = s.rfind(':');
  if (colon == std::string::npos || colon + 1 == s.size()) return false;
  const std::string port = s.substr(colon + 1);
  return port.size() <= 5 && std::all_of(port.begin(), port.end(), is_digit) && is_ipv4(s.substr(0, colon));
}

}  // namespace

std::string phase_text(const Phase& phase) {
  switch (phase.kind) {
    case PhaseKind::Idle:
      return "нет звонка";
    case PhaseKind::Outgoing:
      return "вызов";
    case PhaseKind::ViewerCall:
      return "звонок в окне сеанса " + std::to_string(phase.key);
    case PhaseKind::HostCall:
      return "входящий звонок";
    case PhaseKind::AddedCall:
      return "звонок с добавленными участниками";
  }
  return {};
}

Phase wanted_phase(const std::vector<WindowRow>& rows, bool outgoing, bool host_call, bool added_call) {
  // Both flags must hold. With several such windows the first in the caller's order gives the key,
  // so the order of the rows matters.
  for (const auto& r : rows) {
    if (r.shown_in_main && r.call_active) return {PhaseKind::ViewerCall, r.key};
  }
  if (outgoing) return {PhaseKind::Outgoing, 0};
  if (host_call) return {PhaseKind::HostCall, 0};
  if (added_call) return {PhaseKind::AddedCall, 0};
  return {};
}

ShareCode share_code(bool outgoing_pending, bool peer_live, bool own_shown) {
  if (outgoing_pending) return ShareCode::Placing;
  if (peer_live) return ShareCode::PeerLive;
  if (own_shown) return ShareCode::OwnShown;
  return ShareCode::NobodyShows;
}

// Maps by name instead of casting the number, so the two enums do not have to keep the same order.
ui::CallPhase view_phase(ShareCode code) {
  switch (code) {
    case ShareCode::None:
      return ui::CallPhase::None;
    case ShareCode::Placing:
      return ui::CallPhase::Calling;
    case ShareCode::NobodyShows:
      return ui::CallPhase::InCall;
    case ShareCode::PeerLive:
      return ui::CallPhase::PeerSharing;
    case ShareCode::OwnShown:
      return ui::CallPhase::Sharing;
  }
  return ui::CallPhase::None;
}

// An address is tested first, since its leading digit would otherwise become the letter. Leading
// punctuation is skipped: "«ира" gives "И".
std::string avatar_letter(std::string_view text) {
  if (is_ip_text(text)) return "IP";
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  // Walks whole code points, so a letter outside the 16-bit range is tested as one character and
  // not as two surrogates.
  for (const char32_t c : s.toUcs4()) {
    if (QChar::isLetterOrNumber(c)) return QString::fromUcs4(&c, 1).toUpper().toStdString();
  }
  return "?";
}

// Two parts are read as name and route with no ID, three or more as name, ID and route; parts
// after the third are dropped. It expects the name first, the order call_label produces.
HostHeader host_header(std::string_view label) {
  std::vector<std::string> parts;
  constexpr std::string_view sep = " · ";
  std::size_t at = 0;
  while (true) {
    const auto next = label.find(sep, at);
    if (next == std::string_view::npos) {
      parts.emplace_back(label.substr(at));
      break;
    }
    parts.emplace_back(label.substr(at, next - at));
    // Sizes here are in bytes: the dot takes two in UTF-8, so the separator is four long.
    at = next + sep.size();
  }
  HostHeader h;
  // There is at least one part even for an empty label, because the loop appends the remainder
  // before it ends.
  h.name = parts[0];
  if (parts.size() >= 3) {
    h.id = parts[1];
    h.route = parts[2];
  } else if (parts.size() == 2) {
    h.route = parts[1];
  }
  return h;
}

// Swaps the first two parts: "123 · Ира · напрямую" becomes "Ира · 123 · напрямую". With fewer
// than two separators there is no name to move and the label comes back as it was.
std::string call_label(std::string_view host_label) {
  constexpr std::string_view sep = " · ";
  const auto first = host_label.find(sep);
  if (first == std::string_view::npos) return std::string(host_label);
  const auto second = host_label.find(sep, first + sep.size());
  if (second == std::string_view::npos) return std::string(host_label);  // ID and route: no name
  const std::string_view id = host_label.substr(0, first);
  const std::string_view name = host_label.substr(first + sep.size(), second - first - sep.size());
  // The tail starts at the second separator and so brings it along; adding one here would double
  // it.
  return std::string(name) + std::string(sep) + std::string(id) + std::string(host_label.substr(second));
}

std::optional<std::string> book_name(std::string_view name, const BookPairs& book) {
  const std::string digits = digits_of(name);
  // The count is checked before the search, so book entries whose target has another number of
  // digits can stay in the pairs and never match.
  if (digits.size() != 9) return std::nullopt;
  // With two entries for one ID the earlier one wins.
  for (const auto& [id, label] : book) {
    if (id == digits) return label;
  }
  return std::nullopt;
}

BookPairs book_pairs(const std::vector<BookEntry>& entries) {
  BookPairs out;
  for (const auto& e : entries) {
    const std::string label(zavc::text::trim(e.name));
    if (!label.empty()) out.emplace_back(digits_of(e.target), label);
  }
  return out;
}

int whole_seconds(std::chrono::steady_clock::duration d) {
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // The range is checked on the 64-bit count, before the narrowing to int. The cast above cuts
  // toward zero, so 1.9 s gives 1 and -0.5 s gives 0.
  if (s < 0 || s >= (std::int64_t{1} << 31)) return 0;
  return static_cast<int>(s);
}

std::string clock_text(std::int64_t unix_s, std::int64_t offset_s) {
  std::int64_t day = (unix_s + offset_s) % 86'400;
  // The remainder of a negative number is negative in C++. Time 0 with an offset of -3600 gives
  // -3600, which becomes 82,800 and prints as 23:00.
  if (day < 0) day += 86'400;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(day / 3600), static_cast<int>(day % 3600 / 60));
  return buf;
}

std::string start_line(std::int64_t unix_s, std::int64_t offset_s) {
  return "Звонок начат в " + clock_text(unix_s, offset_s);
}

AddedPeer added_peer(std::string_view label) {
  static constexpr std::string_view k_dot = " \u00b7 ";
  // Searches from the end, so a name that itself contains the separator stays whole and only the
  // last part is taken as the ID.
  const auto at = label.rfind(k_dot);
  if (at == std::string_view::npos) return {{}, zavc::account::forms::ids_with_spaces(zavc::text::trim(label))};
  return {std::string(zavc::text::trim(label.substr(0, at))),
          zavc::account::forms::ids_with_spaces(zavc::text::trim(label.substr(at + k_dot.size())))};
}

// The ending is the single character "…"; a text ending in three separate dots does expire.
bool status_expires(std::string_view text) { return !text.empty() && !text.ends_with("…"); }

// A repeated ID keeps its old place and does not become the newest. With 1 to 8 in the list,
// adding 9 leaves 2 to 9, while adding 5 returns false and changes nothing.
bool remember_call_id(std::vector<std::uint32_t>& ids, std::uint32_t id) {
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return false;
  ids.push_back(id);
  if (ids.size() > 8) ids.erase(ids.begin());
  return true;
}

// The reason is used for a failed call only and is passed on even when empty. Running is the one
// state that reports an established call.
std::pair<std::string, bool> call_state_text(model::CallPhase phase, std::string_view reason) {
  switch (phase) {
    case model::CallPhase::Asking:
      return {"Соединяю…", false};
    case model::CallPhase::Running:
      return {"Связь установлена", true};
    case model::CallPhase::Declined:
      return {"Не ответили", false};
    case model::CallPhase::Failed:
      return {std::string(reason), false};
    case model::CallPhase::None:
      break;
  }
  return {"Звонок завершён", false};
}

std::string call_over_text(std::string_view who) {
  const std::string name(zavc::text::trim(who));
  if (name.empty()) return "Звонок завершён — собеседник вышел";
  return "Звонок завершён — собеседник " + name + " вышел";
}

namespace {

// " — звонок продолжается с участником: Ира"; empty with nobody left.
std::string goes_on_with(const std::vector<std::string>& still_in) {
  // The text begins with its own dash, so callers append the result without a check: an empty list
  // adds nothing to their sentence.
  if (still_in.empty()) return {};
  std::string text =
      still_in.size() == 1 ? " — звонок продолжается с участником: " : " — звонок продолжается с участниками: ";
  for (std::size_t i = 0; i < still_in.size(); ++i) {
    if (i > 0) text += ", ";
    text += still_in[i];
  }
  return text;
}

// "собеседником Вера", or "собеседником" alone.
std::string with_whom(std::string_view who) {
  // The noun stands in the case that "связь с" requires, while the name is added uninflected. That
  // is why the texts on leaving, which need the plain form, do not use this helper.
  const std::string name(zavc::text::trim(who));
  return name.empty() ? "собеседником" : "собеседником " + name;
}

}  // namespace

std::string left_call_text(std::string_view who, const std::vector<std::string>& still_in) {
  const std::string name(zavc::text::trim(who));
  const std::string text = name.empty() ? "Собеседник вышел из звонка" : "Собеседник " + name + " вышел из звонка";
  return text + goes_on_with(still_in);
}

std::string lost_over_text(std::string_view who) { return "Звонок завершён — связь с " + with_whom(who) + " потеряна"; }

std::string lost_call_text(std::string_view who, const std::vector<std::string>& still_in) {
  return "Связь с " + with_whom(who) + " потеряна" + goes_on_with(still_in);
}

namespace {

// Counts QString's 16-bit units and not bytes, so a Cyrillic letter, two bytes in UTF-8, counts as
// one and is not cut in half.
std::string first_chars(std::string_view text, qsizetype n) {
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return s.left(n).toStdString();
}

}  // namespace

// Stricter than digits_of: any character other than a digit, blank or hyphen refuses the whole
// target. Leading zeros count as digits but vanish from the number, so "012 345 678" gives
// 12345678.
std::optional<std::uint32_t> device_id_number(std::string_view target) {
  std::uint32_t n = 0;
  int digits = 0;
  for (char c : zavc::text::trim(target)) {
    if (c >= '0' && c <= '9') {
      // Stops before a tenth digit is added; nine digits reach at most 999,999,999, which fits 32
      // bits.
      if (++digits > 9) return std::nullopt;
      n = n * 10 + static_cast<std::uint32_t>(c - '0');
    } else if (c != ' ' && c != '-') {
      return std::nullopt;
    }
  }
  if (digits != 9) return std::nullopt;
  return n;
}

std::string file_row_name(std::string_view name) {
  constexpr std::string_view open = "«", close = "»";
  while (name.starts_with(open)) name.remove_prefix(open.size());
  while (name.ends_with(close)) name.remove_suffix(close.size());
  return std::string(name);
}

std::string file_badge(std::string_view name) {
  const auto dot = name.rfind('.');
  // A dot in first place marks a hidden file and not an extension, so ".bashrc" gives "FILE".
  if (dot == std::string_view::npos || dot == 0) return "FILE";
  const std::string_view ext = name.substr(dot + 1);
  // The limit is in bytes, while the cut below counts characters: "page.xhtml" gives "XHTM", but a
  // three-letter Cyrillic extension is six bytes long and gives "FILE". A name ending in a dot has
  // an empty extension and gives "FILE" too.
  if (ext.empty() || ext.size() > 5 || ext.find(' ') != std::string_view::npos) return "FILE";
  return QString::fromUtf8(ext.data(), static_cast<qsizetype>(ext.size())).left(4).toUpper().toStdString();
}

std::string peer_share_caption(std::string_view name, std::string_view window_title) {
  if (window_title.empty()) return std::string(name) + " показывает экран";
  return std::string(name) + " показывает окно «" + first_chars(window_title, 40) + "»";
}

// The first row whose screen is not off names the source, but the notice looks at all rows. For a
// paused row followed by an unseen one, the source is the paused row's and the notice says that
// the peer is not watching.
ShareNotice share_notice(const std::vector<ShareRow>& rows) {
  const ShareRow* first = nullptr;
  for (const auto& r : rows) {
    if (r.screen != model::OwnScreen::Off) {
      first = &r;
      break;
    }
  }
  // With every screen off the source stays unset, which is not the same as an empty one: the
  // reader keeps the source it had, while the notice is emptied.
  if (!first) return {};
  ShareNotice out;
  // A row without a window title stands for a whole monitor. Its index starts at 0, so monitor 0
  // is shown as "Монитор 1".
  out.source = first->caption.empty() ? "Монитор " + std::to_string(first->monitor + 1)
                                      : "окно «" + first_chars(first->caption, 32) + "»";
  const bool unseen =
      std::any_of(rows.begin(), rows.end(), [](const ShareRow& r) { return r.screen == model::OwnScreen::Unseen; });
  if (unseen) {
    out.notice = "Собеседник сейчас не смотрит ваш экран — показ на паузе, пока он не откроет звонок";
  } else if (first->screen == model::OwnScreen::Paused) {
    out.notice = "Показ на паузе";
  } else {
    out.notice = first->status;
  }
  return out;
}

// Each kind has its own prefix letter because numbers may repeat across kinds: sent file 3 is "f3"
// and received batch 3 is "i3", so their rows do not collide.
TransferItemId transfer_item_id(model::TransferKind kind, std::uint32_t number) {
  using enum model::TransferKind;
  switch (kind) {
    case OutgoingFile:
      return {"f" + std::to_string(number), true};
    case OutgoingBatch:
      return {"o" + std::to_string(number), true};
    case IncomingBatch:
      return {"i" + std::to_string(number), false};
    case IncomingFile:
      return {"g" + std::to_string(number), false};
  }
  return {"o" + std::to_string(number), false};
}

ui::FileItemState file_state(model::TransferState state) {
  switch (state) {
    case model::TransferState::Running:
      return ui::FileItemState::Running;
    case model::TransferState::Done:
      return ui::FileItemState::Done;
    case model::TransferState::Failed:
      return ui::FileItemState::Failed;
    case model::TransferState::Waiting:
      return ui::FileItemState::Waiting;
  }
  return ui::FileItemState::Running;
}

std::string book_label(std::string_view name, std::string_view id, const BookPairs& book) {
  // An empty ID has no digits and finds nothing, so callers that know only a name may pass it
  // empty.
  if (auto found = book_name(id, book)) return *found;
  if (auto found = book_name(name, book)) return *found;
  return std::string(name);
}

// Rows keep the order of the people given. The overall flag is set as soon as one level is above
// the threshold; a level of exactly 0.02 does not count.
ParticipantRows participant_rows(const std::vector<Participant>& people, const BookPairs& book) {
  ParticipantRows out;
  for (const auto& p : people) {
    const bool speaks = p.level > 0.02f;
    out.speaking = out.speaking || speaks;
    std::string id = zavc::account::forms::ids_with_spaces(p.id);
    std::string name = book_label(p.name, id, book);
    // Both strings are moved out, so this must stay after the book lookup, which still reads the
    // ID.
    out.rows.push_back({std::move(id), std::move(name), speaks});
  }
  return out;
}

namespace {

// The pointer refers into the caller's records and holds only as long as they do; null means that
// no call has this ID.
const model::CallState* call_of(std::span<const model::CallState> calls, std::uint64_t id) {
  for (const auto& c : calls) {
    if (c.id == id) return &c;
  }
  return nullptr;
}

// While the call is being placed, link state, microphone and people list are left unset, so the
// view keeps what it had for them. Presence is filled in by this builder alone.
HeaderView placed_header(const PlacedCall& c) {
  HeaderView h;
  h.presence = c.seen;
  h.peer_name = c.label;
  // The ID as every window writes it, once the book's name stands above it.
  const std::string detail = zavc::account::forms::normalize_target(c.target);
  h.peer_detail = detail == c.label ? std::string() : detail;
  h.initials = avatar_letter(c.label);
  h.seconds = c.seconds;
  h.verification_code = c.check_code;
  return h;
}

HeaderView viewer_header(const model::CallState& w, const BookPairs& book) {
  HeaderView h;
  const std::string id = zavc::account::forms::ids_with_spaces(w.peer_name);
  // The ID is passed as the name with no separate ID, so without a book entry the lookup returns
  // the ID itself.
  std::string name(zavc::text::trim(book_label(id, {}, book)));
  if (name.empty()) name = id;
  // The detail and the initials read the name and must be set before it is moved into the header.
  h.peer_detail = id == name ? std::string() : id;
  h.initials = avatar_letter(name);
  h.peer_name = std::move(name);
  h.route_text = w.link == model::CallLink::Connecting ? "соединение…"
                 : w.link == model::CallLink::Relayed  ? "через сервер"
                                                       : "напрямую";
  h.seconds = w.seconds;
  auto [text, connected] = call_state_text(w.phase, w.status_line);
  h.link_status = std::move(text);
  h.connected = connected;
  h.mic_on = w.mic == model::Microphone::On;
  h.people_of_viewer = true;
  h.chat_available = w.chat;
  h.files_available = w.files == model::Files::Available;
  h.files_note = "у собеседника старая версия";
  h.can_share_screen = true;
  h.can_add_participant = connected;
  return h;
}

// Several host sessions can form one call. The first one in the call gives name, ID and route,
// while the states are combined: connected if any session runs, microphone on only if it is on in
// all of them.
std::optional<HeaderView> host_call_header(const HeaderFacts& f, const BookPairs& book) {
  std::vector<const model::CallState*> call;
  for (const auto& h : f.hosts) {
    if (model::in_host_call(h)) call.push_back(&h);
  }
  if (call.empty()) return std::nullopt;
  HeaderView v;
  const HostHeader label = host_header(call.front()->peer_name);
  v.peer_name = book_label(zavc::account::forms::ids_with_spaces(label.name), label.id, book);
  v.peer_detail = zavc::account::forms::ids_with_spaces(label.id);
  v.initials = avatar_letter(v.peer_name);
  v.route_text = route_now(label.route, call.front()->link);
  // The route is empty when the label has none and the path is still connecting; the header then
  // shows this default.
  if (v.route_text.empty()) v.route_text = "через сервер";
  v.seconds = f.connected_seconds;
  const auto running = [](const model::CallState* c) { return c->phase == model::CallPhase::Running; };
  const bool connected = std::any_of(call.begin(), call.end(), running);
  v.link_status = connected ? "Связь установлена" : "Соединяю…";
  v.connected = connected;
  // The list is not empty here, so "all" cannot hold merely for want of sessions.
  v.mic_on =
      std::all_of(call.begin(), call.end(), [](const model::CallState* c) { return c->mic == model::Microphone::On; });
  v.people_of_viewer = false;
  v.chat_available = true;
  // Files go to the call's viewers through the host's offer, where a
  // session may send them and its viewer takes them.
  const bool right = std::any_of(call.begin(), call.end(),
                                 [](const model::CallState* c) { return c->files != model::Files::NotAllowed; });
  v.files_available = std::any_of(call.begin(), call.end(),
                                  [](const model::CallState* c) { return c->files == model::Files::Available; });
  v.files_note = right ? "у собеседника старая версия" : "передача файлов в этом сеансе не разрешена";
  v.can_share_screen = connected;
  v.can_add_participant = connected;
  return v;
}

std::optional<HeaderView> added_header(const HeaderFacts& f, const BookPairs& book) {
  if (f.added.empty()) return std::nullopt;
  // The first of them who answered stands for the call in the header; the
  // participants' list names them all.
  const auto answered = std::ranges::find(f.added, model::CallPhase::Running, &model::CallState::phase);
  const bool connected = answered != f.added.end();
  // With nobody answered yet the first added call stands in; the list was checked for being empty
  // above.
  const AddedPeer peer = added_peer((connected ? *answered : f.added.front()).peer_name);
  HeaderView v;
  std::string name = peer.name;
  // The label's own name comes first and the book is asked only without one. The lookup falls back
  // to the ID, so the detail line below then stays empty and the ID is not shown twice.
  if (name.empty()) name = std::string(zavc::text::trim(book_label(peer.id, peer.id, book)));
  if (name.empty()) name = peer.id;
  v.peer_detail = peer.id == name ? std::string() : peer.id;
  v.initials = avatar_letter(name);
  v.peer_name = std::move(name);
  v.seconds = f.connected_seconds;
  v.link_status = connected ? "Связь установлена" : "Соединяю…";
  v.connected = connected;
  // Their calls have no switch of their own: the viewer hub's microphone is theirs.
  v.mic_on = f.viewer_mic_on;
  v.people_of_viewer = true;
  // They carry the call's voices only: no chat, files or screens.
  v.chat_available = false;
  v.files_available = false;
  v.files_note = "только голос";
  v.can_add_participant = connected;
  return v;
}

}  // namespace

std::optional<HeaderView> header_of(const HeaderFacts& f) {
  // Gives the reference something to bind to when no book is passed, so the builders need no null
  // check.
  static const BookPairs no_book;
  const BookPairs& book = f.book ? *f.book : no_book;
  switch (f.phase.kind) {
    case PhaseKind::Idle:
      return std::nullopt;
    case PhaseKind::Outgoing:
      if (!f.placed) return std::nullopt;
      return placed_header(*f.placed);
    case PhaseKind::ViewerCall:
      // The window may already be gone while the phase still names its key; the result is then
      // none, not an empty header.
      if (const model::CallState* w = call_of(f.windows, f.phase.key)) return viewer_header(*w, book);
      return std::nullopt;
    case PhaseKind::HostCall:
      return host_call_header(f, book);
    case PhaseKind::AddedCall:
      return added_header(f, book);
  }
  return std::nullopt;
}

// While the call goes on, the others are not named even if the list has them. Otherwise an empty
// list means the call is over, and a filled one adds who is still in it.
LeftWord left_word(std::string_view who, const std::vector<std::string>& still_in, bool call_goes_on,
                   model::CallEnd how) {
  const bool lost = how == model::CallEnd::Lost;
  if (call_goes_on) return {true, lost ? lost_call_text(who) : left_call_text(who)};
  if (still_in.empty()) return {false, lost ? lost_over_text(who) : call_over_text(who)};
  return {false, lost ? lost_call_text(who, still_in) : left_call_text(who, still_in)};
}

// Anything but a lost link gets the same text as left_word gives for the main window. For a lost
// link the name is not used.
std::string end_word(std::string_view who, const std::vector<std::string>& still_in, model::CallEnd how) {
  if (how != model::CallEnd::Lost) return left_word(who, still_in, false, how).text;
  // The session's own close text for a lost link.
  if (still_in.empty()) return "Связь с компьютером потеряна.";
  // The full stop is left out here because the sentence continues with the people still in the
  // call.
  return "Связь с компьютером потеряна" + goes_on_with(still_in);
}

StatusLines status_lines(PhaseKind kind, std::string_view status) {
  // Tests by exclusion, so viewer, host and added calls all count, and so would any kind added to
  // the enum later.
  const bool in_call = kind != PhaseKind::Idle && kind != PhaseKind::Outgoing;
  return {std::string(status), in_call ? std::string(status) : std::string()};
}

std::optional<model::PictureSize> stage_picture_size(double width, double height, double scale) {
  const model::PictureSize size = model::physical_size(width, height, scale);
  // The limit applies to the size after scaling, so a stage under 64 in logical units can still
  // pass on a window with a larger scale.
  if (size.width < 64 || size.height < 64) return std::nullopt;
  return size;
}

std::string route_now(std::string_view admitted, model::CallLink link) {
  if (link == model::CallLink::Connecting) return std::string(admitted);
  const std::string_view word = link == model::CallLink::Direct ? "напрямую" : "через сервер";
  // Only a path word at the very end is replaced, and whatever stands before it is kept. The new
  // word is added even when it equals the old one, which leaves the text unchanged.
  for (const std::string_view was : {std::string_view("напрямую"), std::string_view("через сервер")}) {
    if (admitted.ends_with(was))
      return std::string(admitted.substr(0, admitted.size() - was.size())) + std::string(word);
  }
  // No known path word was found at the end: other wording stays untouched, and an empty route
  // becomes the path's word alone.
  return admitted.empty() ? std::string(word) : std::string(admitted);
}

}  // namespace zavc::ui::calls_ui
