// The data folder as the program's stores last found it when writing:
// the settings, the chats and the address book each report how their last
// write went. While one of them cannot write, the
// main window and the tray say that changes and messages are not kept,
// naming the folder and the reason; the first write of that store that
// works again takes its part of the notice away. UI thread only, except
// report(), which any thread may call.
#pragma once

#include <QObject>
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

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

class DataFolder : public QObject, public std::enable_shared_from_this<DataFolder> {
  Q_OBJECT

 public:
  explicit DataFolder(std::filesystem::path folder) : folder_(std::move(folder)) {}

  const std::filesystem::path& folder() const { return folder_; }
  // Any thread: how the store's last write went; changed() follows on the
  // UI thread when that turns the notice on, off or changes its reason.
  void report(Store store, const Result<void>& written);
  // The first store that cannot write now; none while every write works.
  std::optional<WriteProblem> problem() const;

 Q_SIGNALS:
  void changed();

 private:
  void apply(Store store, std::optional<std::string> reason);

  std::filesystem::path folder_;
  std::array<std::optional<std::string>, 3> failing_;  // by Store
  // The stores whose last report was a failure, as reported (any thread): a
  // write that works after writes that worked changes nothing to post.
  std::atomic<unsigned> reported_failing_{0};
};

}  // namespace zavc::model
