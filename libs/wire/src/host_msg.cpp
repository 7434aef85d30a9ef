#include "zavc/wire/host_msg.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "call_lists.hpp"
#include "zavc/wire/names.hpp"

namespace zavc::wire {

namespace {

using Buf = std::vector<std::uint8_t>;

void put_bool(Buf& out, bool v) { put_u8(out, v ? 1 : 0); }

void put(Buf& out, const hm::SessionInfo& m) {
  const std::size_t n = std::min(m.monitors.size(), k_max_monitors);
  put_u8(out, m.flags);
  put_u8(out, static_cast<std::uint8_t>(n));
  put_u8(out, m.monitor);
  for (std::size_t i = 0; i < n; ++i) {
    const MonitorInfo& mon = m.monitors[i];
    put_u16(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(mon.width, 65535)));
    put_u16(out, static_cast<std::uint16_t>(std::min<std::uint32_t>(mon.height, 65535)));
    put_bool(out, mon.primary);
    // Raw bytes: a cut may split a character, which the reader shows as U+FFFD.
    const std::string_view name = std::string_view(mon.name).substr(0, k_monitor_name);
    put_u8(out, static_cast<std::uint8_t>(name.size()));
    put_raw(out, name);
  }
  put_u8(out, m.more_flags);
}
void put(Buf& out, const hm::Clipboard& m) { put_text(out, m.text, k_max_text); }
void put(Buf& out, const hm::Chat& m) { put_text(out, m.text, k_chat_cap); }
void put(Buf& out, const hm::ItemsResult& m) {
  put_u32(out, m.batch);
  put_bool(out, m.ok);
  put_text(out, m.text, k_items_text_cap);
}
void put(Buf& out, const hm::OfferAnswer& m) {
  put_u32(out, m.batch);
  put_bool(out, m.accepted);
  put_text(out, m.text, k_items_text_cap);
}
void put(Buf& out, const hm::CallState& m) {
  put_u8(out, static_cast<std::uint8_t>(m.sound | m.sound_flag << 1 | m.muted << 2));
  put_u8(out, static_cast<std::uint8_t>(m.status));
}
void put(Buf& out, const hm::OwnerActive& m) { put_bool(out, m.active); }
void put(Buf& out, const hm::ShareState& m) {
  put_u8(out, static_cast<std::uint8_t>(m.status));
  put_u8(out, m.quality);
  put_u8(out, m.frame_rate);
  put_text(out, m.title, k_host_note_cap);
  put_text(out, m.caption, k_host_note_cap);
  put_bool(out, m.flag);
}
void put(Buf& out, const hm::CallPeers& m) { detail::put_call_peers(out, m.peers); }
void put(Buf& out, const hm::CallNames& m) { detail::put_call_names(out, m.names); }
void put(Buf& out, const hm::ControlAnswer& m) { put_u8(out, static_cast<std::uint8_t>(m.state)); }
void put(Buf& out, const hm::FeatureLevel& m) { put_u32(out, m.level); }
void put(Buf& out, const hm::InputState& m) {
  put_u8(out, static_cast<std::uint8_t>(m.applied));
  put_text(out, m.text, k_host_note_cap);
}
void put(Buf& out, const hm::AdminState& m) {
  put_u8(out, static_cast<std::uint8_t>(m.state));
  put_text(out, m.text, k_host_note_cap);
}
void put(Buf& out, const hm::SessionTime& m) {
  put_u32(out, m.left);
  put_u32(out, m.limit);
}

Result<hm::SessionInfo> parse_session_info(ByteReader& r) {
  hm::SessionInfo m;
  ZAVC_ASSIGN_OR_RETURN(m.flags, r.u8());
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t count, r.u8());
  ZAVC_ASSIGN_OR_RETURN(m.monitor, r.u8());
  for (unsigned i = 0; i < count; ++i) {
    MonitorInfo& mon = m.monitors.emplace_back();
    ZAVC_ASSIGN_OR_RETURN(mon.width, r.u16());
    ZAVC_ASSIGN_OR_RETURN(mon.height, r.u16());
    ZAVC_ASSIGN_OR_RETURN(std::uint8_t primary, r.u8());
    mon.primary = primary != 0;
    ZAVC_ASSIGN_OR_RETURN(mon.name, read_short_text(r));
  }
  if (r.remaining() > 0) {
    ZAVC_ASSIGN_OR_RETURN(std::uint8_t more, r.u8());
    m.more_flags = more & 0x07;
  }
  return m;
}

Result<hm::ShareState> parse_share_state(ByteReader& r) {
  hm::ShareState m;
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t status, r.u8());
  m.status = static_cast<ShareStatus>(status);
  ZAVC_ASSIGN_OR_RETURN(m.quality, r.u8());
  ZAVC_ASSIGN_OR_RETURN(m.frame_rate, r.u8());
  ZAVC_ASSIGN_OR_RETURN(std::string title, read_text(r));
  ZAVC_ASSIGN_OR_RETURN(std::string caption, read_text(r));
  m.title = clean_peer_text(title);
  m.caption = clean_peer_text(caption);
  if (r.remaining() > 0) {
    ZAVC_ASSIGN_OR_RETURN(std::uint8_t flag, r.u8());
    m.flag = (flag & 1) != 0;
  }
  return m;
}

Result<hm::CallPeers> parse_call_peers(ByteReader& r) {
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t n, r.u8());
  ZAVC_TRY(detail::check_call_count(n));
  hm::CallPeers m;
  for (unsigned i = 0; i < n; ++i) {
    ZAVC_ASSIGN_OR_RETURN(std::string key, read_short_text(r));
    ZAVC_ASSIGN_OR_RETURN(std::string name, read_short_text(r));
    m.peers.push_back(CallPeer{clean_peer_text(key), clean_peer_text(name)});
  }
  return m;
}

Result<hm::CallNames> parse_call_names(ByteReader& r) {
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t n, r.u8());
  ZAVC_TRY(detail::check_call_count(n));
  hm::CallNames m;
  for (unsigned i = 0; i < n; ++i) {
    ZAVC_ASSIGN_OR_RETURN(std::string name, read_short_text(r));
    m.names.push_back(clean_peer_text(name));
  }
  return m;
}

// A u8 and a text: InputState and AdminState.
template <class M>
Result<M> parse_state_text(ByteReader& r) {
  M m;
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t state, r.u8());
  ZAVC_ASSIGN_OR_RETURN(std::string text, read_text(r));
  m.text = clean_peer_text(text);
  if constexpr (std::is_same_v<M, hm::InputState>) {
    m.applied = static_cast<InputApplied>(state);
  } else {
    m.state = static_cast<AdminMode>(state);
  }
  return m;
}

// A batch number, a flag and a text: ItemsResult and OfferAnswer.
template <class M>
Result<M> parse_batch_text(ByteReader& r) {
  ZAVC_ASSIGN_OR_RETURN(std::uint32_t batch, r.u32());
  ZAVC_ASSIGN_OR_RETURN(std::uint8_t flag, r.u8());
  ZAVC_ASSIGN_OR_RETURN(std::string text, read_text(r));
  return M{batch, flag != 0, clean_peer_text(text)};
}

Result<HostMsg> parse_known(std::uint8_t tag, ByteReader& r) {
  switch (tag) {
    case 1:
      return parse_session_info(r);
    case 2: {
      ZAVC_ASSIGN_OR_RETURN(std::string text, read_text(r));
      return hm::Clipboard{std::move(text)};
    }
    case 3: {
      ZAVC_ASSIGN_OR_RETURN(std::string text, read_text(r));
      return hm::Chat{clean_peer_text(first_chars(text, k_chat_cap), /*keep_lines=*/true)};
    }
    case 4:
      return parse_batch_text<hm::ItemsResult>(r);
    case 5:
      return parse_batch_text<hm::OfferAnswer>(r);
    case 6:
      return read_offer(r);
    case 7: {
      ZAVC_ASSIGN_OR_RETURN(std::uint8_t bits, r.u8());
      ZAVC_ASSIGN_OR_RETURN(std::uint8_t status, r.u8());
      return hm::CallState{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, static_cast<CallStatus>(status)};
    }
    case 8: {
      ZAVC_ASSIGN_OR_RETURN(std::uint8_t active, r.u8());
      return hm::OwnerActive{active != 0};
    }
    case 9:
      return parse_share_state(r);
    case 10:
      return parse_call_peers(r);
    case 11:
      return parse_call_names(r);
    case 12: {
      ZAVC_ASSIGN_OR_RETURN(std::uint8_t state, r.u8());
      return hm::ControlAnswer{static_cast<ControlReply>(state)};
    }
    case 13: {
      ZAVC_ASSIGN_OR_RETURN(std::uint32_t level, r.u32());
      return hm::FeatureLevel{level};
    }
    case 14:
      return parse_state_text<hm::InputState>(r);
    case 15:
      return parse_state_text<hm::AdminState>(r);
    default: {  // 16
      ZAVC_ASSIGN_OR_RETURN(std::uint32_t left, r.u32());
      ZAVC_ASSIGN_OR_RETURN(std::uint32_t limit, r.u32());
      return hm::SessionTime{left, limit};
    }
  }
}

}  // namespace

Result<void> encode_host_msg(const HostMsg& msg, std::vector<std::uint8_t>& out) {
  Buf body;
  if (const Offer* offer = std::get_if<Offer>(&msg)) {
    // encode_offer writes its own u32 length inside the body.
    ZAVC_TRY(encode_offer(*offer, body));
  } else {
    std::visit(
        [&body](const auto& m) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(m)>, Offer>) put(body, m);
        },
        msg);
  }
  put_u8(out, host_msg_tag(msg));
  put_u32(out, static_cast<std::uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return {};
}

Result<std::optional<HostMsg>> parse_host_msg(std::uint8_t tag, std::span<const std::uint8_t> body) {
  if (tag == 0 || tag > std::variant_size_v<HostMsg>) return std::optional<HostMsg>{};
  ByteReader r(body);
  ZAVC_ASSIGN_OR_RETURN(HostMsg msg, parse_known(tag, r));
  return std::optional<HostMsg>(std::move(msg));
}

core::Task<Result<std::optional<HostMsg>>> read_host_msg(core::RecvStream& s) {
  using Out = std::optional<HostMsg>;
  for (;;) {
    std::uint8_t tag = 0;
    auto got = co_await core::read_exact_or_end(s, std::span<std::uint8_t>(&tag, 1));
    if (!got) {
      if (got.error().is(core::StreamError::UnexpectedEnd)) co_return Out{};
      co_return std::unexpected(std::move(got).error());
    }
    if (!*got) co_return Out{};
    ZAVC_CO_ASSIGN(std::uint32_t len, read_u32(s));
    if (len > k_max_host_body) co_return zavc::fail(fmt::format("слишком длинное сообщение: {}", len));
    ZAVC_CO_ASSIGN(auto body, read_bytes(s, len));
    auto msg = parse_host_msg(tag, body);
    if (!msg || *msg) co_return msg;  // an unknown kind is skipped
  }
}

std::uint32_t host_caps_from(const hm::SessionInfo& info, std::uint32_t previous) {
  std::uint32_t caps = 1;
  caps |= static_cast<std::uint32_t>(info.flags >> 3 & 0x1F) << 1;
  caps |= static_cast<std::uint32_t>(info.more_flags & 0x07) << 6;
  caps |= previous & k_cap_feature_level;
  return caps;
}

}  // namespace zavc::wire
