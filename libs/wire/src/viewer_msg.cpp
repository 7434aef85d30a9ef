#include "zavc/wire/viewer_msg.hpp"

#include <fmt/format.h>

#include <cmath>

#include "call_lists.hpp"
#include "zavc/wire/names.hpp"
#include "zavc/core/text.hpp"

namespace zavc::wire {

namespace {

using Buf = std::vector<std::uint8_t>;

void put_bool(Buf& out, bool v) { put_u8(out, v ? 1 : 0); }

void put(Buf& out, const vm::MouseMove& m) {
  put_u16(out, m.x);
  put_u16(out, m.y);
}
void put(Buf& out, const vm::MouseButton& m) {
  put_u8(out, m.button);
  put_bool(out, m.pressed);
}
void put(Buf& out, const vm::Scroll& m) {
  put_u16(out, static_cast<std::uint16_t>(m.dx));
  put_u16(out, static_cast<std::uint16_t>(m.dy));
}
void put(Buf& out, const vm::Key& m) {
  put_u16(out, m.vk);
  put_bool(out, m.pressed);
}
void put(Buf& out, const vm::Clipboard& m) { put_text(out, m.text, k_max_text); }
void put(Buf& out, const vm::SelectMonitor& m) { put_u8(out, m.index); }
void put(Buf& out, const vm::SetQuality& m) { put_u8(out, m.preset); }
void put(Buf& out, const vm::Chat& m) { put_text(out, m.text, k_chat_cap); }
void put(Buf& out, const vm::ViewerCaps& m) { put_u8(out, m.bits); }
void put(Buf& out, const vm::ItemsResult& m) {
  put_u32(out, m.batch);
  put_bool(out, m.ok);
  put_text(out, m.text, k_items_text_cap);
}
void put(Buf& out, const vm::FrameAck& m) { put_u32(out, m.frames); }
void put(Buf& out, const vm::AudioState& m) { put_u8(out, static_cast<std::uint8_t>(m.sound | m.call << 1)); }
void put(Buf& out, const vm::TextInput& m) { put_text16(out, m.text, k_max_text16); }
void put(Buf& out, const vm::ViewSize& m) {
  put_u16(out, m.width);
  put_u16(out, m.height);
}
void put(Buf& out, const vm::SetFrameRate& m) { put_u8(out, m.rate > 255 ? 0 : static_cast<std::uint8_t>(m.rate)); }
void put(Buf& out, const vm::PictureShown& m) { put_bool(out, m.shown); }
void put(Buf& out, const vm::CallPeers& m) { detail::put_call_peers(out, m.peers); }
void put(Buf& out, const vm::ShareInvite& m) {
  out.insert(out.end(), m.token.begin(), m.token.end());
  put_short_text_cut(out, m.name, 255);
  const std::size_t n = std::min(m.addrs.size(), k_max_invite_addrs);
  put_u8(out, static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) put_short_text(out, m.addrs[i]);
}
void put(Buf& out, const vm::CallNames& m) { detail::put_call_names(out, m.names); }
void put(Buf& out, const vm::SessionLimit& m) { put_u32(out, m.seconds); }
// Kinds without fields.
template <class T>
requires std::is_empty_v<T>
void put(Buf&, const T&) {}

// Reads one kind's fields; the tag byte is already read and valid.
core::Task<Result<ViewerMsg>> read_fields(core::RecvStream& s, std::uint8_t tag) {
  switch (tag) {
    case 1: {
      ZAVC_CO_ASSIGN(std::uint16_t x, read_u16(s));
      ZAVC_CO_ASSIGN(std::uint16_t y, read_u16(s));
      co_return vm::MouseMove{x, y};
    }
    case 2: {
      ZAVC_CO_ASSIGN(std::uint8_t button, read_u8(s));
      ZAVC_CO_ASSIGN(std::uint8_t pressed, read_u8(s));
      co_return vm::MouseButton{button, pressed != 0};
    }
    case 3: {
      ZAVC_CO_ASSIGN(std::uint16_t dx, read_u16(s));
      ZAVC_CO_ASSIGN(std::uint16_t dy, read_u16(s));
      co_return vm::Scroll{static_cast<std::int16_t>(dx), static_cast<std::int16_t>(dy)};
    }
    case 4: {
      ZAVC_CO_ASSIGN(std::uint16_t vk, read_u16(s));
      ZAVC_CO_ASSIGN(std::uint8_t pressed, read_u8(s));
      co_return vm::Key{vk, pressed != 0};
    }
    case 5:
      co_return vm::ReleaseKeys{};
    case 6: {
      ZAVC_CO_ASSIGN(std::string text, read_text(s));
      co_return vm::Clipboard{std::move(text)};
    }
    case 7: {
      ZAVC_CO_ASSIGN(std::uint8_t index, read_u8(s));
      co_return vm::SelectMonitor{index};
    }
    case 8: {
      ZAVC_CO_ASSIGN(std::uint8_t preset, read_u8(s));
      co_return vm::SetQuality{preset};
    }
    case 9: {
      ZAVC_CO_ASSIGN(std::string text, read_text(s));
      co_return vm::Chat{clean_peer_text(first_chars(text, k_chat_cap), /*keep_lines=*/true)};
    }
    case 10: {
      ZAVC_CO_ASSIGN(std::uint8_t bits, read_u8(s));
      co_return vm::ViewerCaps{bits};
    }
    case 11:
      co_return vm::KeyFrameRequest{};
    case 12: {
      ZAVC_CO_ASSIGN(std::uint32_t batch, read_u32(s));
      ZAVC_CO_ASSIGN(std::uint8_t ok, read_u8(s));
      ZAVC_CO_ASSIGN(std::string text, read_text(s));
      co_return vm::ItemsResult{batch, ok != 0, clean_peer_text(text::cut_utf8(text, k_items_text_cap))};
    }
    case 13: {
      ZAVC_CO_ASSIGN(std::uint32_t frames, read_u32(s));
      co_return vm::FrameAck{frames};
    }
    case 14: {
      ZAVC_CO_ASSIGN(Offer offer, read_offer(s));
      co_return offer;
    }
    case 15: {
      ZAVC_CO_ASSIGN(std::uint8_t bits, read_u8(s));
      co_return vm::AudioState{(bits & 1) != 0, (bits & 2) != 0};
    }
    case 16: {
      ZAVC_CO_ASSIGN(std::string text, read_text16(s));
      co_return vm::TextInput{std::move(text)};
    }
    case 17: {
      ZAVC_CO_ASSIGN(std::uint16_t w, read_u16(s));
      ZAVC_CO_ASSIGN(std::uint16_t h, read_u16(s));
      co_return vm::ViewSize{w, h};
    }
    case 18: {
      ZAVC_CO_ASSIGN(std::uint8_t rate, read_u8(s));
      co_return vm::SetFrameRate{rate};
    }
    case 19: {
      ZAVC_CO_ASSIGN(std::uint8_t shown, read_u8(s));
      co_return vm::PictureShown{shown != 0};
    }
    case 20: {
      ZAVC_CO_ASSIGN(std::uint8_t n, read_u8(s));
      if (auto r = detail::check_call_count(n); !r) co_return std::unexpected(std::move(r).error());
      vm::CallPeers m;
      for (unsigned i = 0; i < n; ++i) {
        ZAVC_CO_ASSIGN(std::string key, read_short_text(s));
        ZAVC_CO_ASSIGN(std::string name, read_short_text(s));
        m.peers.push_back(CallPeer{clean_peer_text(key), clean_peer_text(name)});
      }
      co_return m;
    }
    case 21: {
      vm::ShareInvite m;
      if (auto r = co_await core::read_exact(s, m.token); !r) co_return std::unexpected(std::move(r).error());
      ZAVC_CO_ASSIGN(std::string name, read_short_text(s));
      m.name = clean_peer_text(name);
      ZAVC_CO_ASSIGN(std::uint8_t n, read_u8(s));
      if (n > k_max_invite_addrs) co_return zavc::fail(fmt::format("слишком много адресов: {}", n));
      for (unsigned i = 0; i < n; ++i) {
        ZAVC_CO_ASSIGN(m.addrs.emplace_back(), read_short_text(s));
      }
      co_return m;
    }
    case 22: {
      ZAVC_CO_ASSIGN(std::uint8_t n, read_u8(s));
      if (auto r = detail::check_call_count(n); !r) co_return std::unexpected(std::move(r).error());
      vm::CallNames m;
      for (unsigned i = 0; i < n; ++i) {
        ZAVC_CO_ASSIGN(std::string name, read_short_text(s));
        m.names.push_back(clean_peer_text(name));
      }
      co_return m;
    }
    case 23:
      co_return vm::RequestControl{};
    case 24:
      co_return vm::AdminRequest{};
    case 25:
      co_return vm::AdminLeave{};
    case 26:
      co_return vm::CtrlAltDel{};
    case 27: {
      ZAVC_CO_ASSIGN(std::uint32_t seconds, read_u32(s));
      co_return vm::SessionLimit{seconds};
    }
    default:
      co_return vm::ExtendSession{};  // 28
  }
}

}  // namespace

namespace detail {

void put_call_peers(std::vector<std::uint8_t>& out, const std::vector<CallPeer>& peers) {
  const std::size_t n = std::min(peers.size(), k_max_call_peers);
  put_u8(out, static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) {
    put_short_text(out, peers[i].key);
    put_short_text(out, peers[i].name);
  }
}

void put_call_names(std::vector<std::uint8_t>& out, const std::vector<std::string>& names) {
  const std::size_t n = std::min(names.size(), k_max_call_peers);
  put_u8(out, static_cast<std::uint8_t>(n));
  for (std::size_t i = 0; i < n; ++i) put_short_text(out, names[i]);
}

Result<void> check_call_count(unsigned n) {
  if (n > k_max_call_peers) return zavc::fail(fmt::format("слишком много участников: {}", n));
  return {};
}

}  // namespace detail

vm::MouseMove vm::MouseMove::at(double fx, double fy) {
  auto scale = [](double f) {
    if (!(f > 0)) return std::uint16_t{0};  // also NaN
    if (f >= 1) return std::uint16_t{65535};
    return static_cast<std::uint16_t>(std::lround(f * 65535));
  };
  return {scale(fx), scale(fy)};
}

bool is_input(const ViewerMsg& msg) {
  const unsigned tag = viewer_msg_tag(msg);
  return tag <= 5 || tag == 16;
}

std::optional<unsigned> required_cap_bit(const ViewerMsg& msg) {
  // Bit per tag, from tag 6 on; tags 1 to 5 need none.
  static constexpr std::uint8_t k_bits[] = {0, 0, 0, 1, 2, 2, 2, 2, 3, 4, 5, 6, 6, 6, 6, 6, 7, 8, 9, 9, 9, 9, 9};
  const unsigned tag = viewer_msg_tag(msg);
  if (tag <= 5) return std::nullopt;
  return k_bits[tag - 6];
}

bool host_accepts(std::uint32_t host_caps, const ViewerMsg& msg) {
  auto bit = required_cap_bit(msg);
  return !bit || (host_caps >> *bit & 1) != 0;
}

Result<void> encode_viewer_msg(const ViewerMsg& msg, std::vector<std::uint8_t>& out) {
  const std::size_t at = out.size();
  put_u8(out, viewer_msg_tag(msg));
  if (const Offer* offer = std::get_if<Offer>(&msg)) {
    auto r = encode_offer(*offer, out);
    if (!r) out.resize(at);
    return r;
  }
  std::visit(
      [&out](const auto& m) {
        if constexpr (!std::is_same_v<std::decay_t<decltype(m)>, Offer>) put(out, m);
      },
      msg);
  return {};
}

core::Task<Result<std::optional<ViewerMsg>>> read_viewer_msg(core::RecvStream& s) {
  using Out = std::optional<ViewerMsg>;
  std::uint8_t tag = 0;
  auto got = co_await core::read_exact_or_end(s, std::span<std::uint8_t>(&tag, 1));
  if (!got) {
    if (got.error().is(core::StreamError::UnexpectedEnd)) co_return Out{};
    co_return std::unexpected(std::move(got).error());
  }
  if (!*got) co_return Out{};
  if (tag == 0 || tag > std::variant_size_v<ViewerMsg>) {
    co_return zavc::fail(fmt::format("неизвестное событие ввода {}", tag));
  }
  ZAVC_CO_ASSIGN(ViewerMsg msg, read_fields(s, tag));
  co_return Out(std::move(msg));
}

}  // namespace zavc::wire
