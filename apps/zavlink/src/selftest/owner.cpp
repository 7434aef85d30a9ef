#include "selftest/owner.hpp"

#include "zavc/calls/quic_port.hpp"
#include "selftest/call_media.hpp"
#include "zavc/files/p2p_link.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/platform/desktop.hpp"

namespace zavc::selftest {

namespace {

void close_all(OwnerChannels& ch) {
  ch.info->close();
  ch.frames->close();
  ch.chat->close();
  ch.files->close();
  ch.batch_answers->close();
  ch.batch_offers->close();
  ch.items->close();
  ch.sound->close();
  ch.owner_mouse->close();
  ch.share->close();
  ch.control->close();
  ch.roster->close();
  ch.closed->close();
}

// Hands each event to its channel, in arrival order, until the close notice.
core::Task<void> demultiplex(std::shared_ptr<core::MpscQueue<viewer::ViewerEvent>> events, OwnerChannels ch) {
  for (;;) {
    auto e = co_await events->pop();
    if (!e) break;
    if (auto* info = std::get_if<wire::hm::SessionInfo>(&*e)) {
      if (!info->monitors.empty()) ch.monitor_lists->fetch_add(1);
      ch.info->push(host_info(*info));
    } else if (auto* chat = std::get_if<wire::hm::Chat>(&*e)) {
      ch.chat->push(chat->text);
    } else if (auto* r = std::get_if<wire::hm::ItemsResult>(&*e)) {
      ch.files->push(FileResult{r->batch, r->ok, r->text});
    } else if (auto* a = std::get_if<wire::hm::OfferAnswer>(&*e)) {
      ch.batch_answers->push(BatchAnswer{a->batch, a->accepted, a->text});
    } else if (auto* offer = std::get_if<wire::Offer>(&*e)) {
      ch.batch_offers->push(*offer);
    } else if (auto* call = std::get_if<wire::hm::CallState>(&*e)) {
      ch.sound->push(SoundState{call->sound, call->sound_flag, static_cast<std::uint8_t>(call->status)});
    } else if (auto* owner = std::get_if<wire::hm::OwnerActive>(&*e)) {
      ch.owner_mouse->push(owner->active);
    } else if (auto* share = std::get_if<wire::hm::ShareState>(&*e)) {
      ch.protected_display->store(share->flag);
      ch.share->push(*share);
    } else if (auto* control = std::get_if<wire::hm::ControlAnswer>(&*e)) {
      ch.control->push(static_cast<std::uint8_t>(control->state));
    } else if (std::holds_alternative<viewer::RosterChanged>(*e)) {
      ch.roster->push(true);
    } else if (auto* closed = std::get_if<viewer::Closed>(&*e)) {
      ch.closed->push(closed->text.value_or(""));
      break;
    }
  }
  events->close();
  close_all(ch);
}

}  // namespace

std::shared_ptr<SelftestViewer> SelftestViewer::start(core::Executor ex, viewer::ViewerSession session,
                                                      OwnerOptions options) {
  auto v = std::make_shared<SelftestViewer>();
  auto events = std::make_shared<core::MpscQueue<viewer::ViewerEvent>>();
  viewer::SessionSetup setup;
  setup.events = viewer::queue_sink(events);
  setup.ack = options.ack;
  auto frames = v->ch.frames;
  auto count = v->ch.frame_count;
  setup.frames = [frames, count](viewer::DecodedFrame&& f) {
    count->fetch_add(1);
    frames->push(FrameNotice{f.width, f.height, f.h264});
  };
  setup.input_enabled = options.input;
  auto slot = std::make_shared<LinkSlot>();
  if (options.receive_items) {
    auto items = v->ch.items;
    setup.items = [slot, items](p2p::Connection conn) {
      auto report = [slot](wire::ViewerMsg m) { slot->push(std::move(m)); };
      auto sink = [items](viewer::ItemEvent e) {
        if (auto* entry = std::get_if<viewer::ItemEntryResult>(&e)) items->push(ItemNotice{entry->batch, entry->ok});
      };
      return viewer::accept_item_streams(files::quic_item_link(std::move(conn)), report, sink, macos::downloads_dir());
    };
  }
  std::shared_ptr<calls::DatagramQueue> datagrams;
  if (options.call_audio) {
    datagrams = std::make_shared<calls::DatagramQueue>();
    session_calls::ViewerCallPort port;
    port.datagrams = datagrams;
    port.send = [slot](wire::ViewerMsg m) { slot->send(std::move(m)); };
    v->call = session_calls::new_call_receiver(std::move(port), options.call_hub);
    setup.media = std::make_shared<SelftestCallMedia>(v->call);
  }
  auto conn = session.conn;
  v->running = viewer::start_session(ex, std::move(session), std::move(setup));
  slot->set(v->running.link);
  if (datagrams) v->helpers_.spawn(ex, calls::pump_datagrams(datagrams, calls::quic_datagram_port(conn)));
  v->helpers_.spawn(ex, demultiplex(std::move(events), v->ch));
  return v;
}

SelftestViewer::~SelftestViewer() { close(); }

void SelftestViewer::close() {
  if (closed_) return;
  closed_ = true;
  if (call) session_calls::end_session_call(*call);
  viewer::disconnect(running);
  if (call) call->port.datagrams->close();
}

}  // namespace zavc::selftest
