// The questions a viewer's requests put to the person at the host: files,
// a call, control; each waits for its answer in a task of its own. And the
// console's consent to a connection request.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "host/session.hpp"
#include "zavc/core/test_hooks.hpp"

namespace zavc::host {

inline constexpr auto k_call_question_wait = std::chrono::seconds(60);
inline constexpr auto k_control_question_wait = std::chrono::seconds(60);
inline constexpr std::uint32_t k_max_offer_count = 100000;

// Where the viewer dropped the files, on the host's combined desktop.
std::optional<std::pair<std::int32_t, std::int32_t>> drop_point(const std::vector<Monitor>& monitors,
                                                                std::uint8_t selected, std::uint16_t x,
                                                                std::uint16_t y);

core::Task<void> answer_file_offer(std::shared_ptr<HostSession> session, std::shared_ptr<HostSessions> registry,
                                   std::string peer_label, wire::Offer offer);
core::Task<void> answer_call_offer(std::shared_ptr<HostSession> session, std::shared_ptr<HostSessions> registry,
                                   core::Oneshot<bool>::Receiver reply, std::shared_ptr<CallQuestion> question);
core::Task<void> answer_control_request(std::shared_ptr<HostSession> session, std::shared_ptr<HostSessions> registry,
                                        core::Oneshot<bool>::Receiver reply);

// The console's decision on a connection request: allowed only with
// ZAVC_AUTO_ALLOW=1 (hooks.auto_allow); prints the consent text and the
// verdict. Blocking.
bool ask_consent(const ConsentRequest& request, const std::function<void(std::string_view)>& print,
                 const core::TestHooks& hooks);

}  // namespace zavc::host
