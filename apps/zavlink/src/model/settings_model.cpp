#include "model/settings_model.hpp"

#include <QFileSystemWatcher>
#include <QTimer>

#include "model/data_folder.hpp"
#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::model {

std::string not_saved_text(const Error& error) {
  return "Настройка пока не сохранена: " + innermost_text(error) +
         " — сохранится, когда в папку снова можно будет "
         "записать";
}

std::shared_ptr<SettingsModel> SettingsModel::create(std::shared_ptr<settings::SettingsWriter> writer,
                                                     std::shared_ptr<DataFolder> folder, Post post,
                                                     Background background) {
  if (!post) post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  if (!background) {
    background = [](std::function<void()> job) {
      job();
      return true;
    };
  }
  return std::shared_ptr<SettingsModel>(
      new SettingsModel(std::move(writer), std::move(folder), std::move(post), std::move(background)));
}

std::shared_ptr<SettingsModel> SettingsModel::open(const std::filesystem::path& data_dir,
                                                   const core::Executor& executor, std::shared_ptr<DataFolder> folder) {
  auto model = create(
      settings::SettingsWriter::on_pool(data_dir, settings::load_settings(data_dir), executor), std::move(folder), {},
      [executor](std::function<void()> job) { return core::blocking_pool_of(executor).submit(std::move(job)); });
  model->follow_file(data_dir);
  return model;
}

SettingsModel::SettingsModel(std::shared_ptr<settings::SettingsWriter> writer, std::shared_ptr<DataFolder> folder,
                             Post post, Background background)
    : writer_(std::move(writer)),
      folder_(std::move(folder)),
      post_(std::move(post)),
      background_(std::move(background)),
      file_(writer_->stored()),
      current_(file_) {
  if (folder_) connect(folder_.get(), &DataFolder::writable, this, [this] { retry_unsaved(); });
}

void SettingsModel::change(Change change, std::string_view warning, Done done) {
  const settings::Settings before = current_;
  // What could not be saved goes along: the file then takes it with this one.
  retry_unsaved();
  change(current_);
  send(Open{std::move(change), std::string(warning)}, std::move(done));
  if (!(current_ == before)) Q_EMIT changed();
}

void SettingsModel::send(Open open, Done done) {
  unsettled_.push_back(open);
  auto outcome = [weak = weak_from_this(), post = post_, done = std::move(done)](const Result<void>& saved, bool wrote,
                                                                                 const settings::Settings& stored) {
    post([weak, saved, wrote, stored, done] {
      if (auto self = weak.lock()) self->settle(saved, wrote, stored, done);
    });
  };
  writer_->change(std::move(open.change), open.warning, std::move(outcome));
}

void SettingsModel::retry_unsaved() {
  if (unsaved_.empty()) return;
  ZLOG_INFO("zavlink_poc::gui", "настройки записываются снова", log::kv("changes", unsaved_.size()));
  for (auto& open : std::exchange(unsaved_, {})) send(std::move(open), {});
}

void SettingsModel::settle(const Result<void>& saved, bool wrote, const settings::Settings& stored, const Done& done) {
  if (!unsettled_.empty()) {
    if (!saved) unsaved_.push_back(std::move(unsettled_.front()));
    unsettled_.pop_front();
  }
  file_ = stored;
  ++settled_;
  relay();
  if (folder_ && (wrote || !saved)) folder_->report(Store::Settings, saved);
  if (done) done(saved);
}

void SettingsModel::relay() {
  settings::Settings next = file_;
  for (const auto& o : unsaved_) o.change(next);
  for (const auto& o : unsettled_) o.change(next);
  if (next == current_) return;
  current_ = std::move(next);
  Q_EMIT changed();
}

bool SettingsModel::flush(std::chrono::milliseconds limit) {
  retry_unsaved();
  return wait_written(limit);
}

bool SettingsModel::wait_written(std::chrono::milliseconds limit) { return writer_->flush(limit); }

namespace {

std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> stamp_of(const std::filesystem::path& file) {
  std::error_code ec, ec2;
  const auto at = std::filesystem::last_write_time(file, ec);
  const auto size = std::filesystem::file_size(file, ec2);
  return ec || ec2 ? std::nullopt : std::optional(std::pair(at, size));
}

}  // namespace

void SettingsModel::follow_file(std::filesystem::path data_dir, std::chrono::milliseconds settle) {
  followed_ = std::move(data_dir);
  reread_ = new QTimer(this);
  reread_->setSingleShot(true);
  reread_->setInterval(settle);
  connect(reread_, &QTimer::timeout, this, [this] { look(std::exchange(file_event_, false)); });
  watcher_ = new QFileSystemWatcher(this);
  // The folder for a file replaced whole (this program's writes, most
  // editors'); the file itself for one written in place.
  watcher_->addPath(QString::fromStdString(followed_.string()));
  // At the start, before the windows: the file was read here just now.
  const auto file = followed_ / settings::k_settings_file;
  if (std::filesystem::exists(file)) watcher_->addPath(QString::fromStdString(file.string()));
  stamp_ = stamp_of(file);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] { reread_->start(); });
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, [this] {
    file_event_ = true;
    reread_->start();
  });
}

void SettingsModel::reload() { look(true); }

void SettingsModel::look(bool read) {
  if (followed_.empty()) return;
  if (looking_) {
    look_again_ = look_again_.value_or(false) || read;
    return;
  }
  looking_ = true;
  auto job = [weak = weak_from_this(), post = post_, dir = followed_, last = stamp_, read, settled = settled_] {
    Look found;
    const auto file = dir / settings::k_settings_file;
    found.stamp = stamp_of(file);
    std::error_code ec;
    found.exists = std::filesystem::exists(file, ec);
    if (read || found.stamp != last) found.read = settings::read_settings_now(dir);
    post([weak, found = std::move(found), settled]() mutable {
      if (auto self = weak.lock()) self->looked(std::move(found), settled);
    });
  };
  if (!background_(std::move(job))) looking_ = false;
}

void SettingsModel::looked(Look found, std::uint64_t settled_before) {
  looking_ = false;
  stamp_ = found.stamp;
  const QString file = QString::fromStdString((followed_ / settings::k_settings_file).string());
  if (found.exists && watcher_ && !watcher_->files().contains(file)) watcher_->addPath(file);
  if (found.read && settled_ != settled_before) {
    // A write of this program settled while the file was read: what was
    // read may be older than it. Read again rather than go back.
    look_again_ = true;
  } else if (found.read && !(*found.read == file_)) {
    // Another program's change: this program's own write reads back as
    // the record it settled.
    ZLOG_INFO("zavlink_poc::gui", "settings.txt изменён на диске — настройки прочитаны заново");
    file_ = *found.read;
    writer_->set_stored(std::move(*found.read));
    relay();
  }
  if (auto again = std::exchange(look_again_, std::nullopt)) look(*again);
}

}  // namespace zavc::model
