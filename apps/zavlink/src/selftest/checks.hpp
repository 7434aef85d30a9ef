// What the run shares with its checks, and the checks themselves; each
// check prints its own lines and returns its first failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "zavc/files/host_send.hpp"
#include "host/host_state.hpp"
#include "host/session.hpp"
#include "selftest/hooks.hpp"
#include "selftest/owner.hpp"
#include "zavc/audio/test_audio.hpp"
#include "zavc/core/task_group.hpp"
#include "zavc/net/client.hpp"
#include "zavc/net/connect_flow.hpp"

namespace zavc::selftest {

struct Context {
  core::Executor ex;
  Instant started;
  std::shared_ptr<audio::TestAudio> audio;
  Counter asked = make_counter();
  net::ServerConfig server;
  std::filesystem::path dir;  // the private folder: keys and every test file
  std::shared_ptr<const sign::DeviceKey> host_key;
  std::shared_ptr<const sign::DeviceKey> viewer_key;
  std::shared_ptr<net::NetNode> host_node;
  std::shared_ptr<net::NetNode> viewer_node;
  std::shared_ptr<net::pairing::ConnectNode> connect;  // the viewer's connect flow
  std::uint32_t host_id = 0;
  std::uint32_t viewer_id = 0;
  std::shared_ptr<host::HostSessions> host;
  std::shared_ptr<host::HostSessions> caller_host;  // the viewer's own, for connecting back
  Channel<host::HostEvent> host_events = make_channel<host::HostEvent>();
  // The host's reports of batches it saved.
  Channel<host::BatchReceived> batches_saved = make_channel<host::BatchReceived>();
  std::shared_ptr<host::SendCounters> send_counters = std::make_shared<host::SendCounters>();
  std::string ip_target;
  core::TestHooks hooks;  // the start-up's test switches
  host::HostState desk;   // the host's records, for both hosts of the scenario
  // The scenario's sound (the test tones) and its call hubs on it.
  std::shared_ptr<calls::AudioProvider> sound;
  session_calls::CallHubs hubs;
  // Background tasks of the scenario (a messenger's periodic sync); the run
  // cancels and awaits them when the scenario ends.
  std::shared_ptr<core::TaskGroup> tasks = std::make_shared<core::TaskGroup>();
};

inline constexpr auto k_step_timeout = std::chrono::seconds(10);

// Opens a session with the grant and proves it end to end.
core::Task<Result<void>> check_session(Context& cx, proto::SessionGrant grant);

// Steps of the session check on its open session.
core::Task<Result<void>> check_folders(Context& cx, SelftestViewer& v);
core::Task<Result<void>> check_sound(Context& cx, SelftestViewer& v);

// The call session's check; `call_questions` counts the host's call questions.
core::Task<Result<void>> check_call_share(Context& cx, SelftestViewer& v, Counter call_questions, Instant start);

// The connect-back check on a call session; the caller's own host registry
// serves the reverse session.
core::Task<Result<void>> check_connect(Context& cx, SelftestViewer& v, host::HostSessions& caller_host, Instant start);

// Steps against the server's social features and the account service.
core::Task<Result<void>> check_messages(Context& cx);
core::Task<Result<void>> check_presence(Context& cx);
core::Task<Result<void>> check_account(Context& cx);

// Pictures per second at a quality preset.
core::Task<double> measure_frame_rate(const viewer::PeerLink& link, const Channel<FrameNotice>& frames,
                                      std::uint8_t preset);

// The next sound state within `limit`: "хост не сообщил о звуке" otherwise.
core::Task<Result<SoundState>> wait_sound_state(const Channel<SoundState>& ch, core::Duration limit);

}  // namespace zavc::selftest
