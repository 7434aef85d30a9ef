// The session's audio datagrams: the queue from audio threads, the pump to
// the connection, parsing, reading, and the in-process pair.
#include "zavc/calls/link.hpp"

#include "zavc/core/log.hpp"

namespace zavc::calls {
namespace {

constexpr const char* k_log = "zavlink_poc::calls";

}  // namespace

bool DatagramQueue::push(Datagram datagram) {
  if (queue_.closed()) return false;
  // Two producers (voice and computer sound) may each drop one: harmless.
  if (queue_.size() >= capacity_ && queue_.try_pop()) dropped_.fetch_add(1);
  return queue_.push(std::move(datagram));
}

AudioTransport send_audio_datagram(std::shared_ptr<DatagramQueue> queue) {
  return [queue = std::move(queue)](Datagram d) {
    if (!queue->push(std::move(d))) ZLOG_TRACE(k_log, "датаграмма звука не ушла", log::kv("error", "сессия закрыта"));
  };
}

AudioTransport port_transport(std::shared_ptr<DatagramPort> port) {
  return [port = std::move(port)](Datagram d) {
    auto sent = port->send_datagram(d);
    if (!sent) ZLOG_TRACE(k_log, "датаграмма звука не ушла", log::kv("error", sent.error().full()));
  };
}

core::Task<void> pump_datagrams(std::shared_ptr<DatagramQueue> queue, std::shared_ptr<DatagramPort> port) {
  while (auto d = co_await queue->pop()) {
    auto sent = port->send_datagram(*d);
    if (!sent) ZLOG_TRACE(k_log, "датаграмма звука не ушла", log::kv("error", sent.error().full()));
  }
}

std::optional<AudioDatagram> parse_audio_datagram(std::span<const std::uint8_t> data) {
  if (data.size() < 4 || data[0] < 1 || data[0] > 3) return std::nullopt;
  AudioDatagram d;
  d.code = static_cast<std::uint8_t>(data[0] - 1);
  d.seq = static_cast<std::uint16_t>((data[1] << 8) | data[2]);
  d.packet = data.subspan(3);
  return d;
}

void feed_link_datagram(CallLink& link, std::span<const std::uint8_t> data) {
  if (auto d = parse_audio_datagram(data)) feed_link_audio(link, d->code, d->seq, d->packet);
}

core::Task<Error> read_datagrams(std::shared_ptr<DatagramPort> port,
                                 std::function<void(std::span<const std::uint8_t>)> on_datagram) {
  for (;;) {
    auto d = co_await port->read_datagram();
    if (!d) co_return std::move(d).error();
    on_datagram(*d);
  }
}

std::pair<std::shared_ptr<MemoryDatagramPort>, std::shared_ptr<MemoryDatagramPort>> MemoryDatagramPort::pair() {
  auto ab = std::make_shared<core::MpscQueue<Datagram>>();
  auto ba = std::make_shared<core::MpscQueue<Datagram>>();
  auto a = std::make_shared<MemoryDatagramPort>();
  auto b = std::make_shared<MemoryDatagramPort>();
  a->outbox_ = ab;
  a->inbox_ = ba;
  b->outbox_ = ba;
  b->inbox_ = ab;
  return {a, b};
}

Result<void> MemoryDatagramPort::send_datagram(std::span<const std::uint8_t> data) {
  if (!outbox_->push(Datagram(data.begin(), data.end()))) return fail("соединение закрыто");
  sent_.fetch_add(1);
  return {};
}

core::Task<Result<Datagram>> MemoryDatagramPort::read_datagram() {
  auto d = co_await inbox_->pop();
  if (!d) co_return fail("соединение закрыто");
  co_return std::move(*d);
}

void MemoryDatagramPort::close() {
  inbox_->close();
  outbox_->close();
}

}  // namespace zavc::calls
