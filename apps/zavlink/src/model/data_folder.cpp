#include "model/data_folder.hpp"

#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::model {

Result<void> probe_write(const std::filesystem::path& folder) {
  // Named after the process: two copies never share it, and one left by a
  // copy that died goes with the next probe of that number.
  const auto path = folder / fmt::format(".zavlink-probe-{}", ::getpid());
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(errno_error(fmt::format("в папку {} нельзя записать", folder.string()), errno));
  // Some bytes, not just an entry: a full disk still makes empty files.
  const std::string block(4096, '\0');
  const ssize_t n = ::write(fd, block.data(), block.size());
  const int err = errno;
  ::close(fd);
  ::unlink(path.c_str());
  if (n != static_cast<ssize_t>(block.size()))
    return fail(errno_error(fmt::format("в папку {} нельзя записать", folder.string()), n < 0 ? err : ENOSPC));
  return {};
}

DataFolder::DataFolder(std::filesystem::path folder, FolderProbe probe)
    : folder_(std::move(folder)), probe_(std::move(probe)) {
  if (!probe_.background) return;
  if (!probe_.write) probe_.write = [dir = folder_] { return probe_write(dir); };
  probe_timer_ = new QTimer(this);
  probe_timer_->setInterval(probe_.every);
  connect(probe_timer_, &QTimer::timeout, this, [this] { this->probe(); });
}

std::string innermost_text(const Error& error) {
  const Error* e = &error;
  while (e->cause() != nullptr) e = e->cause();
  return e->text();
}

std::string write_problem_text(const WriteProblem& problem) {
  return fmt::format(
      "В папку {} нельзя записать ({}): новые настройки, сообщения и контакты не сохранятся после выхода из "
      "программы.",
      problem.folder, problem.reason);
}

void DataFolder::report(Store store, const Result<void>& written) {
  std::optional<std::string> reason;
  if (!written) reason = innermost_text(written.error());
  const unsigned bit = 1u << static_cast<unsigned>(store);
  const unsigned was = written ? reported_failing_.fetch_and(~bit) : reported_failing_.fetch_or(bit);
  // Nothing to tell; also keeps the last write at the run's end from posting
  // to a loop that has stopped.
  if (written && (was & bit) == 0) return;
  if (ui::is_ui_thread()) {
    apply(store, std::move(reason));
    return;
  }
  ui::post([weak = weak_from_this(), store, reason = std::move(reason)]() mutable {
    if (auto self = weak.lock()) self->apply(store, std::move(reason));
  });
}

void DataFolder::apply(Store store, std::optional<std::string> reason) {
  const auto before = problem();
  failing_[static_cast<std::size_t>(store)] = std::move(reason);
  if (probe_timer_) {
    if (problem() && !probe_timer_->isActive()) probe_timer_->start();
    if (!problem()) probe_timer_->stop();
  }
  if (problem() == before) return;
  // A failing store's own write may find the folder writable before the
  // probe does: the log says so whichever write it was.
  if (before && !problem()) log_writable();
  Q_EMIT changed();
}

void DataFolder::log_writable() const {
  ZLOG_INFO("zavlink_poc::gui", "в папку данных снова можно записать", log::kv("folder", folder_.string()));
}

void DataFolder::probe() {
  if (probing_) return;
  probing_ = true;
  auto job = [weak = weak_from_this(), write = probe_.write] {
    Result<void> written = write();
    ui::post([weak, written = std::move(written)] {
      if (auto self = weak.lock()) self->probed(written);
    });
  };
  if (!probe_.background(std::move(job))) probing_ = false;
}

void DataFolder::probed(const Result<void>& written) {
  probing_ = false;
  if (!written || !problem()) return;
  log_writable();
  for (auto& f : failing_) f.reset();
  reported_failing_.store(0);
  probe_timer_->stop();
  Q_EMIT changed();
  Q_EMIT writable();
}

std::optional<WriteProblem> DataFolder::problem() const {
  for (const auto& f : failing_) {
    if (f) return WriteProblem{folder_.string(), *f};
  }
  return std::nullopt;
}

}  // namespace zavc::model
