/*
 * Serves the files of one folder over HTTPS and makes the signed update manifest that lies in it.
 * A client connects to Front, a TCP relay on the public address, which passes the bytes to an
 * HTTPS server listening on loopback; that server's workers open the named file and send it in
 * pieces. The relay runs on one thread and keeps its tables without a lock, while the request
 * handlers share the fault switches and the stop flag in Impl. Stopping must release stalled
 * handlers first, then close the relay, then the server. The publishing functions need no running
 * site: they write the note, the manifest and its signature into the folder, using a key derived
 * from a seed file.
 */
#include "update_site.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sodium.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/log.hpp"
#include "zavc/core/text.hpp"
#include "zavc/core/json.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/p2p/byte_stream.hpp"
#include "zavc/update/manifest.hpp"

namespace zavc::server {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view k_log = "zavc_server::update_site";

struct KeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct CertDeleter {
  void operator()(X509* c) const { X509_free(c); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// What the TLS server presents. pem holds the certificate alone, without the private key, so it
// can be handed to clients as the thing to trust.
struct Identity {
  KeyPtr key;
  CertPtr cert;
  std::string pem;
};

Error openssl_error(std::string what) { return Error(std::move(what), Error("ошибка OpenSSL")); }

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension is freed whether or not it was added.
bool add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) return false;
  bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A fresh P-256 key and a self-signed certificate for loopback and the host.
Result<Identity> make_identity(const std::string& host) {
  Identity id;
  id.key.reset(EVP_EC_gen("P-256"));
  id.cert.reset(X509_new());
  if (!id.key || !id.cert) return fail(openssl_error("ключ сайта обновлений не создан"));
  X509* x = id.cert.get();
  unsigned char serial[8];
  RAND_bytes(serial, sizeof serial);
  // Clearing the top bit keeps the serial a positive ASN.1 integer that fits in eight bytes.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(x));
  BN_free(bn);
  // The field counts from zero: 2 means X.509 version 3, which extensions require.
  X509_set_version(x, 2);
  // Valid from an hour ago, so a client whose clock runs a little behind does not find the
  // certificate not yet valid.
  X509_gmtime_adj(X509_getm_notBefore(x), -3600);
  X509_gmtime_adj(X509_getm_notAfter(x), 30L * 24 * 3600);
  X509_set_pubkey(x, id.key.get());
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>("zavc-server update site"), -1, -1, 0);
  // The issuer equals the subject, which is what makes the certificate self-signed.
  X509_set_issuer_name(x, name);

  std::string san = "DNS:localhost,IP:127.0.0.1,IP:::1";
  unsigned char addr[16];
  // inet_pton serves only to tell an address from a name; the parsed bytes are not used. An
  // address must go in as IP and a name as DNS, because clients match the two kinds separately. A
  // host called updates adds ",DNS:updates", while an empty host or a loopback one adds nothing.
  if (inet_pton(AF_INET, host.c_str(), addr) == 1 || inet_pton(AF_INET6, host.c_str(), addr) == 1) {
    if (host != "127.0.0.1" && host != "::1") san += ",IP:" + host;
  } else if (!host.empty() && host != "localhost") {
    san += ",DNS:" + host;
  }
  // Signing comes last: the signature covers the extensions, so one added later would invalidate
  // it.
  if (!add_extension(x, NID_subject_alt_name, san) || !add_extension(x, NID_basic_constraints, "critical,CA:TRUE") ||
      X509_sign(x, id.key.get(), EVP_sha256()) == 0) {
    return fail(openssl_error("сертификат сайта обновлений не создан"));
  }
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr || PEM_write_bio_X509(bio, x) != 1) {
    BIO_free(bio);
    return fail(openssl_error("сертификат сайта обновлений не создан"));
  }
  char* data = nullptr;
  long len = BIO_get_mem_data(bio, &data);
  // The bytes belong to the BIO, so they are copied before it is freed.
  id.pem.assign(data, static_cast<size_t>(len));
  BIO_free(bio);
  return id;
}

// The certificate of a site that keeps its key: the same at every start, so
// a program that trusted it at its own start still does after the site's
// restart. Its seed is the server's, taken through a label of its own.
Result<Identity> lasting_identity(const std::string& host, const std::array<std::uint8_t, 32>& server_seed) {
  static constexpr std::string_view label = "zavc-server update site tls";
  std::array<std::uint8_t, 32> seed{};
  // Keyed BLAKE2b with the label as the key, so the TLS seed differs from the server's own. The
  // label must stay between 16 and 64 bytes long, and changing it changes the certificate that
  // clients already trust.
  crypto_generichash(seed.data(), seed.size(), server_seed.data(), server_seed.size(),
                     reinterpret_cast<const unsigned char*>(label.data()), label.size());
  std::vector<std::string> names{host};
  for (const char* n : {"127.0.0.1", "localhost", "::1"}) {
    if (host != n) names.emplace_back(n);
  }
  auto made = p2p::make_certificate(seed, names);
  sodium_memzero(seed.data(), seed.size());
  if (!made) return fail(made.error().context("сертификат сайта обновлений не создан"));
  Identity id;
  auto read_pem = [](const std::string& pem, auto read) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    auto* out = bio != nullptr ? read(bio) : nullptr;
    BIO_free(bio);
    return out;
  };
  id.cert.reset(read_pem(made->cert_pem, [](BIO* b) { return PEM_read_bio_X509(b, nullptr, nullptr, nullptr); }));
  id.key.reset(read_pem(made->key_pem, [](BIO* b) { return PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr); }));
  // Wiped before the check below, so that a failed parse leaves no key text behind either.
  OPENSSL_cleanse(made->key_pem.data(), made->key_pem.size());
  if (!id.cert || !id.key) return fail(openssl_error("сертификат сайта обновлений не прочитан"));
  id.pem = made->cert_pem;
  return id;
}

// A plain file name of the folder: no path, nothing hidden, no control bytes.
bool is_plain_name(std::string_view name) {
  // The leading dot rule refuses "." and ".." along with hidden files; latest.json.sig passes.
  if (name.empty() || name.front() == '.') return false;
  for (char c : name) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed and count as
    // control bytes, refusing names in UTF-8.
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// A TCP front before the HTTPS server, which itself can only time single
// reads: it caps the connections of one source, and a client still sending
// k_request_window after it connected is cut (a request is one short flight;
// the site takes no bodies), so slow clients cannot hold its workers.
class Front {
 public:
  static constexpr auto k_request_window = std::chrono::seconds(10);
  static constexpr std::size_t k_per_source = 16;

  // Binds the public address and returns the port really taken, which matters when port is 0. The
  // host must be a numeric address, since make_address resolves no names. On failure no thread has
  // been started, so stop() has nothing to do.
  Result<std::uint16_t> start(const std::string& host, std::uint16_t port, std::uint16_t inner_port) {
    asio::error_code ec;
    auto addr = asio::ip::make_address(host, ec);
    if (ec) return fail(fmt::format("неверный адрес сайта обновлений: {}", host));
    asio::ip::tcp::endpoint ep(addr, port);
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return fail(fmt::format("сайт обновлений не занял порт на {}", host));
    inner_ = asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), inner_port);
    // Spawned before the thread starts, because run() returns at once when the context has no
    // work.
    asio::co_spawn(io_, accept_loop(), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
    return acceptor_.local_endpoint().port();
  }
  ~Front() { stop(); }
  // Closes everything; the thread ends once its tasks have.
  void stop() {
    if (!thread_.joinable()) return;
    // The acceptor and open_ belong to the io thread, so the closing is posted there. Closing a
    // socket only queues the completion of its pending operations; the coroutines erase their
    // entries later, not during this loop. With all of them finished, run() returns and the join
    // succeeds.
    asio::post(io_, [this] {
      asio::error_code ec;
      acceptor_.close(ec);
      for (auto& [s, _] : open_) s->close(ec);
    });
    thread_.join();
  }

 private:
  using tcp = asio::ip::tcp;
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, sock] = co_await acceptor_.async_accept(core::use_tuple);
      // Tested before the error code: a closed acceptor is how stop() ends this loop, while other
      // errors are retried.
      if (!acceptor_.is_open()) co_return;
      if (ec) {
        // Out of descriptors and the like: wait instead of spinning.
        asio::steady_timer t(io_, std::chrono::milliseconds(100));
        co_await t.async_wait(core::use_tuple);
        continue;
      }
      asio::error_code pec;
      auto peer = sock.remote_endpoint(pec);
      // With 16 connections open, the 17th from the same address is closed at once, as its socket
      // goes out of scope. A peer that is already gone has no address to count and is dropped too.
      if (pec || sources_[peer.address()] >= k_per_source) {
        if (!pec && sources_[peer.address()] == 0) sources_.erase(peer.address());
        continue;
      }
      // Counted here, before the coroutine runs, and given back at the end of serve().
      ++sources_[peer.address()];
      asio::co_spawn(io_, serve(std::make_shared<tcp::socket>(std::move(sock)), peer.address()), asio::detached);
    }
  }
  // Relays one client to the inner server. The source address comes as a parameter because it can
  // no longer be asked of the socket once that is closed.
  asio::awaitable<void> serve(std::shared_ptr<tcp::socket> client, asio::ip::address source) {
    using namespace asio::experimental::awaitable_operators;
    auto server = std::make_shared<tcp::socket>(io_);
    // The raw pointers let stop() reach both sockets. They stay valid because this coroutine holds
    // the shared pointers until after the entries are erased.
    open_[client.get()] = 1;
    open_[server.get()] = 1;
    auto [ec] = co_await server->async_connect(inner_, core::use_tuple);
    if (!ec) {
      auto until = std::chrono::steady_clock::now() + k_request_window;
      // Waits for both directions. Whichever ends first closes both sockets, which ends the other.
      // Only the client's side has a deadline, so a large download may run longer than the window.
      co_await (copy(client, server, until) && copy(server, client, std::nullopt));
    }
    open_.erase(client.get());
    open_.erase(server.get());
    // A source with nothing open leaves the map, which therefore grows only with the addresses
    // connected now.
    if (--sources_[source] == 0) sources_.erase(source);
  }
  // Copies one direction; any end or a late client byte closes both.
  static asio::awaitable<void> copy(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to,
                                    std::optional<std::chrono::steady_clock::time_point> until) {
    std::array<char, 16384> buf;
    for (;;) {
      auto [ec, n] = co_await from->async_read_some(asio::buffer(buf), core::use_tuple);
      // The time is looked at only when a read returns, so a client that silently receives its
      // file is not cut. A silent client that has sent no request is left to the HTTPS server's
      // read timeout.
      if (ec || (until && std::chrono::steady_clock::now() > *until)) break;
      auto [wec, w] = co_await asio::async_write(*to, asio::buffer(buf.data(), n), core::use_tuple);
      if (wec) break;
    }
    asio::error_code ignored;
    from->close(ignored);
    to->close(ignored);
  }

  // Declared first and so destroyed last, after the acceptor and anything else that uses it. One
  // thread runs it, which is why sources_ and open_ need no mutex.
  asio::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  tcp::endpoint inner_;
  std::map<asio::ip::address, std::size_t> sources_;
  std::map<tcp::socket*, int> open_;
  std::thread thread_;
};

}  // namespace

// The running site's state. It stays at one heap address from start() on, since the server thread
// and the request handlers hold a raw pointer to it.
struct UpdateSite::Impl {
  UpdateSiteOptions options;
  Identity identity;
  int folder_fd = -1;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  Front front;
  int port = 0;
  UpdateSiteFaults faults;
  std::atomic<std::uint64_t> requests{0};
  std::mutex mutex;
  std::condition_variable cv;
  bool stopping = false;

  ~Impl() {
    if (folder_fd >= 0) ::close(folder_fd);
  }

  // Holds a request's thread until the site stops.
  void stall() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [&] { return stopping; });
  }

  // Answers a GET with a regular file of the folder, or 404. Requests are counted first, so
  // refused and stalled ones are included.
  void handle(const httplib::Request& req, httplib::Response& res) {
    requests.fetch_add(1);
    if (faults.stall_head.load()) {
      stall();
      res.status = 503;
      return;
    }
    const std::string prefix = options.prefix + "/";
    // With the prefix "/u", the path "/u/latest.json" gives the name latest.json; "/u/a/b" is
    // refused for its slash, and "/u/" for its empty name.
    if (!req.path.starts_with(prefix) || !is_plain_name(std::string_view(req.path).substr(prefix.size()))) {
      res.status = 404;
      return;
    }
    const std::string name = req.path.substr(prefix.size());
    // Opened relative to the folder's descriptor, so moving the folder does not redirect the site.
    // O_NOFOLLOW refuses a symlink, and fstat then examines the very file that was opened, not
    // whatever the name means by that time.
    int fd = ::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      res.status = 404;
      return;
    }
    // The body is sent after this method has returned, so the descriptor lives in the provider's
    // capture. It is shared because the provider must be copyable, and it closes with the last
    // copy.
    auto file = std::shared_ptr<int>(new int(fd), [](int* p) {
      ::close(*p);
      delete p;
    });
    const char* type = name.ends_with(".json") ? "application/json" : "application/octet-stream";
    res.set_content_provider(static_cast<size_t>(st.st_size), type,
                             [this, file](size_t offset, size_t length, httplib::DataSink& sink) {
                               return send_piece(*file, offset, length, sink);
                             });
  }

  // Sends at most 64 KiB from offset, and returning false breaks the transfer off. A negative
  // fault limit is switched off. With close_at = 100000 and a longer file, the pieces are 65536
  // and 34464 bytes, and the next call, at offset 100000, ends the connection.
  bool send_piece(int fd, size_t offset, size_t length, httplib::DataSink& sink) {
    const std::int64_t close_at = faults.close_body_after.load();
    const std::int64_t stall_at = faults.stall_body_after.load();
    if (close_at >= 0 && static_cast<std::int64_t>(offset) >= close_at) return false;
    if (stall_at >= 0 && static_cast<std::int64_t>(offset) >= stall_at) {
      stall();
      return false;
    }
    size_t want = std::min<size_t>(length, 64 * 1024);
    for (std::int64_t limit : {close_at, stall_at}) {
      // Cannot wrap around: the checks above have returned for every offset at or past an active
      // limit.
      if (limit >= 0) want = std::min<size_t>(want, static_cast<size_t>(limit) - offset);
    }
    char buf[64 * 1024];
    // pread takes its own offset and leaves the descriptor's position alone. Reading nothing means
    // the file became shorter than the announced size, so the transfer is broken off instead of
    // padded.
    ssize_t n = ::pread(fd, buf, want, static_cast<off_t>(offset));
    if (n <= 0) return false;
    return sink.write(buf, static_cast<size_t>(n));
  }
};

UpdateSite::UpdateSite(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

UpdateSite::~UpdateSite() { stop(); }

// Brings the site up from the inside out: folder, certificate, HTTPS server on loopback, then the
// front that lets clients in. The public port opens last, so no client arrives before there is a
// server to answer.
Result<std::unique_ptr<UpdateSite>> UpdateSite::start(UpdateSiteOptions options) {
  auto impl = std::make_unique<Impl>();
  impl->options = std::move(options);
  impl->folder_fd = ::open(impl->options.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (impl->folder_fd < 0)
    return fail(errno_error(fmt::format("папка сайта обновлений {} не открыта", impl->options.folder.string()), errno));
  // With a seed the certificate is the same at each start; without one it is new each time, and
  // clients need the current certificate_pem().
  if (impl->options.tls_seed) {
    ZAVC_ASSIGN_OR_RETURN(impl->identity, lasting_identity(impl->options.host, *impl->options.tls_seed));
  } else {
    ZAVC_ASSIGN_OR_RETURN(impl->identity, make_identity(impl->options.host));
  }
  impl->server = std::make_unique<httplib::SSLServer>(impl->identity.cert.get(), impl->identity.key.get());
  if (!impl->server->is_valid()) return fail(openssl_error("сайт обновлений не создан"));
  // One request per connection: a kept-alive idle connection would hold stop() up.
  impl->server->set_keep_alive_max_count(1);
  // The front cuts slow clients (its request window and its cap per
  // source) and the workers are many, so a handful of slow clients cannot
  // stall the site. A pause inside the TLS handshake, as a loaded client
  // takes to read its trust store or check the certificate, is waited for
  // as long as that window: cut sooner, the client, whose TLS 1.3 handshake
  // is already over on its side, found its request refused unanswered.
  impl->server->set_read_timeout(Front::k_request_window);
  // With the front's cap of 16 connections per source, it takes four sources at their limit to
  // occupy all 64 workers.
  impl->server->new_task_queue = [] { return new httplib::ThreadPool(64); };
  Impl* raw = impl.get();
  impl->server->Get(".*", [raw](const httplib::Request& req, httplib::Response& res) { raw->handle(req, res); });
  // The HTTPS server listens on loopback behind the front.
  int inner = impl->server->bind_to_any_port("127.0.0.1");
  if (inner <= 0) return fail(fmt::format("сайт обновлений не занял порт на {}", impl->options.host));
  // listen_after_bind() blocks until the server is stopped, hence a thread of its own.
  impl->thread = std::thread([raw] {
    // TLS writes go through write(2): a client that hangs up would raise
    // SIGPIPE. The mask passes to the pool threads the server starts here.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    raw->server->listen_after_bind();
  });
  // stop() only reaches a server that is already listening.
  for (int i = 0; i < 5000 && !impl->server->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto port = impl->front.start(impl->options.host, impl->options.port, static_cast<std::uint16_t>(inner));
  if (!port) {
    // The thread must be joined before impl goes away, as destroying a joinable std::thread
    // terminates the program.
    impl->server->stop();
    impl->thread.join();
    return fail(std::move(port).error());
  }
  impl->port = *port;
  ZLOG_INFO(k_log, "сайт обновлений запущен", log::kv("port", impl->port));
  return std::unique_ptr<UpdateSite>(new UpdateSite(std::move(impl)));
}

// May be called repeatedly, and the destructor calls it too: after the first call the thread is no
// longer joinable.
void UpdateSite::stop() {
  if (!impl_ || !impl_->thread.joinable()) return;
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex, so a handler between testing the flag and going to sleep cannot miss
    // the wakeup. Stalled handlers have to be let go before the join below, because the server
    // waits for its workers.
    impl_->stopping = true;
  }
  impl_->cv.notify_all();
  impl_->front.stop();
  impl_->server->stop();
  impl_->thread.join();
}

std::uint16_t UpdateSite::port() const { return static_cast<std::uint16_t>(impl_->port); }

std::string UpdateSite::base_url() const {
  const std::string& h = impl_->options.host;
  // An IPv6 host such as ::1 is bracketed, or its colons would run into the one before the port.
  std::string host = h.find(':') != std::string::npos ? "[" + h + "]" : h;
  return fmt::format("https://{}:{}{}", host, impl_->port, impl_->options.prefix);
}

const std::string& UpdateSite::certificate_pem() const { return impl_->identity.pem; }

UpdateSiteFaults& UpdateSite::faults() { return impl_->faults; }

std::uint64_t UpdateSite::requests() const { return impl_->requests.load(); }

// Returns the detached Ed25519 signature as one line: 64 bytes become 88 base64 characters plus
// the newline. What is signed is the message update::signed_message() builds from the manifest, so
// a verifier must build the same one.
std::string sign_manifest(std::string_view manifest, const ManifestSecretKey& secret_key) {
  static const int sodium_ready = sodium_init();
  (void)sodium_ready;
  std::string msg = update::signed_message(manifest);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), secret_key.data());
  char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
  return std::string(b64) + "\n";
}

// The text is signed exactly as it is written, so reformatting latest.json afterwards breaks its
// signature. If the manifest cannot be written, the old signature is left alone.
Result<void> publish_manifest(const fs::path& folder, std::string_view manifest, const ManifestSecretKey& secret_key) {
  ZAVC_TRY(core::write_file_atomic(folder / "latest.json", manifest, 0644));
  return core::write_file_atomic(folder / "latest.json.sig", sign_manifest(manifest, secret_key), 0644);
}

namespace {

std::string sha256_hex(std::string_view bytes) {
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return hex::encode(digest);
}

// The digest and size of a file of the folder, read in pieces: an archive
// may be far larger than a note.
Result<std::pair<std::string, std::uint64_t>> digest_of(const fs::path& file) {
  // Symlinks are refused here as they are when serving, so a linked archive fails at publishing
  // and not at download.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(errno_error(fmt::format("файл {} не открыт", file.string()), errno));
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  std::uint64_t size = 0;
  std::vector<unsigned char> buf(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close() may overwrite errno.
      const int e = errno;
      ::close(fd);
      return fail(errno_error(fmt::format("файл {} не прочитан", file.string()), e));
    }
    if (n == 0) break;
    crypto_hash_sha256_update(&state, buf.data(), static_cast<unsigned long long>(n));
    // Counted from the bytes that were hashed, so the size and the digest describe the same
    // content even if the file changes meanwhile.
    size += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state, digest.data());
  return std::pair{hex::encode(digest), size};
}

json::Json asset_json(std::string_view base_url, const std::string& file, const std::string& sha256,
                      std::uint64_t size) {
  json::Json a = json::Json::object();
  // base_url must not end in a slash. UpdateSite::base_url() plus "/" and the name is the form
  // handle() expects.
  a["url"] = fmt::format("{}/{}", base_url, file);
  a["sha256"] = sha256;
  a["size"] = size;
  return a;
}

// The site's seed in key_file (hex); made (0600) when missing and `make`.
Result<std::array<std::uint8_t, crypto_sign_SEEDBYTES>> site_seed(const fs::path& key_file, bool make) {
  if (sodium_init() < 0) return fail("libsodium не запустился");
  std::array<std::uint8_t, crypto_sign_SEEDBYTES> seed{};
  std::error_code ec;
  if (!fs::exists(key_file, ec)) {
    if (!make) return fail("нет ключа манифеста " + key_file.string());
    randombytes_buf(seed.data(), seed.size());
    // Stored before it is returned: if the file cannot be written the call fails, and nothing gets
    // signed with a key that would be lost.
    ZAVC_TRY(core::write_file_atomic(key_file, hex::encode(seed) + "\n", 0600));
    return seed;
  }
  auto text = core::read_file(key_file, 4096);
  if (!text) return fail(text.error().context("ключ манифеста не прочитан: " + key_file.string()));
  // Trimming removes the newline written above, leaving 64 digits for the 32 bytes.
  if (!hex::decode_to(text::trim_ascii(*text), seed))
    return fail("ключ манифеста " + key_file.string() + ": нужно 64 шестнадцатеричные цифры");
  return seed;
}

// The release the folder's manifest offers, when it offers an archive that
// is still in the folder and the manifest is the site's own.
std::optional<Release> published_release(const fs::path& folder, const update::PublicKey& key) {
  auto manifest = core::read_file(folder / "latest.json", update::k_max_manifest_bytes);
  auto sig = core::read_file(folder / "latest.json.sig", update::k_max_manifest_bytes);
  // Nothing in the manifest is parsed until its signature has been verified with the site's key. A
  // manifest signed with another key counts as no release.
  if (!manifest || !sig || !update::verify_manifest(key, *manifest, *sig)) return std::nullopt;
  auto m = update::read_manifest(*manifest);
  if (!m || !m->linux_bundle) return std::nullopt;
  const std::string& url = m->linux_bundle->url;
  // The part after the last slash. Without a slash, rfind gives npos, and npos + 1 wraps to 0,
  // which takes the whole string. The name is checked below before it is joined to the folder.
  std::string name = url.substr(url.rfind('/') + 1);
  std::error_code ec;
  if (!is_plain_name(name) || !fs::is_regular_file(folder / name, ec)) return std::nullopt;
  return Release{m->version, m->notes, std::move(name)};
}

}  // namespace

// Writes the note, hashes the archive and only then replaces the manifest, so an error on the way
// leaves the previous manifest in place. The archive itself must already be in the folder.
Result<void> publish_release(const fs::path& folder, std::string_view base_url, const Release& release,
                             const ManifestSecretKey& secret_key) {
  // Checked first because the version becomes part of a file name below.
  if (!update::parse_dotted_version(release.version)) return fail(fmt::format("неверная версия «{}»", release.version));
  if (release.notes.size() > update::k_max_notes_bytes) return fail("слишком длинное описание версии");
  // The other systems' builds are not made here: a note stands in for them.
  const std::string note_file = "Zavlink-" + release.version + "-local.txt";
  const std::string note = release.archive.empty()
                               ? "Zavlink " + release.version + " собран на этом компьютере и не публиковался.\n"
                               : "Zavlink " + release.version + " для других систем здесь не собирается.\n";
  ZAVC_TRY(core::write_file_atomic(folder / note_file, note, 0644));
  const json::Json other = asset_json(base_url, note_file, sha256_hex(note), note.size());
  json::Json m = json::Json::object();
  m["version"] = release.version;
  m["notes"] = release.notes;
  // Both entries point at the same note, with its real digest and size, so a client's check of the
  // download succeeds.
  m["setup"] = other;
  m["portable"] = other;
  if (!release.archive.empty()) {
    if (!is_plain_name(release.archive)) return fail(fmt::format("неверное имя архива «{}»", release.archive));
    ZAVC_ASSIGN_OR_RETURN(auto digest, digest_of(folder / release.archive));
    m[update::k_linux_asset_key] = asset_json(base_url, release.archive, digest.first, digest.second);
  }
  return publish_manifest(folder, m.dump(), secret_key);
}

// Reads an existing seed and fails when there is none, unlike prepare_local_site(), which makes
// one. The seed is wiped here; wiping the returned key is up to the caller.
Result<ManifestSecretKey> site_secret_key(const fs::path& key_file) {
  ZAVC_ASSIGN_OR_RETURN(auto seed, site_seed(key_file, false));
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
  ManifestSecretKey secret{};
  crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
  return secret;
}

// Signs the folder's manifest anew for base_url and returns the public key in hex. A release
// already published there keeps its version, notes and archive, while the URLs, digest and size
// are computed again, so a changed host or port takes effect. Otherwise it offers ZAVC_VERSION
// with no archive.
Result<std::string> prepare_local_site(const fs::path& folder, const fs::path& key_file, std::string_view base_url) {
  ZAVC_ASSIGN_OR_RETURN(auto seed, site_seed(key_file, true));
  update::PublicKey public_key{};
  ManifestSecretKey secret{};
  crypto_sign_seed_keypair(public_key.data(), secret.data(), seed.data());
  sodium_memzero(seed.data(), seed.size());
  const Release release = published_release(folder, public_key).value_or(Release{ZAVC_VERSION, "", ""});
  auto published = publish_release(folder, base_url, release, secret);
  // Wiped before the result is examined, so that the early return on failure does not skip it.
  sodium_memzero(secret.data(), secret.size());
  ZAVC_TRY(published);
  return hex::encode(public_key);
}

}  // namespace zavc::server
