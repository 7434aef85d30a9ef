#include "zavc/viewer/records.hpp"

namespace zavc::viewer {

namespace {

core::Task<void> refuse_items(p2p::Connection conn) {
  for (;;) {  // each stream is released unread: stopped with code 0
    auto s = co_await conn.accept_uni();
    if (!s) co_return;
  }
}

}  // namespace

EventSink queue_sink(std::shared_ptr<core::MpscQueue<ViewerEvent>> queue) {
  return [queue = std::move(queue)](ViewerEvent e) { queue->push(std::move(e)); };
}

ItemAcceptor refuse_item_streams() {
  return [](p2p::Connection conn) { return refuse_items(std::move(conn)); };
}

}  // namespace zavc::viewer
