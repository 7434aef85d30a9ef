/*
 * Offers one path to the host as batch 1 and, if the host accepts, streams its entries and counts
 * the results, writing a line to the output at each stage. send_files goes strictly in order:
 * delay, collection, offer, an optional remote click, the answer, the sending, the results. The
 * click's position is polled from a file until that file holds two numbers. Host messages come
 * from a queue, and those of other kinds taken while waiting are dropped, so another reader cannot
 * count on seeing them.
 */
#include "zavc/files/viewer_send.hpp"

#include <cstdlib>
#include <iostream>
#include <sstream>

#include <asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>

#include "zavc/files/offer.hpp"
#include "zavc/files/send.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/text.hpp"
#include "zavc/wire/names.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace zavc::viewer {

namespace {

// Two unsigned 16-bit numbers separated by white space, or nothing.
std::optional<std::pair<std::uint16_t, std::uint16_t>> click_point(const fs::path& file) {
  // A file that is missing or not yet readable gives nothing, and send_files tries again at its
  // next poll.
  auto text = core::read_file(file, 4096);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  std::vector<std::uint16_t> nums;
  std::istringstream in(*text);
  std::string piece;
  while (in >> piece) {
    std::string_view p = piece;
    if (p.starts_with('+')) p.remove_prefix(1);
    // Pieces that do not qualify are skipped, not fatal. Five digits at most keep stoul far from
    // overflow, and the range is checked afterwards: "+00120" gives 120, "70000" passes here but
    // is dropped below.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string_view::npos) continue;
    unsigned long v = std::stoul(std::string(p));
    if (v > 65535) continue;
    nums.push_back(static_cast<std::uint16_t>(v));
  }
  // Exactly two: one number may be a file half written, and with three it is unclear which are
  // meant.
  if (nums.size() != 2) return std::nullopt;
  return std::pair{nums[0], nums[1]};
}

// The next host message before the deadline. A deadline rather than a
// duration: time that passes between two waits is not given again.
core::Task<std::optional<wire::HostMsg>> next_msg(core::Clock& clock, core::SteadyTime deadline,
                                                  core::MpscQueue<wire::HostMsg>& q) {
  using namespace asio::experimental::awaitable_operators;
  // Whichever finishes first cancels the other. Index 0 is the queue; an empty pop is passed on as
  // it is, so callers cannot tell it from a passed deadline.
  auto got = co_await (q.pop() || clock.sleep_until(deadline));
  if (got.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(got));
}

}  // namespace

core::Task<void> send_files(std::shared_ptr<files::ItemLink> link, std::function<void(wire::ViewerMsg)> send,
                            std::shared_ptr<core::MpscQueue<wire::HostMsg>> host_msgs, fs::path path,
                            SendFilesSetup setup) {
  core::Clock& clock = setup.clock ? *setup.clock : core::system_clock();
  std::ostream& out = setup.out ? *setup.out : std::cerr;
  auto say = [&out](const std::string& line) { out << "[файлы] " << line << '\n' << std::flush; };

  co_await clock.sleep(k_send_delay);
  auto collect = [&path] {
    const fs::path chosen[] = {path};
    return files::collect_offer(chosen);
  };
  // Collecting reads the disk, so it is handed to spawn_blocking instead of holding up the
  // executor.
  auto collected = co_await core::spawn_blocking(collect);
  if (!collected) {
    say(fmt::format("не собраны: {}", collected.error().full()));
    co_return;
  }
  wire::Offer offer = collected->offer;
  offer.batch = 1;
  // The middle of the 16-bit range in both directions.
  offer.point = wire::OfferPoint{32768, 32768};
  say(fmt::format("предлагаю {} ({} элементов)", wire::items_label(offer), offer.count));
  send(wire::ViewerMsg{offer});

  const std::optional<fs::path>& click_file = setup.click_file;
  if (click_file) {
    const auto until = clock.now() + k_click_wait;
    for (;;) {
      if (auto p = click_point(*click_file)) {
        say(fmt::format("щёлкаю удалённо в {} {}", p->first, p->second));
        send(wire::vm::MouseMove{p->first, p->second});
        co_await clock.sleep(200ms);
        send(wire::vm::MouseButton{1, true});
        send(wire::vm::MouseButton{1, false});
        break;
      }
      // Gives up when another pause would overrun the wait. The file is looked at once in any
      // case, and without a point the transfer goes on with no click.
      if (clock.now() + 200ms > until) break;
      co_await clock.sleep(200ms);
    }
  }

  // Set once, after the click phase, so unrelated messages do not prolong the wait for the answer.
  const auto deadline = clock.now() + k_answer_wait;
  std::optional<wire::hm::OfferAnswer> answer;
  while (!answer) {
    auto msg = co_await next_msg(clock, deadline, *host_msgs);
    if (!msg) break;
    if (auto* a = std::get_if<wire::hm::OfferAnswer>(&*msg); a && a->batch == 1) answer = *a;
  }
  if (!answer) {
    say("хост не ответил");
    co_return;
  }
  // The text comes from the host and goes to a terminal, so it is sanitized first.
  say(fmt::format("хост {}: {}", answer->accepted ? "принял" : "отклонил", text::sanitize_for_terminal(answer->text)));
  if (!answer->accepted) co_return;

  files::BatchSendSink ignore = [](files::BatchSendEvent) {};
  // Made before it is awaited, for the same reason as the task in receive_in_slot.
  auto sending = files::send_batch(link, std::move(collected->entries), 1, 1, ignore, setup.clock);
  co_await std::move(sending);

  std::uint32_t saved = 0, failed = 0;
  while (saved + failed < offer.count) {
    // Here the deadline is renewed with each message, so a long batch may take its time while the
    // host keeps talking. A silence of k_result_wait ends the count early, and the summary then
    // adds up to less than offer.count.
    auto msg = co_await next_msg(clock, clock.now() + k_result_wait, *host_msgs);
    if (!msg) break;
    if (auto* r = std::get_if<wire::hm::ItemsResult>(&*msg)) ++(r->ok ? saved : failed);
  }
  say(fmt::format("сохранено {} из {}, ошибок {}", saved, offer.count, failed));
}

}  // namespace zavc::viewer
