// The home page's side of the main window: handles the actions of the
// this-computer card, the connect panel and the recent computers, fills the
// recent-computer cards, and shows what the network task and the connect
// controller report.
#pragma once

#include <QString>
#include <filesystem>
#include <functional>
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

struct HomeDeps {
  std::filesystem::path data_dir;
  // The run's book (the cards' names, followed as it changes) and session
  // history; either may be null.
  std::shared_ptr<model::AddressBook> book;
  std::shared_ptr<model::SessionHistory> history;
  std::shared_ptr<ConnectPort> port;
  SessionOpener open_session;
  std::shared_ptr<ViewerLinks> links;
  std::function<void()> retry_server;    // empty: nothing to retry yet
  std::function<std::uint64_t()> now_s;  // empty: the system clock
  PresenceOf presence;                   // empty: no presence on the cards
  int flash_ms = 2200;
  CallSteps call;  // the call view's side of call attempts
  // Where the method an attempt starts with is kept (the run's settings);
  // null: nowhere.
  std::shared_ptr<model::SettingsModel> settings;
  // Runs a job off the UI thread (recent.txt is read there).
  std::function<void(std::function<void()>)> background;
};

class HomeBinding : public std::enable_shared_from_this<HomeBinding> {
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
  void show_card(const ConnectCard& card);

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
