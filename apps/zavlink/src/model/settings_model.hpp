// The user's settings as the run holds them: settings.txt as last read,
// with the run's changes not yet written laid over it, for every window;
// changed through the one settings writer. A change shows at once
// (changed() follows) and stays: one whose save failed is kept for this
// run and written with the next save, or as soon as the data folder takes
// writes again; its caller hears the error. The file is followed: a change
// another program makes to it (the console, an editor) is read in on the
// pool and shows, with this run's own unsaved changes still laid over it. UI
// thread only.
#pragma once

#include <QObject>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "settings/writer.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"

class QFileSystemWatcher;
class QTimer;

namespace zavc::model {

class DataFolder;

// What a switch whose change was not saved yet says.
std::string not_saved_text(const Error& error);

class SettingsModel : public QObject, public std::enable_shared_from_this<SettingsModel> {
  Q_OBJECT

 public:
  using Change = settings::SettingsWriter::Change;
  // UI thread: the change was stored, or the error that keeps it unsaved.
  using Done = std::function<void(const Result<void>&)>;
  // Takes a closure back to the UI thread; false when it will not run.
  using Post = std::function<bool(std::function<void()>)>;
  // Runs a job off the UI thread (the followed file is read there); false
  // when it will not run.
  using Background = settings::SettingsWriter::Background;

  // Over `writer`, which holds the record as read; each write's outcome
  // goes to `folder` (may be null), whose writable() brings the unsaved
  // changes to the writer again. `post` empty: ui::post; `background`
  // empty: the caller's thread (tests).
  static std::shared_ptr<SettingsModel> create(std::shared_ptr<settings::SettingsWriter> writer,
                                               std::shared_ptr<DataFolder> folder, Post post = {},
                                               Background background = {});
  // settings.txt of `data_dir`, read here, written on the runtime's pool,
  // followed on disk.
  static std::shared_ptr<SettingsModel> open(const std::filesystem::path& data_dir, const core::Executor& executor,
                                             std::shared_ptr<DataFolder> folder);

  // The record the program runs with: as stored, with each change not yet
  // written laid over it.
  const settings::Settings& current() const { return current_; }
  // Changes the caller's keys; `warning` is what a failed save logs.
  void change(Change change, std::string_view warning = settings::SettingsWriter::k_not_saved, Done done = {});
  // Blocks until every change made so far is written, the unsaved ones
  // tried once more (the run's end, tests).
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Blocks until what was handed to the writer is written: any thread may
  // wait, where the unsaved changes are the UI thread's.
  bool wait_written(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // Follows settings.txt in `data_dir`: a change on disk is read in shortly
  // after (`settle` later, so that a burst of events reads once).
  void follow_file(std::filesystem::path data_dir, std::chrono::milliseconds settle = std::chrono::milliseconds(100));
  // Reads the followed file in the background now: what differs from the
  // record last read or written is taken in once back on this thread.
  void reload();
  // Hands the changes whose save failed to the writer again.
  void retry_unsaved();
  // Changes kept for this run that no save has taken yet.
  std::size_t unsaved() const { return unsaved_.size(); }

 Q_SIGNALS:
  void changed();

 private:
  struct Open {
    Change change;
    std::string warning;
  };
  // settings.txt's time and size when looked at; nothing while it is missing.
  using Stamp = std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>>;
  // What one look at the followed file found, on the pool.
  struct Look {
    Stamp stamp;
    bool exists = false;
    std::optional<settings::Settings> read;  // nothing: not read, or unreadable for now
  };
  SettingsModel(std::shared_ptr<settings::SettingsWriter> writer, std::shared_ptr<DataFolder> folder, Post post,
                Background background);
  void send(Open open, Done done);
  void settle(const Result<void>& saved, bool wrote, const settings::Settings& stored, const Done& done);
  // The file's record with the open changes laid over it, in the order made.
  void relay();
  // Looks at the followed file on the pool; reads it when `read` or when
  // its stamp moved. One look at a time: one asked for meanwhile follows.
  void look(bool read);
  void looked(Look look, std::uint64_t settled_before);

  std::shared_ptr<settings::SettingsWriter> writer_;
  std::shared_ptr<DataFolder> folder_;
  Post post_;
  Background background_;
  settings::Settings file_;  // as last read or written
  settings::Settings current_;
  std::deque<Open> unsettled_;  // in the order made, as the writer settles them
  std::vector<Open> unsaved_;   // their save failed: kept, and sent with the next
  std::filesystem::path followed_;
  QFileSystemWatcher* watcher_ = nullptr;
  QTimer* reread_ = nullptr;
  // settings.txt's stamp when last looked at: the folder's other files
  // change far more often than it does.
  Stamp stamp_;
  bool file_event_ = false;  // the file itself changed: read it whatever its stamp
  bool looking_ = false;
  std::optional<bool> look_again_;  // asked for during a look; true: read
  // Writes of this program settled: a read that began before one may be
  // older than the record it would replace.
  std::uint64_t settled_ = 0;
};

}  // namespace zavc::model
