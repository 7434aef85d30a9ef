// A byte stream over TCP, with or without TLS: the relay link on the node's
// side and on the relay's side, and the HTTPS front of the local server.
#pragma once

#include <asio/ip/tcp.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "zavc/core/clock.hpp"
#include "zavc/core/stream.hpp"

namespace zavc::p2p {

// One reader and one writer may use it at a time, both on the executor it
// was made on. read_some returns 0 at the peer's end of stream.
class ByteStream : public core::RecvStream, public core::SendStream {
 public:
  ~ByteStream() override = default;
  // 32 bytes that tie an authentication to this TLS session (a keying
  // material exporter); zeros on plain TCP.
  virtual std::array<std::uint8_t, 32> channel_binding() const = 0;
  virtual bool is_tls() const = 0;
  virtual asio::ip::tcp::endpoint remote() const = 0;
  // This end's address and port; unspecified where the stream has none.
  virtual asio::ip::tcp::endpoint local() const { return {}; }
  // Aborts pending reads and writes; later calls fail.
  virtual void close() = 0;

  // A write that does not wait, for a writer that sends small pieces often:
  // the bytes leave on the calling thread instead of a resumed writer.
  enum class TryWrite {
    Done,     // all of it reached the socket
    Pending,  // taken; the rest waits in the stream for the next write_all
              // (an empty one will do), which sends it before its own data
    Busy,     // another write runs: nothing taken
    Failed,   // the stream is broken
  };
  // On the stream's executor only, like write_all.
  virtual TryWrite try_write(std::span<const std::uint8_t> data) {
    (void)data;
    return TryWrite::Busy;
  }
};

struct TlsClientOptions {
  std::string host;          // name or address the certificate must carry
  std::string extra_ca_pem;  // trusted beside the system store
};

// Connects to `to` on `strand`; with TLS the certificate is verified.
core::Task<Result<std::unique_ptr<ByteStream>>> connect_stream(core::Executor strand, asio::ip::tcp::endpoint to,
                                                               std::optional<TlsClientOptions> tls);

// A certificate and its private key, PEM.
struct TlsCertificate {
  std::string cert_pem;
  std::string key_pem;
};

// A self-signed Ed25519 certificate for the names given (host names or IP
// addresses). The same seed and names give the same certificate, so a server
// that keeps its key keeps its certificate across restarts.
Result<TlsCertificate> make_certificate(const std::array<std::uint8_t, 32>& seed,
                                        const std::vector<std::string>& names);

}  // namespace zavc::p2p
