// The session check's folder batches: a tree with nested and empty folders
// offered with a drop point, refused, accepted without further questions,
// saved beside an earlier copy, and sent from the host to the viewer.
#include <unistd.h>

#include <fmt/format.h>

#include "zavc/files/offer.hpp"
#include "zavc/files/p2p_link.hpp"
#include "zavc/files/send.hpp"
#include "selftest/checks.hpp"
#include "selftest/host_files.hpp"
#include "selftest/output.hpp"
#include "selftest/private_dir.hpp"
#include "selftest/trees.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::selftest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr auto k_wait = 15s;
// The entries build_tree makes, with the top folder counted: the source itself, two nested
// folders, the data file, the empty folder and the note make 6. A change to the tree must change
// this number and k_files.
constexpr std::uint32_t k_entries = 6;
constexpr std::uint32_t k_files = 2;
constexpr std::string_view k_note = "проверка пачки";

// Makes the smallest tree that covers the awkward cases: a folder inside a folder, a file at the
// bottom, a file at the top and a folder with nothing in it.
Result<void> build_tree(const fs::path& source) {
  std::error_code ec;
  // Creates the source folder as well, so the later steps can rely on it.
  fs::create_directories(source / "вложенная" / "глубже", ec);
  if (ec) return fail(errno_error("папка самопроверки не создана", ec.value()));
  // The larger of the two files, so the copy is tested on more than a few bytes of text.
  ZAVC_TRY(write_private_file(source / "вложенная" / "глубже" / "данные.bin", test_bytes(700000)));
  // No file lies inside to bring this folder along, so it arrives only if folders are sent as
  // entries of their own.
  fs::create_directories(source / "пустая", ec);
  if (ec) return fail(errno_error("папка самопроверки не создана", ec.value()));
  return write_private_file(
      source / "заметка.txt",
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(k_note.data()), k_note.size()));
}

// Returns the answer whether it is yes or no; the caller compares the batch number and the
// decision.
core::Task<Result<BatchAnswer>> wait_batch_answer(const Channel<BatchAnswer>& ch) {
  auto got = co_await next_within(ch, k_wait);
  if (!got || !*got) co_return fail("хост не ответил на пачку");
  co_return **got;
}

// Waits for the report that a whole batch has been handled, with its counts of saved and failed
// entries and the folder it went to.
core::Task<Result<host::BatchReceived>> wait_saved(Context& cx) {
  co_return co_await next_or(cx.batches_saved, k_wait, "нет событий хоста");
}

// Used in error texts; it gives the number of items and not their contents.
std::string debug_form(const wire::Offer& o) {
  return fmt::format("Offer {{ batch: {}, point: {}, count: {}, files: {}, bytes: {}, items: {}, more: {} }}", o.batch,
                     o.point ? fmt::format("Some(({}, {}))", o.point->x, o.point->y) : "None", o.count, o.files,
                     o.bytes, o.items.size(), o.more);
}

std::string debug_form(const std::vector<host::OutgoingSend>& sends) {
  std::string out = "[";
  for (const auto& s : sends) {
    // The text starts with one character, the bracket, so a longer one already holds an entry and
    // needs a comma.
    if (out.size() > 1) out += ", ";
    if (auto* b = std::get_if<host::OutgoingBatch>(&s)) {
      out += fmt::format("Batch {{ batch: {}, first: {}, count: {} }}", b->batch, b->first, b->count);
    } else if (auto* f = std::get_if<host::OutgoingFile>(&s)) {
      out += fmt::format("File {{ id: {} }}", f->id);
    } else {
      out += "FolderSkipped";
    }
  }
  return out + "]";
}

// Sends the same tree three times under different batch numbers: the first is refused, the second
// accepted for good, the third accepted unasked. The copies are compared and removed at the end,
// so the way back in from_host starts without them.
core::Task<Result<void>> batches(Context& cx, SelftestViewer& v, const fs::path& source, const std::string& name) {
  // Three offers must give two questions: 101 is asked and refused, 102 is asked and accepted
  // "without questions", 103 is not asked.
  auto asked = make_counter();
  cx.host->set_files_hook(refuse_first_offer(asked));
  const fs::path paths[] = {source};
  auto collected = files::collect_offer(paths);
  if (!collected) co_return fail(std::move(collected.error()));
  if (collected->offer.count != k_entries || collected->offer.files != k_files) {
    co_return fail("пачка собрана не так: " + debug_form(collected->offer));
  }
  // The collected offer is copied each time, so the batches differ in nothing but their number.
  auto offer_as = [&](std::uint32_t batch) {
    wire::Offer o = collected->offer;
    o.batch = batch;
    o.point = wire::OfferPoint{30000, 30000};
    return o;
  };

  v.link().send(offer_as(101));
  {
    auto a = co_await wait_batch_answer(v.ch.batch_answers);
    if (!a) co_return fail(std::move(a.error()));
    // The number is checked along with the decision, so an answer to another batch does not pass.
    // No entries are sent for a refused batch.
    if (a->batch != 101 || a->accepted) co_return fail("пачку должны были отклонить");
  }
  fs::path saved_in[2];
  const std::uint32_t numbers[2] = {102, 103};
  // Starting numbers for the entries of each batch, far enough apart that six counted from 1000
  // cannot meet six counted from 2000.
  const std::uint32_t firsts[2] = {1000, 2000};
  for (int i = 0; i < 2; ++i) {
    v.link().send(offer_as(numbers[i]));
    // The entries go out after the host has agreed to this batch number, not together with the
    // offer.
    auto a = co_await wait_batch_answer(v.ch.batch_answers);
    if (!a) co_return fail(std::move(a.error()));
    if (!a->accepted || a->batch != numbers[i]) co_return fail(fmt::format("пачку {} не приняли", numbers[i]));
    auto ignore = [](files::BatchSendEvent) {};
    // Sending runs as a task of its own while this coroutine waits for the host's report of the
    // finished batch.
    v.running.tasks->spawn(cx.ex, files::send_batch(files::quic_item_link(v.running.conn), collected->entries,
                                                    numbers[i], firsts[i], ignore));
    auto saved = co_await wait_saved(cx);
    if (!saved) co_return fail(std::move(saved.error()));
    // Folders count too, so a full result is 6 saved and none failed, not 2.
    if (saved->ok != k_entries || saved->failed != 0) {
      co_return fail(fmt::format("пачка легла не вся: {} из {}", saved->ok, k_entries));
    }
    saved_in[i] = saved->dest;
  }
  if (asked->load() != 2) co_return fail("с галочкой «без вопросов» хост всё равно спросил");
  const fs::path first = saved_in[0] / name;
  // The first copy is still in place when the second arrives, so the host must choose a new name
  // with " (1)" and leave the first untouched.
  const fs::path second = saved_in[1] / fmt::format("{} (1)", name);
  // Both copies are compared with the source: the first would differ if the second batch had
  // written into it.
  ZAVC_CO_TRY(compare_trees(source, first));
  ZAVC_CO_TRY(compare_trees(source, second));
  std::error_code ec;
  fs::remove_all(first, ec);
  fs::remove_all(second, ec);
  co_return Result<void>{};
}

// The opposite direction, checked at three points: the host's record of what it sent, the items
// the viewer took, and the receipts that came back to the host.
core::Task<Result<void>> from_host(Context& cx, SelftestViewer& v, const fs::path& source, const std::string& name) {
  const fs::path paths[] = {source};
  auto sent = send_items_to_all(*cx.host, *cx.send_counters, paths);
  if (!sent) co_return fail(std::move(sent.error()));
  // Anything but a single record holding a batch gives a null pointer, so a folder sent as
  // separate files is caught by the test below.
  const host::OutgoingBatch* batch = sent->size() == 1 ? std::get_if<host::OutgoingBatch>(&sent->front()) : nullptr;
  if (!batch || batch->count != k_entries) co_return fail("хост отправил не пачкой: " + debug_form(*sent));
  const host::OutgoingBatch record = *batch;
  auto offer = co_await next_or(v.ch.batch_offers, k_wait, "нет описания пачки");
  if (!offer) co_return fail(std::move(offer.error()));
  if (offer->batch != record.batch || offer->count != k_entries)
    co_return fail("описание пачки: " + debug_form(*offer));
  // One record is expected per entry, folders included, and all must carry the number of this
  // batch.
  for (std::uint32_t i = 0; i < k_entries; ++i) {
    auto item = co_await next_or(v.ch.items, k_wait, "элементы не пришли");
    if (!item) co_return fail(std::move(item.error()));
    if (item->batch != record.batch || !item->accepted) co_return fail("элемент пачки от хоста не принят");
  }
  const fs::path copy = macos::downloads_dir() / name;
  // The comparison is kept and judged after the copy is deleted, so a mismatch does not leave the
  // folder in the downloads.
  auto same = compare_trees(source, copy);
  std::error_code ec;
  fs::remove_all(copy, ec);
  if (!same) co_return fail(std::move(same.error()));
  std::uint32_t reported = 0;
  while (reported < k_entries) {
    auto e = co_await next_or(cx.host_events, k_wait, "нет событий хоста");
    if (!e) co_return fail(std::move(e.error()));
    auto* r = std::get_if<host::event::PeerItemReceipt>(&*e);
    // Other events and receipts for other sends are skipped. The batch owns the range from `first`
    // up to but not including `first` + 6: with first = 40 that is 40 to 45.
    if (!r || r->id < record.first || r->id >= record.first + k_entries) continue;
    if (!r->saved) co_return fail(fmt::format("клиент не сохранил элемент {}", r->id));
    // Receipts are counted and not matched one by one, so their order does not matter.
    ++reported;
  }
  co_return Result<void>{};
}

}  // namespace

// Owns the temporary tree used in both directions. The process id in the names keeps two runs at
// the same time out of each other's folders.
core::Task<Result<void>> check_folders(Context& cx, SelftestViewer& v) {
  const Instant start = std::chrono::steady_clock::now();
  const fs::path root = cx.dir / fmt::format("zavc-selftest-tree-{}", ::getpid());
  const std::string name = fmt::format("Папка самопроверки {}", ::getpid());
  const fs::path source = root / name;
  std::error_code ec;
  // Clears what an earlier run with the same process id may have left; a folder that does not
  // exist is no error.
  fs::remove_all(root, ec);
  ZAVC_CO_TRY(build_tree(source));
  auto outcome = co_await batches(cx, v, source, name);
  // The host's turn comes only after the viewer's batches succeeded; otherwise the first error is
  // the one reported.
  if (outcome) outcome = co_await from_host(cx, v, source, name);
  // Removed before the outcome is looked at, so a failed exchange does not leave the tree behind.
  fs::remove_all(root, ec);
  if (!outcome) co_return outcome;
  print_line(
      fmt::format("      файлы 0.13: папка с вложенными и пустой папкой — в папку под точкой, отклонение, «без "
                  "вопросов», без затирания, от хоста клиенту — {} мс",
                  ms_since(start)));
  co_return Result<void>{};
}

}  // namespace zavc::selftest
