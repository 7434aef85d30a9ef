/*
 * Takes in file streams on the host, saves what they carry and reports the outcome to both sides.
 * receive_items waits for a slot, reads the stream's header and passes the stream to batch_entry,
 * for an entry of a batch already on record, or to single_file, which may first wait for a
 * person's answer. Lone files that arrive while a question is open share its answer through
 * SessionFiles. A batch stays in IncomingFiles until its last entry is counted, the sender stops
 * it or close() empties the map, and whichever path reaches take_report first makes its report.
 */
#include "zavc/files/host_receive.hpp"

#include <cstdio>
#include <limits>

#include <fmt/format.h>

#include "zavc/files/offer.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/wire/names.hpp"

namespace fs = std::filesystem;

namespace zavc::host {

namespace {

constexpr const char* k_log = "zavlink_poc::host";

// A file is sent with the size it has when it is opened, so one that grew
// since the offer may come a little larger: by an eighth at most, which
// leaves what was shown near what is saved (a tiny file stays tiny).
std::uint64_t with_margin(std::uint64_t bytes) {
  // The check subtracts instead of adding, so it cannot overflow itself. 800 becomes 900, 7 stays
  // 7 because 7 / 8 is 0, and a value close to the maximum becomes the maximum.
  constexpr std::uint64_t k_max = std::numeric_limits<std::uint64_t>::max();
  return bytes > k_max - bytes / 8 ? k_max : bytes + bytes / 8;
}

// The offer's listed items as the person saw them, by the name their
// entries are saved under; an item whose name is no single safe piece
// matches no entry.
files::BatchLimits approved_limits(const wire::Offer& offer) {
  // The last field, the bytes left for unlisted items, is known only once the listed ones are
  // summed below.
  files::BatchLimits limits{offer.count, with_margin(offer.bytes), std::vector<files::ApprovedItem>{}, offer.more, 0};
  std::uint64_t listed = 0;
  for (const auto& item : offer.items) {
    // Capped so that listed never passes offer.bytes and the subtraction after the loop cannot
    // wrap. With a total of 100 and items of 80 and 50, listed goes to 80, then 100, and nothing
    // is left for unlisted items. An item skipped below has still used up its share.
    listed += std::min(item.bytes, offer.bytes - listed);
    auto pieces = files::entry_pieces(item.name);
    if (!pieces || pieces->size() != 1) continue;
    limits.items->push_back({std::move(pieces->front()), item.dir, with_margin(item.bytes), item.dir ? item.files : 1});
  }
  limits.unlisted_bytes = offer.more == 0 ? 0 : with_margin(offer.bytes - listed);
  return limits;
}

// The text is the saved name when ok, otherwise the reason shown to people.
struct Outcome {
  bool ok = false;
  std::string text;
};

// Why an item did not arrive, as the people on both sides read it: the
// folder by the name they know, the rest as the error says.
std::string failure_text(const Error& e, std::string_view dest_label) {
  if (e.is(files::SaveError::FolderUnwritable)) return fmt::format("папка {} недоступна для записи", dest_label);
  return e.full();
}

core::Task<Outcome> single_file(files::ItemRecvStream& stream, const wire::FileHeader& h,
                                const std::string& question_peer, const std::shared_ptr<SessionFiles>& session,
                                const FilesHook& hook) {
  if (!session->incoming().without_asking.load()) {
    // The waiter joins the list before the question is put, so an answer that comes at once still
    // reaches this file.
    auto [waiter, answer] = core::Oneshot<bool>::make();
    if (session->join_question(std::move(waiter))) {
      auto [reply, replied] = core::Oneshot<FilesAnswer>::make();
      FilesQuestion q;
      q.items.push_back({wire::sanitize_file_name(h.name), h.size, 1, false});
      q.count = 1;
      q.files = 1;
      q.bytes = h.size;
      q.destination = session->downloads_label();
      q.peer = question_peer;
      q.single_file = true;
      if (hook) {
        q.reply = std::move(reply);
        hook(std::move(q));
      } else {
        // With no hook there is nobody to ask: the line is printed and the reply sent here, then
        // it takes the same way through the relay as a person's answer.
        session->print(files_question_line(q));
        reply.send(FilesAnswer{true, false});
      }
      // This file waits for the same answer, so the relay runs in its task.
      auto relay = relay_file_answer(session, std::move(replied));
      // When the relay returns it has already answered the waiters, this file among them. Files
      // that found the question open skip this block and wait on their own answer alone.
      co_await std::move(relay);
    }
    auto accepted = co_await answer.recv();
    // An answer that never came counts as a no.
    if (!accepted || !*accepted) {
      stream.stop(files::k_code_file_refused);
      co_return Outcome{false, "отклонено на том компьютере"};
    }
  }
  auto saved = co_await files::receive_file(stream, h, session->downloads());
  if (!saved) {
    ZLOG_WARN(k_log, "файл не принят", log::kv("error", saved.error()));
    // A stop by the sender also surfaces as a failed save, so it is told apart here and not blamed
    // on this computer's folder.
    if (files::stopped_by_sender(stream)) co_return Outcome{false, std::string(files::k_stopped_there_text)};
    co_return Outcome{false, failure_text(saved.error(), session->downloads_label())};
  }
  ZLOG_INFO(k_log, "файл принят", log::kv("file", saved->string()), log::kv("size", h.size));
  // The name comes from the saved path, which may carry a number that the header's name did not
  // have.
  co_return Outcome{true, files::last_name(*saved).value_or("")};
}

// The batch's one report: when its last entry is counted, when the sender
// stopped it, or when the session ends.
std::optional<BatchReceived> take_report(IncomingBatch& batch, std::uint32_t number) {
  // The exchange lets exactly one caller through, even when close() and a last entry get here
  // together.
  if (batch.reported.exchange(true)) return std::nullopt;
  const std::uint32_t ok = batch.ok.load();
  // Entries that never came count as failed too: with 10 expected and 7 saved it is 3. The min
  // keeps the subtraction from wrapping.
  const std::uint32_t failed = batch.expected - std::min(ok, batch.expected);
  ZLOG_INFO(k_log, "пачка принята", log::kv("batch", number), log::kv("ok", ok), log::kv("failed", failed),
            log::kv("dest", batch.dest.string()));
  return BatchReceived{{},     batch.saved_label(),  batch.dest, batch.dest_label, batch.bytes.load(), ok,
                       failed, batch.first_failure()};
}

core::Task<void> batch_entry(files::ItemRecvStream& stream, const wire::BatchEntryHeader& h,
                             const std::string& event_peer, const std::shared_ptr<SessionFiles>& session,
                             const FileEventSink& events) {
  // This shared pointer keeps the record alive for the whole entry, even if close() or another
  // entry takes it out of the map meanwhile.
  auto batch = session->incoming().find_batch(h.batch);
  if (!batch) {
    stream.stop(files::k_code_refused_header);
    session->send(wire::hm::ItemsResult{h.index, false, "файлы не приняты"});
    co_return;
  }
  auto saved = co_await files::receive_batch(stream, h, *batch->store);
  Outcome out;
  // The sender's person stopped the batch: no later entry comes.
  bool stopped = false;
  if (saved) {
    out = {true, files::last_name(*saved).value_or("")};
    batch->note_saved(*saved, h.dir);
  } else {
    ZLOG_WARN(k_log, "элемент не принят", log::kv("path", h.path), log::kv("error", saved.error()));
    stopped = files::stopped_by_sender(stream);
    stream.stop(files::k_code_entry_failed);
    out = {false, stopped ? std::string(files::k_stopped_there_text) : failure_text(saved.error(), batch->dest_label)};
    batch->note_failure(out.text);
  }
  session->send(wire::hm::ItemsResult{h.index, out.ok, out.text});
  // Both sums are raised before done is. The entry that completes the count therefore finds the
  // others' results already in when it builds the report.
  if (out.ok) {
    batch->ok.fetch_add(1);
    batch->bytes.fetch_add(h.size);
  }
  // fetch_add gives the value before the addition: with 3 expected, the entry that sees 2 goes on
  // to the report. Failed entries count as well, and a stopped one goes on whatever the count.
  if (batch->done.fetch_add(1) + 1 != batch->expected && !stopped) co_return;
  session->incoming().remove_batch(h.batch, batch.get());
  auto report = take_report(*batch, h.batch);
  if (report && events) {
    // take_report does not know the peer, so it is filled in here.
    report->peer = event_peer;
    events(std::move(*report));
  }
}

}  // namespace

// Later reasons are dropped: the report shows the one that came first.
void IncomingBatch::note_failure(const std::string& reason) {
  std::lock_guard lock(mutex_);
  if (first_failure_.empty()) first_failure_ = reason;
}

std::string IncomingBatch::first_failure() const {
  std::lock_guard lock(mutex_);
  return first_failure_;
}

void IncomingBatch::note_saved(const fs::path& saved, bool dir) {
  // Works on the text of the paths alone. With dest "/d", a file saved as "/d/a/b.txt" gives
  // "a/b.txt", so the top name is "a" and it is a folder.
  const fs::path rel = saved.lexically_relative(dest);
  if (rel.empty() || rel.begin() == rel.end()) return;
  std::string top = rel.begin()->string();
  // A path that leads out of dest has no top-level name to show.
  if (top.empty() || top == "..") return;
  const bool folder = dir || std::next(rel.begin()) != rel.end();
  std::lock_guard lock(mutex_);
  // Many entries of one folder make a single name.
  if (!saved_names_.insert(top).second) return;
  // The label names two and counts the rest: the first two in the offer's
  // order, then in the order they came, whichever entry was stored first.
  auto at = std::find(listed.begin(), listed.end(), top);
  // A name not in listed, such as one saved with a number added, ranks behind the listed ones.
  // saved_names_ already holds it and grows with each new name, which keeps arrival order: with 2
  // listed, the third distinct name gets 2 + 3 = 5.
  const std::size_t rank =
      at != listed.end() ? static_cast<std::size_t>(at - listed.begin()) : listed.size() + saved_names_.size();
  saved_.push_back({rank, std::move(top), folder});
  std::sort(saved_.begin(), saved_.end(), [](const Saved& a, const Saved& b) { return a.rank < b.rank; });
  // The dropped name stays in saved_names_, so saved_label still counts it.
  if (saved_.size() > 2) saved_.pop_back();
}

std::string IncomingBatch::saved_label() const {
  std::lock_guard lock(mutex_);
  // Nothing saved yet: the label of the offer stands in. Otherwise two names are shown and the
  // rest counted, so 5 saved names give two and 3 more.
  if (saved_.empty()) return items_label;
  std::vector<wire::ItemLabel> items;
  for (const auto& s : saved_) items.push_back({s.name, s.dir});
  return wire::items_label(items, static_cast<std::uint32_t>(std::min<std::size_t>(
                                      saved_names_.size() - saved_.size(), std::numeric_limits<std::uint32_t>::max())));
}

// Two classes share a name here: the record made in this namespace counts and reports, while the
// files:: one in store holds the approved limits. The order matters, since limits and dest are
// copied from before they are moved away, and dest_label falls back on b->dest, which must be set
// by then.
std::shared_ptr<IncomingBatch> make_incoming_batch(fs::path dest, const wire::Offer& offer, std::string dest_label) {
  auto b = std::make_shared<IncomingBatch>();
  auto limits = approved_limits(offer);
  for (const auto& item : *limits.items) b->listed.push_back(item.name);
  b->store = std::make_shared<files::IncomingBatch>(dest, std::move(limits));
  b->dest = std::move(dest);
  b->items_label = wire::items_label(offer);
  b->dest_label = dest_label.empty() ? b->dest.string() : std::move(dest_label);
  b->expected = offer.count;
  return b;
}

std::string files_question_line(const FilesQuestion& q) {
  return fmt::format("  📁 {} передаёт {} → {}\n", text::sanitize_for_terminal(q.peer),
                     text::sanitize_for_terminal(wire::items_label(q)), q.destination);
}

// A number already in use keeps its first record, and the caller gets false.
bool IncomingFiles::add_batch(std::uint32_t batch, std::shared_ptr<IncomingBatch> record) {
  std::lock_guard lock(mutex_);
  return batches_.emplace(batch, std::move(record)).second;
}

bool IncomingFiles::has_batch(std::uint32_t batch) const {
  std::lock_guard lock(mutex_);
  return batches_.contains(batch);
}

std::shared_ptr<IncomingBatch> IncomingFiles::find_batch(std::uint32_t batch) const {
  std::lock_guard lock(mutex_);
  auto it = batches_.find(batch);
  return it == batches_.end() ? nullptr : it->second;
}

// The record is compared as well as the number, so an entry that ends late cannot remove another
// batch registered since under the same number.
void IncomingFiles::remove_batch(std::uint32_t batch, const IncomingBatch* record) {
  std::lock_guard lock(mutex_);
  auto it = batches_.find(batch);
  if (it != batches_.end() && it->second.get() == record) batches_.erase(it);
}

std::vector<BatchReceived> IncomingFiles::close() {
  std::map<std::uint32_t, std::shared_ptr<IncomingBatch>> left;
  {
    std::lock_guard lock(mutex_);
    // The map is emptied under the lock and the reports are made outside it. An entry still
    // running keeps its own pointer and later finds the report already taken.
    left.swap(batches_);
  }
  std::vector<BatchReceived> out;
  for (auto& [number, batch] : left) {
    if (auto report = take_report(*batch, number)) out.push_back(std::move(*report));
  }
  return out;
}

SessionFiles::SessionFiles(Setup setup)
    : setup_(std::move(setup)), slots_(core::Semaphore::make(k_max_parallel_items)) {
  // A setup may bring its own IncomingFiles; otherwise one is made, so code using incoming() needs
  // no null check.
  if (!setup_.incoming) setup_.incoming = std::make_shared<IncomingFiles>();
}

std::string SessionFiles::downloads_label() const {
  return setup_.downloads_label.empty() ? setup_.downloads.string() : setup_.downloads_label;
}

void SessionFiles::send(wire::HostMsg msg) const {
  // Without a sender set the message is dropped.
  if (setup_.send) setup_.send(std::move(msg));
}

void SessionFiles::print(std::string_view text) const {
  if (setup_.print) {
    setup_.print(text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
}

// True goes to the first waiter alone, and that caller must put the question and see that
// answer_question follows: until then later files join the same list and wait.
bool SessionFiles::join_question(core::Oneshot<bool>::Sender waiter) {
  std::lock_guard lock(question_mutex_);
  bool ask = !waiters_;
  if (ask) waiters_.emplace();
  waiters_->push_back(std::move(waiter));
  return ask;
}

void SessionFiles::answer_question(bool accepted) {
  std::vector<core::Oneshot<bool>::Sender> waiters;
  {
    std::lock_guard lock(question_mutex_);
    if (waiters_) waiters = std::move(*waiters_);
    // The question is closed under the lock, so a file that comes next opens a new one. The
    // answers go out after the lock is released, so a woken file can call back into the session.
    waiters_.reset();
  }
  for (auto& w : waiters) w.send(accepted);
}

std::size_t SessionFiles::waiting_files() const {
  std::lock_guard lock(question_mutex_);
  return waiters_ ? waiters_->size() : 0;
}

core::Task<void> relay_file_answer(std::shared_ptr<SessionFiles> session, core::Oneshot<FilesAnswer>::Receiver answer) {
  // Cancelled with the session, the waiting files still get their no.
  struct Refuse {
    SessionFiles* files;
    ~Refuse() {
      // The coroutine's own session parameter outlives this local, so the raw pointer is still
      // good here.
      if (files) files->answer_question(false);
    }
  } refuse{session.get()};
  // Silence until the timeout, a reply dropped unsent and a plain no all end as false below.
  auto got = co_await core::with_timeout(session->clock(), k_files_question_timeout, answer.recv());
  // Disarmed before the answer goes out, or the destructor would send a second no, possibly to
  // files that have joined a new question since.
  refuse.files = nullptr;
  bool accepted = got && *got && (*got)->accept;
  // Set before the waiters are released, so a file arriving in between does not ask again.
  if (accepted && (*got)->accept_later) session->incoming().without_asking.store(true);
  session->answer_question(accepted);
}

core::Task<void> receive_items(std::unique_ptr<files::ItemRecvStream> stream, std::string event_peer,
                               std::string question_peer, std::shared_ptr<SessionFiles> session, FileEventSink events,
                               FilesHook hook) {
  // Held until this coroutine ends, so a file waiting for a person's answer keeps its slot.
  auto slot = co_await session->slots()->acquire();
  auto header = co_await wire::read_file_stream_header(*stream);
  if (!header) {
    ZLOG_DEBUG(k_log, "поток файла не разобран", log::kv("error", header.error()));
    // With no header there is no number to answer under, so the sender learns of it from the stop
    // code alone.
    stream->stop(files::k_code_refused_header);
    co_return;
  }
  if (auto* entry = std::get_if<wire::BatchEntryHeader>(&*header)) {
    co_await batch_entry(*stream, *entry, event_peer, session, events);
    co_return;
  }
  const auto& one = std::get<wire::FileHeader>(*header);
  auto out = co_await single_file(*stream, one, question_peer, session, hook);
  session->send(wire::hm::ItemsResult{one.batch, out.ok, out.text});
  // A failed file is reported with size 0 and the reason in place of its name.
  if (events) events(FileReceived{event_peer, out.text, out.ok ? one.size : 0, out.ok, session->downloads_label()});
}

}  // namespace zavc::host
