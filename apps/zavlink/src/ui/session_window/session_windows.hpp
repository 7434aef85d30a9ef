// The viewer's session windows of one run: the list of their controllers,
// under keys never given twice. The run owns the list (it is the session
// window area's controller) and closes every window at shutdown.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <vector>

#include "area/controller.hpp"
#include "zavc/files/viewer_items.hpp"
#include "ui/session_window/window_controller.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::model {
class AddressBook;
}

namespace zavc::ui::session_window {

// What the session's saving of the host's items reports, as the window's
// events (a single file, one entry of a batch).
viewer::ItemEventSink item_events(viewer::EventSink events);

// One row of the window's "В ЗВОНКЕ" list: the ID with spaces, and the name
// only when it is not the ID itself.
ui::CallParticipantItem participant_row(const std::string& id, const std::string& name, float level);

// The compact form of a session window: from the run's settings when it
// opens, changed there when the user switches it; a switch whose save
// failed stays and is saved later.
void keep_compact_setting(SessionWindowFacade& facade, std::shared_ptr<model::SettingsModel> settings);

class SessionWindows final : public area::Controller,
                             public WindowList,
                             public std::enable_shared_from_this<SessionWindows> {
 public:
  static std::shared_ptr<SessionWindows> create();
  ~SessionWindows() override;

  // The connect card's sessions, each into a window.
  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  // What the windows share: the run's records, requests, models and
  // services, the hub and the host's side of the own screen. start() takes
  // the run's; tests set their own before the windows open.
  WindowsShared& shared() { return *shared_; }

  // Opens a window over a session that connect() returned: starts its
  // tasks on the run's executor with the window as their sink. The key of
  // the window, or the error ("Окно сеанса не открылось: " is the caller's
  // prefix). Only after start().
  Result<std::uint64_t> open_session_window(viewer::ViewerSession session, const SessionWindowRequest& request,
                                            OnClosed on_closed = {});
  // A session the run's session list was asked to open (the connect
  // card's): its window, in the compact form the settings keep.
  Result<std::uint64_t> open_connected(model::SessionOpen open);
  // The same over ports of a session already running.
  Result<std::uint64_t> open_with_ports(const SessionWindowRequest& request, SessionPorts ports,
                                        std::shared_ptr<viewer::PictureSlot<QImage>> slot, OnClosed on_closed = {});

  // The window `key`, null once it closed.
  std::shared_ptr<SessionWindowController> find(std::uint64_t key) const;
  // Keys of the open windows, in opening order.
  std::vector<std::uint64_t> keys() const;
  SessionWindowFacade* facade(std::uint64_t key) const;
  SessionWindowHandle* window(std::uint64_t key) const;

  // The window's own calls by key; nothing happens for a closed one.
  void apply_event(std::uint64_t key, viewer::ViewerEvent event);
  void close_session_window(std::uint64_t key, std::optional<std::string> reason = {});
  void reopen_session_window(std::uint64_t key);
  void close_all_windows();
  // Every window's own-screen flags after the host sessions changed.
  void refresh_share_status();

 private:
  SessionWindows();
  // The request with the contact's name from the book in place of the
  // computer name or ID, where the book names the peer.
  SessionWindowRequest named(SessionWindowRequest request) const;
  Result<std::uint64_t> add(Result<std::shared_ptr<SessionWindowController>> opened, std::uint64_t key);
  // A window closed: it leaves the list.
  void window_closed(std::uint64_t key) override;
  // Takes the window's call and entry out of the run's registries.
  void unlist(std::uint64_t key);
  void window_changed() override;
  // The own-screen flags and the peers' screens shown back, from the host sessions' updates.
  void follow_host_shares(const area::Context& context);

  std::optional<core::Executor> executor_;
  // The viewer sessions' call hub (start() takes the run's).
  std::shared_ptr<zavc::calls::CallHub> viewer_hub_;
  // Opens the connect card's sessions while the area runs.
  struct Opener final : model::SessionWindowRequests {
    std::weak_ptr<SessionWindows> windows;
    Result<std::uint64_t> open(model::SessionOpen open) override;
  };
  std::shared_ptr<Opener> opener_ = std::make_shared<Opener>();
  bool ack_ = true;  // the start-up's ZAVC_NO_ACK turns acknowledgements off
  std::vector<std::shared_ptr<SessionWindowController>> windows_;
  std::uint64_t next_key_ = 1;
  std::shared_ptr<WindowsShared> shared_;
  std::unique_ptr<QObject> status_follow_;  // the call status line's connection
};

}  // namespace zavc::ui::session_window
