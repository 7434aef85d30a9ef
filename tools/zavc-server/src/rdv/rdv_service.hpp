// The server's rendezvous service on zavc/rdv/1: hello with a proof-of-work
// challenge, registration with stable IDs and signed bindings, resolve,
// forwarding of pairing messages, presence with its pushes, push wake.
// State lives in SQLite; the sender of everything comes from the
// connection's authenticated key.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/clock.hpp"
#include "zavc/core/error.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/endpoint.hpp"

struct sqlite3;

namespace zavc::proto {
class RdvClientMsg;
class RdvServerMsg;
}  // namespace zavc::proto

namespace zavc::server::mail {
class MailService;
}

namespace zavc::server::rdv {

inline constexpr std::string_view k_alpn = "zavc/rdv/1";

// How roughly a device that hides its time from a viewer may be shown:
// online now or seen within three days reads "recently", then "this week",
// "this month", and "long ago" past a month or when it was never seen.
// (Values of proto::PresenceInfo's PresenceApprox.)
int hidden_approx(bool online, std::uint64_t last_seen_unix, std::uint64_t now_unix);

// Misbehaviour on demand, for the clients' tests.
struct Faults {
  std::optional<std::int32_t> refuse_code;  // Error to Register with this code...
  std::uint32_t refuse_retry_after_ms = 0;  // ...and this retry_after_ms
  bool error_to_hello = false;              // Error (UnsupportedVersion) instead of ServerHello
  bool bad_binding_signature = false;
  bool binding_other_key = false;
  bool binding_bad_id = false;  // an ID whose check digit is wrong
  std::chrono::milliseconds reply_delay{0};
  bool drop_replies = false;
  bool unknown_id_replies = false;  // answers carry a number nobody asked
  bool oversized_frame = false;     // a frame body of 16385 bytes instead of a reply
  bool junk_pushes = false;         // useless pushes before every reply
  bool close_after_register = false;
  bool hidden_long_ago = false;  // a hidden device reads as seen long ago, however lately it was
};

// Answers ProfileSet/Get/Search of the registered device self_id into
// reply; key_of reads the registry. Without one they are refused.
using KeyOf = std::function<std::optional<std::array<std::uint8_t, 32>>(std::uint32_t)>;
using ProfileHook = std::function<void(std::uint32_t self_id, const proto::RdvClientMsg& req, const KeyOf& key_of,
                                       proto::RdvServerMsg& reply)>;

struct Config {
  std::array<std::uint8_t, 32> server_seed{};
  std::uint32_t pow_difficulty = 0;
  std::vector<std::string> features{"profile/1", "mail/1", "presence/1", "push/1"};
  Faults faults;
  std::string db_path = ":memory:";  // used when no connection is given
  ProfileHook profiles;
  // The clock of the bindings' times and of the rates below; the system
  // clock when null.
  core::Clock* clock = nullptr;
  // Presence queries of one session, and abuse reports of one device: so
  // many at once, then one per interval.
  std::size_t presence_burst = 30;
  core::Duration presence_every = std::chrono::seconds(2);
  std::size_t report_burst = 10;
  core::Duration report_every = std::chrono::minutes(1);
};

class RdvService {
 public:
  // With db given the caller keeps it open for the service's lifetime.
  static Result<std::shared_ptr<RdvService>> open(Config config, sqlite3* db = nullptr);
  ~RdvService();

  // Serves one accepted connection whose label is zavc/rdv/1.
  core::Task<void> handle(p2p::Connection conn);
  void set_faults(Faults f);
  std::array<std::uint8_t, 32> public_key() const;
  // The ID issued to a key, if any.
  std::optional<std::uint32_t> id_of(const std::array<std::uint8_t, 32>& key);
  // What the registry knows of an issued ID.
  struct Device {
    std::array<std::uint8_t, 32> key{};
    bool online = false;
    std::int32_t platform = 0;         // as its hello said, while online
    std::uint64_t last_seen_unix = 0;  // now while online; 0: never seen
  };
  std::optional<Device> device(std::uint32_t id);
  // Connections whose handler still runs.
  std::size_t active_connections() const;
  // Reply and push bytes waiting for their sessions' readers.
  std::size_t queued_bytes() const;
  // Signatures made for ID bindings so far (an ID's binding is signed at
  // most once a second).
  std::uint64_t bindings_signed() const;
  // The mail boxes behind MailSend, MailFetch and MailAck.
  mail::MailService& mail();

  // A session of the device with this key served without a connection,
  // request by request as a connection's loop serves one; pushes to it are
  // dropped. For the fuzz target and tests that drive the service directly.
  class LocalSession {
   public:
    ~LocalSession();
    LocalSession(const LocalSession&) = delete;
    LocalSession& operator=(const LocalSession&) = delete;
    // The reply with the request's number; none when a fault withheld it.
    std::optional<proto::RdvServerMsg> ask(const proto::RdvClientMsg& request);

    struct Impl;

   private:
    friend class RdvService;
    explicit LocalSession(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
  };
  std::unique_ptr<LocalSession> local_session(const std::array<std::uint8_t, 32>& key);

  struct State;

 private:
  explicit RdvService(std::shared_ptr<State> s) : s_(std::move(s)) {}
  std::shared_ptr<State> s_;
};

// Windows and buffers that fit the service's messages (requests up to 16 KiB,
// replies up to 1 MiB, which pass the send buffer in parts), so a client that
// stops reading ties up little memory. Replies it leaves unread fill the
// send buffer, then its session's queue, and then it is not read either: the
// buffer is small so that it gets few answers (and the thread little time)
// before that.
inline void limit_transport(p2p::EndpointConfig& config) {
  config.transport.stream_window = 1u << 20;
  config.transport.connection_window = 4u << 20;
  config.transport.send_buffer = 256u << 10;
}

// Accepts connections on the endpoint and hands rdv ones to the service,
// each on its connection's strand: one that floods or never reads holds
// only its own. Ends when the endpoint closes.
core::Task<void> serve(p2p::Endpoint endpoint, std::shared_ptr<RdvService> service);

}  // namespace zavc::server::rdv
