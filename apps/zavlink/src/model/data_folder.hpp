// The data folder as the program's stores last found it when writing:
// the settings, the chats and the address book each report how their last
// write went. While one of them cannot write, the main window and the tray
// say that changes and messages are not kept, naming the folder and the
// reason, and a probe tries a small write in the folder every few seconds:
// the first that works takes the notice away and tells the stores
// (writable()), which write what they hold. A write of a store that works
// takes its own part of the notice away too; the log says when the notice
// goes, whichever write took it away. UI thread only, except report(),
// which any thread may call.
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

class QTimer;

namespace zavc::model {

enum class Store : std::uint8_t { Settings, Chats, Book };

struct WriteProblem {
  std::string folder;  // the data folder, as the user would find it
  std::string reason;  // the innermost cause: "действие запрещено"
  bool operator==(const WriteProblem&) const = default;
};

// The notice's heading (the main window's, and the tray menu's first line)
// and its words for a problem, naming the folder and the reason.
inline constexpr std::string_view k_write_problem_title = "Изменения и сообщения не сохраняются";
std::string write_problem_text(const WriteProblem& problem);
// The innermost cause of an error: what the user can act on.
std::string innermost_text(const Error& error);

// A small file written and deleted in the folder: the probe's write.
Result<void> probe_write(const std::filesystem::path& folder);

// How the folder is probed while a store cannot write.
struct FolderProbe {
  // Runs a job off the UI thread; false when it will not run. Empty: no probe.
  std::function<bool(std::function<void()>)> background;
  // The write it tries; empty: probe_write in the folder.
  std::function<Result<void>()> write;
  std::chrono::milliseconds every{2000};
};

class DataFolder : public QObject, public std::enable_shared_from_this<DataFolder> {
  Q_OBJECT

 public:
  explicit DataFolder(std::filesystem::path folder, FolderProbe probe = {});

  const std::filesystem::path& folder() const { return folder_; }
  // Any thread: how the store's last write went; changed() follows on the
  // UI thread when that turns the notice on, off or changes its reason.
  void report(Store store, const Result<void>& written);
  // The first store that cannot write now; none while every write works.
  std::optional<WriteProblem> problem() const;

 Q_SIGNALS:
  void changed();
  // The probe's write worked while a store could not write.
  void writable();

 private:
  void apply(Store store, std::optional<std::string> reason);
  void probe();
  void probed(const Result<void>& written);
  void log_writable() const;

  std::filesystem::path folder_;
  FolderProbe probe_;
  QTimer* probe_timer_ = nullptr;
  bool probing_ = false;
  std::array<std::optional<std::string>, 3> failing_;  // by Store
  // The stores whose last report was a failure, as reported (any thread): a
  // write that works after writes that worked changes nothing to post.
  std::atomic<unsigned> reported_failing_{0};
};

}  // namespace zavc::model
