#include "zavc/viewer/host_messages.hpp"

#include <atomic>

#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"

namespace zavc::viewer {

namespace {

constexpr std::string_view k_log = "zavlink_poc::viewer";
constexpr std::uint8_t k_info_wants_caps = 0x10;  // SessionInfo flags bit 4

std::atomic<bool> g_jpeg_only{false};

// The owner's event for a host message; nullopt for CallNames, which has none.
std::optional<ViewerEvent> event_of(wire::HostMsg&& msg) {
  return std::visit(
      [](auto&& m) -> std::optional<ViewerEvent> {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, wire::hm::CallNames>) {
          return std::nullopt;
        } else if constexpr (std::is_same_v<M, wire::hm::CallPeers>) {
          return ViewerEvent(RosterChanged{});
        } else {
          return ViewerEvent(std::move(m));
        }
      },
      std::move(msg));
}

}  // namespace

void set_jpeg_only(bool on) { g_jpeg_only.store(on, std::memory_order_release); }
bool jpeg_only() { return g_jpeg_only.load(std::memory_order_acquire); }

std::uint8_t viewer_caps_byte(bool jpeg_only, bool has_audio) {
  std::uint8_t bits = 0x02 | 0x04 | 0x10 | 0x40;
  if (!jpeg_only) bits |= 0x01;
  if (has_audio) bits |= 0x08;
  return bits;
}

core::Task<void> host_message_loop(HostMessageSetup setup) {
  bool caps_sent = false;
  for (;;) {
    auto read = co_await wire::read_host_msg(*setup.recv);
    if (!read) {
      ZLOG_DEBUG(k_log, "сообщения хоста закрыты", log::kv("error", read.error().full()));
      break;
    }
    if (!*read) break;
    wire::HostMsg& msg = **read;

    if (auto* info = std::get_if<wire::hm::SessionInfo>(&msg)) {
      // The host's text, shown in the monitor menu: cleaned as peer names are.
      for (auto& m : info->monitors) {
        m.name = std::string(text::trim(text::sanitize_for_terminal(text::lossy_utf8(m.name))));
      }
      const auto caps = setup.link.host_caps();
      caps->store(static_cast<std::uint16_t>(wire::host_caps_from(*info, caps->load())));
      if ((info->flags & k_info_wants_caps) != 0 && !caps_sent) {
        caps_sent = true;
        const bool audio = setup.call && setup.call->has_provider();
        setup.link.push(wire::vm::ViewerCaps{viewer_caps_byte(jpeg_only(), audio)});
      }
    } else if (auto* state = std::get_if<wire::hm::CallState>(&msg)) {
      if (setup.call) setup.call->host_call_state(state->status);
    } else if (auto* peers = std::get_if<wire::hm::CallPeers>(&msg)) {
      if (setup.call) setup.call->roster(std::move(peers->peers));
    } else if (auto* names = std::get_if<wire::hm::CallNames>(&msg)) {
      if (setup.call) setup.call->names(std::move(names->names));
    } else if (std::holds_alternative<wire::hm::FeatureLevel>(msg)) {
      setup.link.host_caps()->set(static_cast<std::uint16_t>(wire::k_cap_feature_level));
    }

    auto event = event_of(std::move(msg));
    if (event && setup.sink) setup.sink(std::move(*event));
  }
}

}  // namespace zavc::viewer
