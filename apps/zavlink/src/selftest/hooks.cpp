#include "selftest/hooks.hpp"

#include "host/operations.hpp"
#include "selftest/output.hpp"
#include "selftest/values.hpp"
#include "zavc/net/hex.hpp"

namespace zavc::selftest {

core::Task<net::RequestAnswer> HostRequestHook::ask(net::IncomingRequest r) {
  std::optional<std::uint32_t> id;
  if (r.viewer_id != 0) id = r.viewer_id;
  if (!asks_ || asks_()) {
    print_line(host_request_line(id, net::to_hex(r.viewer_key), r.direct, r.check_code));
    asked_->fetch_add(1);
  }
  if (auto sessions = sessions_.lock()) {
    host::note_request_answer(*sessions, host::AnsweredRequest{r.viewer_key, id, r.viewer_name, r.direct}, false);
  }
  co_return net::RequestAnswer{true, true, true, true};
}

core::Task<net::RequestAnswer> ViewerRequestHook::ask(net::IncomingRequest) { co_return net::RequestAnswer{}; }

host::QuestionHook yes_to_first(Counter asked) {
  return [asked](const host::Asker&, std::string, core::Oneshot<bool>::Sender reply) {
    reply.send(asked->fetch_add(1) == 0);
  };
}

host::QuestionHook count_call_questions(Counter asked) {
  return [asked](const host::Asker&, std::string, core::Oneshot<bool>::Sender reply) {
    asked->fetch_add(1);
    reply.send(false);
  };
}

host::QuestionHook count_and_answer(Counter asked, std::shared_ptr<std::atomic<bool>> answer) {
  return [asked, answer](const host::Asker&, std::string, core::Oneshot<bool>::Sender reply) {
    asked->fetch_add(1);
    reply.send(answer->load());
  };
}

host::FilesHook refuse_first_offer(Counter asked) {
  return [asked](host::FilesQuestion q) {
    const bool yes = asked->fetch_add(1) != 0;
    q.reply.send(host::FilesAnswer{yes, yes});
  };
}

host::FilesHook accept_files() {
  return [](host::FilesQuestion q) { q.reply.send(host::FilesAnswer{true, false}); };
}

}  // namespace zavc::selftest
