#include "ui/account/account_area.hpp"

#include <QTimer>
#include <chrono>

#include "main/server_config.hpp"
#include "model/address_book.hpp"
#include "ui/account/logic.hpp"
#include "zavc/core/log.hpp"
#include "zavc/net/client.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/text.hpp"

namespace zavc::ui::account_ui {

namespace acc = zavc::account;

namespace {

constexpr std::string_view k_log = "zavlink_poc::account_ui";

// A request's failure under the form: the client's or the server's words as a sentence.
QString error_text(const Error& e) { return error_sentence(QString::fromStdString(e.full())); }

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

bool expired(const Error& e) { return acc::api_status(e) == 401; }

std::int64_t system_today() {
  const auto secs =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return secs / 86400;
}

std::shared_ptr<AccountOps> ops_from_environment(const area::Context& context) {
  auto server = main::server_config();
  if (!server) return nullptr;
  acc::ClientOptions options;
  auto pem = acc::extra_ca_pem_from_env();
  if (!pem) {
    ZLOG_WARN(k_log, "сертификат сервера аккаунтов не прочитан", log::kv("error", pem.error().full()));
    return nullptr;
  }
  options.http.extra_ca_pem = std::move(*pem);
  auto client = acc::AccountClient::create(acc::base_url_from_env(server->base_url), std::move(options));
  if (!client) {
    ZLOG_WARN(k_log, "клиент аккаунтов не создан", log::kv("error", client.error().full()));
    return nullptr;
  }
  return client_ops({context.executor, context.data_dir, std::move(*client), context.book, context.tasks, {}});
}

}  // namespace

AccountArea::AccountArea(AccountDeps deps) : deps_(std::move(deps)) {
  if (!deps_.today) deps_.today = system_today;
}

AccountArea::~AccountArea() { shutdown(); }

template <class T>
std::function<void(Result<T>)> AccountArea::weakly(std::function<void(AccountArea&, Result<T>)> fn) {
  return [self = weak_from_this(), fn = std::move(fn)](Result<T> r) {
    if (auto me = self.lock()) fn(*me, std::move(r));
  };
}

Result<void> AccountArea::start(const area::Context& context, area::NetworkHooks&) {
  if (!context.main_window) return fail(Error("главного окна нет"));
  if (!deps_.ops) deps_.ops = ops_from_environment(context);
  if (!deps_.own_id) {
    deps_.own_id = [node = context.node]() -> std::optional<sign::DeviceId> {
      auto n = node ? node->get() : nullptr;
      if (!n) return std::nullopt;
      return n->my_id();
    };
  }
  if (!deps_.background) {
    deps_.background = [ex = context.executor](std::function<void()> job) {
      return core::blocking_pool_of(ex).submit(std::move(job));
    };
  }
  attach(context.main_window->account(), context.main_window.get(), context.data_dir);
  if (auto book = context.book) {
    // A contact added, renamed or removed here goes to the account shortly after.
    connections_.push_back(QObject::connect(book.get(), &model::AddressBook::edited, context.main_window.get(),
                                            [this] { schedule_book_sync(); }));
    // Any contact change, a synchronisation's merge too, fetches the devices
    // again; it never syncs, or a merge would start the next sync. The
    // first read is no change: the start-up tick fetches then.
    connections_.push_back(
        QObject::connect(book.get(), &model::AddressBook::changed, context.main_window.get(),
                         [this, weak = std::weak_ptr(book), seen = book->snapshot()->version]() mutable {
                           auto b = weak.lock();
                           if (!b) return;
                           const std::uint64_t version = b->snapshot()->version;
                           if (version == seen) return;
                           seen = version;
                           reload(false);
                         }));
  }
  return {};
}

void AccountArea::shutdown() {
  for (auto& c : connections_) QObject::disconnect(c);
  connections_.clear();
  start_timer_.reset();
  book_timer_.reset();
  link_timer_.reset();
  // The login written or forgotten last is on disk before the program ends.
  if (files_ && !files_->flush()) ZLOG_WARN(k_log, "вход не дописан на диск");
}

void AccountArea::attach(AccountPageFacade* page, MainWindow* window, std::filesystem::path data_dir) {
  page_ = page;
  window_ = window;
  data_dir_ = std::move(data_dir);
  files_.emplace(deps_.background);
  saved_ = acc::load_saved(data_dir_ / acc::k_saved_file);
  show_account();
  if (page) {
    auto on = [this, page](auto signal, auto fn) { connections_.push_back(QObject::connect(page, signal, page, fn)); };
    on(&AccountPageFacade::account_sign_in, [this](const QString& e, const QString& p) { start_login(e, p, false); });
    on(&AccountPageFacade::account_register, [this](const QString& e, const QString& p) { start_login(e, p, true); });
    on(&AccountPageFacade::account_delete, [this](const QString& p) { delete_account(p); });
    on(&AccountPageFacade::account_remove_device, [this](const QString& id) { remove_device(id); });
    on(&AccountPageFacade::account_add_this_computer, [this] { add_this_computer(); });
    on(&AccountPageFacade::account_sign_out, [this] { sign_out(); });
    on(&AccountPageFacade::account_sync_contacts, [this] { sync_book_now(); });
    on(&AccountPageFacade::account_form_edited, [page] {
      if (page->account_busy()) return;
      page->set_account_error({});
      page->set_account_notice({});
    });
  }
  start_timer_ = std::make_unique<QTimer>();
  QObject::connect(start_timer_.get(), &QTimer::timeout, [this] { refresh_tick(); });
  start_timer_->start(deps_.tick_ms);
}

std::optional<std::string> AccountArea::own_id() const { return id_text(deps_.own_id ? deps_.own_id() : std::nullopt); }

void AccountArea::show_account() {
  const auto view = account_view(saved_ ? &*saved_ : nullptr, me_ ? &*me_ : nullptr, own_id(), deps_.today());
  if (window_) window_->set_account_caption(view.title);
  if (!page_) return;
  page_->set_account_signed_in(view.signed_in);
  page_->set_account_email(view.email);
  page_->set_account_device_id(view.device_id);
  page_->set_account_device_listed(view.listed);
  page_->set_account_this_computer_text(view.this_computer_text);
  page_->set_account_add_shown(view.add_shown);
  page_->device_rows().set_rows_by_key(view.rows, &MyDeviceEntry::id_text);
}

void AccountArea::status(bool busy, const QString& text) {
  busy_ = busy;
  if (!page_) return;
  page_->set_account_busy(busy);
  page_->set_account_error(text);
  if (!text.isEmpty() || busy) page_->set_account_notice({});
}

void AccountArea::refresh_tick() {
  if (tick_done_ || !own_id()) return;
  tick_done_ = true;
  show_account();
  if (saved_) reload(true);
  if (start_timer_) start_timer_->stop();
}

void AccountArea::start_login(const QString& email, const QString& password, bool create) {
  if (!deps_.ops) {
    status(false, q(k_no_accounts));
    return;
  }
  status(true, {});
  const auto id = deps_.own_id ? deps_.own_id() : std::nullopt;
  const bool id_known = id.has_value();
  deps_.ops->login(email.toStdString(), acc::SecretText(password.toStdString()), create, id,
                   weakly<Login>([id_known, create](AccountArea& self, Result<Login> r) {
                     if (!r) {
                       self.status(false, error_text(r.error()));
                       return;
                     }
                     self.keep_login(r->first, r->second, create);
                     self.saved_ = std::move(r->first);
                     self.me_ = std::move(r->second);
                     self.link_pending_ = !id_known;
                     self.status(false, {});
                     self.show_account();
                     self.sync_book_now();
                     if (!id_known) {
                       self.link_timer_ = std::make_unique<QTimer>();
                       self.link_timer_->setSingleShot(true);
                       QObject::connect(self.link_timer_.get(), &QTimer::timeout, [&self] { self.reload(false); });
                       self.link_timer_->start(self.deps_.link_wait_ms);
                     }
                   }));
}

// The login goes to disk so that the next start is signed in too; when it
// cannot be written it is used for this run only.
void AccountArea::keep_login(const acc::Saved& saved, const acc::Me& me, bool create) {
  files_->queue([saved, path = data_dir_ / acc::k_saved_file] {
    if (auto stored = acc::store_saved(saved, path); !stored)
      ZLOG_WARN(k_log, "вход не сохранён на диске", log::kv("error", stored.error().full()));
  });
  ZLOG_INFO(k_log, "вход в аккаунт", log::kv("email", saved.email), log::kv("devices", me.devices.size()),
            log::kv("create", create));
}

void AccountArea::reload(bool sync_after) {
  if (!deps_.ops || !saved_) return;
  deps_.ops->fetch_me(saved_->token, weakly<acc::Me>([sync_after](AccountArea& self, Result<acc::Me> r) {
                        if (r) {
                          self.on_me(std::move(*r), sync_after);
                        } else if (expired(r.error())) {
                          self.forget_login(q(k_session_expired));
                        } else {
                          ZLOG_WARN(k_log, "аккаунт: устройства не обновились", log::kv("error", r.error().full()));
                        }
                      }));
}

void AccountArea::on_me(acc::Me me, bool sync_after) {
  const auto id = own_id();
  const bool listed = lists_device(me, id);
  me_ = std::move(me);
  const bool was_pending = link_pending_;
  if (id) link_pending_ = false;
  show_account();
  if (id && !listed && was_pending) add_this_computer();
  if (sync_after) sync_book_now();
}

bool AccountArea::begin_request() {
  // One request at a time: a second click while one runs sends nothing.
  if (!deps_.ops || !saved_ || busy_) return false;
  status(true, {});
  return true;
}

void AccountArea::add_this_computer() {
  const auto id = deps_.own_id ? deps_.own_id() : std::nullopt;
  if (!id || !saved_ || !begin_request()) return;
  deps_.ops->link(saved_->token, saved_->account_id, *id, weakly<void>([](AccountArea& self, Result<void> r) {
                    self.status(false, r ? QString() : error_text(r.error()));
                    self.reload(false);
                  }));
}

void AccountArea::remove_device(const QString& id_text) {
  if (!saved_ || !begin_request()) return;
  deps_.ops->unlink(saved_->token, device_id_to_send(id_text.toStdString()),
                    weakly<void>([](AccountArea& self, Result<void> r) {
                      self.status(false, r ? QString() : error_text(r.error()));
                      self.reload(false);
                    }));
}

void AccountArea::delete_account(const QString& password) {
  if (!saved_ || !begin_request()) return;
  deps_.ops->delete_account(saved_->token, acc::SecretText(password.toStdString()),
                            weakly<void>([](AccountArea& self, Result<void> r) {
                              if (!r) {
                                self.status(false, error_text(r.error()));
                                return;
                              }
                              ZLOG_INFO(k_log, "аккаунт удалён");
                              self.status(false, {});
                              self.forget_login({}, q(k_account_deleted));
                            }));
}

void AccountArea::sign_out() {
  if (!deps_.ops || !saved_) return;
  deps_.ops->logout(saved_->token, weakly<void>([](AccountArea& self, Result<void> r) {
                      if (!r) {
                        ZLOG_WARN(k_log, "выход: сервер не ответил, вход забыт только здесь",
                                  log::kv("error", r.error().full()));
                      }
                      self.forget_login({});
                    }));
}

void AccountArea::forget_login(const QString& error, const QString& notice) {
  files_->queue([path = data_dir_ / acc::k_saved_file] { acc::forget_saved(path); });
  book_timer_.reset();
  link_timer_.reset();
  if (start_timer_) start_timer_->stop();
  saved_.reset();
  me_.reset();
  book_syncing_ = false;
  book_rerun_ = false;
  link_pending_ = false;
  if (page_) {
    page_->set_account_error(error);
    page_->set_account_notice(notice);
  }
  show_account();
}

void AccountArea::schedule_book_sync() {
  if (!saved_) return;
  book_timer_ = std::make_unique<QTimer>();
  book_timer_->setSingleShot(true);
  QObject::connect(book_timer_.get(), &QTimer::timeout, [this] { sync_book_now(); });
  book_timer_->start(deps_.book_delay_ms);
}

void AccountArea::sync_book_now() {
  if (!deps_.ops) return;
  if (book_syncing_) {
    book_rerun_ = true;
    return;
  }
  if (!saved_) return;
  book_syncing_ = true;
  if (page_) page_->set_account_status_text(QStringLiteral("Книга синхронизируется…"));
  deps_.ops->sync_book(*saved_, weakly<std::size_t>([](AccountArea& self, Result<std::size_t> r) {
    QString message;
    if (r) {
      message = QStringLiteral("Адресная книга синхронизирована · записей: %1").arg(*r);
    } else {
      ZLOG_WARN(k_log, "аккаунт: книга", log::kv("error", r.error().full()));
      if (expired(r.error())) {
        self.forget_login(q(k_session_expired));
      } else {
        message = QStringLiteral("Книга не синхронизирована: %1").arg(QString::fromStdString(r.error().full()));
      }
    }
    if (self.page_) self.page_->set_account_status_text(message);
    const bool rerun = self.book_rerun_;
    self.book_syncing_ = false;
    self.book_rerun_ = false;
    if (rerun) self.sync_book_now();
  }));
}

}  // namespace zavc::ui::account_ui
