// A viewer in a process of its own, for the two-process transfer test. It
// dials the host on loopback, offers what it was given as batch 1 on the
// control stream and sends it once the host accepts, saves whatever the host
// sends, and prints one line per event on standard output. It ends when the
// host closes the connection. With FILES_E2E_STOP_AFTER=N in its
// environment it stops its own sending once N bytes have gone, as the
// person's "Отменить" does.
// Usage: files_e2e_viewer HOST_KEY_HEX PORT DOWNLOADS [PATH...]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "zavc/files/offer.hpp"
#include "zavc/files/p2p_link.hpp"
#include "zavc/files/send.hpp"
#include "zavc/files/viewer_items.hpp"
#include "quic_helpers.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/wire/host_msg.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zavc;

namespace {

// Flushed line by line: standard output into a pipe is otherwise buffered in blocks, and a process
// waiting for a line would not see it in time.
void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Two hex digits make one byte. The length is checked first, so the substr calls below stay within
// the text.
std::optional<p2p::PublicKey> parse_key(std::string_view hex) {
  p2p::PublicKey key{};
  if (hex.size() != key.size() * 2) return std::nullopt;
  for (std::size_t i = 0; i < key.size(); ++i) {
    char* end = nullptr;
    std::string byte(hex.substr(i * 2, 2));
    key[i] = static_cast<std::uint8_t>(std::strtoul(byte.c_str(), &end, 16));
    // strtoul must have used both characters: for "0g" it stops after the "0", end points at the
    // "g", and the key is refused.
    if (end != byte.c_str() + 2) return std::nullopt;
  }
  return key;
}

using Outbox = core::MpscQueue<wire::ViewerMsg>;

// The one writer of the control stream. The offer, the capabilities and the item reports all go
// through the Outbox, so their bytes cannot interleave. A message that does not encode is skipped;
// a failed write ends the task.
core::Task<void> write_control(p2p::SendStream send, std::shared_ptr<Outbox> out) {
  while (auto m = co_await out->pop()) {
    std::vector<std::uint8_t> bytes;
    if (!wire::encode_viewer_msg(*m, bytes)) continue;
    if (!co_await send.write_all(bytes)) co_return;
  }
}

// Shared between print_send_event, which sets it, and the send_batch task that run() starts with
// it. It is global because the event sink is a plain function.
std::shared_ptr<files::TransferStop> g_stop = std::make_shared<files::TransferStop>();
// Set in main before the runtime exists, and just read afterwards, so it needs no lock.
std::optional<std::uint64_t> g_stop_after;

void print_send_event(files::BatchSendEvent e) {
  if (auto* p = std::get_if<files::BatchProgress>(&e)) {
    say(fmt::format("progress {} {}", p->sent, p->total));
    // With N = 1000 and progress at 600, 1200 and 1300, the stop falls at 1200; the stopped()
    // check keeps a later event from printing it again.
    if (g_stop_after && p->sent >= *g_stop_after && !g_stop->stopped()) {
      g_stop->stop();
      say("stopped");
    }
  } else if (auto* d = std::get_if<files::BatchDone>(&e)) {
    // The number is the event's skipped field, not an amount sent.
    say(fmt::format("sent {}", d->skipped));
  } else {
    say("send-failed " + std::get<files::BatchFailed>(e).text);
  }
}

void print_item_event(viewer::ItemEvent e) {
  if (auto* entry = std::get_if<viewer::ItemEntryResult>(&e)) {
    say(fmt::format("saved {} {} {}", entry->batch, entry->size, entry->ok ? 1 : 0));
  } else {
    auto& one = std::get<viewer::ItemFileResult>(e);
    say(fmt::format("file {} {}", one.ok ? 1 : 0, one.ok ? one.name : one.error));
  }
}

// Gives 2 when the connection, the control stream or the collection fails, and 0 once reading from
// the host has ended. Receiving and control writing run as tasks of their own beside the read
// loop.
core::Task<int> run(p2p::Endpoint ep, p2p::EndpointAddr host, fs::path downloads, std::vector<fs::path> paths) {
  auto conn = co_await ep.connect(host, files::testing::k_session_alpn, 10s);
  if (!conn) {
    say("connect-failed " + conn.error().full());
    co_return 2;
  }
  auto control = co_await conn->open_bi();
  if (!control) co_return 2;
  auto link = files::quic_item_link(*conn);
  auto out = std::make_shared<Outbox>();
  auto ex = co_await asio::this_coro::executor;
  core::spawn(ex, write_control(std::move(control->send), out));
  // The lambda holds its own share of the Outbox, so a report made after run() has returned still
  // has a queue to go to.
  core::spawn(ex, viewer::accept_item_streams(
                      link, [out](wire::ViewerMsg m) { out->push(std::move(m)); }, print_item_event, downloads));

  // The control stream shows up at the host with its first bytes.
  out->push(wire::vm::ViewerCaps{0});
  std::optional<files::CollectedOffer> plan;
  if (!paths.empty()) {
    auto collected = files::collect_offer(paths);
    if (!collected) {
      say("collect-failed " + collected.error().full());
      co_return 2;
    }
    // Kept until the answer comes: the entries sent must be those the offer described.
    plan = std::move(*collected);
    wire::Offer offer = plan->offer;
    offer.batch = 1;
    out->push(offer);
    say(fmt::format("offered {}", offer.count));
  }

  for (;;) {
    auto m = co_await wire::read_host_msg(control->recv);
    // The outer result is empty when reading fails, the inner one when no further message comes;
    // both end the loop.
    if (!m || !*m) break;
    if (auto* a = std::get_if<wire::hm::OfferAnswer>(&**m)) {
      say(fmt::format("answer {} {}", a->batch, a->accepted ? 1 : 0));
      if (a->accepted && a->batch == 1 && plan) {
        core::spawn(ex, files::send_batch(link, std::move(plan->entries), 1, 1, print_send_event, nullptr, g_stop));
        // An empty plan marks the batch as already started, so a repeated acceptance does not send
        // it twice.
        plan.reset();
      }
    } else if (auto* r = std::get_if<wire::hm::ItemsResult>(&**m)) {
      say(fmt::format("result {} {}{}", r->batch, r->ok ? 1 : 0, r->ok ? "" : " " + r->text));
    } else if (auto* o = std::get_if<wire::Offer>(&**m)) {
      say(fmt::format("host-offer {} {}", o->batch, o->count));
    }
  }
  // Wakes write_control, whose pop then comes back empty and ends the task.
  out->close();
  co_return 0;
}

}  // namespace

// Exits with 64 for bad arguments, 2 when the endpoint cannot be bound, and otherwise with what
// run() gives.
int main(int argc, char** argv) {
  if (argc < 4) {
    std::fputs("usage: files_e2e_viewer HOST_KEY_HEX PORT DOWNLOADS [PATH...]\n", stderr);
    return 64;
  }
  auto key = parse_key(argv[1]);
  if (!key) return 64;
  p2p::EndpointAddr host{
      *key,
      std::nullopt,
      {p2p::UdpAddr(asio::ip::make_address("127.0.0.1"), static_cast<std::uint16_t>(std::atoi(argv[2])))}};
  // With just the three required arguments this range is empty, and the viewer offers nothing but
  // still receives.
  std::vector<fs::path> paths(argv + 4, argv + argc);
  if (const char* after = std::getenv("FILES_E2E_STOP_AFTER")) g_stop_after = std::strtoull(after, nullptr, 10);

  core::Runtime rt{2};
  auto ep = p2p::Endpoint::bind(rt.executor(), p2p::testing::loopback_config({}));
  if (!ep) return 2;
  int rc = core::block_on(rt.executor(), run(*ep, host, argv[3], paths));
  // The endpoint is closed while the runtime still has its threads; the runtime goes last.
  ep->close();
  rt.shutdown();
  return rc;
}
