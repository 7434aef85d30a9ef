#include "settings/writer.hpp"

#include <algorithm>

#include "zavc/core/log.hpp"

namespace zavc::settings {

std::shared_ptr<SettingsWriter> SettingsWriter::create(Settings stored, Background background, Save save, Load load) {
  return std::shared_ptr<SettingsWriter>(
      new SettingsWriter(std::move(stored), std::move(background), std::move(save), std::move(load)));
}

std::shared_ptr<SettingsWriter> SettingsWriter::on_pool(std::filesystem::path data_dir, Settings stored,
                                                        const core::Executor& executor) {
  return create(
      std::move(stored),
      [executor](std::function<void()> job) { return core::blocking_pool_of(executor).submit(std::move(job)); },
      [dir = data_dir](const Settings& s) { return save_settings(s, dir); },
      [dir = data_dir] { return read_settings_now(dir); });
}

Settings SettingsWriter::stored() const {
  std::lock_guard lock(mutex_);
  return stored_;
}

void SettingsWriter::set_stored(Settings read) {
  std::lock_guard lock(mutex_);
  stored_ = std::move(read);
}

void SettingsWriter::change(Change change, std::string_view warning, Outcome outcome) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(change), std::string(warning), std::move(outcome)});
    if (running_) return;
    running_ = true;
  }
  if (background_([self = shared_from_this()] { self->drain(); })) return;
  // The run is ending: what was not written is said, never written here.
  std::vector<Pending> lost;
  {
    std::lock_guard lock(mutex_);
    lost.swap(pending_);
    running_ = false;
    idle_.notify_all();
  }
  finish(lost, fail(Error("запись не запущена: программа завершается")), false);
}

void SettingsWriter::drain() {
  for (;;) {
    std::vector<Pending> batch;
    Settings next;
    Settings before;
    {
      std::lock_guard lock(mutex_);
      if (pending_.empty()) {
        running_ = false;
        idle_.notify_all();
        return;
      }
      batch.swap(pending_);
      before = stored_;
    }
    if (load_) {
      if (auto now = load_()) before = std::move(*now);
    }
    next = before;
    for (const auto& p : batch) p.change(next);
    const bool wrote = !(next == before);
    Result<void> saved;
    if (wrote) saved = save_(next);
    {
      std::lock_guard lock(mutex_);
      stored_ = saved ? std::move(next) : std::move(before);
    }
    finish(batch, saved, wrote);
  }
}

void SettingsWriter::finish(std::vector<Pending>& batch, const Result<void>& saved, bool wrote) {
  if (!saved) {
    std::vector<std::string_view> said;
    for (const auto& p : batch) {
      if (p.warning.empty() || std::find(said.begin(), said.end(), p.warning) != said.end()) continue;
      said.push_back(p.warning);
      ZLOG_WARN("zavlink_poc::gui", p.warning, log::kv("error", saved.error().full()));
    }
  }
  const Settings now = stored();
  for (const auto& p : batch) {
    if (p.outcome) p.outcome(saved, wrote, now);
  }
}

bool SettingsWriter::flush(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, limit, [this] { return !running_ && pending_.empty(); });
}

}  // namespace zavc::settings
