// The server's mail feature ("mail/1"): sealed items kept per recipient,
// MailSend with one status per item, a MailNotify push to an online
// recipient, MailFetch in pages (telling how many strangers' items found
// no room) and MailAck deleting. The sender of every stored item is the
// authenticated session's ID and key, never the request.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/proto/messages.hpp"

struct sqlite3;

namespace zavc::server::mail {

struct Limits {
  std::size_t max_blob = 12288;      // larger items are TooBig
  std::uint64_t mailbox_cap = 5000;  // waiting items per recipient before MailboxFull
  // Waiting items one sender may hold in one mailbox: a tenth of it, about
  // ten of the longest voice notes, so no one sender fills a box for the rest.
  std::uint64_t sender_share = 500;
  // Waiting items of the senders the owner never wrote to, together: half
  // the box. New IDs cost nothing, so ten of them would fill it; the other
  // half stays for the people the owner writes with.
  std::uint64_t strangers_cap = 2500;
  // Of that half, what strangers of one network (its /24 or /48) may hold
  // together: throw-away IDs of one network leave the rest to others.
  std::uint64_t stranger_network_share = 500;
  // A stranger's first few items still find room once the strangers' room
  // is full, in a small room of their own, a fifth of it per network: a real
  // newcomer's first texts get through after throw-away IDs filled the rest.
  std::uint64_t first_items = 5;
  std::uint64_t first_room = 250;
  std::uint64_t first_room_network = 50;
  // Items a sender may store, across all boxes: a burst (a voice note to a
  // full group is under 1,000 items), then a steady rate. More are RateLimited.
  std::uint32_t sender_burst = 1000;
  std::uint32_t sender_rate = 20;   // per second
  std::uint32_t default_page = 50;  // a fetch without a limit
  std::uint32_t max_page = 200;
  // A page must fit one frame of the session (16,384 bytes) with its envelope.
  std::size_t page_bytes = 16000;
};

// Misbehaviour on demand for the clients' tests; counts go down as used.
struct Faults {
  bool disabled = false;            // every item Disabled
  std::uint32_t rate_limit = 0;     // items answered RateLimited
  std::uint32_t short_status = 0;   // MailSent replies missing their last status (that item not stored)
  std::uint32_t withhold_send = 0;  // MailSend carried out, reply withheld
  std::uint32_t withhold_fetch = 0;
  std::uint32_t withhold_ack = 0;             // MailAck carried out, reply withheld
  std::uint32_t redeliver = 0;                // MailAck answered but nothing deleted
  std::uint32_t drop_after_fetch = 0;         // session closed after a page with items
  std::optional<std::uint64_t> mailbox_cap;   // overrides Limits::mailbox_cap
  std::optional<std::uint64_t> sender_share;  // overrides Limits::sender_share
  std::optional<std::uint32_t> sender_burst;  // overrides Limits::sender_burst
};

// Rules (after "mail:"): disabled, rate-limit=N, short-status=N,
// withhold-send=N, withhold-fetch=N, withhold-ack=N, redeliver=N,
// drop-after-fetch=N, cap=N, share=N, burst=N.
Result<Faults> parse_faults(const std::vector<std::string>& rules);

// The authenticated sender of a request, and the network it sends from
// ("" when not known).
struct Sender {
  std::uint32_t id = 0;
  std::array<std::uint8_t, 32> key{};
  std::string network;
};

struct Outcome {
  std::optional<proto::RdvServerMsg> reply;  // none: withheld by a fault switch
  bool close_session = false;
};

struct Hooks {
  // True when the ID was ever issued.
  std::function<bool(std::uint32_t)> known_id;
  // Hands a push to the device's live session, if it has one.
  std::function<void(std::uint32_t, const proto::RdvServerMsg&)> push;
  // Asked before every request: new fault switches, when they changed.
  std::function<std::optional<Faults>()> fault_source;
  std::function<std::uint64_t()> now_unix;
};

class MailService {
 public:
  static Result<std::shared_ptr<MailService>> open(std::string db_path, sqlite3* db, Hooks hooks, Limits limits = {});
  ~MailService();

  // Answers MailSend, MailFetch or MailAck (request_id left for the caller).
  Outcome answer(const Sender& from, const proto::RdvClientMsg& request);
  void set_faults(Faults f);
  void set_fault_source(std::function<std::optional<Faults>()> source);
  std::uint64_t waiting(std::uint32_t to);

  struct State;

 private:
  explicit MailService(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace zavc::server::mail
