// A session window's ports for tests: a message queue the test may read,
// the host's capabilities as given, input off, a connection that counts its
// ends and does what the test sets, sound devices that say what they were
// asked, and services that run blocking work at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area/services.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/viewer/peer_link.hpp"

namespace zavc::ui::session_window::testing {

// The session's connection: its path, ends, tasks and clipboard as the test sets them.
class FakeConnection final : public SessionConnection {
 public:
  p2p::PathStats path() const override { return path_stats; }
  void end() override {
    ++ends;
    if (on_end) on_end();
  }
  void spawn(core::Task<void> task) override {
    if (on_spawn) on_spawn(std::move(task));
  }
  bool start_clipboard(clip::TextReceiver texts, std::shared_ptr<std::atomic<bool>> enabled) override {
    return clipboard && clipboard(std::move(texts), std::move(enabled));
  }

  p2p::PathStats path_stats;
  int ends = 0;
  std::function<void()> on_end;
  std::function<void(core::Task<void>)> on_spawn;
  std::function<bool(clip::TextReceiver, std::shared_ptr<std::atomic<bool>>)> clipboard;
};

// The call's sound devices: what they were asked, and whether they are there.
class FakeAudio final : public CallAudioPort {
 public:
  void set_mic(bool on) override { mics.push_back(on); }
  void set_joined(bool on) override { joins.push_back(on); }
  bool devices_ready() const override { return devices; }
  void set_remote_sound(bool on) override { sounds.push_back(on); }

  bool devices = true;
  std::vector<bool> mics, joins, sounds;
};

// The pool runs each job at once (or keeps them, when `held`); notices are kept.
class FakeServices final : public area::Services {
 public:
  bool background(std::function<void()> job) override {
    if (held) {
      held->push_back(std::move(job));
    } else {
      job();
    }
    return true;
  }
  bool post(std::function<void()> fn) override {
    fn();
    return true;
  }
  void after(std::chrono::milliseconds, std::function<void()>) override {}
  const core::Clock& clock() const override { return core::system_clock(); }
  std::int64_t utc_offset() const override { return 0; }
  std::optional<std::vector<std::string>> pick_files() override { return std::nullopt; }
  void open_folder(const std::string&) override {}
  std::string downloads_dir() const override { return {}; }
  void notify(const std::string& title, const std::string& text) override { notices.emplace_back(title, text); }

  std::optional<std::vector<std::function<void()>>> held;
  std::vector<std::pair<std::string, std::string>> notices;
};

struct FakeSession {
  SessionPorts ports;
  viewer::MsgQueue::Receiver sent;  // what the window sent its host
  std::shared_ptr<FakeConnection> connection;
};

inline FakeSession fake_session_ports(std::uint32_t caps = 0x3FF) {
  auto [tx, rx] = viewer::MsgQueue::make();
  auto host_caps = std::make_shared<viewer::HostCaps>();
  host_caps->store(caps);
  FakeSession f{{}, std::move(rx), std::make_shared<FakeConnection>()};
  f.ports.link = viewer::PeerLink(tx, host_caps);
  f.ports.counters = std::make_shared<viewer::RecvCounters>();
  f.ports.input_gate = viewer::make_flag(false);
  f.ports.session = f.connection;
  return f;
}

}  // namespace zavc::ui::session_window::testing
