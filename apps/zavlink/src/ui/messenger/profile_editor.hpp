// The profile page's editor: filled from the own profile when the page is
// shown, the photo change waiting for Save, and the save to the server,
// whose verdict becomes the status line. One save at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QTimer>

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
// The server's search answer for `nick` (cleaned) says it is taken: a
// profile other than the own device's has it or a look-alike of it.
bool nick_taken_by_other(std::string_view nick, const std::vector<proto::Profile>& found,
                         std::optional<std::uint32_t> own);
// What the own profile becomes after status 1; a reply without a profile
// keeps what was asked for.
zavc::messenger::profiles::Mine saved_profile(const proto::ProfileSetResult& result,
                                              const proto::ProfileSetRequest& request,
                                              const zavc::messenger::profiles::Mine& before);

class ProfileEditor : public std::enable_shared_from_this<ProfileEditor> {
 public:
  // The save on the server; social::profile_set over the engine's port when empty.
  using Send = std::function<core::Task<Result<proto::ProfileSetResult>>(proto::ProfileSetRequest)>;
  // The server's profiles for a search ("@nick"); social::send_request over
  // the engine's port when empty.
  using Lookup = std::function<core::Task<Result<std::vector<proto::Profile>>>(std::string)>;

  // `pause_ms`: how long typing must rest before the nick is checked.
  static std::shared_ptr<ProfileEditor> attach(const std::shared_ptr<MainWindow>& window,
                                               std::shared_ptr<MessagesController> messages, Send send = {},
                                               Lookup lookup = {}, int pause_ms = k_nick_check_pause_ms);

  void load();
  void remove_photo();
  // A prepared photo (the picker's outcome) and its picture, decoded off the
  // UI thread (null: shown once saved).
  void photo_picked(Result<std::vector<std::uint8_t>> avatar, QImage preview = {});
  void pick_photo();
  void save();

  const PendingAvatar& pending_avatar() const { return pending_; }
  int saves_sent() const { return saves_; }
  int nick_checks_sent() const { return checks_; }

  static constexpr int k_nick_check_pause_ms = 400;

 private:
  ProfileEditor(const std::shared_ptr<MainWindow>& window, std::shared_ptr<MessagesController> messages, Send send,
                Lookup lookup)
      : window_(UiWindow::as_weak(*window)),
        messages_(std::move(messages)),
        send_(std::move(send)),
        lookup_(std::move(lookup)) {}
  void connect_actions(MainWindow& window, int pause_ms);
  void saved(Result<zavc::messenger::profiles::Mine> outcome);
  // The nick as typed: asked about once typing rests, unless the rules
  // already refuse it or its answer is known.
  void nick_edited();
  void check_nick();
  void nick_answer(std::uint64_t check, const std::string& nick, Result<bool> taken);

  WeakWindow<MainWindow> window_;
  std::shared_ptr<MessagesController> messages_;
  Send send_;
  Lookup lookup_;
  std::unique_ptr<QTimer> nick_pause_;
  std::string free_nick_;  // the last nick the server had for no one else
  std::uint64_t check_seq_ = 0;
  int checks_ = 0;
  PendingAvatar pending_ = AvatarKeep{};
  bool picking_ = false;
  int saves_ = 0;
};

}  // namespace zavc::ui::messenger_ui
