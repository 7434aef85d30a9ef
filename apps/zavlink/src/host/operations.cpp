// Host control operations for the user interface.
#include "host/operations.hpp"

#include <asio/post.hpp>

#include "host/messages.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/calls/hub.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/net/gate.hpp"

namespace zavc::host {

namespace {

constexpr std::string_view k_log = "zavlink_poc::host::session";

// Calls fn for every selected session (a copy of the list, no lock held), then redraws.
template <class Fn>
void for_sessions(HostSessions& registry, Which which, bool notify, Fn&& fn) {
  for (auto& e : registry.entries()) {
    if (which.one && e.session->id != which.session_id) continue;
    fn(e);
  }
  if (notify) notify_changed(registry);
}

bool shows(const HostSession& s) { return s.rights.view || s.rights.call_only; }

void on_calls_changed(std::atomic<bool>& last_muted, HostSessions& registry) {
  bool muted = registry.env().calls->mic_muted();
  if (last_muted.exchange(muted) != muted) broadcast_mic_state(registry);
  notify_changed(registry);
}

}  // namespace

void end_session_call(HostSession& s, CallPort& calls) { s.end_call(calls, zavc::calls::LegEnd::EndedHere); }

void set_stream_quality(HostSessions& registry, std::optional<std::uint8_t> quality,
                        std::optional<std::uint8_t> frame_rate) {
  for_sessions(registry, Which::all(), true, [&](HostSessionEntry& e) {
    HostSession& s = *e.session;
    if (quality) s.view->quality.store(std::min<std::uint8_t>(*quality, 2));
    if (frame_rate) s.view->frame_rate.store(*frame_rate);
    send_share_state(s);
  });
}

void set_secure_display(HostSessions& registry, bool on) {
  if (registry.secure_display.exchange(on) != on) ZLOG_INFO(k_log, "защищённый показ", log::kv("on", on));
  for_sessions(registry, Which::all(), true, [&](HostSessionEntry& e) {
    HostSession& s = *e.session;
    s.view->secure_display.store(on);
    s.view->key_frame_wanted.store(true);
    send_share_state(s);
  });
}

void start_share(HostSessions& registry, Which which) {
  for_sessions(registry, which, true, [&](HostSessionEntry& e) {
    HostSession& s = *e.session;
    if (!shows(s)) return;
    s.view->paused.store(false);
    if (!s.view->sharing.exchange(true)) ZLOG_INFO(k_log, "показ экрана начат здесь");
    if (auto started = registry.env().workers->spawn_capture(e.session); !started) {
      ZLOG_WARN(k_log, "захват экрана не запустить", log::kv("error", started.error().full()));
    }
    s.view->key_frame_wanted.store(true);
    send_share_state(s);
    send_session_info(s);
  });
}

void stop_share(HostSessions& registry, Which which) {
  for_sessions(registry, which, true, [&](HostSessionEntry& e) {
    HostSession& s = *e.session;
    if (!shows(s)) return;
    if (s.rights.call_only) {
      if (s.view->sharing.exchange(false)) ZLOG_INFO(k_log, "демонстрация прекращена здесь");
      s.view->paused.store(false);
      s.control_granted.store(false);
      s.view->control_enabled.store(false);
      set_share_caption(s, "");
    } else {
      s.view->paused.store(true);
    }
    send_share_state(s);
    send_session_info(s);
  });
}

void set_share_source(HostSessions& registry, const std::vector<std::uint64_t>& ids, const ShareSource& source) {
  for_sessions(registry, Which::all(), true, [&](HostSessionEntry& e) {
    HostSession& s = *e.session;
    if (!shows(s) || std::find(ids.begin(), ids.end(), s.id) == ids.end()) return;
    set_session_share_source(*s.view, source);
    s.view->key_frame_wanted.store(true);
    send_session_info(s);
    send_share_state(s);
  });
}

void take_control_back(HostSessions& registry, Which which) {
  for_sessions(registry, which, true, [&](HostSessionEntry& e) {
    HostSession& s = *e.session;
    if (!s.control_granted.load()) return;
    bool was = s.view->control_enabled.exchange(false);
    if (!s.rights.input) {
      s.control_granted.store(false);
      s.forget_control_refusal();
    }
    s.release_keys();
    if (was) ZLOG_INFO(k_log, "управление забрано здесь, показ продолжается", log::kv("peer", e.label));
    send_session_info(s);
  });
}

void set_control_enabled(HostSessions& registry, bool on) {
  for_sessions(registry, Which::all(), true, [&](HostSessionEntry& e) {
    HostSession& s = *e.session;
    const bool next = on && s.control_granted.load();
    if (s.view->control_enabled.exchange(next) != next)
      ZLOG_INFO(k_log, next ? "управление включено здесь" : "управление выключено здесь", log::kv("peer", e.label));
    if (!next) s.release_keys();
    send_session_info(s);
  });
}

void broadcast_mic_state(HostSessions& registry) {
  for_sessions(registry, Which::all(), false,
               [&](HostSessionEntry& e) { e.session->push_call_state(*registry.env().calls, true); });
}

void close_session(HostSessions& registry, std::uint64_t id) {
  for_sessions(registry, Which::session(id), false, [&](HostSessionEntry& e) {
    if (e.session->rights.call_only) {
      e.conn.close(wire::code(CloseCode::CallEnded), "call ended");
    } else {
      e.conn.close(wire::code(CloseCode::EndedByHost), "ended by host");
    }
  });
}

std::size_t close_all_sessions(HostSessions& registry) {
  std::size_t n = 0;
  for_sessions(registry, Which::all(), false, [&](HostSessionEntry& e) {
    e.conn.close(wire::code(CloseCode::EndedByHost), "ended by host");
    ++n;
  });
  return n;
}

void end_session(HostSessions& registry, const Key32& key) {
  for_sessions(registry, Which::all(), false, [&](HostSessionEntry& e) {
    if (e.session->viewer_key == key) e.conn.close(wire::code(CloseCode::EndedByHost), "ended by host");
  });
  registry.remove_note(key_hex(key));
  if (auto gate = registry.gate()) net::gate::revoke_key(*gate, key);
}

void end_call(HostSessions& registry, std::uint64_t id) {
  for_sessions(registry, Which::session(id), true,
               [&](HostSessionEntry& e) { end_session_call(*e.session, *registry.env().calls); });
}

std::size_t send_chat_to_all(HostSessions& registry, const std::string& text) {
  std::size_t n = 0;
  for_sessions(registry, Which::all(), false, [&](HostSessionEntry& e) {
    e.session->push(wire::hm::Chat{text});
    ++n;
  });
  return n;
}

void note_request_answer(HostSessions& registry, const AnsweredRequest& request, bool trusted) {
  AdmissionNote note;
  note.id_text = id_text(request.device_id, request.viewer_key);
  note.name = peer_name(text::lossy_utf8(request.name), note.id_text);
  note.via = request.direct ? "напрямую" : "через сервер";
  note.trusted = trusted;
  note.noted = registry.clock().now();
  registry.put_note(key_hex(request.viewer_key), std::move(note));
}

void add_invite(HostSessions& registry, const Key32& key, std::string id, std::string name, ShareSource source,
                std::uint8_t quality) {
  AdmissionNote note;
  note.name = peer_name(name, id);
  note.id_text = std::move(id);
  note.via = "показ вашего экрана";
  note.source = std::move(source);
  note.quality = quality;
  note.noted = registry.clock().now();
  registry.put_note(key_hex(key), std::move(note));
}

void remove_invite(HostSessions& registry, const Key32& key) { registry.remove_note(key_hex(key)); }

std::function<void()> calls_listener(std::weak_ptr<HostSessions> weak) {
  auto last_muted = std::make_shared<std::atomic<bool>>(true);
  return [weak, last_muted] {
    auto registry = weak.lock();
    if (!registry) return;
    auto ex = registry->runtime();
    if (!ex) return;
    // Posted, never run inline: the change may come from deep inside the
    // hub (a leg joining), and the handler walks every session. It waits
    // for nothing, so it needs no task of its own.
    asio::post(*ex, [last_muted, registry = std::move(registry)] { on_calls_changed(*last_muted, *registry); });
  };
}

std::vector<std::pair<std::string, std::string>> parse_admin_always(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto space = line.find(' ');
    if (space != 64) continue;
    out.emplace_back(std::string(line.substr(0, 64)), std::string(line.substr(65)));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> read_admin_always(const std::filesystem::path& data_dir) {
  auto bytes = core::read_file(data_dir / "admin-always.txt", 1 << 20);
  if (!bytes) return {};
  return parse_admin_always(*bytes);
}

}  // namespace zavc::host
