// The program's one writer of settings.txt. Every area hands it a change
// of its own keys, and the writes run in the background one at a time:
// changes made while one is under way are folded into the next; each write
// reads the file anew (another program may have changed it), applies the
// changes in the order made and saves the record whole. Two areas changing
// their keys at once thus both land, no write on the UI thread waits for
// the disk, a key changed by another program stays, and a failed save
// leaves the file as it was.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "zavc/core/runtime.hpp"

namespace zavc::settings {

class SettingsWriter : public std::enable_shared_from_this<SettingsWriter> {
 public:
  using Change = std::function<void(Settings&)>;
  // Queues a job; false when it will not run (the run is ending).
  using Background = std::function<bool(std::function<void()>)>;
  // Saves the whole record.
  using Save = std::function<Result<void>(const Settings&)>;
  // What became of one change, on the writer's thread: the save's result,
  // whether the file was written (a change that altered nothing is not),
  // and the record stored after it.
  using Outcome = std::function<void(const Result<void>& saved, bool wrote, const Settings& stored)>;
  // The file as it is now; nothing when it cannot be read (the record last
  // stored stands in).
  using Load = std::function<std::optional<Settings>()>;

  // `load` empty: the record last stored is taken as the file's.
  static std::shared_ptr<SettingsWriter> create(Settings stored, Background background, Save save, Load load = {});
  // settings.txt in `data_dir`, written on the runtime's blocking pool.
  static std::shared_ptr<SettingsWriter> on_pool(std::filesystem::path data_dir, Settings stored,
                                                 const core::Executor& executor);

  // What a failed save logs unless the caller names its own warning.
  static constexpr std::string_view k_not_saved = "настройки не сохранены";

  // Any thread: the record as last stored or read.
  Settings stored() const;
  // Any thread: the file was read anew elsewhere.
  void set_stored(Settings read);
  // Any thread. A failed save logs `warning` (each distinct one of a folded
  // write once); an empty warning logs nothing. A change that leaves the
  // record as stored writes nothing. `outcome` may be empty.
  void change(Change change, std::string_view warning = k_not_saved, Outcome outcome = {});
  // Blocks until every change made so far is stored (tests, the run's end);
  // false when the time ran out first.
  bool flush(std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  SettingsWriter(Settings stored, Background background, Save save, Load load)
      : background_(std::move(background)),
        save_(std::move(save)),
        load_(std::move(load)),
        stored_(std::move(stored)) {}
  void drain();
  struct Pending {
    Change change;
    std::string warning;
    Outcome outcome;
  };
  // Logs a failure and tells each change's outcome.
  void finish(std::vector<Pending>& batch, const Result<void>& saved, bool wrote);

  Background background_;
  Save save_;
  Load load_;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  Settings stored_;
  std::vector<Pending> pending_;
  bool running_ = false;
};

}  // namespace zavc::settings
