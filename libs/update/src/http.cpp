/*
 * Runs one GET through libcurl's multi interface, so that the loop in get() can check its own time
 * limits between steps. libcurl calls on_header and on_body from inside curl_multi_perform; they
 * share a Transfer with the loop, which records whether the final head has come, when data last
 * arrived and which error a hook returned. When the loop ends, get() turns that state into one
 * result, with a hook's error ahead of a time-out and a time-out ahead of libcurl's own code.
 * Extra certificates are added to the trust store through on_ssl_ctx.
 */
#include "http.hpp"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <mutex>
#include <optional>

namespace zavc::update::http {
namespace {

// How often the transfer loop looks at the clock while the network is quiet.
constexpr int k_poll_ms = 100;

// Lives on get()'s stack and reaches the callbacks as a raw pointer. They run on the same thread
// as the loop, so no lock is needed.
struct Transfer {
  Hooks* hooks = nullptr;
  core::Clock* clock = nullptr;
  CURL* easy = nullptr;
  // Set once, at the end of the final head. It selects which time limit applies and whether a
  // failure counts as RequestFailed or BodyFailed.
  bool head = false;
  core::SteadyTime last_activity{};
  // libcurl would report only that a callback refused the data, so the hook's own error is kept
  // here for get().
  std::optional<Error> hook_error;
};

// libcurl's own messages name hosts and addresses; these texts do not.
std::string transport_text(CURLcode code) {
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "протокол адреса не поддерживается";
    case CURLE_URL_MALFORMAT:
      return "неверный адрес";
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "прокси-сервер не найден";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "имя сервера не найдено";
    case CURLE_COULDNT_CONNECT:
      return "соединение не установлено";
    case CURLE_OPERATION_TIMEDOUT:
      return "время ожидания истекло";
    case CURLE_SSL_CONNECT_ERROR:
      return "защищённое соединение не установлено";
    case CURLE_PEER_FAILED_VERIFICATION:
      return "сертификат сервера не прошёл проверку";
    case CURLE_SSL_CACERT_BADFILE:
      return "не прочитаны корневые сертификаты";
    case CURLE_GOT_NOTHING:
      return "сервер закрыл соединение без ответа";
    case CURLE_SEND_ERROR:
      return "ошибка отправки данных";
    case CURLE_RECV_ERROR:
      return "ошибка приёма данных";
    case CURLE_PARTIAL_FILE:
      return "соединение закрыто раньше конца ответа";
    case CURLE_WEIRD_SERVER_REPLY:
      return "непонятный ответ сервера";
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "ошибка протокола HTTP/2";
    case CURLE_BAD_CONTENT_ENCODING:
      return "ответ в неизвестном сжатии";
    case CURLE_OUT_OF_MEMORY:
      return "не хватило памяти";
    // curl_easy_strerror gives a fixed text for each code, so this too names no host.
    default:
      return curl_easy_strerror(code);
  }
}

// libcurl passes one header line per call; the empty line marks the end of a head, and the status
// is known by then.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  std::string_view line(data, len);
  // Once the final head is done, later lines such as trailers are accepted and ignored, so on_head
  // runs only once.
  if (t->head || (line != "\r\n" && line != "\n")) return len;
  long status = 0;
  curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 100 && status < 200) return len;  // an interim head; the final one follows
  t->head = true;
  t->last_activity = t->clock->now();
  if (t->hooks->on_head) {
    if (auto r = t->hooks->on_head(status); !r) {
      t->hook_error = std::move(r).error();
      // Any count other than len makes libcurl abort the transfer; len is at least 1 here, so 0
      // always does.
      return 0;
    }
  }
  return len;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * count;
  // For an empty piece 0 equals the full length, so this is success, not an abort, and it does not
  // restart the idle limit.
  if (len == 0) return 0;
  t->last_activity = t->clock->now();
  if (t->hooks->on_chunk) {
    if (auto r = t->hooks->on_chunk(std::string_view(data, len)); !r) {
      t->hook_error = std::move(r).error();
      return 0;
    }
  }
  return len;
}

// Returns how many certificates were accepted. With a null store nothing is added and readable
// ones are just counted, which is how check_pem uses it.
int add_pem_certificates(X509_STORE* store, const std::string& pem) {
  int added = 0;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (bio == nullptr) return 0;
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    if (store == nullptr || X509_STORE_add_cert(store, cert) == 1) ++added;
    // The store holds its own reference to an added certificate, so the one from the reader is
    // released in both cases.
    X509_free(cert);
  }
  BIO_free(bio);
  ERR_clear_error();  // the end of the text leaves a "no start line" error behind
  return added;
}

// Adds the extra certificate to the trust store libcurl has loaded from the
// system, so both are trusted.
CURLcode on_ssl_ctx(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  add_pem_certificates(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx)), *pem);
  return CURLE_OK;
}

struct EasyDeleter {
  void operator()(CURL* e) const { curl_easy_cleanup(e); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

}  // namespace

// The outcome of the first call is kept, so a failed start is reported again to later callers and
// not retried.
Result<void> global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return fail(Error("libcurl не запустился", Error(curl_easy_strerror(code))));
  return {};
}

Result<void> check_pem(const std::string& pem) {
  if (add_pem_certificates(nullptr, pem) == 0) return fail("дополнительный сертификат не прочитан");
  return {};
}

Result<void> get(const ClientOptions& options, const std::string& url, Hooks& hooks) {
  ZAVC_TRY(global_init());
  // UpdateClient::create fills in the clock, but options that did not pass through it may still
  // hold null.
  core::Clock& clock = options.clock != nullptr ? *options.clock : core::system_clock();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!easy || !multi) return fail(Error(Failure::RequestFailed, "не хватило памяти"));

  Transfer t;
  t.hooks = &hooks;
  t.clock = &clock;
  t.easy = easy.get();
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Keeps libcurl from using signals, which would affect the whole process while this runs on a
  // worker thread.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // A redirect is not followed; its 3xx status goes to on_head, where the hooks of both get_small
  // and download_blocking refuse it.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  // 2 requires the certificate to match the host name; the peer check above covers only the chain
  // of trust.
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, "Zavlink updater");
  // Behind a proxy the tunnel's own "200 Connection established" head would
  // reach on_header first, with no response code yet, and be taken for the
  // site's answer.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // libcurl measures this limit in real time, not on options.clock. When it runs out the result is
  // a RequestFailed, not a HeadTimeout.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  if (!options.extra_ca_pem.empty()) {
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &on_ssl_ctx);
    // Only the pointer is stored, so options must outlive the transfer; it does, since get()
    // blocks until the end.
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &options.extra_ca_pem);
    // A cached trust store would carry the extra certificate to other transfers.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
  }
  if (curl_multi_add_handle(multi.get(), e) != CURLM_OK)
    return fail(Error(Failure::RequestFailed, "не хватило памяти"));

  const core::SteadyTime start = clock.now();
  std::optional<Error> stopped;
  CURLcode result = CURLE_OK;
  for (bool done = false; !done;) {
    int running = 0;
    // Does whatever can be done without waiting, callbacks included, then returns.
    if (CURLMcode mc = curl_multi_perform(multi.get(), &running); mc != CURLM_OK) {
      stopped = Error(t.head ? Failure::BodyFailed : Failure::RequestFailed, curl_multi_strerror(mc));
      break;
    }
    int left = 0;
    // The message belongs to libcurl and is valid only until the handle is removed, so the result
    // is copied out at once.
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    // A finished transfer leaves before the time checks, so one that ends right at a limit is not
    // reported as timed out.
    if (done) break;
    const core::SteadyTime now = clock.now();
    // This limit runs from the start and covers name lookup, connecting and waiting for the final
    // head; interim heads do not extend it.
    if (!t.head && now - start >= options.head_timeout) {
      stopped = Error(Failure::HeadTimeout, "сайт обновлений не отвечает");
      break;
    }
    // Counts from the last piece of data, or from the head if no body has come yet. A slow but
    // steady body can therefore take any total time.
    if (t.head && now - t.last_activity >= options.body_idle_timeout) {
      stopped = Error(Failure::BodyStalled, "сайт обновлений перестал присылать данные");
      break;
    }
    // Returns early on network activity, else after k_poll_ms. On a quiet line a limit of 250 ms
    // is thus noticed at about 300 ms, after checks near 0, 100 and 200.
    curl_multi_poll(multi.get(), nullptr, 0, k_poll_ms, nullptr);
  }
  // The easy handle must leave the multi handle before either is cleaned up.
  curl_multi_remove_handle(multi.get(), e);

  // Checked first because a refusing hook also makes libcurl report a write error, which would
  // hide the real reason.
  if (t.hook_error) return fail(std::move(*t.hook_error));
  if (stopped) return fail(std::move(*stopped));
  if (result != CURLE_OK)
    return fail(Error(t.head ? Failure::BodyFailed : Failure::RequestFailed, transport_text(result)));
  // Success without a recognised head would mean that on_head never ran, so callers could not rely
  // on its status check.
  if (!t.head) return fail(Error(Failure::RequestFailed, "непонятный ответ сервера"));
  return {};
}

}  // namespace zavc::update::http
