// Folders, file pickers, opening paths, notifications and the start-up
// error report.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zavc/platform/process.hpp"

namespace zavc::macos {

// $XDG_DATA_HOME/Zavlink, else home/.local/share/Zavlink. Nothing is created.
std::filesystem::path data_dir();
// The XDG download folder (else home/Downloads) + /Zavlink. Nothing is created.
std::filesystem::path downloads_dir();
// A folder as people name it: inside the home folder from there
// ("Downloads/Zavlink", or "Загрузки/Zavlink" where the user folders are
// Russian), elsewhere its whole path.
std::string folder_label(const std::filesystem::path& dir);

// Photo: one picture file (png, jpg).
enum class PickKind { Files, Folders, Photo };

// The program's modal dialogs; the UI installs its Qt implementation at start.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Chosen paths, or nothing when cancelled.
  virtual std::optional<std::vector<std::filesystem::path>> pick(PickKind kind, const std::string& title) = 0;
  // An error box with one OK button; returns when it is closed.
  virtual void error_box(const std::string& title, const std::string& text) = 0;
};
void set_dialogs(std::shared_ptr<Dialogs> dialogs);
std::shared_ptr<Dialogs> dialogs();

// Several files or folders; nothing when cancelled (or no dialogs are installed).
std::optional<std::vector<std::filesystem::path>> pick_files();
std::optional<std::vector<std::filesystem::path>> pick_folders();
// One picture for the profile: one path, or nothing when cancelled.
std::optional<std::vector<std::filesystem::path>> pick_photo();

// Opens a file in its application or a folder in the file manager (xdg-open); not waited for.
void open_path(const std::filesystem::path& path);
// A desktop notification (notify-send); not waited for, failures ignored.
void notify(const std::string& title, const std::string& text);
// Writes the message to standard error and, unless that is a terminal or
// CI is set, shows it in an error box.
void show_error(const std::string& message);

// Building blocks, exposed for tests.
std::vector<std::string> notify_argv(std::string_view title, std::string_view text);
std::string escape_markup(std::string_view text);
std::filesystem::path downloads_base(const std::filesystem::path& home, std::string_view user_dirs);
void show_error_to(int fd, const std::string& message, Dialogs* dialogs);

}  // namespace zavc::macos
