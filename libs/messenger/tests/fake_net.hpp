// An in-memory mail server and network port for engine tests: mailboxes
// per device, the sender's ID and key taken from its own port.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "zavc/messenger/engine.hpp"

namespace zavc::messenger::test {

struct FakeServer {
  struct Stored {
    std::uint64_t id;
    proto::MailIn item;
  };
  std::mutex mutex;
  std::uint64_t next_id = 1;
  std::map<std::uint32_t, std::deque<Stored>> boxes;
  std::map<std::uint32_t, sign::Key32> keys;  // the directory of device keys
  // Fault switches.
  int rate_limit_sends = 0;  // answer MailSend items RateLimited this many times
  int short_status = 0;      // answer this many MailSend requests with an empty list
  bool offline = false;      // every request fails as lost
  int fail_acks = 0;         // MailAck answered with an Error this many times
  int report_refusal = 0;    // an Error code for abuse reports; 0: Ack
  // Profiles by device ID (the key is added); pictures only when asked for.
  std::map<std::uint32_t, proto::Profile> profiles;
  std::function<void(proto::MailIn&)> tamper;
  // Strangers' items a box had no room for: told with every page, forgotten
  // by an acknowledgement or a page without items.
  std::map<std::uint32_t, std::uint64_t> refused;
  std::function<int(const proto::MailOut&)> status_for;  // -1: the normal answer  // changes items as they are stored
  std::vector<proto::RdvClientMsg> requests;
  // Called with each request before it is answered, outside the lock: a
  // test may hold an answer back there.
  std::function<void(const proto::RdvClientMsg&)> before_answer;

  proto::RdvServerMsg handle(std::uint32_t from, const sign::Key32& from_key, const proto::RdvClientMsg& req);
};

class FakePort;

class FakeSession final : public ServerSession {
 public:
  FakeSession(std::shared_ptr<FakeServer> server, FakePort* port) : server_(std::move(server)), port_(port) {}
  bool has_feature(std::string_view f) const override;
  core::Task<Result<proto::RdvServerMsg>> exchange(proto::RdvClientMsg request) override;

 private:
  std::shared_ptr<FakeServer> server_;
  FakePort* port_;
};

class FakePort final : public NetPort {
 public:
  FakePort(std::shared_ptr<FakeServer> server, std::uint32_t id, sign::Key32 key)
      : server_(std::move(server)), id_(id), key_(key), signal_(core::make_watch<std::uint64_t>(0)) {
    server_->keys[id] = key;
  }
  std::optional<std::uint32_t> my_id() const override { return has_id ? std::optional(id_) : std::nullopt; }
  std::shared_ptr<ServerSession> server_session() const override {
    if (!connected) return nullptr;
    return std::make_shared<FakeSession>(server_, const_cast<FakePort*>(this));
  }
  std::optional<sign::Key32> pin_get(std::uint32_t id) override {
    std::lock_guard lock(mutex_);
    auto it = pins.find(id);
    if (it == pins.end()) return std::nullopt;
    return it->second;
  }
  PinAnswer pin_check_and_pin(std::uint32_t id, const sign::Key32& key) override {
    std::lock_guard lock(mutex_);
    auto [it, added] = pins.emplace(id, key);
    if (added) return {PinOutcome::Pinned, key};
    return {it->second == key ? PinOutcome::Same : PinOutcome::Changed, it->second};
  }
  std::shared_ptr<core::Watch<std::uint64_t>> session_signal() override { return signal_; }

  std::uint32_t id() const { return id_; }
  const sign::Key32& key() const { return key_; }

  bool has_id = true;
  bool connected = true;
  bool profiles = false;  // the session offers "profile/1" too
  std::map<std::uint32_t, sign::Key32> pins;

 private:
  std::mutex mutex_;
  std::shared_ptr<FakeServer> server_;
  std::uint32_t id_;
  sign::Key32 key_;
  std::shared_ptr<core::Watch<std::uint64_t>> signal_;
};

}  // namespace zavc::messenger::test
