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
#include "ui/session_window/viewer_call.hpp"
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

class SessionWindows final : public area::Controller, public std::enable_shared_from_this<SessionWindows> {
 public:
  static std::shared_ptr<SessionWindows> create();
  ~SessionWindows() override;

  // The connect card's sessions, each into a window.
  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  void set_hooks(SessionHooks hooks) { shared_->hooks = std::move(hooks); }
  // The run's call registry and session list (start() takes the run's own).
  void use_registries(std::shared_ptr<model::CallRegistry> calls, std::shared_ptr<model::SessionRegistry> list,
                      std::shared_ptr<model::PictureRequests> pictures = nullptr) {
    shared_->calls = std::move(calls);
    shared_->pictures = std::move(pictures);
    session_list_ = std::move(list);
  }
  // The share toast (start() takes the run's own).
  void use_share_toast(std::shared_ptr<model::ShareToastRequests> toast) { shared_->share_toast = std::move(toast); }
  // The call view, for whether a mirrored call is in sight (start() takes the run's own).
  void use_call_view(std::shared_ptr<model::CallViewRequests> view) { shared_->call_view = std::move(view); }
  // The tray's rule for closed windows (start() takes the run's own).
  void use_tray(std::shared_ptr<model::TrayRequests> tray) { shared_->tray = std::move(tray); }
  // The run's address book, which names the peers (start() takes the run's own).
  void use_book(std::shared_ptr<model::AddressBook> book) { book_ = std::move(book); }
  // The run's settings (start() takes the run's own).
  void set_settings(std::shared_ptr<model::SettingsModel> settings) { shared_->settings = std::move(settings); }
  // How long a peer has to open this computer's screen, and how long the
  // failure notice stays (tests shorten them).
  void set_own_share_times(std::chrono::milliseconds wait, std::chrono::milliseconds failure_shown) {
    shared_->own_share_wait = wait;
    shared_->own_share_failure_shown = failure_shown;
  }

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
  viewer::FrameSink frame_sink(std::uint64_t key) const;
  void apply_event(std::uint64_t key, viewer::ViewerEvent event);
  void stats_tick(std::uint64_t key);
  void view_size_tick(std::uint64_t key);
  void apply_key(std::uint64_t key, std::uint8_t vk, bool pressed);
  void close_session_window(std::uint64_t key, std::optional<std::string> reason = {});
  void on_close_requested(std::uint64_t key);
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
  void forget(std::uint64_t key);
  // Takes the window's call and entry out of the run's registries.
  void unlist(std::uint64_t key);
  void windows_changed();
  // The own-screen flags and the peers' screens shown back, from the host sessions' updates.
  void follow_host_shares(const area::Context& context);

  std::optional<core::Executor> executor_;
  // The viewer sessions' call hub (start() takes the run's).
  std::shared_ptr<zavc::calls::CallHub> viewer_hub_;
  // Opens the connect card's sessions while the area runs.
  struct Opener final : model::SessionWindowRequests {
    std::weak_ptr<SessionWindows> windows;
    Result<void> open(model::SessionOpen open) override;
  };
  std::shared_ptr<Opener> opener_ = std::make_shared<Opener>();
  bool ack_ = true;  // the start-up's ZAVC_NO_ACK turns acknowledgements off
  std::vector<std::shared_ptr<SessionWindowController>> windows_;
  std::uint64_t next_key_ = 1;
  std::shared_ptr<WindowsShared> shared_;
  std::shared_ptr<model::SessionRegistry> session_list_;
  std::shared_ptr<model::AddressBook> book_;
  std::unique_ptr<QObject> status_follow_;  // the call status line's connection
  // Each open window's call and entry, as the registries hold them (weakly).
  std::map<std::uint64_t, std::shared_ptr<WindowLink>> links_;
};

}  // namespace zavc::ui::session_window
