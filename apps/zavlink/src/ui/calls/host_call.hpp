// A host session's call as the call registry holds it: the state from the
// host sessions' last update, the actions on the host sessions. The calls
// area keeps one per host session and follows every update.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/session.hpp"
#include "model/call.hpp"
#include "model/requests.hpp"
#include "zavc/p2p/connection.hpp"

namespace zavc::model {
class CallRegistry;
}
namespace zavc::calls {
class CallHub;
}

namespace zavc::ui::calls_ui {

// How a session's connection runs now: not yet known until it has a path.
model::CallLink path_link(const p2p::PathStats& path);

// The host's call is one, over every host session in it: its actions
// (microphone, chat, files, this screen, control) act on the whole call;
// its end ends this session's part only.
class HostCall final : public model::Call {
 public:
  HostCall(std::weak_ptr<host::HostSessions> sessions, std::weak_ptr<model::HostChatRequests> chat,
           std::shared_ptr<zavc::calls::CallHub> hub, host::HostSessionInfo info)
      : sessions_(std::move(sessions)), chat_(std::move(chat)), hub_(std::move(hub)), info_(std::move(info)) {}
  void update(host::HostSessionInfo info) { info_ = std::move(info); }
  std::uint64_t session_id() const { return info_.session_id; }

  model::CallState state() const override;
  // A session that carries only the call closes; in any other the call ends.
  void hang_up() override;
  // The host's microphone is the hub's: one switch for every host call.
  void set_mic(bool on) override;
  model::Handed send_chat(const std::string& text) override;
  // Files go out as the host's chat window sends them, which shows their rows.
  model::Handed send_files(std::vector<std::string> paths) override;
  void request_control() override {}
  void take_control_back() override;
  void show_screen(bool on) override;
  void stage_input(const model::StageInput&) override {}
  void close_session() override;

 private:
  // The path of the session's connection, read at every call.
  model::CallLink link_now() const;

  std::weak_ptr<host::HostSessions> sessions_;
  std::weak_ptr<model::HostChatRequests> chat_;
  std::shared_ptr<zavc::calls::CallHub> hub_;
  host::HostSessionInfo info_;
};

// The registry's host calls in step with the host sessions: one per session,
// updated in place, taken out once its session is gone and its end was
// heard (whichever of the two comes first), so the call's readers hear
// how it ended before it leaves: the viewer's leaving, or a lost link.
class HostCalls {
 public:
  HostCalls(std::weak_ptr<host::HostSessions> sessions, std::shared_ptr<model::CallRegistry> registry,
            std::shared_ptr<zavc::calls::CallHub> hub, std::weak_ptr<model::HostChatRequests> chat)
      : sessions_(std::move(sessions)), registry_(std::move(registry)), hub_(std::move(hub)), chat_(std::move(chat)) {}
  ~HostCalls();
  void follow(const std::vector<host::HostSessionInfo>& infos);
  // A host session ended (event::SessionEnded).
  void ended(const host::event::SessionEnded& end);

 private:
  struct Held {
    std::shared_ptr<HostCall> call;
    bool listed = true;                 // its session is in the last list
    std::optional<model::CallEnd> end;  // heard once the session ended
  };
  // Takes a call whose session is gone and whose end was heard out.
  void take_out_ended();

  std::weak_ptr<host::HostSessions> sessions_;
  std::shared_ptr<model::CallRegistry> registry_;
  std::shared_ptr<zavc::calls::CallHub> hub_;
  std::weak_ptr<model::HostChatRequests> chat_;
  std::vector<Held> calls_;
};

}  // namespace zavc::ui::calls_ui
