/*
 * Wraps the device's Ed25519 key in a self-signed certificate, prepares GnuTLS sessions for QUIC
 * and reads the peer's key and protocol back from them. TlsIdentity::make puts verify_cb on the
 * credentials, so a session using them passes its peer check to the ConnImpl reached through the
 * session pointer set by make_tls_session. Sessions borrow the credentials, so the identity must
 * outlive them.
 */
#include "tls.hpp"

#include <gnutls/abstract.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <ctime>
#include <cstring>

#include <fmt/format.h>

#include "conn.hpp"

namespace zavc::p2p::detail {
namespace {

// TLS 1.3 only, the AEADs QUIC packet protection supports.
constexpr const char* k_priority =
    "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3:-CIPHER-ALL:+AES-128-GCM:+AES-256-GCM:"
    "+CHACHA20-POLY1305:-GROUP-ALL:+GROUP-X25519:+GROUP-SECP256R1:+GROUP-SECP384R1";

Error tls_error(const char* what, int rv) { return Error(fmt::format("TLS: {}: {}", what, gnutls_strerror(rv))); }

// Runs during the handshake on both sides once the peer's certificate is in.
int verify_cb(gnutls_session_t session) {
  // The session pointer must be an ngtcp2_crypto_conn_ref whose user_data is the ConnImpl; the
  // casts check nothing. A nonzero return ends the handshake.
  auto* ref = static_cast<ngtcp2_crypto_conn_ref*>(gnutls_session_get_ptr(session));
  auto* conn = static_cast<ConnImpl*>(ref->user_data);
  return conn->verify_peer(session);
}

}  // namespace

// Each step runs only while rv is 0, so the first failure is the one reported. On failure the
// shared pointer destroys the half-built identity, and its destructor frees cred_ if it was
// allocated.
Result<std::shared_ptr<TlsIdentity>> TlsIdentity::make(const SecretKey& secret) {
  std::shared_ptr<TlsIdentity> id(new TlsIdentity());
  id->pub_ = public_key_of(secret);

  gnutls_x509_privkey_t key = nullptr;
  gnutls_x509_crt_t crt = nullptr;
  // Copes with whichever objects exist so far. It runs on success too, as the credentials keep
  // their own copies.
  auto cleanup = [&] {
    if (crt) gnutls_x509_crt_deinit(crt);
    if (key) gnutls_x509_privkey_deinit(key);
  };
  int rv = gnutls_x509_privkey_init(&key);
  if (rv == 0) {
    gnutls_datum_t x{const_cast<unsigned char*>(id->pub_.data()), 32};
    // Ed25519 has no y coordinate, hence the null between the public key and the 32-byte seed.
    gnutls_datum_t k{const_cast<unsigned char*>(secret.seed.data()), 32};
    rv = gnutls_x509_privkey_import_ecc_raw(key, GNUTLS_ECC_CURVE_ED25519, &x, nullptr, &k);
  }
  if (rv != 0) {
    cleanup();
    return fail(tls_error("ключ устройства", rv));
  }
  rv = gnutls_x509_crt_init(&crt);
  if (rv == 0) rv = gnutls_x509_crt_set_version(crt, 3);
  unsigned char serial[8];
  std::memcpy(serial, id->pub_.data(), sizeof serial);
  // Clears the sign bit, since a DER integer starting with it would read as negative: 0xC3 becomes
  // 0x43.
  serial[0] &= 0x7f;
  if (rv == 0) rv = gnutls_x509_crt_set_serial(crt, serial, sizeof serial);
  std::time_t now = std::time(nullptr);
  // Starting a day back also covers clocks that run up to 24 hours behind.
  if (rv == 0) rv = gnutls_x509_crt_set_activation_time(crt, now - 24 * 3600);
  if (rv == 0) rv = gnutls_x509_crt_set_expiration_time(crt, GNUTLS_X509_NO_WELL_DEFINED_EXPIRATION);
  if (rv == 0) rv = gnutls_x509_crt_set_dn_by_oid(crt, GNUTLS_OID_X520_COMMON_NAME, 0, "zavlink", 7);
  if (rv == 0) rv = gnutls_x509_crt_set_key(crt, key);
  // Subject and issuer are the same certificate. Signing comes after the fields are set because
  // the signature covers them.
  if (rv == 0) rv = gnutls_x509_crt_sign2(crt, crt, key, GNUTLS_DIG_SHA512, 0);
  if (rv == 0) rv = gnutls_certificate_allocate_credentials(&id->cred_);
  if (rv == 0) rv = gnutls_certificate_set_x509_key(id->cred_, &crt, 1, key);
  cleanup();
  if (rv < 0) return fail(tls_error("сертификат", rv));
  gnutls_certificate_set_verify_function(id->cred_, verify_cb);
  return id;
}

TlsIdentity::~TlsIdentity() {
  if (cred_) gnutls_certificate_free_credentials(cred_);
}

Result<gnutls_session_t> make_tls_session(TlsIdentity& id, bool server, const std::vector<std::string>& alpns,
                                          void* ptr) {
  gnutls_session_t s = nullptr;
  // QUIC does not use the TLS EndOfEarlyData message, so GnuTLS is told to leave it out.
  int rv = gnutls_init(&s, (server ? GNUTLS_SERVER : GNUTLS_CLIENT) | GNUTLS_NO_END_OF_EARLY_DATA);
  if (rv != 0) return fail(tls_error("сеанс", rv));
  // Reads rv by reference, so it reports the step that just failed, and frees the session. On
  // success the caller owns it.
  auto bail = [&](const char* what) {
    gnutls_deinit(s);
    return fail(tls_error(what, rv));
  };
  rv = server ? ngtcp2_crypto_gnutls_configure_server_session(s) : ngtcp2_crypto_gnutls_configure_client_session(s);
  if (rv != 0) return bail("QUIC");
  rv = gnutls_priority_set_direct(s, k_priority, nullptr);
  if (rv != 0) return bail("приоритеты");
  rv = gnutls_credentials_set(s, GNUTLS_CRD_CERTIFICATE, id.credentials());
  if (rv != 0) return bail("ключи");
  // Clients send no certificate unless asked; without this the server would have no peer key to
  // check.
  if (server) gnutls_certificate_server_set_request(s, GNUTLS_CERT_REQUIRE);
  std::vector<gnutls_datum_t> protos;
  for (auto& a : alpns) {
    protos.push_back({reinterpret_cast<unsigned char*>(const_cast<char*>(a.data())), static_cast<unsigned>(a.size())});
  }
  if (!protos.empty()) {
    // A server refuses a client with no protocol in common, while a client merely offers its list.
    // An empty list skips ALPN altogether.
    rv = gnutls_alpn_set_protocols(s, protos.data(), static_cast<unsigned>(protos.size()),
                                   server ? GNUTLS_ALPN_MANDATORY : 0);
    if (rv != 0) return bail("ALPN");
  }
  gnutls_session_set_ptr(s, ptr);
  return s;
}

// Only the first certificate counts, as it carries the peer's own key. The text pointer is written
// on failure without a check, so it must not be null.
std::optional<PublicKey> peer_key(gnutls_session_t session, std::string* why) {
  unsigned n = 0;
  const gnutls_datum_t* certs = gnutls_certificate_get_peers(session, &n);
  if (!certs || n == 0) {
    *why = "узел не предъявил ключ";
    return std::nullopt;
  }
  gnutls_pubkey_t pk = nullptr;
  if (gnutls_pubkey_init(&pk) != 0) {
    *why = "нет памяти";
    return std::nullopt;
  }
  std::optional<PublicKey> out;
  gnutls_datum_t x{};
  gnutls_ecc_curve_t curve{};
  if (gnutls_pubkey_import_x509_raw(pk, &certs[0], GNUTLS_X509_FMT_DER, 0) != 0) {
    *why = "сертификат узла не читается";
  } else if (gnutls_pubkey_get_pk_algorithm(pk, nullptr) != GNUTLS_PK_EDDSA_ED25519) {
    *why = "ключ узла не Ed25519";
  } else if (gnutls_pubkey_export_ecc_raw2(pk, &curve, &x, nullptr, GNUTLS_EXPORT_FLAG_NO_LZ) != 0 || x.size != 32) {
    *why = "ключ узла не читается";
  } else {
    PublicKey k;
    std::memcpy(k.data(), x.data, 32);
    out = k;
  }
  // The export allocates this buffer, which has to be freed even when its size was rejected. The
  // certificate list belongs to the session and is left alone.
  if (x.data) gnutls_free(x.data);
  gnutls_pubkey_deinit(pk);
  return out;
}

std::string selected_alpn(gnutls_session_t session) {
  gnutls_datum_t p{};
  // No agreed protocol gives an empty string. Otherwise the bytes are copied, as p only points
  // into the session.
  if (gnutls_alpn_get_selected_protocol(session, &p) != 0) return {};
  return std::string(reinterpret_cast<const char*>(p.data), p.size);
}

}  // namespace zavc::p2p::detail
