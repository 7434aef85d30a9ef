// Attacks on the file receivers over loopback QUIC, for the figures of their
// guards; the program uses only what older builds have too, so one source
// measures an older library beside a newer one.
//   files_hostile offer <folder>: a viewer offers "note.txt, 1 Б", the host's
//     person accepts, and the viewer streams run-me.sh, then note.txt, of
//     10 MiB each: what the host saved, under which names.
//   files_hostile push <folder> [files]: a host sends a viewer one batch of
//     64 MiB files (40 by default) without a question: what landed in the
//     folder, how fast, and what the disk has left.
#include <sys/statvfs.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/files/host_receive.hpp"
#include "zavc/files/p2p_link.hpp"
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

namespace {

using Pair = zavc::bench::LoopbackPair;
using zavc::bench::connect_pair;

// Waits on the runtime until done() holds, at most a minute.
template <class F>
Task<bool> until(F done) {
  asio::steady_timer t(co_await asio::this_coro::executor);
  for (auto end = Clock::now() + 60s; Clock::now() < end;) {
    if (done()) co_return true;
    t.expires_after(5ms);
    co_await t.async_wait(asio::use_awaitable);
  }
  co_return false;
}

std::uint64_t free_bytes(const fs::path& dir) {
  struct statvfs v {};
  if (::statvfs(dir.c_str(), &v) != 0) return 0;
  return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
}

// Every regular file below dir: its path and size.
std::uint64_t list_files(const fs::path& dir, bool print) {
  std::uint64_t total = 0;
  if (!fs::exists(dir)) return 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    total += e.file_size();
    if (print) {
      std::printf("    saved %s, %ju bytes\n", fs::relative(e.path(), dir).c_str(),
                  static_cast<uintmax_t>(e.file_size()));
    }
  }
  return total;
}

void write_bytes(const fs::path& p, std::uint64_t n) {
  std::ofstream out(p, std::ios::binary);
  std::vector<char> chunk(1 << 20, 'x');
  for (std::uint64_t left = n; left > 0;) {
    auto k = static_cast<std::streamsize>(std::min<std::uint64_t>(left, chunk.size()));
    out.write(chunk.data(), k);
    left -= static_cast<std::uint64_t>(k);
  }
}

int offer(zavc::core::Runtime& rt, Pair p, const fs::path& base) {
  const fs::path src = base / "viewer";
  const fs::path downloads = base / "host";
  fs::create_directories(src);
  write_bytes(src / "run-me.sh", 10 << 20);
  write_bytes(src / "note.txt", 10 << 20);

  std::vector<zavc::wire::HostMsg> sent;
  std::mutex sent_mutex;
  std::vector<zavc::host::FileEvent> events;
  std::mutex events_mutex;
  zavc::host::SessionFiles::Setup setup;
  setup.send = [&](zavc::wire::HostMsg m) {
    std::lock_guard lock(sent_mutex);
    sent.push_back(std::move(m));
  };
  setup.downloads = downloads;
  setup.print = [](std::string_view) {};
  auto session = std::make_shared<zavc::host::SessionFiles>(std::move(setup));
  // The host session's part: one receive task per item stream.
  auto serve = [](std::shared_ptr<zavc::files::ItemLink> link, std::shared_ptr<zavc::host::SessionFiles> s,
                  zavc::host::FileEventSink sink) -> Task<void> {
    auto ex = co_await asio::this_coro::executor;
    for (;;) {
      auto stream = co_await link->accept_item_stream();
      if (!stream) co_return;
      zavc::core::spawn(ex, zavc::host::receive_items(std::move(*stream), "зритель", "зритель", s, sink, {}));
    }
  };
  zavc::core::spawn(rt.executor(),
                    serve(zavc::files::quic_item_link(p.receiver), session, [&](zavc::host::FileEvent e) {
                      std::lock_guard lock(events_mutex);
                      events.push_back(std::move(e));
                    }));
  auto viewer = zavc::files::quic_item_link(p.sender);
  int failures = 0;
  std::uint32_t batch = 0;
  for (const char* name : {"run-me.sh", "note.txt"}) {
    // What the person was shown and accepted.
    zavc::wire::Offer o;
    o.batch = ++batch;
    o.count = 1;
    o.files = 1;
    o.bytes = 1;
    o.items = {{"note.txt", 1, 1, false}};
    session->incoming().add_batch(o.batch, zavc::host::make_incoming_batch(downloads, o));
    auto t0 = Clock::now();
    zavc::core::block_on(rt.executor(), zavc::files::send_batch(viewer, {{src / name, name, 1, false}}, o.batch, 1,
                                                                [](zavc::files::BatchSendEvent) {}));
    bool reported = zavc::core::block_on(rt.executor(), until([&] {
                                           std::lock_guard lock(events_mutex);
                                           return events.size() == batch;
                                         }));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::printf("offer \"note.txt, 1 Б\" accepted; the viewer streams %s, 10,485,760 bytes (%.0f ms)\n", name, ms);
    if (!reported) {
      std::printf("    no report\n");
      ++failures;
      continue;
    }
    {
      std::lock_guard lock(sent_mutex);
      for (const auto& m : sent) {
        if (const auto* r = std::get_if<zavc::wire::hm::ItemsResult>(&m)) {
          std::printf("    viewer told: %s \"%s\"\n", r->ok ? "saved" : "not saved", r->text.c_str());
        }
      }
      sent.clear();
    }
    {
      std::lock_guard lock(events_mutex);
      const auto& b = std::get<zavc::host::BatchReceived>(events.back());
      std::printf("    host's report: ok %u, failed %u, %ju bytes, label %s%s%s\n", b.ok, b.failed,
                  static_cast<uintmax_t>(b.bytes), b.items_label.c_str(),
                  b.reason.empty() ? "" : ", why: ", b.reason.c_str());
    }
  }
  std::uint64_t stored = list_files(downloads, true);
  std::printf("  stored in the host's folder: %ju bytes\n", static_cast<uintmax_t>(stored));
  return failures;
}

int push(zavc::core::Runtime& rt, Pair p, const fs::path& base, std::size_t files) {
  constexpr std::uint64_t k_file = 64ull << 20;
  const fs::path src = fs::temp_directory_path() / ("zavc-push-src-" + std::to_string(::getpid()));
  const fs::path downloads = base / "viewer";
  fs::create_directories(src);
  fs::create_directories(downloads);
  write_bytes(src / "big.bin", k_file);
  std::vector<zavc::files::BatchEntry> entries;
  for (std::size_t i = 0; i < files; ++i) {
    entries.push_back({src / "big.bin", "part-" + std::to_string(i) + ".bin", k_file, false});
  }
  const std::uint64_t before = free_bytes(downloads);
  std::atomic<std::size_t> done{0}, refused{0};
  zavc::core::spawn(rt.executor(), zavc::viewer::accept_item_streams(
                                       zavc::files::quic_item_link(p.receiver), [](zavc::wire::ViewerMsg) {},
                                       [&](zavc::viewer::ItemEvent e) {
                                         if (!std::get<zavc::viewer::ItemEntryResult>(e).ok) ++refused;
                                         ++done;
                                       },
                                       downloads));
  auto t0 = Clock::now();
  std::string failed;
  zavc::core::block_on(rt.executor(), zavc::files::send_batch(zavc::files::quic_item_link(p.sender), entries, 1, 1,
                                                              [&](zavc::files::BatchSendEvent e) {
                                                                if (auto* f = std::get_if<zavc::files::BatchFailed>(&e))
                                                                  failed = f->text;
                                                              }));
  zavc::core::block_on(rt.executor(), until([&] { return done.load() == files; }));
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const std::uint64_t landed = list_files(downloads, false);
  const std::uint64_t after = free_bytes(downloads);
  std::printf("push of %zu x 64 MiB unasked into a folder with %ju bytes free\n", files,
              static_cast<uintmax_t>(before));
  std::printf("  landed %ju bytes in %.1f s; %zu entries refused%s%s\n", static_cast<uintmax_t>(landed), s,
              refused.load(), failed.empty() ? "" : "; batch failed: ", failed.c_str());
  std::printf("  free afterwards: %ju bytes\n", static_cast<uintmax_t>(after));
  fs::remove_all(src);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (argc < 3 || (mode != "offer" && mode != "push")) {
    std::fprintf(stderr, "usage: files_hostile offer|push <folder> [files]\n");
    return 2;
  }
  const fs::path base = argv[2];
  int rc = 0;
  {
    zavc::core::Runtime rt(4);
    auto server = *zavc::p2p::Endpoint::bind(rt.executor(), zavc::p2p::testing::loopback_config({"zavc/session/1"}));
    auto client = *zavc::p2p::Endpoint::bind(rt.executor(), zavc::p2p::testing::loopback_config({}));
    auto p = zavc::core::block_on(rt.executor(), connect_pair(server, client));
    if (mode == "offer") {
      rc = offer(rt, p, base);
    } else {
      rc = push(rt, p, base, argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 40);
    }
    p.sender.close(0, "");
    server.close();
    client.close();
    rt.shutdown();
  }
  return rc;
}
