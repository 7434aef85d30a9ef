// The server side of byte streams: wrapping accepted sockets.
#pragma once

#include <asio/ip/tcp.hpp>
#include <gnutls/gnutls.h>

#include <memory>

#include "zavc/p2p/byte_stream.hpp"

namespace zavc::p2p {

// A certificate store or a server's certificate and key, shared by the TLS
// sessions that use it.
struct TlsCredentials {
  gnutls_certificate_credentials_t cred = nullptr;
  TlsCredentials() = default;
  TlsCredentials(const TlsCredentials&) = delete;
  TlsCredentials& operator=(const TlsCredentials&) = delete;
  ~TlsCredentials();
};

namespace detail {

Result<std::unique_ptr<ByteStream>> wrap_plain(asio::ip::tcp::socket sock);
core::Task<Result<std::unique_ptr<ByteStream>>> accept_tls(asio::ip::tcp::socket sock,
                                                           std::shared_ptr<const TlsCredentials> cred);
Result<std::shared_ptr<const TlsCredentials>> server_credentials(const TlsCertificate& cert);

}  // namespace detail
}  // namespace zavc::p2p
