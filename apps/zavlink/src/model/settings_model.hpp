// The user's settings as the run holds them: settings.txt read once at
// start, kept in memory for every window, changed through the one settings
// writer. A change shows at once (changed() follows); a change whose save
// failed goes back, changed() follows again and its caller hears the error,
// so a switch never claims what the file will not keep. UI thread only.
#pragma once

#include <QObject>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "settings/settings.hpp"
#include "settings/writer.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::model {

class DataFolder;

// What a switch whose change was not saved says as it goes back.
std::string not_saved_text(const Error& error);

class SettingsModel : public QObject, public std::enable_shared_from_this<SettingsModel> {
  Q_OBJECT

 public:
  using Change = settings::SettingsWriter::Change;
  // UI thread: the change was stored, or the error that undid it.
  using Done = std::function<void(const Result<void>&)>;
  // Takes a closure back to the UI thread; false when it will not run.
  using Post = std::function<bool(std::function<void()>)>;

  // Over `writer`, which holds the record as read; each write's outcome
  // goes to `folder` (may be null). `post` empty: ui::post.
  static std::shared_ptr<SettingsModel> create(std::shared_ptr<settings::SettingsWriter> writer,
                                               std::shared_ptr<DataFolder> folder, Post post = {});
  // settings.txt of `data_dir`, read here, written on the runtime's pool.
  static std::shared_ptr<SettingsModel> open(const std::filesystem::path& data_dir, const core::Executor& executor,
                                             std::shared_ptr<DataFolder> folder);

  // The record the program runs with: as stored, with each change not yet
  // written laid over it.
  const settings::Settings& current() const { return current_; }
  // Changes the caller's keys; `warning` is what a failed save logs.
  void change(Change change, std::string_view warning = settings::SettingsWriter::k_not_saved, Done done = {});
  // Blocks until every change made so far is written (the run's end, tests).
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10)) { return writer_->flush(limit); }

 Q_SIGNALS:
  void changed();

 private:
  SettingsModel(std::shared_ptr<settings::SettingsWriter> writer, std::shared_ptr<DataFolder> folder, Post post);
  void settle(const Result<void>& saved, bool wrote, const settings::Settings& stored, const Done& done);

  std::shared_ptr<settings::SettingsWriter> writer_;
  std::shared_ptr<DataFolder> folder_;
  Post post_;
  settings::Settings current_;
  std::deque<Change> unsettled_;  // in the order made, as the writer settles them
};

}  // namespace zavc::model
