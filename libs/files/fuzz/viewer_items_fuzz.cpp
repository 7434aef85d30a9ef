// The viewer's side of item streams, fed what a host may send. The first
// byte chooses the side and the piece size the streams are read in.
// Receiving: up to three item streams from the host, each a header and a
// body, some ending in a reset, into one session's batches (two entries
// each at most). What lands on disk stays inside the downloads folder, holds
// no link and no part file left behind, a saved file is where its result
// says and as long, and every text the host and the window get is UTF-8.
// Sending: the console's test sending of a small folder against a host whose
// answers, results and stops on the item streams come from the input; it
// ends, and every line it prints is plain UTF-8 text.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <asio/experimental/awaitable_operators.hpp>

#include "zavc/core/clock.hpp"
#include "zavc/core/text.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/files/viewer_send.hpp"
#include "zavc/fuzz/scratch.hpp"
#include "item_bytes.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const fs::path& folder() {
  static const fs::path dir = zavc::fuzz::scratch_folder("viewer-items");
  return dir;
}

// Reads the input front to back; past its end every read gives zeros.
class Input {
 public:
  explicit Input(std::span<const std::uint8_t> d) : d_(d) {}
  std::uint8_t byte() { return d_.empty() ? 0 : take(1)[0]; }
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, d_.size());
    auto out = d_.first(n);
    d_ = d_.subspan(n);
    return out;
  }
  std::span<const std::uint8_t> rest() { return take(d_.size()); }
  bool empty() const { return d_.empty(); }

 private:
  std::span<const std::uint8_t> d_;
};

// Every sleep is over at once: the answers are all queued before they are
// waited for, and a wait for more ends the sending as a host that is silent.
class InstantClock final : public core::Clock {
 public:
  core::SteadyTime now() const override { return core::SteadyTime(core::Duration(ticks_.load())); }
  core::WallTime wall() const override { return core::WallTime{} + (now() - core::SteadyTime{}); }
  asio::awaitable<void> sleep_until(core::SteadyTime deadline) override {
    auto t = ticks_.load();
    const auto d = deadline.time_since_epoch().count();
    while (d > t && !ticks_.compare_exchange_weak(t, d)) {
    }
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  }

 private:
  std::atomic<core::Duration::rep> ticks_{0};
};

void receive(Input in, std::size_t piece) {
  static core::Runtime rt(1);
  const fs::path downloads = folder() / "downloads";
  std::error_code ec;
  fs::create_directories(downloads, ec);
  const std::uint8_t resets = in.byte();

  std::mutex m;
  std::vector<wire::ViewerMsg> reports;
  std::vector<viewer::ItemEvent> events;
  viewer::ItemReportSink report = [&](wire::ViewerMsg msg) {
    std::lock_guard lock(m);
    reports.push_back(std::move(msg));
  };
  viewer::ItemEventSink sink = [&](viewer::ItemEvent e) {
    std::lock_guard lock(m);
    events.push_back(std::move(e));
  };
  auto batches = std::make_shared<viewer::IncomingBatches>(files::SpaceRule{}, 2);
  auto stops = std::make_shared<viewer::ItemStops>();
  for (int i = 0; i < 3 && !in.empty(); ++i) {
    // Two bytes of length before each stream but the last.
    const std::size_t n = i < 2 ? (std::size_t{in.byte()} << 8 | in.byte()) : SIZE_MAX;
    std::optional<std::uint64_t> reset;
    if (resets & (1 << i)) reset = resets >> 3;
    auto stream = std::make_unique<zavc::fuzz::ItemBytes>(in.take(n), piece, reset);
    core::block_on(rt.executor(), viewer::receive_items(std::move(stream), report, sink, batches, downloads, stops));
  }

  for (const auto& msg : reports) {
    const auto* r = std::get_if<wire::vm::ItemsResult>(&msg);
    check(r != nullptr);
    check(text::is_valid_utf8(r->text));
  }
  std::set<std::string> saved;
  for (const auto& e : events) {
    if (const auto* f = std::get_if<viewer::ItemFileResult>(&e)) {
      check(text::is_valid_utf8(f->name) && text::is_valid_utf8(f->error));
      check(f->ok == f->error.empty() && f->ok == !f->name.empty());
      if (!f->ok) continue;
      saved.insert(f->name);
      const auto at = fs::symlink_status(downloads / f->name, ec);
      check(fs::is_regular_file(at) && fs::file_size(downloads / f->name, ec) == f->size);
    }
  }
  // A name the host chose may end in ".part": it was saved so. A part file
  // of the saver's own left behind is no saved name.
  for (auto it = fs::recursive_directory_iterator(folder(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    check(!fs::is_symlink(it->symlink_status(ec)));
    check(it->path().lexically_relative(folder()).string().starts_with("downloads"));
    if (it->path().extension() == ".part" && it->path().parent_path() == downloads)
      check(saved.contains(it->path().filename().string()));
  }
}

// The host's part of a sending: how it treats each item stream it takes
// (read whole, or stopped with a code after some bytes).
struct StreamRule {
  std::optional<std::uint64_t> stop;
  std::size_t after = 0;
};

core::Task<void> serve(std::shared_ptr<files::MemoryLink> link, std::vector<StreamRule> rules) {
  std::size_t next = 0;
  for (;;) {
    auto st = co_await link->accept_item_stream();
    if (!st) co_return;
    const StreamRule rule = next < rules.size() ? rules[next++] : StreamRule{};
    std::vector<std::uint8_t> buf(4096);
    std::size_t got = 0;
    for (;;) {
      if (rule.stop && got >= rule.after) {
        (*st)->stop(*rule.stop);
        break;
      }
      auto n = co_await (*st)->read_some(buf);
      if (!n || *n == 0) break;
      got += *n;
    }
  }
}

void send(Input in) {
  static core::Runtime rt(1);
  const fs::path from = folder() / "send";
  std::error_code ec;
  fs::create_directories(from / "sub", ec);
  fs::create_directories(from / "empty", ec);
  std::ofstream(from / "a.txt") << "один";
  std::ofstream(from / "sub" / "b.bin") << std::string(3000, 'b');

  auto host_msgs = std::make_shared<core::MpscQueue<wire::HostMsg>>();
  std::vector<StreamRule> rules;
  while (!in.empty()) {
    const std::uint8_t op = in.byte();
    const std::uint8_t arg = in.byte();
    auto text = in.take(in.byte() % 48);
    std::string said(text.begin(), text.end());
    switch (op % 4) {
      case 0:
        host_msgs->push(wire::hm::OfferAnswer{arg % 3u, (op & 4) != 0, std::move(said)});
        break;
      case 1:
        host_msgs->push(wire::hm::ItemsResult{arg, (op & 4) != 0, std::move(said)});
        break;
      case 2:
        host_msgs->push(wire::hm::Chat{std::move(said)});
        break;
      case 3:
        rules.push_back(StreamRule{op & 4 ? std::optional<std::uint64_t>(arg % 12) : std::nullopt, arg * 64u});
        break;
    }
  }
  host_msgs->close();

  auto [viewer_end, host_end] = files::memory_link_pair(64 * 1024);
  InstantClock clock;
  std::ostringstream out;
  viewer::SendFilesSetup setup;
  setup.clock = &clock;
  setup.out = &out;
  // The sending closes the link when it ends, which ends the host's part.
  auto sending = [](std::shared_ptr<files::MemoryLink> link, std::shared_ptr<core::MpscQueue<wire::HostMsg>> host_msgs,
                    fs::path from, viewer::SendFilesSetup setup) -> core::Task<void> {
    auto task = viewer::send_files(
        link, [](wire::ViewerMsg) {}, std::move(host_msgs), std::move(from), setup);
    co_await std::move(task);
    link->close();
  };
  auto both = [](core::Task<void> a, core::Task<void> b) -> core::Task<void> {
    using namespace asio::experimental::awaitable_operators;
    co_await (std::move(a) && std::move(b));
  };
  core::block_on(rt.executor(), both(serve(host_end, std::move(rules)), sending(viewer_end, host_msgs, from, setup)));

  const std::string said = out.str();
  check(text::is_valid_utf8(said));
  for (char c : said) check(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Input in(std::span(data, size));
  const std::uint8_t first = in.byte();
  if (first & 0x80) {
    send(in);
  } else {
    receive(in, 1 + (first & 0x7f) * 4u);
  }
  std::error_code ec;
  fs::remove_all(folder(), ec);
  return 0;
}
