#include "model/settings_model.hpp"

#include "model/data_folder.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::model {

std::string not_saved_text(const Error& error) { return "Настройка не сохранена: " + innermost_text(error); }

std::shared_ptr<SettingsModel> SettingsModel::create(std::shared_ptr<settings::SettingsWriter> writer,
                                                     std::shared_ptr<DataFolder> folder, Post post) {
  if (!post) post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  return std::shared_ptr<SettingsModel>(new SettingsModel(std::move(writer), std::move(folder), std::move(post)));
}

std::shared_ptr<SettingsModel> SettingsModel::open(const std::filesystem::path& data_dir,
                                                   const core::Executor& executor, std::shared_ptr<DataFolder> folder) {
  return create(settings::SettingsWriter::on_pool(data_dir, settings::load_settings(data_dir), executor),
                std::move(folder));
}

SettingsModel::SettingsModel(std::shared_ptr<settings::SettingsWriter> writer, std::shared_ptr<DataFolder> folder,
                             Post post)
    : writer_(std::move(writer)), folder_(std::move(folder)), post_(std::move(post)), current_(writer_->stored()) {}

void SettingsModel::change(Change change, std::string_view warning, Done done) {
  const settings::Settings before = current_;
  change(current_);
  unsettled_.push_back(change);
  auto outcome = [weak = weak_from_this(), post = post_, done = std::move(done)](const Result<void>& saved, bool wrote,
                                                                                 const settings::Settings& stored) {
    post([weak, saved, wrote, stored, done] {
      if (auto self = weak.lock()) self->settle(saved, wrote, stored, done);
    });
  };
  writer_->change(std::move(change), warning, std::move(outcome));
  if (!(current_ == before)) Q_EMIT changed();
}

void SettingsModel::settle(const Result<void>& saved, bool wrote, const settings::Settings& stored, const Done& done) {
  if (!unsettled_.empty()) unsettled_.pop_front();
  if (!saved) {
    // What is kept, with what is still on its way laid over it.
    settings::Settings back = stored;
    for (const auto& c : unsettled_) c(back);
    if (!(back == current_)) {
      current_ = std::move(back);
      Q_EMIT changed();
    }
  }
  if (folder_ && (wrote || !saved)) folder_->report(Store::Settings, saved);
  if (done) done(saved);
}

}  // namespace zavc::model
