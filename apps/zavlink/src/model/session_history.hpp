// The session history (history.txt) as the run's pages share it: the
// connect card records each ended session off the UI thread, the history
// page shows the list again once it is written.
#pragma once

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>

#include "zavc/core/runtime.hpp"
#include "zavc/messenger/lists.hpp"

namespace zavc::model {

class SessionHistory : public QObject, public std::enable_shared_from_this<SessionHistory> {
  Q_OBJECT

 public:
  // Queues a job off the UI thread (or back to it); false when it will not run.
  using Background = std::function<bool(std::function<void()>)>;
  // `post` takes changed() to the UI thread; empty: ui::post.
  static std::shared_ptr<SessionHistory> create(std::filesystem::path data_dir, Background background,
                                                Background post = {});
  static std::shared_ptr<SessionHistory> on_pool(std::filesystem::path data_dir, const core::Executor& executor);

  const std::filesystem::path& data_dir() const { return files_->folder(); }
  // Any thread: puts the session first in history.txt, written off the UI
  // thread; changed() follows on the UI thread.
  void record(messenger::lists::HistoryEntry entry);

 Q_SIGNALS:
  void changed();

 private:
  SessionHistory(std::filesystem::path dir, Background background, Background post)
      : files_(std::make_shared<messenger::lists::ListFiles>(std::move(dir))),
        background_(std::move(background)),
        post_(std::move(post)) {}

  // history.txt: jobs that run at once each write it whole.
  std::shared_ptr<messenger::lists::ListFiles> files_;
  Background background_;
  Background post_;
};

}  // namespace zavc::model
