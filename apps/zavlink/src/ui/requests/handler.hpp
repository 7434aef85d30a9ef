// The host's answer to "may this device connect?": a trusted device enters
// with its stored rights, anyone else is asked through the request window on
// the UI thread, waited for at most 72 s; trust ticked in the window is
// remembered and every admission is noted for its session.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "host/session.hpp"
#include "zavc/account/trust.hpp"
#include "zavc/core/clock.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/net/client_state.hpp"

namespace zavc::ui::requests {

// The request window's answer.
struct AccessAnswer {
  bool allow = false;
  bool control = false;
  bool clipboard = false;
  bool files = false;
  bool trusted = false;
  bool unanswered = false;  // the window's time ran out: no answer, not a refusal
  bool operator==(const AccessAnswer&) const = default;
};
using AccessSender = core::Oneshot<AccessAnswer>::Sender;

inline constexpr auto k_request_wait = std::chrono::seconds(72);
// Request windows strangers may have open together; a known viewer's never
// waits for theirs. One key has one open at most.
inline constexpr std::size_t k_stranger_windows = 3;

struct HandlerDeps {
  std::shared_ptr<zavc::account::trust::TrustList> trust;  // null: no list
  std::shared_ptr<std::atomic<bool>> trusted_switch;       // the "trusted" setting; null: on
  std::weak_ptr<host::HostSessions> sessions;
  core::Clock* clock = nullptr;  // null: the system clock
  // Runs a closure on the UI thread; false when the loop is not running.
  std::function<bool(std::function<void()>)> post;
  // On the UI thread: opens the request window for the request.
  std::function<void(net::IncomingRequest, AccessSender)> show;
  // Used instead of show when set: contact is the address book's name for
  // the asker's ID, empty when none.
  std::function<void(net::IncomingRequest, std::string contact, AccessSender)> show_named;
  // The address book's name for a device ID, empty when none; it reads the
  // book, so it runs on the blocking pool. Empty: no names.
  std::function<std::string(std::uint32_t)> contact_name;
  // On the UI thread: the open request window of this asker goes, refused
  // (the asker has asked again; the old request is stale).
  std::function<void(const sign::Key32&)> withdraw;
  // On the UI thread: the trusted-devices page gets a fresh sorted list.
  std::function<void(std::vector<zavc::account::trust::TrustedDevice>)> refresh_trusted_page;
};

class RequestHandler final : public net::IncomingRequestHandler {
 public:
  explicit RequestHandler(HandlerDeps deps);
  core::Task<net::RequestAnswer> ask(net::IncomingRequest request) override;

  struct Places;

 private:
  static core::Task<net::RequestAnswer> run(std::shared_ptr<const HandlerDeps> deps, std::shared_ptr<Places> places,
                                            net::IncomingRequest request);
  std::shared_ptr<const HandlerDeps> deps_;
  std::shared_ptr<Places> places_;
};

}  // namespace zavc::ui::requests
