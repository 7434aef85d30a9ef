// The profile page's editor: filled from the own profile when the page is
// shown, the photo change waiting for Save, and the save to the server,
// whose verdict becomes the status line. One save at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/messenger/messages_ui.hpp"
#include "zavc/core/error.hpp"
#include "zavc/messenger/profiles.hpp"
#include "zavc/proto/messages.hpp"
#include "zavc/ui/main_window.hpp"

namespace zavc::ui::messenger_ui {

// The photo change waiting for Save: none, removal, or a prepared JPEG.
struct AvatarKeep {
  bool operator==(const AvatarKeep&) const = default;
};
struct AvatarRemove {
  bool operator==(const AvatarRemove&) const = default;
};
using PendingAvatar = std::variant<AvatarKeep, AvatarRemove, std::vector<std::uint8_t>>;

struct ProfileFields {
  std::string nick;
  std::string name;
  std::string about;
  bool discoverable = false;
};
// The request as sent: nick cleaned (trimmed, no leading "@", lower case),
// name and about trimmed, the photo change.
proto::ProfileSetRequest profile_request(const ProfileFields& fields, const PendingAvatar& avatar);
// The status line of a refused save; empty for status 1.
std::string profile_status_text(int status);
// What the own profile becomes after status 1; a reply without a profile
// keeps what was asked for.
zavc::messenger::profiles::Mine saved_profile(const proto::ProfileSetResult& result,
                                              const proto::ProfileSetRequest& request,
                                              const zavc::messenger::profiles::Mine& before);

class ProfileEditor : public std::enable_shared_from_this<ProfileEditor> {
 public:
  // The save on the server; social::profile_set over the engine's port when empty.
  using Send = std::function<core::Task<Result<proto::ProfileSetResult>>(proto::ProfileSetRequest)>;

  static std::shared_ptr<ProfileEditor> attach(const std::shared_ptr<MainWindow>& window,
                                               std::shared_ptr<MessagesController> messages, Send send = {});

  void load();
  void remove_photo();
  // A prepared photo (the picker's outcome) and its picture, decoded off the
  // UI thread (null: shown once saved).
  void photo_picked(Result<std::vector<std::uint8_t>> avatar, QImage preview = {});
  void pick_photo();
  void save();

  const PendingAvatar& pending_avatar() const { return pending_; }
  int saves_sent() const { return saves_; }

 private:
  ProfileEditor(const std::shared_ptr<MainWindow>& window, std::shared_ptr<MessagesController> messages, Send send)
      : window_(UiWindow::as_weak(*window)), messages_(std::move(messages)), send_(std::move(send)) {}
  void connect_actions(MainWindow& window);
  void saved(Result<zavc::messenger::profiles::Mine> outcome);

  WeakWindow<MainWindow> window_;
  std::shared_ptr<MessagesController> messages_;
  Send send_;
  PendingAvatar pending_ = AvatarKeep{};
  bool picking_ = false;
  int saves_ = 0;
};

}  // namespace zavc::ui::messenger_ui
