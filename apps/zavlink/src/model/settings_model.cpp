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
                                                     std::shared_ptr<DataFolder> folder, Post post) {
  if (!post) post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  return std::shared_ptr<SettingsModel>(new SettingsModel(std::move(writer), std::move(folder), std::move(post)));
}

std::shared_ptr<SettingsModel> SettingsModel::open(const std::filesystem::path& data_dir,
                                                   const core::Executor& executor, std::shared_ptr<DataFolder> folder) {
  auto model = create(settings::SettingsWriter::on_pool(data_dir, settings::load_settings(data_dir), executor),
                      std::move(folder));
  model->follow_file(data_dir);
  return model;
}

SettingsModel::SettingsModel(std::shared_ptr<settings::SettingsWriter> writer, std::shared_ptr<DataFolder> folder,
                             Post post)
    : writer_(std::move(writer)),
      folder_(std::move(folder)),
      post_(std::move(post)),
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

void SettingsModel::follow_file(std::filesystem::path data_dir, std::chrono::milliseconds settle) {
  followed_ = std::move(data_dir);
  reread_ = new QTimer(this);
  reread_->setSingleShot(true);
  reread_->setInterval(settle);
  connect(reread_, &QTimer::timeout, this, [this] { reload(); });
  watcher_ = new QFileSystemWatcher(this);
  // The folder for a file replaced whole (this program's writes, most
  // editors'); the file itself for one written in place.
  auto watch = [this] {
    const QString file = QString::fromStdString((followed_ / settings::k_settings_file).string());
    if (!watcher_->files().contains(file) && std::filesystem::exists(followed_ / settings::k_settings_file))
      watcher_->addPath(file);
  };
  watcher_->addPath(QString::fromStdString(followed_.string()));
  watch();
  auto stamp = [this] {
    const auto file = followed_ / settings::k_settings_file;
    std::error_code ec, ec2;
    const auto at = std::filesystem::last_write_time(file, ec);
    const auto size = std::filesystem::file_size(file, ec2);
    return ec || ec2 ? std::nullopt : std::optional(std::pair(at, size));
  };
  stamp_ = stamp();
  auto later = [this, watch] {
    watch();
    reread_->start();
  };
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this, later, stamp] {
    auto now = stamp();
    if (now == stamp_) return;
    stamp_ = now;
    later();
  });
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, later);
}

void SettingsModel::reload() {
  if (followed_.empty()) return;
  auto read = settings::read_settings_now(followed_);
  // Unreadable for now, or nothing new (this program's own write among it).
  if (!read || *read == file_) return;
  ZLOG_INFO("zavlink_poc::gui", "settings.txt изменён на диске — настройки прочитаны заново");
  file_ = *read;
  writer_->set_stored(std::move(*read));
  relay();
}

}  // namespace zavc::model
