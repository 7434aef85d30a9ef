// The contract between the windowed run and its window areas: what the run
// shares with each area's controller, what an area hands back for the
// network, and the two calls every controller answers. The run keeps the
// list; the composition root decides what is on it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "area/host_updates.hpp"
#include "area/network_view.hpp"
#include "main/options.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/net/client_state.hpp"
#include "zavc/net/pins.hpp"

namespace zavc::host {
class HostSessions;
class OwnerActivity;
class PromptWindows;
}  // namespace zavc::host
namespace zavc::ui {
class MainWindow;
}
namespace zavc::core {
class TaskGroup;
}
namespace zavc::calls {
class AudioProvider;
class CallHub;
}  // namespace zavc::calls
namespace zavc::model {
class AddressBook;
class CallRegistry;
class CallViewRequests;
class ConnectCard;
class DataFolder;
class HostChatRequests;
class HostWindows;
class PanelRequests;
class ParticipantRequests;
class PickerRequests;
class PictureRequests;
class SessionWindowRequests;
class ShareToastRequests;
class TrayRequests;
class PresenceFeed;
class SessionHistory;
class SessionRegistry;
class SettingsModel;
class TrustedDevices;
}  // namespace zavc::model

namespace zavc::area {

class Services;

// The requests one area answers for the others. The answering area fills
// its slot before any area starts (Controller::offer) and answers once it
// has started; an empty slot is a request nobody answers in this run.
struct Requests {
  std::shared_ptr<model::PictureRequests> pictures;
  std::shared_ptr<model::ConnectCard> connect_card;
  std::shared_ptr<model::PickerRequests> picker;
  std::shared_ptr<model::TrayRequests> tray;
  std::shared_ptr<model::CallViewRequests> call_view;
  std::shared_ptr<model::ParticipantRequests> participants;
  std::shared_ptr<model::SessionWindowRequests> session_windows;
  std::shared_ptr<model::PanelRequests> panel;
  std::shared_ptr<model::HostChatRequests> host_chat;
  std::shared_ptr<model::ShareToastRequests> share_toast;
};

// The run's shared records, valid from start to shutdown.
struct Context {
  core::Executor executor;
  std::filesystem::path data_dir;
  main::LaunchOptions options;
  std::shared_ptr<host::HostSessions> sessions;
  std::shared_ptr<NodeSlot> node;  // empty until the network is up
  std::shared_ptr<ui::MainWindow> main_window;
  // The host sessions' updates on the UI thread; areas add their handlers.
  std::shared_ptr<HostUpdates> host_updates;
  // The models the areas share (src/model), made before the first start;
  // each is there for every area.
  // The settings as read at start, written through the one settings
  // writer; areas change only their own keys.
  std::shared_ptr<model::SettingsModel> settings;
  // Whether the stores can write their files in data_dir now.
  std::shared_ptr<model::DataFolder> data_folder;
  std::shared_ptr<model::AddressBook> book;
  std::shared_ptr<model::PresenceFeed> presence;
  std::shared_ptr<model::TrustedDevices> trusted;
  std::shared_ptr<model::SessionHistory> history;
  // The area's own tasks, one group per area: the run cancels and awaits
  // them before that area's shutdown().
  std::shared_ptr<core::TaskGroup> tasks;
  // The run's calls and session windows, for every window that shows them.
  std::shared_ptr<model::CallRegistry> calls;
  std::shared_ptr<model::SessionRegistry> session_list;
  // Whether the host's session panel is hidden and its chat window there,
  // as the tray and the panel read them.
  std::shared_ptr<model::HostWindows> host_windows;
  // What the owner does with the mouse and which question windows remote
  // input keeps out of: the same records the run's host sessions use.
  std::shared_ptr<host::OwnerActivity> owner_activity;
  std::shared_ptr<host::PromptWindows> prompt_windows;
  Requests requests;
  // The program's call hubs: the host sessions' and the viewer sessions'
  // (the test tones' own while they stand in for the devices, else the host's).
  std::shared_ptr<calls::CallHub> host_hub;
  std::shared_ptr<calls::CallHub> viewer_hub;
  // The run's sound devices (or the test tones), for what opens sound outside the calls.
  std::shared_ptr<calls::AudioProvider> sound;
  // The pool, the UI thread, timers, the clock, dialogs and notices.
  std::shared_ptr<Services> services;
};

// What areas hand the network before it starts; each may stay empty.
struct NetworkHooks {
  // The answer to incoming requests; empty: every request is refused.
  std::shared_ptr<net::IncomingRequestHandler> requests;
  // Whether a viewer key is on the trusted list; empty: none is.
  std::function<bool(const net::Key32&)> trusted_viewer;
  NetworkSink sink;
  // Called once on the network's thread when the node is up, after the
  // node slot holds it; each posts to its own thread.
  std::vector<std::function<void(const std::shared_ptr<net::NetNode>&)>> node_started;
};

class Controller {
 public:
  virtual ~Controller() = default;
  // Before any area starts: the requests this area answers.
  virtual void offer(Requests& requests) { (void)requests; }
  // On the UI thread, in list order, before the network starts and the
  // event loop runs. An error ends the program's start.
  virtual Result<void> start(const Context& context, NetworkHooks& hooks) = 0;
  // On the UI thread after the event loop ended, in reverse list order,
  // once the area's tasks ended, before the sessions and the node close:
  // windows close here.
  virtual void shutdown() = 0;
};

using Controllers = std::vector<std::shared_ptr<Controller>>;

}  // namespace zavc::area
