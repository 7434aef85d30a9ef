// The relay link's TLS against an OpenSSL peer, which is what relays, fronts
// and nodes of earlier builds speak: everything such a server sends right
// after its handshake (session tickets, data, its goodbye, in one burst) is
// read, such a client is served, and both sides derive the same session
// binding the relay login signs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "../src/byte_stream_impl.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/p2p/key.hpp"

namespace zavc::p2p {
namespace {

// Runs the stream code over loopback TCP against plain blocking OpenSSL calls on a second thread,
// once with OpenSSL as the server and once as the client. The test body drives the coroutines with
// block_on, while the peer thread writes its results into locals captured by reference. Those
// results are read only after join, which is what makes the unlocked sharing sound. In each test
// both ends export keying material for their own session, and the two values must match, as must
// the payload bytes.
struct OpenSslServer {
  int listener = -1;
  std::uint16_t port = 0;
  std::array<std::uint8_t, 32> binding{};
  bool accepted = false;
};

// A read of zero bytes is the end of the stream. An error discards what was collected, so a caller
// gets the whole content or a failure, not a prefix.
core::Task<Result<std::vector<std::uint8_t>>> read_to_end(ByteStream& st) {
  std::vector<std::uint8_t> all;
  std::vector<std::uint8_t> buf(4096);
  for (;;) {
    auto n = co_await st.read_some(buf);
    if (!n) co_return fail(std::move(n).error());
    if (*n == 0) co_return all;
    all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

// One connection: handshake, two session tickets (OpenSSL's default), the
// payload in a few writes, the TLS goodbye and the end of the socket.
void serve_once(OpenSslServer& s, const TlsCertificate& cert, const std::vector<std::uint8_t>& payload) {
  int fd = accept(s.listener, nullptr, nullptr);
  if (fd < 0) return;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  // In TLS 1.3 the tickets follow the handshake, so the client meets them while it reads data.
  SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
  // The BIO reads the PEM text in place without copying it, so cert must outlive it.
  BIO* cb = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
  BIO* kb = BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size()));
  X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
  EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
  SSL_CTX_use_certificate(ctx, x);
  SSL_CTX_use_PrivateKey(ctx, k);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    s.accepted = true;
    static const char k_label[] = "EXPORTER-zavc-relay";
    // The label goes in without its terminating zero and no context is used. Any difference in
    // label, length or context would give the other side a different value.
    SSL_export_keying_material(ssl, s.binding.data(), s.binding.size(), k_label, sizeof k_label - 1, nullptr, 0, 0);
    std::size_t at = 0;
    // For 50000 bytes the writes are 7, 1000 and 40000, then the remaining 8993. The 40000 exceed
    // the 16384 bytes a TLS record can hold, so that write spans three records.
    for (std::size_t part : {std::size_t{7}, std::size_t{1000}, std::size_t{40000}}) {
      const std::size_t n = std::min(part, payload.size() - at);
      SSL_write(ssl, payload.data() + at, static_cast<int>(n));
      at += n;
    }
    SSL_write(ssl, payload.data() + at, static_cast<int>(payload.size() - at));
    // One call sends the close alert and does not wait for the peer's.
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  // The context took its own references to the certificate and key, so these are still freed here.
  // SSL_set_fd likewise leaves closing the descriptor to the caller.
  X509_free(x);
  EVP_PKEY_free(k);
  BIO_free(cb);
  BIO_free(kb);
  close(fd);
}

TEST(TlsStream, ReadsAllAnOpenSslServerSendsAndSharesItsSessionBinding) {
  auto cert = make_certificate(generate_secret().seed, {"127.0.0.1"});
  ASSERT_TRUE(cert.has_value()) << cert.error().full();
  std::vector<std::uint8_t> payload(50000);
  // Bytes run 7, 138, 13 and so on, repeating after 256, so a shift by anything but a multiple of
  // 256 shows up.
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 131 + 7);

  OpenSslServer s;
  s.listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s.listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(s.listener, 1), 0);
  socklen_t len = sizeof a;
  // The bind was to port 0, so the port the kernel picked is read back here.
  getsockname(s.listener, reinterpret_cast<sockaddr*>(&a), &len);
  s.port = ntohs(a.sin_port);
  std::thread server([&] { serve_once(s, *cert, payload); });

  core::Runtime rt(1);
  // The coroutine uses the closure's captures. The temporary closure lives until the full
  // expression ends, after block_on has returned.
  auto st = core::block_on(rt.executor(), [&]() -> core::Task<Result<std::unique_ptr<ByteStream>>> {
    std::optional<TlsClientOptions> tls = TlsClientOptions{"127.0.0.1", cert->cert_pem};
    co_return co_await connect_stream(co_await asio::this_coro::executor, {asio::ip::make_address("127.0.0.1"), s.port},
                                      std::move(tls));
  }());
  // Everything the server sends is here before the first read.
  server.join();
  close(s.listener);
  // Assertions wait until after the join: a failed one returns at once, and destroying a joinable
  // thread ends the process.
  ASSERT_TRUE(st.has_value()) << st.error().full();
  ASSERT_TRUE(s.accepted);
  auto got = core::block_on(rt.executor(), read_to_end(**st));
  ASSERT_TRUE(got.has_value()) << got.error().full();
  EXPECT_EQ(*got, payload);
  EXPECT_EQ((*st)->channel_binding(), s.binding);
}

// An OpenSSL client: handshake, the payload, its goodbye.
TEST(TlsStream, ServesAnOpenSslClientWithTheSameSessionBinding) {
  auto cert = make_certificate(generate_secret().seed, {"127.0.0.1"});
  ASSERT_TRUE(cert.has_value()) << cert.error().full();
  auto cred = detail::server_credentials(*cert);
  ASSERT_TRUE(cred.has_value()) << cred.error().full();
  std::vector<std::uint8_t> payload(30000);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i * 7 + 1);

  core::Runtime rt(1);
  // The acceptor is already listening once constructed, so the client may connect before
  // async_accept starts.
  asio::ip::tcp::acceptor acceptor(rt.executor(), {asio::ip::make_address("127.0.0.1"), 0});
  const auto port = acceptor.local_endpoint().port();
  bool client_ok = false;
  std::array<std::uint8_t, 32> client_binding{};
  std::thread client([&] {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      return;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    BIO* cb = BIO_new_mem_buf(cert->cert_pem.data(), static_cast<int>(cert->cert_pem.size()));
    X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    // The certificate is its own trust anchor here.
    X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), x);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    SSL* ssl = SSL_new(ctx);
    // The address must match one in the certificate, or the handshake fails under SSL_VERIFY_PEER.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, fd);
    if (SSL_connect(ssl) == 1) {
      static const char k_label[] = "EXPORTER-zavc-relay";
      SSL_export_keying_material(ssl, client_binding.data(), client_binding.size(), k_label, sizeof k_label - 1,
                                 nullptr, 0, 0);
      // On a blocking socket, with partial writes off by default, success means all 30000 bytes
      // were written.
      client_ok = SSL_write(ssl, payload.data(), static_cast<int>(payload.size())) == static_cast<int>(payload.size());
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
    X509_free(x);
    BIO_free(cb);
    close(fd);
  });
  auto got = core::block_on(
      rt.executor(), [&]() -> core::Task<Result<std::pair<std::vector<std::uint8_t>, std::array<std::uint8_t, 32>>>> {
        auto [ec, sock] = co_await acceptor.async_accept(core::use_tuple);
        if (ec) co_return fail(ec.message());
        auto st = co_await detail::accept_tls(std::move(sock), *cred);
        if (!st) co_return fail(std::move(st).error());
        auto all = co_await read_to_end(**st);
        if (!all) co_return fail(std::move(all).error());
        // The binding is taken along now because the stream is destroyed with this coroutine.
        co_return std::pair{std::move(*all), (*st)->channel_binding()};
      }());
  client.join();
  ASSERT_TRUE(client_ok);
  ASSERT_TRUE(got.has_value()) << got.error().full();
  EXPECT_EQ(got->first, payload);
  EXPECT_EQ(got->second, client_binding);
}

}  // namespace
}  // namespace zavc::p2p
