#include "clip/clip.hpp"

#include "zavc/core/log.hpp"
#include "zavc/core/panic.hpp"

namespace zavc::clip {
namespace {

constexpr const char* k_log = "zavlink_poc::clip";

void drain(TextReceiver& incoming, const std::stop_token& stop) {
  while (incoming.recv(stop)) {
  }
}

}  // namespace

void clipboard_thread(TextReceiver incoming, std::shared_ptr<std::atomic<bool>> enabled, Outgoing outgoing,
                      ClipEnv env) {
  auto opened = env.open ? env.open() : platform::open_clipboard();
  if (!opened) {
    ZLOG_WARN(k_log, "буфер обмена недоступен", log::kv("error", opened.error().full()));
    drain(incoming, env.stop);
    return;
  }
  platform::Clipboard& board = **opened;
  std::string last;
  if (auto now = board.read_text(); now && *now) last = std::move((*now)->text);

  for (;;) {
    std::string text;
    auto status = incoming.recv_until(std::chrono::steady_clock::now() + env.poll, text, env.stop);
    if (status == core::RecvStatus::Closed) break;
    if (status == core::RecvStatus::Received) {
      if (!enabled->load() || text == last) continue;
      if (auto r = board.write_text(text); !r) {
        ZLOG_WARN(k_log, "текст не записан в буфер обмена", log::kv("error", r.error().full()));
        continue;
      }
      // Remembered, so the next look does not send it back.
      last = std::move(text);
      continue;
    }
    auto now = board.read_text();
    if (!now || !*now || (*now)->text == last) continue;
    last = std::move((*now)->text);
    // Another session's thread put it there: it came from that session's
    // peer, not from the user here, and is not passed on to this peer.
    if ((*now)->writer != 0 && (*now)->writer != board.id()) continue;
    if (!enabled->load() || last.empty() || last.size() > k_max_text) continue;
    ZLOG_DEBUG(k_log, "буфер обмена → та сторона", log::kv("len", last.size()));
    outgoing(last);
  }
}

bool start_clipboard_thread(core::ThreadGroup& owner, TextReceiver incoming, std::shared_ptr<std::atomic<bool>> enabled,
                            Outgoing outgoing, ClipEnv env) {
  auto started =
      owner.start("zavc-clipboard", [rx = std::move(incoming), on = std::move(enabled), out = std::move(outgoing),
                                     e = std::move(env)](std::stop_token stop) mutable {
        e.stop = std::move(stop);
        clipboard_thread(std::move(rx), std::move(on), std::move(out), std::move(e));
      });
  if (!started) {
    ZLOG_WARN(k_log, "поток буфера обмена не запустился", log::kv("error", started.error().full()));
    return false;
  }
  return true;
}

}  // namespace zavc::clip
