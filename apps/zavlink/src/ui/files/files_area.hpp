// The file-transfer page's controller: the folder received files go to and
// the list of them, read on the blocking pool whenever the page is shown,
// its refresh button is pressed or a file arrives while it is shown;
// "Открыть папку" opens the folder.
#pragma once

#include <QPointer>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "area/controller.hpp"

namespace zavc::ui {
class FileTransferPageFacade;
}
namespace zavc::area {
class HostUpdates;
class Services;
}  // namespace zavc::area

namespace zavc::ui::files_ui {

struct FilesDeps {
  // The downloads folder and its opener, the pool the list is read on, the
  // way back and the clock; the context's at start.
  std::shared_ptr<area::Services> services;
};

class FilesArea final : public area::Controller, public std::enable_shared_from_this<FilesArea> {
 public:
  explicit FilesArea(FilesDeps deps = {});
  ~FilesArea() override { shutdown(); }

  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  void attach(FileTransferPageFacade* page);
  // A file or folder a viewer sent here refreshes the list while
  // `page_shown` says the page is on the screen.
  void follow(area::HostUpdates& updates, std::function<bool()> page_shown);
  void refresh();

 private:
  FilesDeps deps_;
  QPointer<FileTransferPageFacade> page_;
  std::vector<QMetaObject::Connection> connections_;
};

}  // namespace zavc::ui::files_ui
