// TCP byte streams with and without TLS (OpenSSL through asio), and the
// deterministic self-signed certificate of a relay.
#include "byte_stream_impl.hpp"

#include <asio.hpp>
#include <asio/ssl.hpp>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sodium.h>

#include <cstring>

#include "zavc/core/log.hpp"
#include "zavc/core/sync.hpp"
#include "zavc/p2p/error.hpp"

namespace zavc::p2p {
namespace {

constexpr char k_exporter_label[] = "EXPORTER-zavc-relay";

Error io_error(std::string_view what, const asio::error_code& ec) {
  return Error(std::string(what), Error(ec.message()));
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
        co_return fail(core::stream_error(core::StreamError::ConnectionLost, ec.message()));
      }
    }
    budget_ = k_budget;
    auto [ec, n] = co_await sock.async_read_some(asio::buffer(buf.data(), buf.size()), core::use_tuple);
    if (ec == asio::error::eof) co_return std::size_t{0};
    if (ec) co_return fail(core::stream_error(core::StreamError::ConnectionLost, ec.message()));
    co_return n;
  }

  // What the socket takes now, without waiting; 0 when it has no room.
  Result<std::size_t> try_write_some(std::span<const std::uint8_t> data) {
    asio::error_code ec;
    std::size_t n = sock.write_some(asio::buffer(data.data(), data.size()), ec);
    if (!ec) return n;
    if (ec == asio::error::would_block || ec == asio::error::try_again) return std::size_t{0};
    return fail(core::stream_error(core::StreamError::ConnectionLost, ec.message()));
  }

  core::Task<Result<void>> write_all(std::span<const std::uint8_t> data) {
    auto n = try_write_some(data);
    if (!n) co_return fail(std::move(n).error());
    data = data.subspan(*n);
    if (data.empty()) co_return Result<void>{};
    auto [wec, m] = co_await asio::async_write(sock, asio::buffer(data.data(), data.size()), core::use_tuple);
    (void)m;
    if (wec) co_return fail(core::stream_error(core::StreamError::ConnectionLost, wec.message()));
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
  void close() override { io_.close(); }
  std::array<std::uint8_t, 32> channel_binding() const override { return {}; }
  bool is_tls() const override { return false; }

 private:
  TcpIo io_;
  std::vector<std::uint8_t> tail_;  // taken by try_write, not yet sent
  bool writing_ = false;            // a write runs or a tail waits
};

std::string openssl_error();

// Why OpenSSL failed, in its short words ("certificate verify failed").
std::string tls_reason() {
  unsigned long e = ERR_get_error();
  const char* r = e ? ERR_reason_error_string(e) : nullptr;
  return r ? r : "TLS";
}

// TLS over TCP with OpenSSL working on memory buffers: a write encrypts
// everything it is given and sends it in one socket write, a read takes
// everything the socket has and decrypts as much as fits. A relay link
// carries many small packets a second; one socket call and one wake-up per
// TLS record (16 KiB) would cost more than the encryption.
class TlsStream final : public ByteStream {
 public:
  TlsStream(asio::ip::tcp::socket s, std::shared_ptr<asio::ssl::context> ctx)
      : io_(std::move(s)), ctx_(std::move(ctx)) {
    ssl_ = SSL_new(ctx_->native_handle());
    if (ssl_) {
      BIO* in = BIO_new(BIO_s_mem());
      BIO* out = BIO_new(BIO_s_mem());
      // An empty input buffer means "read more", not the end.
      if (in) BIO_set_mem_eof_return(in, -1);
      if (in && out) {
        SSL_set_bio(ssl_, in, out);
        in_ = in;
        out_ = out;
      } else {
        BIO_free(in);
        BIO_free(out);
      }
    }
  }
  ~TlsStream() override {
    if (ssl_) SSL_free(ssl_);  // frees both buffers
  }

  SSL* native() { return ssl_; }

  core::Task<Result<void>> handshake(bool server) {
    if (!ssl_ || !in_) co_return fail("рукопожатие TLS не удалось: " + openssl_error());
    if (server) {
      SSL_set_accept_state(ssl_);
    } else {
      SSL_set_connect_state(ssl_);
    }
    for (;;) {
      ERR_clear_error();
      int r = SSL_do_handshake(ssl_);
      int e = r == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, r);
      std::string why = e == SSL_ERROR_SSL ? tls_reason() : std::string();
      // What the handshake wrote goes out first, an alert included.
      auto sent = co_await send_pending();
      if (r == 1) {
        if (!sent) co_return fail(Error("рукопожатие TLS не удалось", sent.error()));
        break;
      }
      if (e != SSL_ERROR_WANT_READ) {
        co_return fail(Error("рукопожатие TLS не удалось", Error(why.empty() ? "соединение прервано" : why)));
      }
      if (!sent) co_return fail(Error("рукопожатие TLS не удалось", sent.error()));
      auto n = co_await read_socket();
      if (!n) co_return fail(Error("рукопожатие TLS не удалось", n.error()));
      if (*n == 0) co_return fail(Error("рукопожатие TLS не удалось", Error("соединение закрыто")));
    }
    if (SSL_export_keying_material(ssl_, binding_.data(), binding_.size(), k_exporter_label,
                                   sizeof k_exporter_label - 1, nullptr, 0, 0) != 1) {
      co_return fail("TLS: не удалось получить привязку к сессии");
    }
    co_return Result<void>{};
  }

  core::Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf) override {
    if (buf.empty()) co_return std::size_t{0};
    for (;;) {
      // Decrypts every whole record already here, as far as the buffer goes.
      std::size_t got = 0;
      int e = SSL_ERROR_NONE;
      while (got < buf.size()) {
        ERR_clear_error();
        int n = SSL_read(ssl_, buf.data() + got, static_cast<int>(std::min<std::size_t>(buf.size() - got, 1 << 30)));
        if (n > 0) {
          got += static_cast<std::size_t>(n);
          continue;
        }
        e = SSL_get_error(ssl_, n);
        break;
      }
      // Anything the records asked to answer (a key update) goes out.
      if (!writing_ && BIO_ctrl_pending(out_) > 0) {
        writing_ = true;
        auto sent = co_await send_pending();
        writing_ = false;
        write_free_.notify_one();
        if (!sent) co_return fail(std::move(sent).error());
      }
      if (got > 0) co_return got;
      if (e == SSL_ERROR_ZERO_RETURN) co_return std::size_t{0};
      if (e != SSL_ERROR_WANT_READ) {
        co_return fail(core::stream_error(core::StreamError::ConnectionLost, "TLS: " + tls_reason()));
      }
      auto n = co_await read_socket();
      if (!n) co_return fail(std::move(n).error());
      // A link cut without the TLS goodbye ends like a clean end, as before.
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
    while (!data.empty()) {
      const std::size_t take = std::min(data.size(), k_chunk);
      ERR_clear_error();
      int n = SSL_write(ssl_, data.data(), static_cast<int>(take));
      if (n <= 0) return TryWrite::Failed;
      data = data.subspan(static_cast<std::size_t>(n));
    }
    const std::size_t pending = BIO_ctrl_pending(out_);
    if (pending == 0) return TryWrite::Done;
    if (wbuf_.size() < pending) wbuf_.resize(pending);
    int m = BIO_read(out_, wbuf_.data(), static_cast<int>(pending));
    if (m <= 0) return TryWrite::Failed;
    const auto len = static_cast<std::size_t>(m);
    auto sent = io_.try_write_some(std::span(wbuf_.data(), len));
    if (!sent) return TryWrite::Failed;
    if (*sent < len) {
      tail_pos_ = *sent;
      tail_end_ = len;
      writing_ = true;  // until write_all sends the rest
      return TryWrite::Pending;
    }
    if (wbuf_.size() > 4 * k_chunk) std::vector<std::uint8_t>().swap(wbuf_);
    return TryWrite::Done;
  }

  Result<void> finish() override {
    io_.finish();
    return {};
  }
  asio::ip::tcp::endpoint remote() const override { return io_.remote; }
  void close() override { io_.close(); }
  std::array<std::uint8_t, 32> channel_binding() const override { return binding_; }
  bool is_tls() const override { return true; }

 private:
  // Socket reads and writes of this size at most.
  static constexpr std::size_t k_chunk = 64 * 1024;

  core::Task<Result<void>> write_locked(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      const std::size_t take = std::min(data.size(), k_chunk);
      ERR_clear_error();
      int n = SSL_write(ssl_, data.data(), static_cast<int>(take));
      if (n <= 0) {
        co_return fail(core::stream_error(core::StreamError::ConnectionLost, "TLS: " + tls_reason()));
      }
      data = data.subspan(static_cast<std::size_t>(n));
      ZAVC_CO_TRY(co_await send_pending());
    }
    co_return Result<void>{};
  }

  // Sends what OpenSSL wrote to the output buffer. It is copied out first:
  // a read may add to that buffer while the socket write waits.
  core::Task<Result<void>> send_pending() {
    for (;;) {
      const std::size_t pending = BIO_ctrl_pending(out_);
      if (pending == 0) co_return Result<void>{};
      if (wbuf_.size() < pending) wbuf_.resize(pending);
      int n = BIO_read(out_, wbuf_.data(), static_cast<int>(pending));
      if (n <= 0) co_return fail(core::stream_error(core::StreamError::ConnectionLost, "TLS: " + tls_reason()));
      ZAVC_CO_TRY(co_await io_.write_all(std::span(wbuf_.data(), static_cast<std::size_t>(n))));
      // A burst does not keep its room.
      if (wbuf_.size() > 4 * k_chunk) std::vector<std::uint8_t>().swap(wbuf_);
    }
  }

  // Moves what the socket has into OpenSSL's input; 0 at its end.
  core::Task<Result<std::size_t>> read_socket() {
    if (rbuf_.size() < k_chunk) rbuf_.resize(k_chunk);
    ZAVC_CO_ASSIGN(auto n, io_.read_some(rbuf_));
    if (n == 0) co_return std::size_t{0};
    if (BIO_write(in_, rbuf_.data(), static_cast<int>(n)) != static_cast<int>(n)) {
      co_return fail(core::stream_error(core::StreamError::ConnectionLost, "TLS: нет памяти"));
    }
    co_return n;
  }

  TcpIo io_;
  std::shared_ptr<asio::ssl::context> ctx_;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;   // ciphertext from the socket
  BIO* out_ = nullptr;  // ciphertext for the socket
  std::vector<std::uint8_t> rbuf_, wbuf_;
  bool writing_ = false;  // a socket write runs (the reader's or the writer's), or a tail waits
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

}  // namespace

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

  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_3_VERSION);
  asio::error_code ignore;
  ctx->set_default_verify_paths(ignore);
  if (!tls->extra_ca_pem.empty()) {
    ctx->add_certificate_authority(asio::buffer(tls->extra_ca_pem), ignore);
    if (ignore) co_return fail(io_error("не удалось прочитать сертификат для доверия", ignore));
  }
  ctx->set_verify_mode(asio::ssl::verify_peer);
  auto s = std::make_unique<TlsStream>(std::move(sock), ctx);
  SSL* ssl = s->native();
  if (!ssl) co_return fail("TLS: " + openssl_error());
  asio::error_code addr_ec;
  auto as_ip = asio::ip::make_address(tls->host, addr_ec);
  if (addr_ec) {
    SSL_set_tlsext_host_name(ssl, tls->host.c_str());
    SSL_set1_host(ssl, tls->host.c_str());
  } else {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), tls->host.c_str());
  }
  (void)as_ip;
  ZAVC_CO_TRY(co_await s->handshake(false));
  co_return std::unique_ptr<ByteStream>(std::move(s));
}

namespace detail {
Result<std::unique_ptr<ByteStream>> wrap_plain(asio::ip::tcp::socket sock) {
  return std::unique_ptr<ByteStream>(std::make_unique<PlainStream>(std::move(sock)));
}

core::Task<Result<std::unique_ptr<ByteStream>>> accept_tls(asio::ip::tcp::socket sock,
                                                           std::shared_ptr<asio::ssl::context> ctx) {
  auto s = std::make_unique<TlsStream>(std::move(sock), std::move(ctx));
  ZAVC_CO_TRY(co_await s->handshake(true));
  co_return std::unique_ptr<ByteStream>(std::move(s));
}

Result<std::shared_ptr<asio::ssl::context>> server_tls_context(const TlsCertificate& cert) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
  SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_3_VERSION);
  asio::error_code ec;
  ctx->use_certificate_chain(asio::buffer(cert.cert_pem), ec);
  if (!ec) ctx->use_private_key(asio::buffer(cert.key_pem), asio::ssl::context::pem, ec);
  if (ec) return fail(io_error("сертификат сервера не подходит", ec));
  return ctx;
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
