// TCP byte streams with and without TLS (GnuTLS), and the deterministic
// self-signed certificate of a relay (OpenSSL).
#include "byte_stream_impl.hpp"

#include <asio.hpp>
#include <gnutls/gnutls.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sodium.h>

#include <cstring>
#include <map>
#include <mutex>

#include "zavc/core/log.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/error.hpp"

namespace zavc::p2p {
namespace {

constexpr char k_exporter_label[] = "EXPORTER-zavc-relay";

Error io_error(std::string_view what, const asio::error_code& ec) {
  return Error(std::string(what), system_reason(ec));
}

// The connection went: the system's reason after the stream's words.
Error connection_lost(const asio::error_code& ec) {
  const Error lost = core::stream_error(core::StreamError::ConnectionLost);
  return Error(core::StreamError::ConnectionLost, lost.text(), system_reason(ec));
}

// A TCP socket that is tried at once and waited on only when it has no data
// (or no room): bytes already there cost no trip through the event loop and
// no wake-up of another thread. A reader that keeps finding data still
// gives way to other work on its strand now and then.
class TcpIo {
 public:
  explicit TcpIo(asio::ip::tcp::socket s) : sock(std::move(s)) {
    asio::error_code ec;
    remote = sock.remote_endpoint(ec);
    local = sock.local_endpoint(ec);
    sock.set_option(asio::ip::tcp::no_delay(true), ec);
    sock.non_blocking(true, ec);
  }

  // 0 at the peer's end of stream.
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) {
    if (budget_ > 0) {
      --budget_;
      asio::error_code ec;
      std::size_t n = sock.read_some(asio::buffer(buf.data(), buf.size()), ec);
      if (!ec) co_return n;
      if (ec == asio::error::eof) co_return std::size_t{0};
      if (ec != asio::error::would_block && ec != asio::error::try_again) {
        co_return fail(connection_lost(ec));
      }
    }
    budget_ = k_budget;
    auto [ec, n] = co_await sock.async_read_some(asio::buffer(buf.data(), buf.size()), core::use_tuple);
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return fail(connection_lost(ec));
    co_return n;
  }

  // What the socket takes now, without waiting; 0 when it has no room.
  Result<std::size_t> try_write_some(std::span<const std::uint8_t> data) {
    asio::error_code ec;
    std::size_t n = sock.write_some(asio::buffer(data.data(), data.size()), ec);
    if (!ec) return n;
    if (ec == asio::error::would_block || ec == asio::error::try_again) return std::size_t{0};
    return fail(connection_lost(ec));
  }

  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) {
    auto n = try_write_some(data);
    if (!n) co_return fail(std::move(n).error());
    data = data.subspan(*n);
    if (data.empty()) co_return Result<void>{};
    auto [wec, m] = co_await asio::async_write(sock, asio::buffer(data.data(), data.size()), core::use_tuple);
    (void)m;
    if (wec) co_return fail(connection_lost(wec));
    co_return Result<void>{};
  }

  void finish() {
    asio::error_code ec;
    sock.shutdown(asio::ip::tcp::socket::shutdown_send, ec);
  }
  void close() {
    asio::error_code ec;
    sock.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
    sock.close(ec);
  }

  asio::ip::tcp::socket sock;
  asio::ip::tcp::endpoint remote;
  asio::ip::tcp::endpoint local;

 private:
  // Reads in a row that may find data without going through the loop.
  static constexpr int k_budget = 16;
  int budget_ = k_budget;
};

class PlainStream final : public ByteStream {
 public:
  explicit PlainStream(asio::ip::tcp::socket s) : io_(std::move(s)) {}
  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (buf.empty()) co_return std::size_t{0};
    co_return co_await io_.read_some(buf);
  }
  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override {
    writing_ = true;
    if (!tail_.empty()) {
      auto tail = std::move(tail_);
      tail_.clear();
      auto r = co_await io_.write_all(tail);
      if (!r) {
        writing_ = false;
        co_return r;
      }
    }
    auto r = co_await io_.write_all(data);
    writing_ = false;
    co_return r;
  }
  TryWrite try_write(std::span<const std::uint8_t> data) override {
    if (writing_) return TryWrite::Busy;
    auto n = io_.try_write_some(data);
    if (!n) return TryWrite::Failed;
    if (*n == data.size()) return TryWrite::Done;
    tail_.assign(data.begin() + static_cast<std::ptrdiff_t>(*n), data.end());
    writing_ = true;  // until write_all sends the rest
    return TryWrite::Pending;
  }
  Result<void> finish() override {
    io_.finish();
    return {};
  }
  asio::ip::tcp::endpoint remote() const override { return io_.remote; }
  asio::ip::tcp::endpoint local() const override { return io_.local; }
  void close() override { io_.close(); }
  std::array<std::uint8_t, 32> channel_binding() const override { return {}; }
  bool is_tls() const override { return false; }

 private:
  TcpIo io_;
  std::vector<std::uint8_t> tail_;  // taken by try_write, not yet sent
  bool writing_ = false;            // a write runs or a tail waits
};

std::string gnutls_reason(int rc) {
  const char* r = gnutls_strerror(rc);
  return r ? r : "TLS";
}

// TLS over TCP with GnuTLS working on memory buffers: a write encrypts
// everything it is given and sends it in one socket write, a read takes
// everything the socket has and decrypts as much as fits. A relay link
// carries many small packets a second; one socket call and one wake-up per
// TLS record (16 KiB) would cost more than the encryption. GnuTLS, not
// OpenSSL: a small record costs it less than half the time, and every
// relayed packet crosses four records.
class TlsStream final : public ByteStream {
 public:
  TlsStream(asio::ip::tcp::socket s, std::shared_ptr<const TlsCredentials> cred)
      : io_(std::move(s)), cred_(std::move(cred)) {}
  ~TlsStream() override {
    if (session_) gnutls_deinit(session_);
  }

  // Sets the session up; no bytes move yet.
  Result<void> init(bool server, const TlsClientOptions* client) {
    unsigned flags = (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NONBLOCK | GNUTLS_NO_TICKETS;
    int rc = gnutls_init(&session_, flags);
    if (rc < 0) {
      session_ = nullptr;
      return fail("TLS: " + gnutls_reason(rc));
    }
    if ((rc = gnutls_priority_set_direct(session_, "NORMAL:-VERS-ALL:+VERS-TLS1.3", nullptr)) < 0 ||
        (rc = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, cred_->cred)) < 0) {
      return fail("TLS: " + gnutls_reason(rc));
    }
    if (client) {
      asio::error_code ec;
      (void)asio::ip::make_address(client->host, ec);
      if (ec) gnutls_server_name_set(session_, GNUTLS_NAME_DNS, client->host.data(), client->host.size());
      // Checks the chain and that the certificate names the host (a name,
      // or an address among its IP entries).
      gnutls_session_set_verify_cert(session_, client->host.c_str(), 0);
    }
    gnutls_transport_set_ptr(session_, this);
    gnutls_transport_set_push_function(session_, &TlsStream::push);
    gnutls_transport_set_pull_function(session_, &TlsStream::pull);
    gnutls_transport_set_pull_timeout_function(session_, &TlsStream::pull_timeout);
    return {};
  }

  core::Task<Result<void>> handshake() {
    auto failed = [](Error why) { return fail(Error("рукопожатие TLS не удалось", std::move(why))); };
    int warnings = 0;
    for (;;) {
      const std::size_t at = rin_pos_;
      const int rc = gnutls_handshake(session_);
      // What the handshake wrote goes out first, an alert included.
      auto sent = co_await send_pending();
      if (gnutls_error_is_fatal(rc)) co_return failed(Error(gnutls_reason(rc)));
      if (!sent) co_return failed(std::move(sent).error());
      if (rc == GNUTLS_E_SUCCESS) break;
      // A warning alert: the handshake goes on (a peer sending nothing else is cut).
      if (rc != GNUTLS_E_AGAIN && rc != GNUTLS_E_INTERRUPTED) {
        if (++warnings < 16) continue;
        co_return failed(Error(gnutls_reason(rc)));
      }
      if (more_input(at)) continue;  // bytes it has not read yet
      auto n = co_await read_socket();
      if (!n) co_return failed(std::move(n).error());
      if (*n == 0) co_return failed(Error("соединение закрыто"));
    }
    if (gnutls_prf_rfc5705(session_, sizeof k_exporter_label - 1, k_exporter_label, 0, nullptr, binding_.size(),
                           reinterpret_cast<char*>(binding_.data())) < 0) {
      co_return fail("TLS: не удалось получить привязку к сессии");
    }
    co_return Result<void>{};
  }

  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (buf.empty()) co_return std::size_t{0};
    for (;;) {
      // Decrypts every whole record already here, as far as the buffer goes.
      std::size_t got = 0;
      ssize_t rc = GNUTLS_E_AGAIN;
      while (got < buf.size()) {
        const std::size_t at = rin_pos_;
        rc = gnutls_record_recv(session_, buf.data() + got, buf.size() - got);
        if (rc > 0) {
          got += static_cast<std::size_t>(rc);
          continue;
        }
        // A post-handshake message (a session ticket, a key update) or a
        // warning alert ends its call though the records after it are here.
        if (rc < 0 && !gnutls_error_is_fatal(static_cast<int>(rc)) && more_input(at)) continue;
        break;
      }
      // Anything the records asked to answer (a key update) goes out.
      if (!writing_ && !out_.empty()) {
        writing_ = true;
        auto sent = co_await send_pending();
        writing_ = false;
        write_free_.notify_one();
        if (!sent) co_return fail(std::move(sent).error());
      }
      if (got > 0) co_return got;
      // The peer's goodbye, or a link cut without it: both end like a clean end, as before.
      if (rc == 0 || rc == GNUTLS_E_PREMATURE_TERMINATION) co_return std::size_t{0};
      if (gnutls_error_is_fatal(static_cast<int>(rc))) {
        co_return fail(
            core::stream_error(core::StreamError::ConnectionLost, "TLS: " + gnutls_reason(static_cast<int>(rc))));
      }
      // "Again", or a warning with nothing after it yet: more bytes are needed.
      auto n = co_await read_socket();
      if (!n) co_return fail(std::move(n).error());
      if (*n == 0) co_return std::size_t{0};
    }
  }

  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) override {
    // A tail left by try_write holds the write turn already.
    if (tail_end_ == 0) {
      while (writing_) co_await write_free_.wait();
      writing_ = true;
    }
    Result<void> r;
    if (tail_end_ > 0) {
      auto tail = std::span(wbuf_).subspan(tail_pos_, tail_end_ - tail_pos_);
      tail_end_ = 0;
      r = co_await io_.write_all(tail);
    }
    if (r) r = co_await write_locked(data);
    writing_ = false;
    write_free_.notify_one();
    co_return r;
  }

  // Encrypts everything and hands it to the socket in one call; what the
  // socket has no room for stays in wbuf_ for the next write_all.
  TryWrite try_write(std::span<const std::uint8_t> data) override {
    if (writing_) return TryWrite::Busy;
    if (!encrypt(data)) return TryWrite::Failed;
    if (out_.empty()) return TryWrite::Done;
    wbuf_.clear();
    wbuf_.swap(out_);
    auto sent = io_.try_write_some(wbuf_);
    if (!sent) return TryWrite::Failed;
    if (*sent < wbuf_.size()) {
      tail_pos_ = *sent;
      tail_end_ = wbuf_.size();
      writing_ = true;  // until write_all sends the rest
      return TryWrite::Pending;
    }
    trim(wbuf_);
    return TryWrite::Done;
  }

  Result<void> finish() override {
    io_.finish();
    return {};
  }
  asio::ip::tcp::endpoint remote() const override { return io_.remote; }
  asio::ip::tcp::endpoint local() const override { return io_.local; }
  void close() override { io_.close(); }
  std::array<std::uint8_t, 32> channel_binding() const override { return binding_; }
  bool is_tls() const override { return true; }

 private:
  // Socket reads and writes of this size at most.
  static constexpr std::size_t k_chunk = 64 * 1024;
  // The first reads: a hello, or a link that only talks now and then,
  // needs no more; reads that come full double it up to k_chunk.
  static constexpr std::size_t k_first_read = 2048;

  // GnuTLS's side of the memory buffers: it writes ciphertext to out_ and
  // reads it from rin_, which never blocks.
  static ssize_t push(gnutls_transport_ptr_t p, const void* data, std::size_t n) {
    auto* self = static_cast<TlsStream*>(p);
    const auto* b = static_cast<const std::uint8_t*>(data);
    self->out_.insert(self->out_.end(), b, b + n);
    return static_cast<ssize_t>(n);
  }
  static ssize_t pull(gnutls_transport_ptr_t p, void* data, std::size_t n) {
    auto* self = static_cast<TlsStream*>(p);
    const std::size_t have = self->rin_end_ - self->rin_pos_;
    if (have == 0) {
      gnutls_transport_set_errno(self->session_, EAGAIN);
      return -1;
    }
    const std::size_t take = std::min(have, n);
    std::memcpy(data, self->rin_.data() + self->rin_pos_, take);
    self->rin_pos_ += take;
    return static_cast<ssize_t>(take);
  }
  static int pull_timeout(gnutls_transport_ptr_t p, unsigned int) {
    auto* self = static_cast<TlsStream*>(p);
    return self->rin_pos_ < self->rin_end_ ? 1 : 0;
  }

  // Whether GnuTLS has input left to work on after a call that began with
  // rin_pos_ at `at`: bytes it took none of would not be taken by a retry.
  bool more_input(std::size_t at) const {
    return (rin_pos_ < rin_end_ && rin_pos_ != at) || gnutls_record_check_pending(session_) > 0;
  }

  // A burst does not keep its room.
  static void trim(std::vector<std::uint8_t>& b) {
    if (b.capacity() > 4 * k_chunk) {
      std::vector<std::uint8_t>().swap(b);
    } else {
      b.clear();
    }
  }

  // Encrypts all of `data` into out_.
  bool encrypt(std::span<const std::uint8_t> data) {
    int again = 0;
    while (!data.empty()) {
      const ssize_t n = gnutls_record_send(session_, data.data(), std::min(data.size(), k_chunk));
      // Writing to memory never blocks; "again" is retried with the same data, a few times.
      if ((n == GNUTLS_E_AGAIN || n == GNUTLS_E_INTERRUPTED) && ++again < 8) continue;
      if (n <= 0) return false;
      data = data.subspan(static_cast<std::size_t>(n));
    }
    return true;
  }

  core::Task<Result<void>> write_locked(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      const auto take = data.first(std::min(data.size(), k_chunk));
      if (!encrypt(take))
        co_return fail(core::stream_error(core::StreamError::ConnectionLost, "TLS: запись не удалась"));
      data = data.subspan(take.size());
      ZAVC_CO_TRY(co_await send_pending());
    }
    co_return Result<void>{};
  }

  // Sends what GnuTLS wrote. It moves to wbuf_ first: a read may add to
  // out_ while the socket write waits.
  core::Task<Result<void>> send_pending() {
    while (!out_.empty()) {
      wbuf_.clear();
      wbuf_.swap(out_);
      ZAVC_CO_TRY(co_await io_.write_all(wbuf_));
      trim(wbuf_);
    }
    co_return Result<void>{};
  }

  // Moves what the socket has into GnuTLS's input; 0 at its end.
  core::Task<Result<std::size_t>> read_socket() {
    // Everything before was consumed (GnuTLS asked for more).
    if (rin_pos_ == rin_end_) rin_pos_ = rin_end_ = 0;
    // Grown (and zero-filled) only when a record spans reads, not per read.
    if (rin_.size() < rin_end_ + read_size_) rin_.resize(rin_end_ + read_size_);
    auto n = co_await io_.read_some(std::span(rin_).subspan(rin_end_, read_size_));
    if (n) {
      rin_end_ += *n;
      // A read that filled its room: the peer sends more than it takes.
      if (*n == read_size_) read_size_ = std::min(read_size_ * 2, k_chunk);
    }
    co_return n;
  }

  TcpIo io_;
  std::shared_ptr<const TlsCredentials> cred_;
  gnutls_session_t session_ = nullptr;
  // Ciphertext from the socket: rin_[rin_pos_, rin_end_) not yet read by GnuTLS.
  std::vector<std::uint8_t> rin_;
  std::size_t rin_pos_ = 0, rin_end_ = 0;
  std::size_t read_size_ = k_first_read;
  std::vector<std::uint8_t> out_;   // ciphertext GnuTLS wrote, for the socket
  std::vector<std::uint8_t> wbuf_;  // ciphertext being written
  bool writing_ = false;            // a socket write runs (the reader's or the writer's), or a tail waits
  // wbuf_[tail_pos_, tail_end_): ciphertext try_write could not send yet.
  std::size_t tail_pos_ = 0, tail_end_ = 0;
  core::Notify write_free_;
  std::array<std::uint8_t, 32> binding_{};
};

std::string openssl_error() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "OpenSSL";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

Result<std::shared_ptr<TlsCredentials>> make_credentials() {
  auto c = std::make_shared<TlsCredentials>();
  const int rc = gnutls_certificate_allocate_credentials(&c->cred);
  if (rc < 0) {
    c->cred = nullptr;
    return fail("TLS: " + gnutls_reason(rc));
  }
  return c;
}

// What a client trusts: the system's authorities and the one given beside
// them (a store that cannot be read leaves only the given one). Reading the
// store takes about 12 ms (some 150 certificates), so the credentials are
// kept per given authority and shared by the connections that use it.
Result<std::shared_ptr<const TlsCredentials>> client_credentials(const std::string& extra_ca_pem) {
  static std::mutex mutex;
  // Never destroyed: credentials must not be freed after GnuTLS has shut
  // down at exit.
  static auto& kept = *new std::map<std::string, std::shared_ptr<const TlsCredentials>>();
  std::lock_guard lock(mutex);
  if (auto it = kept.find(extra_ca_pem); it != kept.end()) return it->second;
  ZAVC_ASSIGN_OR_RETURN(auto c, make_credentials());
  (void)gnutls_certificate_set_x509_system_trust(c->cred);
  if (!extra_ca_pem.empty()) {
    gnutls_datum_t pem{reinterpret_cast<unsigned char*>(const_cast<char*>(extra_ca_pem.data())),
                       static_cast<unsigned int>(extra_ca_pem.size())};
    if (gnutls_certificate_set_x509_trust_mem(c->cred, &pem, GNUTLS_X509_FMT_PEM) <= 0) {
      return fail("не удалось прочитать сертификат для доверия");
    }
  }
  // A handful of authorities in practice (the relay's, the local server's).
  if (kept.size() >= 16) kept.clear();
  std::shared_ptr<const TlsCredentials> shared = std::move(c);
  kept.emplace(extra_ca_pem, shared);
  return shared;
}

}  // namespace

TlsCredentials::~TlsCredentials() {
  if (cred) gnutls_certificate_free_credentials(cred);
}

core::Task<Result<std::unique_ptr<ByteStream>>> connect_stream(core::Executor strand, asio::ip::tcp::endpoint to,
                                                               std::optional<TlsClientOptions> tls) {
  if (!tls && !to.address().is_loopback()) {
    co_return fail(p2p_error(P2pError::NoPath, "без TLS — только на адреса loopback"));
  }
  asio::ip::tcp::socket sock(strand);
  auto [ec] = co_await sock.async_connect(to, core::use_tuple);
  if (ec)
    co_return fail(io_error("нет соединения с " + to.address().to_string() + ":" + std::to_string(to.port()), ec));
  if (!tls) co_return std::unique_ptr<ByteStream>(std::make_unique<PlainStream>(std::move(sock)));

  auto cred = client_credentials(tls->extra_ca_pem);
  if (!cred) co_return fail(std::move(cred).error());
  auto s = std::make_unique<TlsStream>(std::move(sock), std::move(*cred));
  ZAVC_CO_TRY(s->init(false, &*tls));
  ZAVC_CO_TRY(co_await s->handshake());
  co_return std::unique_ptr<ByteStream>(std::move(s));
}

namespace detail {
Result<std::unique_ptr<ByteStream>> wrap_plain(asio::ip::tcp::socket sock) {
  return std::unique_ptr<ByteStream>(std::make_unique<PlainStream>(std::move(sock)));
}

core::Task<Result<std::unique_ptr<ByteStream>>> accept_tls(asio::ip::tcp::socket sock,
                                                           std::shared_ptr<const TlsCredentials> cred) {
  auto s = std::make_unique<TlsStream>(std::move(sock), std::move(cred));
  ZAVC_CO_TRY(s->init(true, nullptr));
  ZAVC_CO_TRY(co_await s->handshake());
  co_return std::unique_ptr<ByteStream>(std::move(s));
}

Result<std::shared_ptr<const TlsCredentials>> server_credentials(const TlsCertificate& cert) {
  ZAVC_ASSIGN_OR_RETURN(auto c, make_credentials());
  gnutls_datum_t crt{reinterpret_cast<unsigned char*>(const_cast<char*>(cert.cert_pem.data())),
                     static_cast<unsigned int>(cert.cert_pem.size())};
  gnutls_datum_t key{reinterpret_cast<unsigned char*>(const_cast<char*>(cert.key_pem.data())),
                     static_cast<unsigned int>(cert.key_pem.size())};
  const int rc = gnutls_certificate_set_x509_key_mem2(c->cred, &crt, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
  if (rc < 0) return fail(Error("сертификат сервера не подходит", Error(gnutls_reason(rc))));
  return std::shared_ptr<const TlsCredentials>(std::move(c));
}

}  // namespace detail

Result<TlsCertificate> make_certificate(const std::array<std::uint8_t, 32>& seed,
                                        const std::vector<std::string>& names) {
  // A key of its own, derived from the seed, so the certificate never
  // carries the node's identity key.
  static const char k_label[] = "zavc/relay/tls-key";
  std::array<std::uint8_t, 32> tls_seed{};
  crypto_generichash(tls_seed.data(), tls_seed.size(), reinterpret_cast<const unsigned char*>(k_label),
                     sizeof k_label - 1, seed.data(), seed.size());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, tls_seed.data(), tls_seed.size()), EVP_PKEY_free);
  sodium_memzero(tls_seed.data(), tls_seed.size());
  if (!key) return fail("не удалось создать ключ сертификата: " + openssl_error());
  std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
  X509* x = cert.get();
  std::array<std::uint8_t, 8> serial{};
  crypto_generichash(serial.data(), serial.size(), seed.data(), seed.size(), nullptr, 0);
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial.data(), serial.size(), nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  X509_set_version(x, 2);
  // Fixed dates: the same seed and names give the same certificate.
  ASN1_TIME_set_string(X509_getm_notBefore(x), "20240101000000Z");
  ASN1_TIME_set_string(X509_getm_notAfter(x), "21240101000000Z");
  X509_set_pubkey(x, key.get());
  X509_NAME* name = X509_get_subject_name(x);
  std::string cn = names.empty() ? "zavc-server" : names.front();
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  std::string san;
  for (auto& n : names) {
    asio::error_code ec;
    asio::ip::make_address(n, ec);
    if (!san.empty()) san += ",";
    san += (ec ? "DNS:" : "IP:") + n;
  }
  auto add = [x](int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) return false;
    bool ok = X509_add_ext(x, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
  };
  if ((!san.empty() && !add(NID_subject_alt_name, san)) || !add(NID_basic_constraints, "critical,CA:TRUE") ||
      X509_sign(x, key.get(), nullptr) == 0) {
    return fail("не удалось подписать сертификат: " + openssl_error());
  }
  auto to_pem = [](auto write) -> std::string {
    BIO* bio = BIO_new(BIO_s_mem());
    std::string out;
    if (bio && write(bio)) {
      char* data = nullptr;
      long n = BIO_get_mem_data(bio, &data);
      out.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return out;
  };
  TlsCertificate c;
  c.cert_pem = to_pem([x](BIO* b) { return PEM_write_bio_X509(b, x) == 1; });
  c.key_pem = to_pem(
      [&key](BIO* b) { return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1; });
  if (c.cert_pem.empty() || c.key_pem.empty()) return fail("не удалось записать сертификат");
  return c;
}

}  // namespace zavc::p2p
