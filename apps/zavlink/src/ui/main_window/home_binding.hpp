// The home page's side of the main window: handles the actions of the
// this-computer card, the connect panel and the recent computers, fills the
// recent-computer cards, and shows what the network task and the connect
// controller report.
#pragma once

#include <QString>
#include <filesystem>
#include <memory>

#include "area/network_view.hpp"
#include "ui/main_window/connect_controller.hpp"
#include "ui/main_window/home_logic.hpp"
#include "zavc/ui/window.hpp"

namespace zavc::ui {
class MainWindow;
}
namespace zavc::model {
class SettingsModel;
}

namespace zavc::ui::main_window {

using area::LocalServices;
using area::NetworkSink;
using area::ServerView;

// The network behind the home page: the server link to try again, and the
// presence of the recent computers.
class HomeNetwork {
 public:
  virtual ~HomeNetwork() = default;
  // Tries the server again now; nothing while the network starts.
  virtual void retry_server() = 0;
  // What is known of a device's presence; nothing: empty.
  virtual PeerPresence presence(std::uint32_t device_id) const = 0;
};

struct HomeDeps {
  std::filesystem::path data_dir;
  // The run's book (the cards' names, followed as it changes) and session
  // history; either may be null.
  std::shared_ptr<model::AddressBook> book;
  std::shared_ptr<model::SessionHistory> history;
  std::shared_ptr<ConnectPort> port;
  std::shared_ptr<ViewerLinks> links;
  // The pool (recent.txt is read there), the way back and the clock.
  std::shared_ptr<area::Services> services;
  // Where connected sessions open, and the call view that follows the
  // card's calls; either may be null.
  std::shared_ptr<model::SessionWindowRequests> windows;
  std::shared_ptr<model::CallViewRequests> call_view;
  // Where "Отключиться" ends the card's sessions; may be null.
  std::shared_ptr<model::SessionRegistry> sessions;
  // Null: nothing to retry yet, no presence on the cards.
  std::shared_ptr<HomeNetwork> network;
  int flash_ms = 2200;
  // Where the method an attempt starts with is kept (the run's settings);
  // null: nowhere.
  std::shared_ptr<model::SettingsModel> settings;
};

class HomeBinding : public CardView, public std::enable_shared_from_this<HomeBinding> {
 public:
  // On the UI thread; the window must outlive nothing of this (the binding
  // holds it weakly).
  static std::shared_ptr<HomeBinding> attach(const std::shared_ptr<ui::MainWindow>& window, HomeDeps deps);

  // Re-reads recent.txt (off the UI thread) and takes the book's names
  // into the cards; the newest read wins.
  void refresh_recent();
  // The cards take the latest presence, from the lists last read.
  void refresh_presence();
  void show_server(const ServerView& view);
  void show_services(const LocalServices& services);
  void show_failure(const std::string& text);
  void show_card(const ConnectCard& card) override;
  void recent_changed() override { refresh_recent(); }
  // Another window's connect or call (a contact, a history row, the
  // session panel): the target goes into the field on the home page and
  // the attempt starts, a call when `call`, else with the purpose chosen
  // on the page. The purpose picker keeps its choice either way.
  void start_from(const std::string& target, bool call);

  // Functions for the network task: each posts to the UI thread.
  NetworkSink network_sink();
  ConnectController& controller() { return *controller_; }

 private:
  HomeBinding() = default;
  void install(ui::MainWindow& window);
  void copy(const QString& text, const QString& success);
  // Fills the field with the target, clears the card's error and shows the
  // home page; with `start`, connects too.
  void fill_field(const QString& target, bool start);
  void show_recent();

  ui::WeakWindow<ui::MainWindow> window_;
  HomeDeps deps_;
  std::shared_ptr<ConnectController> controller_;
  std::vector<messenger::lists::RecentEntry> recent_;
  std::uint64_t recent_reads_ = 0;
};

}  // namespace zavc::ui::main_window
