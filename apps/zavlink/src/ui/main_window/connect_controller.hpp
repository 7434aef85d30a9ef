// The connect card's controller: idle → connecting (progress, check code) →
// connected → idle. It owns no network code: a ConnectPort runs the attempt
// on the runtime and reports back from any thread; the controller records
// the computer in the recent list, keeps the viewer links, hands the session
// to the session window and turns its end into the card's next state.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/requests.hpp"
#include "ui/main_window/home_logic.hpp"
#include "zavc/ui/states.hpp"
#include "zavc/core/error.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/net/connect_target.hpp"

namespace zavc::viewer {
struct ViewerSession;
}
namespace zavc::model {
class AddressBook;
class CallViewRequests;
class SessionHistory;
class SessionRegistry;
class SessionWindowRequests;
class SettingsModel;
}  // namespace zavc::model
namespace zavc::area {
class Services;
}

namespace zavc::ui::main_window {

// What the connect card shows.
struct ConnectCard {
  ConnectPhase phase = ConnectPhase::Idle;
  std::string status;
  std::string code;
  std::string error;
  std::string peer_label;
  bool operator==(const ConnectCard&) const = default;
};

// A session this computer opened as a viewer from the main window.
class ViewerLink {
 public:
  virtual ~ViewerLink() = default;
  // Closes the connection with code 0 and "bye".
  virtual void bye() = 0;
};

// The viewer links of the run, shared by the controller, the session
// windows' end hooks and the shutdown.
class ViewerLinks {
 public:
  std::uint64_t add(std::shared_ptr<ViewerLink> link);
  // Returns how many links remain.
  std::size_t remove(std::uint64_t id);
  std::size_t size();
  // "bye" on every link; the entries stay until their sessions end.
  void close_all();

 private:
  std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::vector<std::pair<std::uint64_t, std::shared_ptr<ViewerLink>>> links_;
};

struct ConnectJob {
  std::string typed;
  net::target::ConnectTarget target;
  SessionKind kind;
  ui::ConnectMethod method = ui::ConnectMethod::Auto;
};

// What the port reports once the session connection is up.
struct PortSession {
  std::uint64_t granted = 0;
  proto::DiscoveryMode discovery = proto::DISCOVERY_MODE_UNSPECIFIED;
  bool relayed = false;  // the route reached the host through the server's relay
  std::optional<std::uint32_t> host_id;
  std::shared_ptr<ViewerLink> link;
  std::shared_ptr<viewer::ViewerSession> session;  // for the session window
};

// Progress of one attempt; callable from any thread, each at most once
// except status.
struct ConnectEvents {
  std::function<void(std::string)> status;
  std::function<void(std::string)> code;
  std::function<void(std::string)> failed;
  std::function<void(PortSession)> connected;
};

// The network half of an attempt.
class ConnectPort {
 public:
  virtual ~ConnectPort() = default;
  virtual bool network_up() const = 0;
  // Starts the attempt; the result aborts it (no event follows the abort).
  virtual std::function<void()> start(ConnectJob job, ConnectEvents events) = 0;
};

// Everything the session window is given.
struct ConnectedSession {
  std::string typed;
  std::string peer_label;
  std::string route;
  std::string rights;
  std::string summary;            // "{shown peer} · {route}{suffix}"
  std::string title;              // window title: contact name · peer, or the peer
  std::string history_title;      // the history's: peer · contact name, or the peer
  std::string shown_peer;         // the card's: "Ира · 482 913 053", or the peer
  std::string subtitle;           // the route: the window's header has no room for more
  std::string verification_code;  // the check code of the pairing; empty when none was given
  SessionKind kind;
  std::uint64_t granted = 0;
  std::uint64_t link_id = 0;
  std::shared_ptr<ViewerLink> link;
  std::shared_ptr<viewer::ViewerSession> session;
  std::function<void()> control_granted;  // UI thread: the host granted control later on
};

// What the session window is told of a session the connect card opened.
model::SessionRequest window_request(const ConnectedSession& s);

// Where the controller shows the card, on the UI thread.
class CardView {
 public:
  virtual ~CardView() = default;
  virtual void show_card(const ConnectCard& card) = 0;
  // A connected computer went into the recent list.
  virtual void recent_changed() = 0;
};

struct ConnectDeps {
  std::shared_ptr<ConnectPort> port;
  std::shared_ptr<ViewerLinks> links;
  std::filesystem::path data_dir;                  // recent.txt
  std::shared_ptr<model::AddressBook> book;        // the window title's contact name; may be null
  std::shared_ptr<model::SessionHistory> history;  // where ended sessions go; null: history.txt at once
  // The way back to the UI thread (a post may be dropped) and the clock.
  std::shared_ptr<area::Services> services;
  // The session windows' area opens a connected session's window; without
  // it the session does not open.
  std::shared_ptr<model::SessionWindowRequests> windows;
  // The run's session list, where "Отключиться" ends the sessions the card
  // opened as their windows end them; null: their connections close at once.
  std::shared_ptr<model::SessionRegistry> sessions;
  // The call view follows the card's calls: one being placed, or one that
  // ended without a session (cancelled, failed); may be null.
  std::shared_ptr<model::CallViewRequests> call_view;
  // Where the method an attempt starts with is kept as the next start's
  // default (the run's settings); null: nowhere.
  std::shared_ptr<model::SettingsModel> settings;
  std::weak_ptr<CardView> view;
};

class ConnectController : public std::enable_shared_from_this<ConnectController> {
 public:
  static std::shared_ptr<ConnectController> create(ConnectDeps deps);

  // All on the UI thread. A start while an attempt runs is ignored, except
  // while that attempt waits at its check code: the new one replaces it.
  void start_connect(std::string_view text, ui::ConnectPurpose purpose, ui::ConnectMethod method);
  void cancel_connect();
  void disconnect_session();
  // A recent card was chosen: its error line goes.
  void clear_error();
  // The host granted control in the session of this link: the card's
  // summary loses "только просмотр".
  void control_granted(std::uint64_t link_id);
  const ConnectCard& card() const { return card_; }

 private:
  explicit ConnectController(ConnectDeps deps)
      : deps_(std::move(deps)), lists_(std::make_shared<messenger::lists::ListFiles>(deps_.data_dir)) {}

  ConnectEvents events_for(std::uint64_t attempt, const ConnectJob& job);
  // Worker side of a connected session: labels, recent list, the link.
  void on_connected(std::uint64_t attempt, const ConnectJob& job, PortSession s, std::string code);
  void hand_over(std::uint64_t attempt, ConnectedSession s);
  void fail(std::uint64_t attempt, std::string text);
  model::SessionClosed end_hook(const ConnectedSession& s);
  // The window's key in the run's session list.
  Result<std::uint64_t> open_window(const ConnectedSession& s);
  bool post(std::function<void()> fn) const;
  void show() {
    if (auto v = deps_.view.lock()) v->show_card(card_);
  }
  std::uint64_t now_s() const;

  ConnectDeps deps_;
  // recent.txt (and history.txt without a history model), written on workers.
  std::shared_ptr<messenger::lists::ListFiles> lists_;
  ConnectCard card_;
  // The session the card's summary describes.
  struct Shown {
    std::uint64_t link_id = 0;
    std::string peer, route;
    std::uint64_t granted = 0;
  } shown_;
  // The windows of the card's open sessions: link id and window key.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> windows_;
  std::uint64_t attempt_ = 0;
  std::function<void()> abort_;
  bool calling_ = false;  // the running attempt places a call
  void drop_call();
};

}  // namespace zavc::ui::main_window
