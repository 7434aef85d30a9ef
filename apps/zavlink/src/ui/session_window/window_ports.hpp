// What a session window reaches outside itself: its running session (the
// connection, the call's sound devices), the viewer sessions' call hub, the
// host's side of showing this computer's screen back, and the list of
// windows that holds it. Each is a narrow interface with a device, a
// connection or another window behind it; the run's registries, requests,
// models and services reach the windows as they are (WindowsShared).
#pragma once

#include <QImage>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clip/clip.hpp"
#include "host/capture_control.hpp"
#include "model/call.hpp"
#include "model/requests.hpp"
#include "settings/settings.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/files/item_link.hpp"
#include "zavc/files/viewer_items.hpp"
#include "zavc/p2p/connection.hpp"
#include "zavc/ui/rows.hpp"
#include "zavc/viewer/records.hpp"
#include "zavc/viewer/session.hpp"
#include "zavc/wire/viewer_msg.hpp"

namespace zavc::area {
class Services;
}
namespace zavc::model {
class AddressBook;
class CallRegistry;
class SessionRegistry;
class SettingsModel;
}  // namespace zavc::model
namespace zavc::ui {
class MainWindow;
}

namespace zavc::ui::session_window {

using PeerKey = std::array<std::uint8_t, 32>;

// The running session under a window: its connection's path, its end, the
// tasks it runs and the clipboard thread over it.
class SessionConnection {
 public:
  virtual ~SessionConnection() = default;
  // The path the connection uses; not selected while none is known.
  virtual p2p::PathStats path() const = 0;
  // Releases keys and closes with "bye".
  virtual void end() = 0;
  // Runs a task (a file's sending) on the session's runtime.
  virtual void spawn(core::Task<void> task) = 0;
  // Starts the session's clipboard thread over texts from the host and the
  // enabled flag; false: no clipboard exchange.
  virtual bool start_clipboard(clip::TextReceiver texts, std::shared_ptr<std::atomic<bool>> enabled) = 0;
};

// The session's call on this computer's sound devices. Blocking (they open
// and close devices): off the UI thread, but for set_mic.
class CallAudioPort {
 public:
  virtual ~CallAudioPort() = default;
  virtual void set_mic(bool on) = 0;
  // Joining or leaving the host's call.
  virtual void set_joined(bool on) = 0;
  // Whether this computer has a microphone and a sound output for the call.
  virtual bool devices_ready() const = 0;
  // The host's computer sound on or off.
  virtual void set_remote_sound(bool on) = 0;
  // How the peer's side ended the session, told before it closes (none:
  // it ends here): its call leaves for that reason.
  virtual void note_end(std::optional<model::CallEnd> how) { (void)how; }
};

// The call as this computer's call hub has it: its participants, the own
// voice level and whether the own voice goes into the call.
struct CallRows {
  std::vector<ui::CallParticipantItem> rows;
  double own_level = 0;
  bool mic_on = true;
};

// The viewer sessions' call hub, as every window shows the call on it.
class ViewerHub {
 public:
  virtual ~ViewerHub() = default;
  virtual CallRows rows() const = 0;
  // The voice settings the running call's sound has, and new ones it takes at once.
  virtual settings::VoiceSettings voice() const = 0;
  virtual void apply_voice(const settings::VoiceSettings& v) = 0;
  // Whether `target` (a book's ID) is in one of this computer's calls; any thread.
  virtual bool in_call(const std::string& target) const = 0;
};

// What the picker handed over for a session window's own screen.
struct OwnPick {
  host::ShareSource source;
  bool protect = false;
  std::uint8_t quality = 1;
};

// The host's side of showing this computer's screen to a window's peer: the
// picker (owned by "w:<key>", offered to `audience`), the invitation for
// what was picked, and the host's session for that peer asked about, ended,
// or control taken back.
class OwnShareHost {
 public:
  virtual ~OwnShareHost() = default;
  virtual void pick(std::uint64_t key, const std::string& audience, std::function<void(const OwnPick&)> picked) = 0;
  // The invitation the peer needs to open the pick, or why it failed.
  virtual Result<wire::vm::ShareInvite> start(const PeerKey& peer, const std::string& name, const std::string& id,
                                              const OwnPick& pick) = 0;
  // The peer watches this computer now.
  virtual bool watching(const PeerKey& peer) const = 0;
  virtual bool controls(const PeerKey& peer) const = 0;
  virtual void end(const PeerKey& peer) = 0;
  virtual void take_control(const PeerKey& peer) = 0;
};

// The list the windows of one run are on: a window that closed leaves it,
// one hidden or shown again is news for its readers.
class WindowList {
 public:
  virtual ~WindowList() = default;
  virtual void window_closed(std::uint64_t key) = 0;
  virtual void window_changed() = 0;
};

// What a window needs of its running session. The real one comes from
// viewer::start_session; tests hand in a queue and fakes of their own.
struct SessionPorts {
  viewer::PeerLink link;
  std::shared_ptr<viewer::RecvCounters> counters;
  viewer::Flag input_gate;  // input records pass while set
  std::shared_ptr<SessionConnection> session;
  // None: no call audio.
  std::shared_ptr<CallAudioPort> audio;
  // Item streams to the host for the files this window sends; without them
  // nothing is sent.
  std::shared_ptr<files::ItemLink> items;
  // The stops of the batches the host sends here; none: they cannot be stopped.
  std::shared_ptr<viewer::ItemStops> item_stops;
};

// The application's side of the windows that is no model yet.
struct SessionHooks {
  // Calls the ID given in the add-to-call pop-up into the call.
  std::function<void(const std::string& id)> call_contact;
};

// What the windows of one run share: the run's registries, requests, models
// and services, the hub and the host's side of the own screen, the notice
// shown once per run, and the list they are on.
struct WindowsShared {
  SessionHooks hooks;
  bool background_notice_shown = false;
  std::weak_ptr<WindowList> list;
  // How long the peer has to open this computer's screen, and how long the
  // failure notice stays.
  std::chrono::milliseconds own_share_wait{35000};
  std::chrono::milliseconds own_share_failure_shown{20000};
  // The pool for blocking work, notices; none: no blocking work runs.
  std::shared_ptr<area::Services> services;
  // The run's settings (computer sound, voice settings); none: not stored.
  std::shared_ptr<model::SettingsModel> settings;
  // The run's book, which names the peers and offers them for a call.
  std::shared_ptr<model::AddressBook> book;
  // The run's calls: a window's "Завершить" ends its call through them. The
  // run's session list, which lists the windows.
  std::shared_ptr<model::CallRegistry> calls;
  std::shared_ptr<model::SessionRegistry> session_list;
  // The other areas' answers the windows ask.
  std::shared_ptr<model::ShareToastRequests> share_toast;
  std::shared_ptr<model::CallViewRequests> call_view;
  std::shared_ptr<model::TrayRequests> tray;
  std::shared_ptr<model::PickerRequests> picker;
  std::shared_ptr<model::PictureRequests> pictures;
  // The main window, which the window's button brings to the front.
  std::weak_ptr<ui::MainWindow> main_window;
  // None: no call rows, voice settings or invitations.
  std::shared_ptr<ViewerHub> hub;
  // None: the window offers no showing of this computer's screen.
  std::shared_ptr<OwnShareHost> own_share;
};

}  // namespace zavc::ui::session_window
