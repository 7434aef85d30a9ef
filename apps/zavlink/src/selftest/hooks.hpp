// What answers in place of a person: the two nodes' connection-request
// hooks and the host's call, control and file-offer questions.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "host/session.hpp"
#include "zavc/net/client_state.hpp"

namespace zavc::selftest {

using Counter = std::shared_ptr<std::atomic<std::uint32_t>>;
inline Counter make_counter() { return std::make_shared<std::atomic<std::uint32_t>>(0); }

// The host's node: prints the request line, counts it in `asked` and admits
// with every right; the registry gets the answered request's note. When
// `asks` says no, the request is admitted without the line and the count.
class HostRequestHook final : public net::IncomingRequestHandler {
 public:
  HostRequestHook(Counter asked, std::weak_ptr<host::HostSessions> sessions, std::function<bool()> asks = {})
      : asked_(std::move(asked)), sessions_(std::move(sessions)), asks_(std::move(asks)) {}
  core::Task<net::RequestAnswer> ask(net::IncomingRequest request) override;

 private:
  Counter asked_;
  std::weak_ptr<host::HostSessions> sessions_;
  std::function<bool()> asks_;
};

// The viewer's node refuses everything.
class ViewerRequestHook final : public net::IncomingRequestHandler {
 public:
  core::Task<net::RequestAnswer> ask(net::IncomingRequest request) override;
};

// Call questions: yes to the first, no to every later one.
host::QuestionHook yes_to_first(Counter asked);
// Call questions: counted and refused (a call inside a session must not ask).
host::QuestionHook count_call_questions(Counter asked);
// Control questions: counted, answered with what `answer` holds then.
host::QuestionHook count_and_answer(Counter asked, std::shared_ptr<std::atomic<bool>> answer);
// File offers: the first refused, every later one accepted without further
// questions.
host::FilesHook refuse_first_offer(Counter asked);
// File questions: all accepted.
host::FilesHook accept_files();

}  // namespace zavc::selftest
