// Throughput of sending one large file over loopback QUIC and saving it on
// the other side, in one run against the two things it is made of: a raw
// QUIC stream from memory to memory, and cp of the same file on the same
// disk; then a folder of many small files sent as one batch.
// Usage: files_throughput [megabytes] [folder] [files in the folder] [case]
// where case (stream, file, folder or save) runs that case alone, for
// profiling; save is the saving path alone, from a stream in memory.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/files/offer.hpp"
#include "zavc/files/p2p_link.hpp"
#include "zavc/files/save.hpp"
#include "zavc/files/send.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"
#include "loopback_pair.hpp"

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
namespace fs = std::filesystem;
using zavc::core::Task;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

double mb_per_s(std::uint64_t bytes, Clock::duration d) {
  return static_cast<double>(bytes) / (1 << 20) / std::chrono::duration<double>(d).count();
}

using Pair = zavc::bench::LoopbackPair;
using zavc::bench::connect_pair;

// Memory to memory over one QUIC stream, timed until the last byte is read.
Task<Clock::duration> raw_stream(Pair p, std::uint64_t bytes) {
  auto reader = [](zavc::p2p::Connection c) -> Task<std::uint64_t> {
    auto s = co_await c.accept_uni();
    std::vector<std::uint8_t> buf(1 << 20);
    std::uint64_t total = 0;
    for (;;) {
      auto n = co_await s->read_some(buf);
      if (!n || *n == 0) break;
      total += *n;
    }
    co_return total;
  };
  auto writer = [](zavc::p2p::Connection c, std::uint64_t bytes) -> Task<void> {
    auto s = co_await c.open_uni();
    std::vector<std::uint8_t> chunk(1 << 20, 0x5a);
    for (std::uint64_t sent = 0; sent < bytes; sent += chunk.size()) (void)co_await s->write_all(chunk);
    (void)s->finish();
  };
  auto t0 = Clock::now();
  co_await (reader(p.receiver) && writer(p.sender, bytes));
  co_return Clock::now() - t0;
}

// The file sent with send_file and saved by the viewer's item receiver.
Task<Clock::duration> file_transfer(Pair p, fs::path file, fs::path dest) {
  auto ex = co_await asio::this_coro::executor;
  auto done = std::make_shared<std::atomic<bool>>(false);
  zavc::core::spawn(ex, zavc::viewer::accept_item_streams(
                            zavc::files::quic_item_link(p.receiver), [](zavc::wire::ViewerMsg) {},
                            [done](zavc::viewer::ItemEvent e) {
                              auto& r = std::get<zavc::viewer::ItemFileResult>(e);
                              if (!r.ok) std::fprintf(stderr, "not saved: %s\n", r.error.c_str());
                              *done = true;
                            },
                            dest));
  auto t0 = Clock::now();
  zavc::files::FileSendSink sink = [](zavc::files::FileSendEvent e) {
    if (auto* f = std::get_if<zavc::files::FileFailed>(&e)) std::fprintf(stderr, "send failed: %s\n", f->text.c_str());
  };
  auto sending = zavc::files::send_file(zavc::files::quic_item_link(p.sender), file, 1, sink);
  co_await std::move(sending);
  asio::steady_timer t(ex);
  while (!*done) {
    t.expires_after(1ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  co_return Clock::now() - t0;
}

// A folder batch sent with send_batch and saved by the viewer's item
// receiver, timed until the last entry is saved; false when one failed.
struct FolderRun {
  Clock::duration time{};
  bool ok = false;
};

Task<FolderRun> folder_transfer(Pair p, std::vector<zavc::files::BatchEntry> entries, fs::path dest) {
  auto ex = co_await asio::this_coro::executor;
  struct Count {
    std::atomic<std::size_t> done{0}, failed{0};
  };
  auto count = std::make_shared<Count>();
  zavc::core::spawn(ex, zavc::viewer::accept_item_streams(
                            zavc::files::quic_item_link(p.receiver), [](zavc::wire::ViewerMsg) {},
                            [count](zavc::viewer::ItemEvent e) {
                              if (!std::get<zavc::viewer::ItemEntryResult>(e).ok) ++count->failed;
                              ++count->done;
                            },
                            dest));
  auto t0 = Clock::now();
  bool sent = false;
  zavc::files::BatchSendSink sink = [&sent](zavc::files::BatchSendEvent e) {
    if (auto* f = std::get_if<zavc::files::BatchFailed>(&e))
      std::fprintf(stderr, "batch failed: %s\n", f->text.c_str());
    if (auto* d = std::get_if<zavc::files::BatchDone>(&e)) sent = d->skipped == 0;
  };
  const std::size_t n = entries.size();
  auto sending = zavc::files::send_batch(zavc::files::quic_item_link(p.sender), std::move(entries), 1, 1, sink);
  co_await std::move(sending);
  asio::steady_timer t(ex);
  while (count->done < n) {
    t.expires_after(1ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  co_return FolderRun{Clock::now() - t0, sent && count->failed == 0};
}

// Bytes as the network hands them over, from memory: pieces of up to 64 KiB
// copied out of a 4 MiB pattern, never waiting.
class MemorySource final : public zavc::core::RecvStream {
 public:
  explicit MemorySource(std::uint64_t bytes) : left_(bytes), pattern_(4 << 20) {
    for (std::size_t i = 0; i < pattern_.size(); ++i) pattern_[i] = static_cast<std::uint8_t>(i * 131 + 7);
  }
  Task<zavc::Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({buf.size(), left_, 64 << 10}));
    n = std::min(n, pattern_.size() - at_);
    std::memcpy(buf.data(), pattern_.data() + at_, n);
    at_ = (at_ + n) % pattern_.size();
    left_ -= n;
    co_return n;
  }

 private:
  std::uint64_t left_;
  std::vector<std::uint8_t> pattern_;
  std::size_t at_ = 0;
};

// The saving path alone: a stream from memory saved as the receivers save a
// single file.
Task<Clock::duration> save_only(std::uint64_t bytes, fs::path dest) {
  MemorySource source(bytes);
  zavc::wire::FileHeader h;
  h.name = "source.bin";
  h.size = bytes;
  auto t0 = Clock::now();
  auto saved = co_await zavc::files::receive_file(source, h, dest);
  if (!saved) std::fprintf(stderr, "not saved: %s\n", saved.error().full().c_str());
  co_return Clock::now() - t0;
}

// CPU time of the whole process so far (every thread, user and system): on
// a busy machine the cost per byte says more than the rate.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

Clock::duration run_cp(const fs::path& from, const fs::path& to) {
  const char* argv[] = {"/bin/cp", from.c_str(), to.c_str(), nullptr};
  pid_t pid = 0;
  auto t0 = Clock::now();
  if (posix_spawn(&pid, "/bin/cp", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return Clock::now() - t0;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t mb = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path();
  std::uint64_t bytes = mb << 20;
  std::size_t folder_files = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2000;
  constexpr std::size_t k_folder_file = 64 << 10;
  const std::string only = argc > 4 ? argv[4] : "";
  auto runs = [&only](const char* name) { return only.empty() || only == name; };
  fs::path dir = base / ("zavc-files-bench-" + std::to_string(getpid()));
  fs::create_directories(dir / "received");
  fs::path file = dir / "source.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 131 + 7);
    for (std::uint64_t i = 0; i < mb; ++i) out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
  }
  fs::path tree = dir / "tree";
  fs::create_directories(tree);
  {
    std::vector<char> chunk(k_folder_file);
    for (std::size_t f = 0; f < folder_files; ++f) {
      for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 31 + f);
      std::ofstream(tree / ("photo-" + std::to_string(f) + ".jpg"), std::ios::binary)
          .write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    }
  }
  std::vector<zavc::files::BatchEntry> plan;
  {
    fs::path chosen[] = {tree};
    auto offer = zavc::files::collect_offer(chosen);
    if (!offer) {
      std::fprintf(stderr, "no offer: %s\n", offer.error().full().c_str());
      return 1;
    }
    plan = std::move(offer->entries);
  }
  const std::uint64_t folder_bytes = folder_files * k_folder_file;

  // Both copies read the source from the page cache; cp goes first so the
  // source is warm for everything.
  auto cp_time = run_cp(file, dir / "copy.bin");
  fs::remove(dir / "copy.bin");

  // Alternating rounds on fresh connections; the medians are reported, so a
  // busy moment of the machine does not decide the ratio.
  constexpr int k_rounds = 3;
  std::vector<Clock::duration> quic_times, file_times, folder_times, save_times;
  double quic_cpu = 0, file_cpu = 0, folder_cpu = 0, save_cpu = 0;
  bool same = true;
  {
    zavc::core::Runtime rt(4);
    auto server = *zavc::p2p::Endpoint::bind(rt.executor(), zavc::p2p::testing::loopback_config({"zavc/session/1"}));
    auto client = *zavc::p2p::Endpoint::bind(rt.executor(), zavc::p2p::testing::loopback_config({}));
    for (int round = 0; round < k_rounds; ++round) {
      if (runs("stream")) {
        auto p = zavc::core::block_on(rt.executor(), connect_pair(server, client));
        double c0 = cpu_seconds();
        quic_times.push_back(zavc::core::block_on(rt.executor(), raw_stream(p, bytes)));
        quic_cpu += cpu_seconds() - c0;
        p.sender.close(0, "");
      }
      if (runs("file")) {
        auto q = zavc::core::block_on(rt.executor(), connect_pair(server, client));
        double c0 = cpu_seconds();
        file_times.push_back(zavc::core::block_on(rt.executor(), file_transfer(q, file, dir / "received")));
        file_cpu += cpu_seconds() - c0;
        q.sender.close(0, "");
        same = same && fs::file_size(dir / "received" / "source.bin") == bytes;
        fs::remove(dir / "received" / "source.bin");
      }
      if (runs("save")) {
        double c0 = cpu_seconds();
        save_times.push_back(zavc::core::block_on(rt.executor(), save_only(bytes, dir / "received")));
        save_cpu += cpu_seconds() - c0;
        same = same && fs::file_size(dir / "received" / "source.bin") == bytes;
        fs::remove(dir / "received" / "source.bin");
      }
      if (runs("folder")) {
        auto f = zavc::core::block_on(rt.executor(), connect_pair(server, client));
        double c0 = cpu_seconds();
        auto run = zavc::core::block_on(rt.executor(), folder_transfer(f, plan, dir / "received"));
        folder_cpu += cpu_seconds() - c0;
        f.sender.close(0, "");
        folder_times.push_back(run.time);
        same = same && run.ok &&
               std::distance(fs::directory_iterator(dir / "received" / "tree"), fs::directory_iterator{}) ==
                   static_cast<std::ptrdiff_t>(folder_files);
        fs::remove_all(dir / "received" / "tree");
      }
    }
    server.close();
    client.close();
    rt.shutdown();
  }
  fs::remove_all(dir);
  // Medians in MiB/s; 0 for a case not run.
  auto rate = [](std::vector<Clock::duration> t, std::uint64_t b) {
    if (t.empty()) return 0.0;
    std::sort(t.begin(), t.end());
    return mb_per_s(b, t[t.size() / 2]);
  };
  double cp = mb_per_s(bytes, cp_time), quic = rate(quic_times, bytes), xfer = rate(file_times, bytes);
  double folder = rate(folder_times, folder_bytes);
  auto per_gib = [](double cpu, std::uint64_t b) { return cpu / k_rounds / (static_cast<double>(b) / (1 << 30)); };
  std::printf("file transfer on loopback, %llu MiB, median of %d rounds\n", static_cast<unsigned long long>(mb),
              k_rounds);
  std::printf("  cp on the same disk        %8.0f MiB/s\n", cp);
  std::printf("  raw QUIC stream            %8.0f MiB/s\n", quic);
  std::printf("  file over QUIC, saved      %8.0f MiB/s%s\n", xfer, same ? "" : "  (size differs!)");
  std::printf("  folder, %zu x 64 KiB     %8.0f MiB/s\n", folder_files, folder);
  if (quic > 0) {
    std::printf("  file / QUIC stream         %8.2f   (target >= 0.85)\n", xfer / quic);
    std::printf("  folder / QUIC stream       %8.2f   (target >= 0.60)\n", folder / quic);
  }
  std::printf("  file / cp                  %8.2f\n", xfer / cp);
  std::printf("  saved from memory          %8.0f MiB/s\n", rate(save_times, bytes));
  std::printf("  CPU s per GiB: stream %.2f, file %.2f, folder %.2f, saved from memory %.2f\n",
              per_gib(quic_cpu, bytes), per_gib(file_cpu, bytes), per_gib(folder_cpu, folder_bytes),
              per_gib(save_cpu, bytes));
  return same ? 0 : 1;
}
