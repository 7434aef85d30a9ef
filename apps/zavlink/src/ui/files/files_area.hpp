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
#include "zavc/core/clock.hpp"

namespace zavc::ui {
class FileTransferPageFacade;
}
namespace zavc::area {
class HostUpdates;
}

namespace zavc::ui::files_ui {

struct FilesDeps {
  std::function<std::string(std::uint64_t)> format_size;          // default: area::format_size
  std::function<std::filesystem::path()> folder;                  // default: the downloads folder
  std::function<void(const std::filesystem::path&)> open_folder;  // default: the desktop's opener
  std::function<void(std::function<void()>)> background;          // default: the runtime's blocking pool
  std::function<bool(std::function<void()>)> post;                // default ui::post
  core::Clock* clock = nullptr;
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
