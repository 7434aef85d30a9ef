#include "zavc/viewer/session_tasks.hpp"

#include <vector>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/p2p/route.hpp"
#include "zavc/wire/session_codes.hpp"

namespace zavc::viewer {

namespace {

constexpr std::string_view k_log = "zavlink_poc::viewer";

}  // namespace

core::Task<void> send_loop(MsgQueue::Receiver rx, Flag input_enabled, std::unique_ptr<core::SendStream> tx) {
  std::vector<std::uint8_t> buf;
  buf.reserve(64);
  std::vector<wire::ViewerMsg> batch;
  while (co_await rx.next_batch(batch)) {
    buf.clear();
    const bool input = input_enabled->load(std::memory_order_acquire);
    for (const auto& msg : batch) {
      if (!input && wire::is_input(msg)) continue;
      if (auto r = wire::encode_viewer_msg(msg, buf); !r) {
        ZLOG_DEBUG(k_log, "сообщение хосту не закодировано", log::kv("error", r.error().full()));
      }
    }
    batch.clear();
    if (buf.empty()) continue;
    if (auto w = co_await tx->write_all(buf); !w) {
      ZLOG_DEBUG(k_log, "запись хосту не удалась", log::kv("error", w.error().full()));
      break;
    }
  }
  (void)tx->finish();
}

core::Task<void> datagram_loop(p2p::Connection conn, std::shared_ptr<ViewerCallState> call) {
  for (;;) {
    auto d = co_await conn.read_datagram();
    if (!d) co_return;
    if (call) call->datagram(*d);
  }
}

core::Task<void> path_log(std::function<p2p::PathStats()> read, core::Clock& clock, std::optional<p2p::PathKind> opened,
                          core::Duration every) {
  std::optional<p2p::PathKind> seen = opened;
  for (;;) {
    const p2p::PathStats path = read();
    if (path.selected) {
      if (seen && *seen != path.kind) {
        ZLOG_INFO(k_log, "сеанс: путь сменился", log::kv("path", p2p::path_text(path)));
      }
      seen = path.kind;
    }
    co_await clock.sleep(every);
  }
}

std::optional<std::string> close_reason_text(const p2p::CloseReason& reason) {
  if (p2p::link_lost(reason)) return "Связь с компьютером потеряна.";
  switch (reason.kind) {
    case p2p::CloseKind::Application:
      if (reason.code == wire::code(wire::CloseCode::EndedByHost)) return "Сеанс разорван на том компьютере.";
      if (reason.code == wire::code(wire::CloseCode::CallEnded)) return "Звонок завершён.";
      return "Сеанс завершён на том компьютере.";
    case p2p::CloseKind::LocallyClosed:
      return std::nullopt;
    default:
      break;
  }
  return fmt::format("Соединение закрыто: {}", reason.text());
}

core::Task<void> close_notice(p2p::Connection conn, Flag live, EventSink sink) {
  const p2p::CloseReason reason = co_await conn.closed();
  live->store(false, std::memory_order_release);
  if (sink) sink(Closed{close_reason_text(reason), p2p::link_lost(reason)});
}

}  // namespace zavc::viewer
