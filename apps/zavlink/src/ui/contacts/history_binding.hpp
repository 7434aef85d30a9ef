// The session history page's refresh on the main window: history.txt, the
// book and the trusted list are read and matched on the blocking pool; the
// newest refresh's rows reach the page, an older one's are dropped. The
// sessions other computers had here are written to the history as they end.
#pragma once

#include <QPointer>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "ui/contacts/history_logic.hpp"

namespace zavc::ui {
class MainWindow;
}
namespace zavc::model {
class AddressBook;
class SessionHistory;
class TrustedDevices;
}  // namespace zavc::model
namespace zavc::area {
class HostUpdates;
class Services;
}  // namespace zavc::area

namespace zavc::ui::contacts {

struct HistoryDeps {
  std::filesystem::path data_dir;
  // The run's book; null: book.txt in data_dir.
  std::shared_ptr<model::AddressBook> book;
  // The trusted devices (read on the pool); null: none.
  std::shared_ptr<model::TrustedDevices> trusted;
  // The pool the page is read on, the way back and the clock.
  std::shared_ptr<area::Services> services;
  // The run's history: the page follows what is written to it; null: the
  // page is refreshed by its owner.
  std::shared_ptr<model::SessionHistory> history;
  // The host sessions' events: each ended session goes into `history` as
  // an incoming entry; may be null.
  std::shared_ptr<area::HostUpdates> host_updates;
};

class HistoryBinding : public std::enable_shared_from_this<HistoryBinding> {
 public:
  static std::shared_ptr<HistoryBinding> attach(const std::shared_ptr<MainWindow>& window, HistoryDeps deps);

  // On the UI thread: reads the page's filter and search and starts a refresh.
  void refresh();

 private:
  HistoryBinding(const std::shared_ptr<MainWindow>& window, HistoryDeps deps);
  void install(MainWindow& window);
  void show(std::uint64_t generation, HistoryPage page);

  QPointer<MainWindow> window_;
  HistoryDeps deps_;
  std::uint64_t generation_ = 0;
};

}  // namespace zavc::ui::contacts
