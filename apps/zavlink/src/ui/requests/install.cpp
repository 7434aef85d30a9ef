/*
 * Builds the trust list, the question windows and the request handler, then joins them through
 * closures. The handler shares the list but reaches the windows and host sessions weakly, so the
 * returned Installed is what keeps the windows alive.
 */
#include "ui/requests/install.hpp"

#include "model/address_book.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::requests {

Installed install(InstallDeps deps) {
  Installed out;
  std::vector<zavc::account::trust::TrustedDevice> devices;
  // Without a device key nothing is loaded and the list starts empty.
  if (deps.device_key) devices = zavc::account::trust::load_trusted_devices(deps.trusted_path, *deps.device_key);
  out.trust = std::make_shared<zavc::account::trust::TrustList>(deps.trusted_path, deps.device_key, std::move(devices));

  if (!deps.questions.post) deps.questions.post = [](std::function<void()> fn) { return ui::post(std::move(fn)); };
  // Copied before deps.questions is moved away below, so the windows and the handler post through
  // the same function.
  auto post = deps.questions.post;
  out.questions = Questions::create(std::move(deps.questions));
  if (deps.sessions) {
    deps.sessions->set_call_hook(out.questions->call_hook());
    deps.sessions->set_control_hook(out.questions->control_hook());
    deps.sessions->set_files_hook(out.questions->files_hook());
  }

  HandlerDeps h;
  h.trust = out.trust;
  h.trusted_switch = deps.trusted_switch;
  h.sessions = deps.sessions;
  h.clock = deps.clock;
  h.post = post;
  // With show_named set the handler never falls back to show, which stays empty here.
  h.show_named = [weak = std::weak_ptr<Questions>(out.questions)](net::IncomingRequest r, std::string contact,
                                                                  AccessSender reply) {
    // Without the windows the sender drops here: the asker reads a refusal.
    if (auto q = weak.lock()) q->show_request_window(std::move(r), std::move(reply), std::move(contact));
  };
  // The closure shares ownership of the book because the lookup runs later, on the blocking pool.
  if (deps.book) h.contact_name = [book = deps.book](std::uint32_t id) { return book->name_of(id); };
  // Refusing the stale window frees its asker's place, which the repeated request is waiting for.
  h.withdraw = [weak = std::weak_ptr<Questions>(out.questions)](const sign::Key32& key) {
    if (auto q = weak.lock()) q->withdraw_request(key);
  };
  h.refresh_trusted_page = std::move(deps.refresh_trusted_page);
  out.handler = std::make_shared<RequestHandler>(std::move(h));
  return out;
}

}  // namespace zavc::ui::requests
