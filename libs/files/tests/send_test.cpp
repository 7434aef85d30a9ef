#include <gtest/gtest.h>
#include <fmt/format.h>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/files/save.hpp"
#include "zavc/files/send.hpp"
#include "helpers.hpp"
#include "zavc/core/log_setup.hpp"

namespace zavc::files {
namespace {

using namespace testing;
using namespace asio::experimental::awaitable_operators;
using test::run_task;
using test::TempDir;

// What one item stream carried.
struct Item {
  std::optional<wire::FileStreamHeader> header;
  std::string bytes;
  std::optional<Error> error;  // how the stream ended, if not cleanly
};

core::Task<Item> read_item(ItemRecvStream& s) {
  Item out;
  auto h = co_await wire::read_file_stream_header(s);
  if (!h) {
    out.error = h.error();
    co_return out;
  }
  out.header = *h;
  auto rest = co_await core::read_to_end(s, 1 << 26);
  if (rest) {
    out.bytes.assign(rest->begin(), rest->end());
  } else {
    out.error = rest.error();
  }
  co_return out;
}

core::Task<std::vector<Item>> collect(std::shared_ptr<MemoryLink> link, std::size_t n) {
  std::vector<Item> out;
  for (std::size_t i = 0; i < n; ++i) {
    auto s = co_await link->accept_item_stream();
    if (!s) break;
    out.push_back(co_await read_item(**s));
  }
  co_return out;
}

template <class E>
struct Events {
  std::vector<E> all;
  std::function<void(E)> sink() {
    return [this](E e) { all.push_back(std::move(e)); };
  }
  template <class V>
  std::vector<V> of() const {
    std::vector<V> out;
    for (const auto& e : all)
      if (auto* v = std::get_if<V>(&e)) out.push_back(*v);
    return out;
  }
};

const wire::FileHeader& v1(const Item& i) { return std::get<wire::FileHeader>(*i.header); }
const wire::BatchEntryHeader& v2(const Item& i) { return std::get<wire::BatchEntryHeader>(*i.header); }

TEST(SendFile, ContentHeaderAndEvents) {
  TempDir d;
  auto bytes = pattern(3 * k_read_chunk + 500);
  write_file(d / "report.txt", bytes);
  write_file(d / "empty.txt", "");
  Events<FileSendEvent> ev;
  auto [a, b] = memory_link_pair(64 * 1024);
  auto sink = ev.sink();
  auto items = run_task([](std::shared_ptr<MemoryLink> a, std::shared_ptr<MemoryLink> b, fs::path dir,
                           FileSendSink sink) -> core::Task<std::vector<Item>> {
    auto got = co_await (collect(b, 2) && send_file(a, dir / "report.txt", 7, sink) &&
                         send_file(a, dir / "empty.txt", 8, sink));
    co_return got;
  }(a, b, d.path(), sink));
  ASSERT_EQ(items.size(), 2u);
  std::map<std::uint32_t, Item> by_id;
  for (auto& i : items) by_id[v1(i).batch] = i;
  EXPECT_EQ(v1(by_id[7]).name, "report.txt");
  EXPECT_EQ(v1(by_id[7]).size, bytes.size());
  EXPECT_EQ(by_id[7].bytes, bytes);
  EXPECT_FALSE(by_id[7].error);
  EXPECT_EQ(v1(by_id[8]).size, 0u);
  EXPECT_EQ(by_id[8].bytes, "");

  auto progress = ev.of<FileProgress>();
  auto done = ev.of<FileDone>();
  EXPECT_EQ(done.size(), 2u);
  EXPECT_TRUE(ev.of<FileFailed>().empty());
  // The last event of each id is its Done, right after a final Progress.
  for (std::uint32_t id : {7u, 8u}) {
    std::vector<FileSendEvent> mine;
    for (auto& e : ev.all)
      std::visit(
          [&](auto& v) {
            if (v.id == id) mine.push_back(e);
          },
          e);
    ASSERT_GE(mine.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<FileDone>(mine.back()));
    auto last = std::get<FileProgress>(mine[mine.size() - 2]);
    EXPECT_EQ(last.sent, last.total);
    EXPECT_EQ(last.total, id == 7 ? bytes.size() : 0u);
  }
}

TEST(SendFile, FailuresBeforeAnyStream) {
  TempDir d;
  write_file(d / "huge.bin", "");
  fs::resize_file(d / "huge.bin", wire::k_max_file_size + 1);
  ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
  struct Case {
    fs::path path;
    std::string text;
  };
  std::vector<Case> cases = {
      {d / "missing.txt", fmt::format("«{}» не открыть: нет такого файла или папки", (d / "missing.txt").string())},
      {d / "huge.bin", "файл больше 8 ГБ"},
      {d / "pipe", fmt::format("«{}» — не обычный файл", (d / "pipe").string())},
  };
  for (const auto& c : cases) {
    Events<FileSendEvent> ev;
    auto [a, b] = memory_link_pair();
    run_task(send_file(a, c.path, 1, ev.sink()));
    ASSERT_EQ(ev.all.size(), 1u);
    EXPECT_EQ(std::get<FileFailed>(ev.all[0]).text, c.text);
    EXPECT_EQ(a->opened(), 0u);
  }
}

// Sends a file of ten chunks through a small window, changes the file on
// disk once the receiver has the first chunk, and reads the rest.
struct Changed {
  Item item;
  std::vector<FileSendEvent> events;
};

core::Task<Item> read_then_change(std::shared_ptr<MemoryLink> b, fs::path file, std::uint64_t new_size) {
  auto s = co_await b->accept_item_stream();
  Item out;
  auto h = co_await wire::read_file_stream_header(**s);
  out.header = *h;
  std::vector<std::uint8_t> first(k_read_chunk);
  (void)co_await core::read_exact(**s, first);
  fs::resize_file(file, new_size);
  auto rest = co_await core::read_to_end(**s, 1 << 26);
  out.bytes.assign(first.begin(), first.end());
  if (rest) {
    out.bytes.append(rest->begin(), rest->end());
  } else {
    out.error = rest.error();
  }
  co_return out;
}

TEST(SendFile, AFileChangedWhileSendingIsNeverDeliveredAsWhole) {
  TempDir d;
  const std::uint64_t size = 10 * k_read_chunk;
  for (std::uint64_t new_size : {size + 1000, std::uint64_t{k_read_chunk}}) {
    SCOPED_TRACE(new_size);
    write_file(d / "f.bin", pattern(size));
    Events<FileSendEvent> ev;
    auto [a, b] = memory_link_pair(k_read_chunk);
    auto sink = ev.sink();
    auto item = run_task([](std::shared_ptr<MemoryLink> a, std::shared_ptr<MemoryLink> b, fs::path f, std::uint64_t n,
                            FileSendSink sink) -> core::Task<Item> {
      auto got = co_await (read_then_change(b, f, n) && send_file(a, f, 3, sink));
      co_return got;
    }(a, b, d / "f.bin", new_size, sink));
    EXPECT_EQ(v1(item).size, size);
    if (new_size > size) {
      EXPECT_FALSE(item.error);
      EXPECT_EQ(item.bytes, pattern(size)) << "only the size announced is sent";
      EXPECT_TRUE(std::holds_alternative<FileDone>(ev.all.back()));
    } else {
      ASSERT_TRUE(item.error);
      EXPECT_EQ(item.error->full(), "поток сброшен (код 6)");
      EXPECT_EQ(std::get<FileFailed>(ev.all.back()).text, "файл изменился во время отправки");
    }
  }
}

TEST(SendFile, PeerStopIsAFailureWithTheTransportText) {
  TempDir d;
  write_file(d / "f.bin", pattern(8 * k_read_chunk));
  Events<FileSendEvent> ev;
  auto [a, b] = memory_link_pair(k_read_chunk);
  auto sink = ev.sink();
  run_task([](std::shared_ptr<MemoryLink> a, std::shared_ptr<MemoryLink> b, fs::path f,
              FileSendSink sink) -> core::Task<void> {
    auto refuse = [](std::shared_ptr<MemoryLink> b) -> core::Task<void> {
      auto s = co_await b->accept_item_stream();
      (void)co_await wire::read_file_stream_header(**s);
      (*s)->stop(8);
    };
    co_await (refuse(b) && send_file(a, f, 1, sink));
  }(a, b, d / "f.bin", sink));
  EXPECT_EQ(std::get<FileFailed>(ev.all.back()).text, "получатель остановил поток (код 8)");
}

std::vector<BatchEntry> plan_of(const fs::path& dir) {
  fs::path chosen[] = {dir};
  auto c = collect_offer(chosen);
  EXPECT_TRUE(c) << c.error().full();
  return c ? c->entries : std::vector<BatchEntry>{};
}

// Sends the batch over `link` while `receiver` takes the items at the other
// end; what the receiver kept comes back.
core::Task<std::vector<Item>> batch_against(core::Task<std::vector<Item>> receiver, std::shared_ptr<ItemLink> link,
                                            std::vector<BatchEntry> plan, BatchSendSink sink, std::uint32_t batch = 1,
                                            std::uint32_t first = 1) {
  auto got = co_await (std::move(receiver) && send_batch(std::move(link), std::move(plan), batch, first, sink));
  co_return got;
}

TEST(SendBatch, EntriesTravelInOrderWithTheirIndexes) {
  TempDir d;
  write_file(d / "F/a.txt", pattern(2 * k_read_chunk + 3));
  write_file(d / "F/b.txt", "");
  write_file(d / "F/sub/c.txt", "ccc");
  auto plan = plan_of(d / "F");
  ASSERT_EQ(plan.size(), 5u);
  Events<BatchSendEvent> ev;
  auto [a, b] = memory_link_pair(k_read_chunk);
  auto items = run_task(batch_against(collect(b, 5), a, plan, ev.sink(), 4, 10));
  ASSERT_EQ(items.size(), 5u);
  const std::vector<std::string> paths = {"F", "F/a.txt", "F/b.txt", "F/sub", "F/sub/c.txt"};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(v2(items[i]).batch, 4u);
    EXPECT_EQ(v2(items[i]).index, 10 + i);
    EXPECT_EQ(v2(items[i]).path, paths[i]);
    EXPECT_FALSE(items[i].error);
  }
  EXPECT_TRUE(v2(items[0]).dir);
  EXPECT_EQ(items[1].bytes, pattern(2 * k_read_chunk + 3));
  EXPECT_EQ(items[4].bytes, "ccc");

  ASSERT_GE(ev.all.size(), 2u);
  EXPECT_EQ(std::get<BatchDone>(ev.all.back()).skipped, 0u);
  auto last = std::get<BatchProgress>(ev.all[ev.all.size() - 2]);
  EXPECT_EQ(last.index, 5u);
  EXPECT_EQ(last.count, 5u);
  EXPECT_EQ(last.sent, last.total);
  EXPECT_EQ(last.total, 2 * k_read_chunk + 6);
}

TEST(SendBatch, EmptyListOpensNoStream) {
  Events<BatchSendEvent> ev;
  auto [a, b] = memory_link_pair();
  run_task(send_batch(a, {}, 2, 1, ev.sink()));
  ASSERT_EQ(ev.all.size(), 2u);
  auto p = std::get<BatchProgress>(ev.all[0]);
  EXPECT_EQ(p.index + p.count + p.sent + p.total, 0u);
  EXPECT_EQ(std::get<BatchDone>(ev.all[1]).batch, 2u);
  EXPECT_EQ(a->opened(), 0u);
}

TEST(SendBatch, UnreadableEntriesAreAnnouncedResetAndNotClaimed) {
  TempDir d;
  write_file(d / "F/1.txt", "one");
  write_file(d / "F/2.txt", "two");
  write_file(d / "F/3.txt", "three");
  write_file(d / "elsewhere.txt", "secret");
  auto plan = plan_of(d / "F");
  ASSERT_EQ(plan.size(), 4u);
  fs::remove(d / "F/1.txt");
  // Swapped for a link after collection: never followed.
  fs::remove(d / "F/3.txt");
  fs::create_symlink(d / "elsewhere.txt", d / "F/3.txt");

  std::string log;
  log::install_for_tests(*log::Filter::parse("warn"), false, &log);
  Events<BatchSendEvent> ev;
  auto [a, b] = memory_link_pair();
  auto items = run_task(batch_against(collect(b, 4), a, plan, ev.sink()));
  log::uninstall_for_tests();

  ASSERT_EQ(items.size(), 4u);
  // Announced with the offered size and ended without content.
  EXPECT_EQ(v2(items[1]).size, 3u);
  EXPECT_EQ(items[1].bytes, "");
  EXPECT_FALSE(items[1].error);
  EXPECT_EQ(items[2].bytes, "two");
  EXPECT_FALSE(items[2].error);
  EXPECT_EQ(items[3].bytes, "") << "a link is not followed";
  EXPECT_NE(log.find("файл не прочитан"), std::string::npos);
  EXPECT_NE(log.find("1.txt"), std::string::npos);

  EXPECT_EQ(std::get<BatchDone>(ev.all.back()).skipped, 2u);
  auto last = std::get<BatchProgress>(ev.all[ev.all.size() - 2]);
  EXPECT_EQ(last.sent, 3u);
  EXPECT_EQ(last.total, 11u);
}

TEST(SendBatch, AnEntryThePeerRefusesIsSkippedAndTheRestFollow) {
  TempDir d;
  write_file(d / "F/a.bin", pattern(6 * k_read_chunk));
  write_file(d / "F/b.txt", "b");
  auto plan = plan_of(d / "F");
  Events<BatchSendEvent> ev;
  auto [a, b] = memory_link_pair(k_read_chunk);
  // Takes three items and refuses the second.
  auto refusing = [](std::shared_ptr<MemoryLink> b) -> core::Task<std::vector<Item>> {
    std::vector<Item> out;
    for (int i = 0; i < 3; ++i) {
      auto s = co_await b->accept_item_stream();
      if (i == 1) {
        (void)co_await wire::read_file_stream_header(**s);
        (*s)->stop(k_code_entry_failed);
        out.push_back({});
        continue;
      }
      out.push_back(co_await read_item(**s));
    }
    co_return out;
  };
  auto items = run_task(batch_against(refusing(b), a, plan, ev.sink()));
  EXPECT_EQ(items[2].bytes, "b");
  EXPECT_EQ(std::get<BatchDone>(ev.all.back()).skipped, 1u);
}

// Item streams whose sender pauses after every write until the peer has let
// the stream go (or a while has passed), so the release overtakes the finish.
class SlowFinishLink final : public ItemLink {
 public:
  explicit SlowFinishLink(std::shared_ptr<ItemLink> inner) : inner_(std::move(inner)) {}
  core::Task<Result<std::unique_ptr<ItemSendStream>>> open_item_stream() override {
    auto s = co_await inner_->open_item_stream();
    if (!s) co_return fail(std::move(s).error());
    co_return std::make_unique<Send>(std::move(*s));
  }
  core::Task<Result<std::unique_ptr<ItemRecvStream>>> accept_item_stream() override {
    return inner_->accept_item_stream();
  }

 private:
  struct Send final : ItemSendStream {
    explicit Send(std::unique_ptr<ItemSendStream> s) : s(std::move(s)) {}
    core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override {
      auto w = co_await s->write_all(data);
      auto ex = co_await asio::this_coro::executor;
      for (int i = 0; i < 100 && !s->stop_code(); ++i) co_await asio::post(ex, asio::use_awaitable);
      co_return w;
    }
    Result<void> finish() override { return s->finish(); }
    void reset(std::uint64_t code) override { s->reset(code); }
    core::Task<Result<void>> delivered() override { return s->delivered(); }
    std::optional<std::uint64_t> stop_code() const override { return s->stop_code(); }
    std::unique_ptr<ItemSendStream> s;
  };
  std::shared_ptr<ItemLink> inner_;
};

// Reads each item's header and announced bytes, then lets the stream go.
core::Task<std::vector<std::string>> take_and_release(std::shared_ptr<MemoryLink> link, std::size_t n) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    auto s = co_await link->accept_item_stream();
    if (!s) break;
    auto h = co_await wire::read_file_stream_header(**s);
    if (!h) break;
    std::uint64_t size = std::visit([](auto& v) { return v.size; }, *h);
    std::string bytes(size, '\0');
    (void)co_await core::read_exact(**s, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    out.push_back(std::move(bytes));
  }
  co_return out;
}

TEST(SendFiles, AReceiverThatLetsGoOnceItHasEverythingStillMeansSent) {
  TempDir d;
  write_file(d / "F/a.txt", "abc");
  write_file(d / "F/b.txt", "");
  write_file(d / "one.bin", pattern(1000));
  auto plan = plan_of(d / "F");
  Events<BatchSendEvent> batch_ev;
  Events<FileSendEvent> file_ev;
  auto [a, b] = memory_link_pair();
  auto slow = std::make_shared<SlowFinishLink>(a);
  // A send that fails closes the link, so the receiver does not wait on.
  auto batch_then_close = [](std::shared_ptr<ItemLink> a, std::shared_ptr<MemoryLink> b, std::vector<BatchEntry> plan,
                             Events<BatchSendEvent>* ev) -> core::Task<void> {
    co_await send_batch(a, std::move(plan), 1, 1, ev->sink());
    if (!std::holds_alternative<BatchDone>(ev->all.back())) b->close();
  };
  auto file_then_close = [](std::shared_ptr<ItemLink> a, std::shared_ptr<MemoryLink> b, fs::path one,
                            Events<FileSendEvent>* ev) -> core::Task<void> {
    co_await send_file(a, std::move(one), 7, ev->sink());
    if (!std::holds_alternative<FileDone>(ev->all.back())) b->close();
  };
  auto got =
      run_task([](auto batch_then_close, auto file_then_close, std::shared_ptr<ItemLink> a,
                  std::shared_ptr<MemoryLink> b, std::vector<BatchEntry> plan, fs::path one,
                  Events<BatchSendEvent>* bev, Events<FileSendEvent>* fev) -> core::Task<std::vector<std::string>> {
        auto items = co_await (take_and_release(b, 3) && batch_then_close(a, b, plan, bev));
        auto single = co_await (take_and_release(b, 1) && file_then_close(a, b, one, fev));
        items.insert(items.end(), single.begin(), single.end());
        co_return items;
      }(batch_then_close, file_then_close, slow, b, plan, d / "one.bin", &batch_ev, &file_ev));
  ASSERT_EQ(got.size(), 4u);
  EXPECT_TRUE(got == (std::vector<std::string>{"", "abc", "", pattern(1000)}));
  ASSERT_TRUE(std::holds_alternative<BatchDone>(batch_ev.all.back()));
  EXPECT_EQ(std::get<BatchDone>(batch_ev.all.back()).skipped, 0u);
  ASSERT_TRUE(std::holds_alternative<FileDone>(file_ev.all.back()));
}

TEST(SendBatch, ALostConnectionStopsTheBatchAndKeepsWhatArrived) {
  TempDir d;
  write_file(d / "F/1.txt", "one");
  write_file(d / "F/2.txt", "two");
  write_file(d / "F/3.bin", pattern(8 * k_read_chunk));
  write_file(d / "F/4.txt", "four");
  auto plan = plan_of(d / "F");
  Events<BatchSendEvent> ev;
  auto [a, b] = memory_link_pair(k_read_chunk);
  // Takes three items and closes the link midway through the fourth.
  auto cutter = [](std::shared_ptr<MemoryLink> b) -> core::Task<std::vector<Item>> {
    auto out = co_await collect(b, 3);
    auto s = co_await b->accept_item_stream();
    (void)co_await wire::read_file_stream_header(**s);
    std::vector<std::uint8_t> some(1000);
    (void)co_await core::read_exact(**s, some);
    b->close();
    co_return out;
  };
  auto items = run_task(batch_against(cutter(b), a, plan, ev.sink()));
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[1].bytes, "one");
  EXPECT_EQ(items[2].bytes, "two");
  ASSERT_TRUE(std::holds_alternative<BatchFailed>(ev.all.back()));
  EXPECT_FALSE(std::get<BatchFailed>(ev.all.back()).text.empty());
}

// A person stops a transfer on either side while its bytes are under way:
// here (the stream is reset with 9, the receiver can tell) or there (the
// receiver stops it with 9). The send ends at once with the side's text, and
// a batch opens no further stream.
TEST(SendStopped, EndsTheStreamWithNineAndSaysWhoStopped) {
  struct Case {
    bool batch;
    bool here;  // stopped by this side's TransferStop, else by the receiver
    std::string text;
  };
  const Case cases[] = {
      {false, true, "отменено"},
      {false, false, "остановлено на том компьютере"},
      {true, true, "отменено"},
      {true, false, "остановлено на том компьютере"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("batch {} here {}", c.batch, c.here));
    TempDir d;
    std::vector<BatchEntry> plan;
    for (unsigned i = 0; i < 6; ++i) {
      const std::string name = fmt::format("{}.bin", i);
      write_file(d / "F" / name, pattern(16 * k_read_chunk, i + 1));
      plan.push_back({d / "F" / name, name, 16 * k_read_chunk, false});
    }
    auto [a, b] = memory_link_pair(k_read_chunk);
    auto stop = std::make_shared<TransferStop>();
    Events<FileSendEvent> files;
    Events<BatchSendEvent> batches;
    // Reads a header and a little of the first item, stops the transfer,
    // then takes every further stream until the link closes; gives how the
    // first stream ended.
    auto receiver = [](std::shared_ptr<MemoryLink> b, std::shared_ptr<TransferStop> stop,
                       bool here) -> core::Task<std::optional<std::uint64_t>> {
      auto s = co_await b->accept_item_stream();
      (void)co_await wire::read_file_stream_header(**s);
      std::vector<std::uint8_t> some(1000);
      (void)co_await core::read_exact(**s, some);
      std::optional<std::uint64_t> reset;
      if (here) {
        stop->stop();
        auto rest = co_await core::read_to_end(**s, 1 << 26);
        EXPECT_FALSE(rest) << "a stopped transfer never reads as a whole file";
        EXPECT_TRUE(stopped_by_sender(**s));
        reset = (*s)->reset_code();
      } else {
        (*s)->stop(k_code_cancelled);
      }
      for (;;) {
        auto more = co_await b->accept_item_stream();
        if (!more) break;
        if (!here) {
          (*more)->stop(k_code_cancelled);
          continue;
        }
        EXPECT_FALSE(co_await core::read_to_end(**more, 1 << 26));
      }
      co_return reset;
    };
    // The link closes once the send has ended, so the receiver ends too.
    auto then_close = [](core::Task<void> send, std::shared_ptr<MemoryLink> a) -> core::Task<void> {
      co_await std::move(send);
      a->close();
    };
    auto both = [](core::Task<std::optional<std::uint64_t>> recv,
                   core::Task<void> send) -> core::Task<std::optional<std::uint64_t>> {
      co_return co_await (std::move(recv) && std::move(send));
    };
    std::optional<std::uint64_t> reset;
    if (c.batch) {
      reset = run_task(
          both(receiver(b, stop, c.here), then_close(send_batch(a, plan, 1, 1, batches.sink(), nullptr, stop), a)));
      ASSERT_TRUE(std::holds_alternative<BatchFailed>(batches.all.back()));
      EXPECT_EQ(std::get<BatchFailed>(batches.all.back()).text, c.text);
      EXPECT_LT(a->opened(), 6u) << "no entry is opened after the stop";
    } else {
      reset = run_task(
          both(receiver(b, stop, c.here), then_close(send_file(a, d / "F/0.bin", 1, files.sink(), nullptr, stop), a)));
      EXPECT_EQ(std::get<FileFailed>(files.all.back()).text, c.text);
    }
    if (c.here) {
      EXPECT_EQ(reset, k_code_cancelled);
    }
  }
}

}  // namespace
}  // namespace zavc::files
