/*
 * Turns the result of a send, the transfer events and the peers' answers into two parallel views:
 * rows of the chat window and items of the call chat. write_sent comes first, because it creates
 * the rows and registers which file or batch id belongs to which row. Progress, done and failed
 * events then reach those rows by id through apply_file_event, and the call items by a key built
 * from the same id. apply_answer closes the exchange with what the peer did with each file. The
 * state lives in the ChatController and behind the call port; the functions here keep none of
 * their own.
 */
#include "ui/chat_window/file_events.hpp"

#include <QString>
#include <algorithm>

#include "area/byte_size.hpp"
#include "zavc/account/forms.hpp"
#include "zavc/core/log.hpp"

namespace zavc::ui::chat_window {

namespace {

constexpr std::string_view k_log = "zavlink_poc::gui";
constexpr std::string_view k_not_sent = "Файлы не отправлены";
constexpr std::string_view k_no_folders = "папки — с версии 0.13 у собеседника";

// The letter keeps the two id ranges apart: file 7 and batch 7 become "f7" and "b7", so an update
// for one cannot land on the other's item.
std::string key(char kind, std::uint32_t id) { return kind + std::to_string(id); }

// Integer percent; nothing to send counts as all sent.
std::uint64_t percent(std::uint64_t sent, std::uint64_t total) {
  // Also guards the division below: an empty file reports 0 of 0.
  if (total == 0) return 100;
  // The clamp holds the result at 100 when more is reported sent than the total. Division
  // truncates, so 1 MiB of 3 MiB gives 33, and 100 appears only once everything is sent.
  return std::min(sent, total) * 100 / total;
}

// Joins several lambdas into one visitor for std::visit. The visits here have no catch-all lambda,
// so a new event type that none of them accepts stops the build instead of being dropped silently.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The error goes only to the log; a stop by the person there is said.
std::string why_not_sent(const std::string& error) {
  // Only an exact match with the shared constant passes through. If the sender wraps that text or
  // adds to it, the person sees the general "connection broken" wording instead.
  return error == files::k_stopped_there_text ? error : std::string("связь прервалась");
}

void push(const CallItemPort& call, CallFileItem item) {
  // Calling an empty std::function throws std::bad_function_call, so callers may pass a port that
  // was never set.
  if (call) call(item);
}

void file_sending(ChatController& chat, const CallItemPort& call, const files::FileSendEvent& event) {
  std::visit(Overloaded{
                 [&](const files::FileProgress& p) {
                   // Computed once, so the bar and both texts agree: 512 of 2048 gives 25, shown
                   // as 0.25 and "25 %".
                   const auto pc = percent(p.sent, p.total);
                   // The fields are filled by position, in the order CallFileItem declares them.
                   // Name and size are left empty so that the item keeps those from
                   // sent_call_items.
                   push(call, {key('f', p.id),
                               true,
                               {},
                               {},
                               static_cast<float>(pc) / 100.0f,
                               "отправка " + std::to_string(pc) + " %",
                               0});
                   chat.set_file_row_status(
                       p.id, "отправляется " + std::to_string(pc) + " % · " + area::format_size(p.total));
                 },
                 [&](const files::FileDone& d) {
                   const std::string text = "отправлен, ждём подтверждения";
                   // Kind 3, not 1: the bytes have left, but whether the file was saved is known
                   // only when apply_answer runs.
                   push(call, {key('f', d.id), true, {}, {}, 1.0f, text, 3});
                   chat.set_file_row_status(d.id, text);
                 },
                 [&](const files::FileFailed& f) {
                   // The raw error is recorded here because why_not_sent replaces it in the texts
                   // below.
                   ZLOG_WARN(k_log, "файл не отправлен", log::kv("error", f.text));
                   const std::string text = "не отправлен: " + why_not_sent(f.text);
                   push(call, {key('f', f.id), true, {}, {}, 0.0f, text, 2});
                   chat.set_file_row_status(f.id, text);
                 },
             },
             event);
}

void batch_sending(ChatController& chat, const CallItemPort& call, const files::BatchSendEvent& event) {
  std::visit(Overloaded{
                 [&](const files::BatchProgress& p) {
                   const auto pc = percent(p.sent, p.total);
                   push(call, {key('b', p.batch),
                               true,
                               {},
                               {},
                               static_cast<float>(pc) / 100.0f,
                               "отправка " + std::to_string(pc) + " %",
                               0});
                   // The percent counts bytes of the whole batch, while this part tells the
                   // position: "2 из 5" for several files. For a single file a position says
                   // nothing, so the total size stands there.
                   const std::string of = p.count > 1 ? std::to_string(p.index) + " из " + std::to_string(p.count)
                                                      : area::format_size(p.total);
                   chat.set_batch_row_status(p.batch, "отправляется " + std::to_string(pc) + " % · " + of);
                 },
                 [&](const files::BatchDone& d) {
                   const std::string text = "отправлено, ждём подтверждения";
                   // The item stays at kind 3 until the last of the batch's files is answered;
                   // only then does apply_answer push the final state under the same key.
                   push(call, {key('b', d.batch), true, {}, {}, 1.0f, text, 3});
                   chat.set_batch_row_status(d.batch, text);
                 },
                 [&](const files::BatchFailed& f) {
                   ZLOG_WARN(k_log, "пачка не отправлена", log::kv("error", f.text));
                   const std::string text = "не отправлено: " + why_not_sent(f.text);
                   push(call, {key('b', f.batch), true, {}, {}, 0.0f, text, 2});
                   chat.set_batch_row_status(f.batch, text);
                 },
             },
             event);
}

}  // namespace

std::string capitalized(const std::string& text) {
  // Case mapping needs whole characters, which the bytes of a UTF-8 string are not, so the text
  // goes through QString.
  const QString t = QString::fromStdString(text);
  if (t.isEmpty()) return text;
  // A character beyond the first plane takes two UTF-16 units and must be cut out as a pair. The
  // size check covers a high surrogate standing alone, where only one unit exists.
  const qsizetype first = t.at(0).isHighSurrogate() && t.size() > 1 ? 2 : 1;
  return (t.left(first).toUpper() + t.mid(first)).toStdString();
}

ChatPeers chat_peers(const std::vector<host::HostSessionInfo>& sessions,
                     const std::function<std::string(std::string_view id)>& book_name) {
  ChatPeers peers;
  // The name comes from the last session alone, while the flags below gather over all of them.
  // With "a" taking files and a later "b" that does not, the header names "b" and the files button
  // stays on.
  if (!sessions.empty()) peers.last_name = peer_label(sessions.back().label, book_name);
  for (const auto& i : sessions) {
    peers.files = peers.files || (i.files && i.viewer_takes_files);
    // All three conditions must hold in the same session; a right in one and batch support in
    // another do not add up. Folders therefore never come without files.
    peers.folders = peers.folders || (i.files && i.viewer_takes_files && i.viewer_takes_batches);
  }
  return peers;
}

std::vector<SentRow> sent_rows(const SendResult& sent) {
  // A refused choice and the empty one below give one row without ids, so write_sent registers
  // nothing for it and no later event can change it.
  if (!sent) return {SentRow{std::string(k_not_sent), sent.error().full(), {}, {}}};
  if (sent->empty()) return {SentRow{std::string(k_not_sent), "на том компьютере нужна версия 0.7 или новее", {}, {}}};
  std::vector<SentRow> rows;
  for (const auto& s : *sent) {
    std::visit(Overloaded{
                   [&](const host::OutgoingFile& f) {
                     rows.push_back({"Файл «" + f.name + "»", "отправляется…", f.id, {}});
                   },
                   [&](const host::OutgoingBatch& b) {
                     // Only the row capitalizes the label, since it opens the line there; the call
                     // item shows it as it came.
                     rows.push_back({capitalized(b.label),
                                     "отправляется… · " + area::format_size(b.bytes),
                                     {},
                                     SentRow::Batch{b.batch, b.first, b.count}});
                   },
                   [&](const host::OutgoingFolderSkipped& f) {
                     rows.push_back({"Папка «" + f.name + "» не отправлена", std::string(k_no_folders), {}, {}});
                   },
               },
               s);
  }
  return rows;
}

// Follows the branches and order of sent_rows. Items for failures and skipped folders have no key,
// so each is a new item that later events do not touch.
std::vector<CallFileItem> sent_call_items(const SendResult& sent) {
  if (!sent) return {CallFileItem{{}, true, std::string(k_not_sent), {}, 0.0f, sent.error().full(), 2}};
  if (sent->empty())
    return {CallFileItem{{}, true, std::string(k_not_sent), {}, 0.0f, "у собеседника старая версия", 2}};
  std::vector<CallFileItem> items;
  for (const auto& s : *sent) {
    std::visit(Overloaded{
                   [&](const host::OutgoingFile& f) {
                     items.push_back({key('f', f.id), true, f.name, {}, 0.0f, "отправка…", 0});
                   },
                   [&](const host::OutgoingBatch& b) {
                     // A batch starts at kind 3 with its size; its first progress event moves it
                     // to kind 0.
                     items.push_back(
                         {key('b', b.batch), true, b.label, area::format_size(b.bytes), 0.0f, "ждём подтверждения", 3});
                   },
                   [&](const host::OutgoingFolderSkipped& f) {
                     items.push_back({{}, true, f.name, {}, 0.0f, std::string(k_no_folders), 2});
                   },
               },
               s);
  }
  return items;
}

void write_sent(ChatController& chat, const CallItemPort& call, const SendResult& sent) {
  for (auto& item : sent_call_items(sent)) push(call, std::move(item));
  for (const SentRow& r : sent_rows(sent)) {
    const auto row = chat.append_row(r.detail, r.body, true);
    // Without a row there is nothing to register: the remaining rows and the scroll are skipped,
    // though the call items have already gone out.
    if (!row) return;
    // This entry is what lets set_file_row_status find the row by id later.
    if (r.file) chat.pend_file(*r.file, *row);
    // Answers arrive per file, so the batch is registered with its id range: first file 4 and 5
    // files cover ids 4 to 8.
    if (r.batch) chat.pend_batch(r.batch->id, *row, r.batch->first_file, r.batch->files);
  }
  chat.scroll_to_end();
}

void apply_file_event(ChatController& chat, const CallItemPort& call, const host::FileEvent& event) {
  std::visit(Overloaded{
                 [&](const host::FileReceived& f) {
                   ZLOG_INFO(k_log, "файл от подключившегося", log::kv("peer", f.peer), log::kv("name", f.text),
                             log::kv("ok", f.ok), log::kv("size", f.size));
                   // Received files touch only the call chat. Having no key, each makes a new
                   // item; the destination is named only for an accepted file that carries a
                   // label.
                   push(call, {{},
                               false,
                               f.text,
                               area::format_size(f.size),
                               1.0f,
                               !f.ok                  ? std::string("не принят")
                               : f.dest_label.empty() ? std::string("получено")
                                                      : "получено · " + f.dest_label,
                               f.ok ? 1 : 2});
                 },
                 [&](const host::BatchReceived& b) {
                   ZLOG_INFO(k_log, "файлы от подключившегося приняты", log::kv("peer", b.peer),
                             log::kv("label", b.items_label), log::kv("dest", b.dest.string()), log::kv("ok", b.ok),
                             log::kv("failed", b.failed));
                   const std::string size = area::format_size(b.bytes);
                   // The count appears only when something failed: 3 received and 1 failed read "3
                   // из 4". Widening to 64 bits before the addition keeps the sum from wrapping in
                   // a narrower type.
                   const std::string status = b.failed > 0
                                                  ? "получено " + std::to_string(b.ok) + " из " +
                                                        std::to_string(std::uint64_t{b.ok} + b.failed) + " · " + size
                                                  : "получено · " + size;
                   // A partly received batch still counts as done; kind 2 is left for one where no
                   // file arrived.
                   push(call, {{}, false, b.items_label, size, 1.0f, status, b.ok == 0 ? 2 : 1});
                 },
                 [&](const host::FileSendUpdate& u) { file_sending(chat, call, u.event); },
                 [&](const host::BatchSendUpdate& u) { batch_sending(chat, call, u.event); },
             },
             event);
}

void apply_answer(ChatController& chat, const CallItemPort& call, std::uint32_t file_id, bool saved,
                  const std::string& error) {
  if (saved) {
    ZLOG_INFO(k_log, "файл сохранён у собеседника", log::kv("id", file_id), log::kv("saved", saved));
  } else {
    ZLOG_WARN(k_log, "собеседник не сохранил файл", log::kv("error", error));
  }
  // Ask once per answer: the call also counts the answer towards its batch and writes the batch's
  // row when the last one comes. A finished batch is forgotten, so asking again would report the
  // id as a single file.
  const FileAnswer answer = chat.file_answered(file_id, saved);
  // An answer inside an unfinished batch shows nothing; the last one pushes the total, such as
  // "сохранено 4 из 5" with kind 2 because one file was not saved.
  if (answer.in_batch) {
    if (answer.done) {
      push(call,
           {key('b', answer.done->batch_id), true, {}, {}, 1.0f, answer.done->status, answer.done->all_saved ? 1 : 2});
    }
    return;
  }
  const std::string text = saved ? "сохранён у собеседника" : "собеседник не смог сохранить файл";
  push(call, {key('f', file_id), true, {}, {}, 1.0f, text, saved ? 1 : 2});
  chat.set_file_row_status(file_id, text);
}

}  // namespace zavc::ui::chat_window
