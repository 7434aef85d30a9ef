#include "model/session_history.hpp"

#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::model {

std::shared_ptr<SessionHistory> SessionHistory::create(std::filesystem::path data_dir, Background background,
                                                       Background post) {
  if (!post) post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  return std::shared_ptr<SessionHistory>(
      new SessionHistory(std::move(data_dir), std::move(background), std::move(post)));
}

std::shared_ptr<SessionHistory> SessionHistory::on_pool(std::filesystem::path data_dir,
                                                        const core::Executor& executor) {
  return create(std::move(data_dir), [executor](std::function<void()> job) {
    return core::blocking_pool_of(executor).submit(std::move(job));
  });
}

void SessionHistory::record(messenger::lists::HistoryEntry entry) {
  auto job = [weak = weak_from_this(), files = files_, post = post_, entry = std::move(entry)]() mutable {
    files->add_history(std::move(entry));
    post([weak] {
      if (auto self = weak.lock()) Q_EMIT self->changed();
    });
  };
  if (!background_(job)) ZLOG_WARN("zavlink_poc::gui", "история не записана: работа не запущена");
}

}  // namespace zavc::model
