// TLS 1.3 identity made from the device's Ed25519 key: a self-signed X.509
// certificate whose only meaning is its public key. Peers are checked by
// that key, never by a certificate chain.
#pragma once

#include <gnutls/gnutls.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zavc/core/error.hpp"
#include "zavc/p2p/key.hpp"

namespace zavc::p2p::detail {

class TlsIdentity {
 public:
  static Result<std::shared_ptr<TlsIdentity>> make(const SecretKey& secret);
  ~TlsIdentity();
  TlsIdentity(const TlsIdentity&) = delete;
  TlsIdentity& operator=(const TlsIdentity&) = delete;

  const PublicKey& public_key() const { return pub_; }
  gnutls_certificate_credentials_t credentials() const { return cred_; }

 private:
  TlsIdentity() = default;
  PublicKey pub_{};
  gnutls_certificate_credentials_t cred_ = nullptr;
};

// A QUIC-ready TLS session; `ptr` becomes the session pointer (the
// ngtcp2_crypto_conn_ref of the connection).
Result<gnutls_session_t> make_tls_session(TlsIdentity& id, bool server, const std::vector<std::string>& alpns,
                                          void* ptr);
// The Ed25519 key of the peer's certificate, or an error text.
std::optional<PublicKey> peer_key(gnutls_session_t session, std::string* why);
std::string selected_alpn(gnutls_session_t session);

}  // namespace zavc::p2p::detail
