/*
 * Answers rendezvous requests from in-memory maps, so engine tests need no network or server
 * process. A session passes each request to the shared server together with its port's ID and key,
 * so the sender is never read from the message. The server picks a reply by request kind, and its
 * fault counters count down as they are used. Sessions of several ports meet in the same
 * mailboxes, which one mutex guards.
 */
#include "fake_net.hpp"

namespace zavc::messenger::test {

bool FakeSession::has_feature(std::string_view f) const {
  return f == "mail/1" || (f == "profile/1" && port_->profiles);
}

proto::RdvServerMsg FakeServer::handle(std::uint32_t from, const sign::Key32& from_key,
                                       const proto::RdvClientMsg& req) {
  // Held until the reply is built, so the tamper and status_for hooks run under it; calling handle
  // from them would deadlock.
  std::lock_guard lock(mutex);
  requests.push_back(req);
  proto::RdvServerMsg reply;
  reply.set_request_id(req.request_id());
  switch (req.msg_case()) {
    case proto::RdvClientMsg::kProfileGet: {
      auto* list = reply.mutable_profiles();
      for (auto id : req.profile_get().device_ids()) {
        auto it = keys.find(id);
        // Unknown IDs are left out, so the reply can be shorter than the request.
        if (it == keys.end()) continue;
        auto* p = list->add_profiles();
        if (auto known = profiles.find(id); known != profiles.end()) {
          *p = known->second;
          if (!req.profile_get().single()) p->clear_avatar();
        }
        // Set after the profile copy, which would otherwise overwrite both fields.
        p->set_device_id(id);
        p->set_device_key(std::string(sign::ByteView(it->second).str()));
      }
      break;
    }
    case proto::RdvClientMsg::kMailSend: {
      auto* sent = reply.mutable_mail_sent();
      if (short_status > 0) {
        --short_status;
        break;
      }
      for (const auto& out : req.mail_send().items()) {
        if (rate_limit_sends > 0) {
          --rate_limit_sends;
          sent->add_status(proto::MailSent::RateLimited);
          continue;
        }
        // Any forced status, even a success, skips storing the item.
        if (const int forced = status_for ? status_for(out) : -1; forced >= 0) {
          sent->add_status(static_cast<proto::MailSent::MailStatus>(forced));
          continue;
        }
        if (!keys.contains(out.to_id())) {
          sent->add_status(proto::MailSent::NotFound);
          continue;
        }
        proto::MailIn in;
        in.set_id(next_id++);
        in.set_from(from);
        in.set_from_key(std::string(sign::ByteView(from_key).str()));
        in.set_blob(out.blob());
        if (tamper) tamper(in);
        // The ID is read after tamper, so a changed one governs fetch and acknowledgement.
        boxes[out.to_id()].push_back({in.id(), in});
        sent->add_status(proto::MailSent::Ok);
      }
      break;
    }
    case proto::RdvClientMsg::kMailFetch: {
      auto* batch = reply.mutable_mail_batch();
      std::uint32_t n = 0;
      for (const auto& s : boxes[from]) {
        if (s.id <= req.mail_fetch().after_id()) continue;
        // Checked only once a further item exists: with limit 2 and items 5, 6, 7 after 4, the
        // page holds 5 and 6, and 7 sets more.
        if (n == req.mail_fetch().limit()) {
          batch->set_more(true);
          break;
        }
        *batch->add_items() = s.item;
        ++n;
      }
      batch->set_refused(refused[from]);
      if (n == 0) refused.erase(from);
      break;
    }
    case proto::RdvClientMsg::kMailAck: {
      // Leaves the box untouched, so the next fetch can return the same items.
      if (fail_acks > 0) {
        --fail_acks;
        reply.mutable_error()->set_code(proto::Error::Internal);
        break;
      }
      auto& box = boxes[from];
      std::erase_if(box, [&](const Stored& s) { return s.id <= req.mail_ack().up_to_id(); });
      refused.erase(from);
      reply.mutable_ack();
      break;
    }
    case proto::RdvClientMsg::kReport:
      // Taken as the real server takes it: the reporter's own, signed.
      if (report_refusal)
        reply.mutable_error()->set_code(static_cast<proto::Error::ErrorCode>(report_refusal));
      else
        reply.mutable_ack();
      break;
    default:
      reply.mutable_error()->set_code(proto::Error::BadRequest);
  }
  return reply;
}

core::Task<Result<proto::RdvServerMsg>> FakeSession::exchange(proto::RdvClientMsg request) {
  // Returns before handle, so the lost request is not recorded either.
  if (server_->offline) co_return std::unexpected(server_unavailable("связь с сервером потеряна"));
  if (server_->before_answer) server_->before_answer(request);
  co_return server_->handle(port_->id(), port_->key(), request);
}

}  // namespace zavc::messenger::test
