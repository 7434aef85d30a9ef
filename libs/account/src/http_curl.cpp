// libcurl behind the HTTPS seam. Each exchange runs on the blocking pool
// through the multi interface, so a time-out measured on the injectable
// clock can wake and end it at once (curl_multi_wakeup) instead of waiting
// for curl's own timers.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <asio/experimental/awaitable_operators.hpp>

#include <mutex>

#include "zavc/account/secret_text.hpp"
#include "zavc/account/http.hpp"

namespace zavc::account {

// A body can hold the password and a header value the bearer token, so both are wiped before their
// memory is released. The URL and header names are not, so secrets must not be put there.
HttpRequest::~HttpRequest() {
  wipe_all(body);
  for (auto& [name, value] : headers) wipe_all(value);
}

namespace {

// curl's own timers stay as a backstop for a clock that stops moving (a
// runtime shutting down); the clock's deadlines come first.
constexpr std::chrono::milliseconds k_backstop{std::chrono::seconds(5)};
// Bounds the connections kept for reuse, not the number of exchanges that may run at once.
constexpr std::size_t k_idle_handles = 4;

// curl's global set-up has to happen once, before handles are made. call_once also makes threads
// that arrive together wait until it has finished.
void curl_ready() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One multi handle with its easy handle: the multi handle owns the
// connection cache, so reusing the pair reuses the connection.
struct Handles {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Handles() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Handles() {
    // The easy handle goes first, as libcurl asks; perform has already detached it from the multi
    // handle by then. Either pointer may be null if its init call failed.
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
};

// Shared by the blocking job and its watchdog.
struct Exchange {
  // Guards multi, done, aborted and timed_out. connected is atomic instead, because curl's
  // callback sets it without taking the lock.
  std::mutex mutex;
  CURLM* multi = nullptr;  // set while the job runs
  bool done = false;
  bool aborted = false;
  bool timed_out = false;
  std::atomic<bool> connected{false};

  // The first ending wins: after done or an earlier abort nothing changes, so a timeout reason is
  // not overwritten when StopOnExit calls abort(false). The wake-up happens under the lock, so
  // perform cannot give the multi handle away in the middle of it.
  void abort(bool timeout) {
    std::lock_guard lock(mutex);
    if (done || aborted) return;
    aborted = true;
    timed_out = timeout;
    if (multi != nullptr) curl_multi_wakeup(multi);
  }
};

struct Outcome {
  CURLcode code = CURLE_OK;
  bool too_big = false;
  HttpResponse response;
};

// Borrowed pointers into the Outcome of one exchange, used while curl delivers the body.
struct Sink {
  std::string* body;
  std::size_t max;
  bool* too_big;
};

std::size_t on_data(char* data, std::size_t size, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t len = size * n;
  // The chunk is refused whole, before it is stored: with a limit of 100 bytes and 90 received, a
  // chunk of 20 leaves the body at 90. Returning 0 makes curl end the transfer with a write error;
  // too_big lets send report the real reason.
  if (sink->body->size() + len > sink->max) {
    *sink->too_big = true;
    return 0;
  }
  sink->body->append(data, len);
  return len;
}

// curl calls this when a connection is ready, TLS included, or reused, and just before the request
// goes out. From then on the watchdog no longer applies the connect deadline.
int on_prereq(void* user, char*, char*, int, int) {
  static_cast<Exchange*>(user)->connected = true;
  return CURL_PREREQFUNC_OK;
}

// Short causes for the user; never curl's error buffer, which names the host.
std::string cause_text(CURLcode code) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      // The same text as for a watchdog timeout, so the user sees no difference if curl's backstop
      // fires first.
      return std::string(k_no_answer);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "имя сервера не найдено";
    case CURLE_COULDNT_CONNECT:
      return "нет соединения";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return "сертификат сервера не прошёл проверку";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
      return "ошибка TLS";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "связь оборвалась";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
      return "неверный адрес сервера";
    default:
      return curl_easy_strerror(code);
  }
}

class CurlTransport final : public HttpTransport, public std::enable_shared_from_this<CurlTransport> {
 public:
  explicit CurlTransport(CurlOptions options) : options_(std::move(options)) {}
  // Gives up the transport's own reference. The idle handles are destroyed after this body, but
  // TLS contexts made through use_trust hold references of their own.
  ~CurlTransport() override { X509_STORE_free(trust_); }

  // The system's trusted certificates (OpenSSL's default file and folder),
  // read once per transport rather than once per connection, plus the extra
  // ones given.
  Result<void> load_trust() {
    trust_ = X509_STORE_new();
    if (trust_ == nullptr || X509_STORE_set_default_paths(trust_) != 1)
      return fail("хранилище сертификатов не открыто");
    if (!options_.extra_ca_pem.empty()) {
      // The BIO reads straight from options_.extra_ca_pem without copying, so that string must
      // stay unchanged until BIO_free.
      BIO* bio = BIO_new_mem_buf(options_.extra_ca_pem.data(), static_cast<int>(options_.extra_ca_pem.size()));
      if (bio == nullptr) return fail("не удалось прочитать дополнительный сертификат");
      int added = 0;
      while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // The store keeps its own reference to an added certificate, so ours is released on every
        // turn.
        added += X509_STORE_add_cert(trust_, cert) == 1;
        X509_free(cert);
      }
      BIO_free(bio);
      // Extra text that yields no certificate fails the whole set-up; otherwise the user would
      // meet it later as an unexplained verification error.
      if (added == 0) {
        ERR_clear_error();
        return fail("дополнительный сертификат не разобран");
      }
    }
    // The reading loop ends by failing to find another certificate, which leaves an entry in
    // OpenSSL's error queue for this thread. Left there, it could be mistaken for the error of a
    // later TLS call.
    ERR_clear_error();
    return {};
  }

  core::Task<Result<HttpResponse>> send(HttpRequest request) override {
    // The job captures self, exchange and outcome by shared pointer, so they stay valid on the
    // pool thread even if this coroutine ends first. It requires the transport to be owned by a
    // shared_ptr, as make_curl_transport arranges.
    auto self = shared_from_this();
    auto exchange = std::make_shared<Exchange>();
    auto outcome = std::make_shared<Outcome>();
    core::Clock* clock = options_.clock != nullptr ? options_.clock : &core::system_clock();
    using namespace asio::experimental::awaitable_operators;
    // Named first: g++ 12 copies a lambda temporary inside co_await bitwise.
    auto job = [self, exchange, outcome, req = std::move(request)]() mutable {
      self->perform(*exchange, req, *outcome);
    };
    // Whichever side finishes first cancels the other. If the job wins, the watchdog's exit finds
    // done set and changes nothing; if the deadline wins, abort wakes the job.
    co_await (core::spawn_blocking(job) || watchdog(clock, exchange, options_.connect_timeout, options_.total_timeout));
    {
      std::lock_guard lock(exchange->mutex);
      // Checked before outcome is touched: after an abort the job may still be writing to it, so
      // its fields are read just when the exchange was not aborted.
      if (exchange->aborted) co_return fail(exchange->timed_out ? std::string(k_no_answer) : "запрос отменён");
    }
    // Comes before the code check, because an oversized reply also leaves a write error in code,
    // with a less useful text.
    if (outcome->too_big) co_return fail("ответ сервера слишком большой");
    if (outcome->code != CURLE_OK) co_return fail(cause_text(outcome->code));
    co_return std::move(outcome->response);
  }

 private:
  static core::Task<void> watchdog(core::Clock* clock, std::shared_ptr<Exchange> exchange,
                                   std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    // However this ends (deadline or cancellation of the caller), a transfer
    // still running is stopped; after a finished one it does nothing.
    struct StopOnExit {
      Exchange& e;
      ~StopOnExit() { e.abort(false); }
    } stop{*exchange};
    auto start = clock->now();
    co_await clock->sleep_until(start + connect);
    // Not connected by the first deadline means a timeout. Otherwise the wait goes on to the total
    // deadline, also counted from start: with 10 s and 30 s, the second sleep lasts 20 s more.
    if (!exchange->connected) {
      exchange->abort(true);
      co_return;
    }
    // The max keeps the total deadline from falling before the connect deadline that has already
    // passed.
    co_await clock->sleep_until(start + std::max(total, connect));
    exchange->abort(true);
  }

  // Returns an idle pair, the most recently returned first, or a new one. Null means that curl
  // could not create a handle; perform reports it as out of memory. New handles are made outside
  // the lock, so other exchanges are not held up.
  std::unique_ptr<Handles> take_handles() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        auto h = std::move(idle_.back());
        idle_.pop_back();
        return h;
      }
    }
    curl_ready();
    auto h = std::make_unique<Handles>();
    if (h->multi == nullptr || h->easy == nullptr) return nullptr;
    return h;
  }

  void give_handles(std::unique_ptr<Handles> h) {
    std::lock_guard lock(mutex_);
    // A pair beyond the limit is destroyed here, which closes its connections.
    if (idle_.size() < k_idle_handles) idle_.push_back(std::move(h));
  }

  static CURLcode use_trust(CURL*, void* ssl_ctx, void* user) {
    // set1 adds a reference instead of taking over ours, so one store can serve many connections
    // and still be freed by the destructor.
    SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<CurlTransport*>(user)->trust_);
    return CURLE_OK;
  }

  // Runs on a blocking-pool thread. exchange, req and out must outlive the call, since curl is
  // given pointers into them instead of copies.
  void perform(Exchange& exchange, HttpRequest& req, Outcome& out) {
    auto h = take_handles();
    if (!h) {
      out.code = CURLE_OUT_OF_MEMORY;
      std::lock_guard lock(exchange.mutex);
      // Set even though no transfer began, so the watchdog's exit does not mark the exchange as
      // aborted and send reports the code above.
      exchange.done = true;
      return;
    }
    CURL* e = h->easy;
    // Clears the previous exchange's options, including pointers to its sink and Exchange, but
    // keeps live connections, which is the point of reusing the pair.
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_URL, req.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https,http");
    // Redirects come back as plain 3xx replies, so the password or token is not sent on to another
    // address.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps curl from using signals for time-outs, which are process-wide and do not mix with
    // worker threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // curl reads no CA file of its own; the store goes in when the TLS context is made.
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &CurlTransport::use_trust);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
    // Later than the watchdog's deadline by k_backstop: a connect timeout of 10 s becomes 15 s
    // here, so in normal running the injectable clock decides.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>((options_.connect_timeout + k_backstop).count()));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>((options_.total_timeout + k_backstop).count()));
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, &on_prereq);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &exchange);
    Sink sink{&out.response.body, options_.max_reply_bytes, &out.too_big};
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_data);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);

    curl_slist* headers = nullptr;
    bool has_type = false;
    for (const auto& [name, value] : req.headers) {
      std::string line = name + ": " + value;
      headers = curl_slist_append(headers, line.c_str());
      // curl_slist_append has made its own copy, so this line, which may hold the bearer token,
      // can be wiped at once.
      wipe_all(line);
      if (curl_strequal(name.c_str(), "Content-Type")) has_type = true;
    }
    if (req.method == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else {
      // The body is sent from our buffer as it is (no copy inside curl).
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
      // The size is given explicitly, so curl does not look for a terminating zero and a body may
      // contain zero bytes.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      // Changes just the verb: a DELETE still goes through curl's POST path, which is how
      // delete_account can send its password in a body.
      if (req.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      // A name with nothing after the colon removes a header. Without this curl would add its
      // form-encoded Content-Type to a body that declared no type.
      if (!has_type) headers = curl_slist_append(headers, "Content-Type:");
      // Removes the "Expect: 100-continue" that curl may add for larger bodies, which could delay
      // them while it waits for the server's consent.
      headers = curl_slist_append(headers, "Expect:");
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers);

    {
      std::lock_guard lock(exchange.mutex);
      // Published before the transfer starts, so an abort from here on can wake the poll. An
      // earlier abort is not lost either: the loop checks aborted before it first sleeps.
      exchange.multi = h->multi;
    }
    curl_multi_add_handle(h->multi, e);
    bool finished = false;
    for (;;) {
      int running = 0;
      if (curl_multi_perform(h->multi, &running) != CURLM_OK) {
        out.code = CURLE_FAILED_INIT;
        break;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(h->multi, &left)) {
        if (msg->msg == CURLMSG_DONE) {
          out.code = msg->data.result;
          finished = true;
        }
      }
      if (finished || running == 0) break;
      {
        std::lock_guard lock(exchange.mutex);
        if (exchange.aborted) break;
      }
      // Sleeps until there is network activity, a wake-up, or at most 1 s. A wake-up sent just
      // before this call still ends it, so an abort that slips in after the check above is not
      // missed.
      curl_multi_poll(h->multi, nullptr, 0, 1000, nullptr);
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    // Stays 0 when no response line arrived; send looks at code before it hands the response on.
    out.response.status = static_cast<std::uint16_t>(status);
    curl_multi_remove_handle(h->multi, e);
    {
      std::lock_guard lock(exchange.mutex);
      // Cleared together with done in one locked step, before give_handles: a late abort must not
      // wake a multi handle that another exchange has already taken.
      exchange.multi = nullptr;
      exchange.done = true;
    }
    // The pair goes back to the pool, so the easy handle must not keep a pointer to the list freed
    // on the next line.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(headers);
    give_handles(std::move(h));
  }

  CurlOptions options_;
  X509_STORE* trust_ = nullptr;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Handles>> idle_;
};

}  // namespace

// Trust is loaded once, before the transport is handed out, so a bad certificate store or extra
// PEM shows up at creation and not at the first request.
Result<std::shared_ptr<HttpTransport>> make_curl_transport(CurlOptions options) {
  curl_ready();
  auto t = std::make_shared<CurlTransport>(std::move(options));
  ZAVC_TRY(t->load_trust());
  return std::shared_ptr<HttpTransport>(std::move(t));
}

}  // namespace zavc::account
