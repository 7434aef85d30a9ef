// The share picker in the windowed run: the one picker controller, and its
// openers for the host sessions (start showing, change what is shown).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "area/controller.hpp"
#include "area/peer_label.hpp"
#include "model/requests.hpp"
#include "ui/picker/picker_controller.hpp"
#include "ui/picker/toast_controller.hpp"

namespace zavc::host {
class HostSessions;
struct HostSessionInfo;
}  // namespace zavc::host
namespace zavc::model {
class AddressBook;
}

namespace zavc::ui::picker {

// The host sessions a picker was opened for. A start picker serves them
// while they last; a change picker while they still show (or pause).
struct HostAudience {
  std::string owner;  // "host-start" or "switch"
  std::vector<std::uint64_t> ids;
  bool change = false;
  // Change: those whose show was paused when the picker opened; the new
  // source shows to them again.
  std::vector<std::uint64_t> paused = {};
};

// Those of the audience's sessions that are still served in this list.
std::vector<std::uint64_t> still_served(const HostAudience& audience, const std::vector<host::HostSessionInfo>& now);
// What a pick does for the audience: protection and quality host-wide, then
// the source, then (start) the show; for the sessions still served only,
// and nothing at all when none is.
std::function<void(Pick)> host_pick_action(std::weak_ptr<host::HostSessions> sessions, HostAudience audience);
// Closes the audience's picker once none of its sessions is served; false
// when the audience is done with (the picker closed or went to another owner).
bool close_when_unserved(PickerController& picker, const HostAudience& audience,
                         const std::vector<host::HostSessionInfo>& now);

// Start showing: the picker for the call sessions (or the one given); a pick
// sets the source, quality and protected display and starts the show.
// The peers are named as the book names them.
std::optional<HostAudience> open_to_start(PickerController& picker, const std::shared_ptr<host::HostSessions>& sessions,
                                          std::optional<std::uint64_t> only = std::nullopt,
                                          const area::BookName& book_name = {});
// Change what the showing sessions show; nothing but a log line when none
// shows. The source marked as shown is the first showing session's
// (`shown_source`).
std::optional<HostAudience> open_to_switch(PickerController& picker,
                                           const std::shared_ptr<host::HostSessions>& sessions,
                                           const area::BookName& book_name = {});

class PickerArea final : public area::Controller {
 public:
  PickerArea();
  ~PickerArea() override;

  // The picker requests of the panel, the tray, the call view and the
  // session windows, and the session windows' share toast.
  void offer(area::Requests& requests) override;
  Result<void> start(const area::Context& context, area::NetworkHooks& hooks) override;
  void shutdown() override;

  std::shared_ptr<PickerController> controller() const { return controller_; }
  // The share toast of the viewer's session windows, after start().
  std::shared_ptr<ToastController> toast() const { return toast_; }
  // The host sessions' openers, after start().
  void open_for_host(bool change, std::optional<std::uint64_t> session = std::nullopt);
  // A session window's "show my screen" (owner "w:<key>"): the pick goes to `chosen`.
  void open_for_window(std::uint64_t key, const std::string& audience,
                       std::function<void(const host::ShareSource&, bool protect, std::uint8_t quality)> chosen);

 private:
  // The requests, answered while the area runs.
  struct Answer final : model::PickerRequests, model::ShareToastRequests {
    PickerArea* area = nullptr;
    void open(std::optional<std::uint64_t> session, bool change) override;
    void open_own(std::uint64_t key, const std::string& audience, Chosen chosen) override;
    void show(std::uint64_t key, const std::string& peer_name) override;
    void close(std::uint64_t key) override;
    void close_any() override;
  };

  std::shared_ptr<Answer> answer_;
  std::shared_ptr<PickerController> controller_;
  std::shared_ptr<ToastController> toast_;
  std::unique_ptr<QObject> follow_;  // the session list's signals
  std::weak_ptr<host::HostSessions> sessions_;
  std::weak_ptr<model::AddressBook> book_;  // the peers' names
  // Whom the host opener's picker serves; shared with the session observer.
  std::shared_ptr<std::optional<HostAudience>> audience_ = std::make_shared<std::optional<HostAudience>>();
};

}  // namespace zavc::ui::picker
