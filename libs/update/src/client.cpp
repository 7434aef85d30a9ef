#include "zavc/update/client.hpp"

#include <sodium.h>

#include <cstdlib>

#include <fmt/format.h>

#include "http.hpp"
#include "zavc/core/text.hpp"
#include "zavc/update/settings.hpp"

namespace zavc::update {
namespace {

// The body of a small file, refused as soon as it grows past the cap so a
// site cannot make us buffer an endless answer.
Result<std::string> get_small(const ClientOptions& options, const std::string& url) {
  std::string body;
  http::Hooks hooks;
  hooks.on_head = [](long status) -> Result<void> {
    if (status < 200 || status > 299) return fail(fmt::format("сайт обновлений ответил {}", status));
    return {};
  };
  hooks.on_chunk = [&body](std::string_view chunk) -> Result<void> {
    if (body.size() + chunk.size() > k_max_manifest_bytes) return fail("манифест слишком большой");
    body += chunk;
    return {};
  };
  auto r = http::get(options, url, hooks);
  if (!r) {
    const Error& e = r.error();
    auto kind = e.kind<http::Failure>();
    if (!kind) return fail(e);  // the status or size check above
    switch (*kind) {
      case http::Failure::HeadTimeout:
        return fail("сайт обновлений не отвечает");
      case http::Failure::RequestFailed:
        return fail(fmt::format("сайт обновлений недоступен ({})", error_chain_text(e)));
      case http::Failure::BodyFailed:
      case http::Failure::BodyStalled:
        return fail(fmt::format("ответ не получен ({})", error_chain_text(e)));
    }
  }
  return body;
}

}  // namespace

std::string configured_update_url() {
  const char* v = std::getenv("ZAVC_UPDATE_URL");
  if (v != nullptr && text::is_valid_utf8(v)) return v;
  return std::string(k_update_url);
}

Result<std::shared_ptr<const UpdateClient>> UpdateClient::create(ClientOptions options) {
  if (sodium_init() < 0) return fail("libsodium не запустился");
  if (crypto_core_ed25519_is_valid_point(options.key.data()) != 1) return fail("ключ обновлений повреждён");
  ZAVC_TRY(http::global_init());
  if (!options.extra_ca_pem.empty()) ZAVC_TRY(http::check_pem(options.extra_ca_pem));
  if (options.clock == nullptr) options.clock = &core::system_clock();
  return std::shared_ptr<const UpdateClient>(new UpdateClient(std::move(options)));
}

core::Task<Result<std::string>> http_get(std::shared_ptr<const UpdateClient> client, std::string file) {
  const std::string url = client->base_url() + "/" + file;
  // Only references in the closure: g++ 12 destroys a non-trivial temporary
  // in a co_await expression twice. The frame outlives the job.
  co_return co_await core::spawn_blocking([&client, &url]() { return get_small(client->options(), url); });
}

core::Task<Result<std::optional<Manifest>>> fetch_manifest(std::shared_ptr<const UpdateClient> client) {
  auto manifest = co_await http_get(client, "latest.json");
  if (!manifest) co_return fail(manifest.error());
  auto sig = co_await http_get(client, "latest.json.sig");
  if (!sig) co_return fail(sig.error());
  co_return check_manifest(client->key(), client->base_url(), *manifest, *sig);
}

}  // namespace zavc::update
