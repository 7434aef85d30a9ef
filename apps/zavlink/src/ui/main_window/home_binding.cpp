#include "ui/main_window/home_binding.hpp"

#include <QClipboard>
#include <QGuiApplication>

#include <chrono>

#include "area/main_window_moves.hpp"
#include "area/services.hpp"
#include "model/address_book.hpp"
#include "model/settings_model.hpp"
#include "ui/main_window/flash.hpp"
#include "ui/main_window/home_logic.hpp"
#include "zavc/core/log.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/text.hpp"

namespace zavc::ui::main_window {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QString digits_only(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c.isDigit()) out += c;
  }
  return out;
}

}  // namespace

std::shared_ptr<HomeBinding> HomeBinding::attach(const std::shared_ptr<ui::MainWindow>& window, HomeDeps deps) {
  auto b = std::shared_ptr<HomeBinding>(new HomeBinding());
  b->window_ = ui::UiWindow::as_weak(*window);
  b->deps_ = std::move(deps);

  ConnectDeps c;
  c.port = b->deps_.port;
  c.links = b->deps_.links;
  c.data_dir = b->deps_.data_dir;
  c.book = b->deps_.book;
  c.history = b->deps_.history;
  c.services = b->deps_.services;
  c.windows = b->deps_.windows;
  c.sessions = b->deps_.sessions;
  c.call_view = b->deps_.call_view;
  c.settings = b->deps_.settings;
  c.view = b;
  b->controller_ = ConnectController::create(std::move(c));
  b->install(*window);
  b->refresh_recent();
  return b;
}

// The connections live as long as the window; each reaches this binding
// through a weak handle, so a binding dropped first leaves them idle.
void HomeBinding::install(ui::MainWindow& window) {
  using ui::MainWindow;
  std::weak_ptr<HomeBinding> weak = weak_from_this();
  QObject::connect(&window, &MainWindow::copy_device_id, &window, [weak] {
    auto self = weak.lock();
    auto w = self ? self->window_.upgrade() : nullptr;
    if (w) self->copy(digits_only(w->device_id_text()), QStringLiteral("ID скопирован"));
  });
  QObject::connect(&window, &MainWindow::copy_fallback_code, &window, [weak] {
    auto self = weak.lock();
    auto w = self ? self->window_.upgrade() : nullptr;
    if (w) self->copy(w->fallback_code(), QStringLiteral("Код запасного режима скопирован"));
  });
  QObject::connect(&window, &MainWindow::retry_server_now, &window, [weak] {
    auto self = weak.lock();
    if (!self) return;
    if (self->deps_.network) self->deps_.network->retry_server();
    // Said also before the network exists: the press is never silent.
    if (auto w = self->window_.upgrade())
      flash_status(w.get(), "flash_text", QStringLiteral("Пробую связаться с сервером…"), self->deps_.flash_ms);
  });
  QObject::connect(&window, &MainWindow::start_connect, &window, [weak] {
    auto self = weak.lock();
    auto w = self ? self->window_.upgrade() : nullptr;
    if (!w) return;
    self->controller_->start_connect(w->connect_text().toStdString(), w->connect_purpose(), w->connect_method_index());
  });
  QObject::connect(&window, &MainWindow::cancel_connect, &window, [weak] {
    if (auto self = weak.lock()) self->controller_->cancel_connect();
  });
  QObject::connect(&window, &MainWindow::disconnect_session, &window, [weak] {
    if (auto self = weak.lock()) self->controller_->disconnect_session();
  });
  // A recent card only fills the field: "Подключиться" then connects. A
  // page's "connect" (contacts, history) connects with the chosen purpose.
  QObject::connect(&window, &MainWindow::recent_card_chosen, &window, [weak](const QString& target) {
    if (auto self = weak.lock()) self->fill_field(target, false);
  });
  QObject::connect(&window, &MainWindow::connect_recent, &window, [weak](const QString& target) {
    if (auto self = weak.lock()) self->fill_field(target, true);
  });
  // An error about the last attempt goes once another target is typed.
  QObject::connect(&window, &MainWindow::connect_text_changed, &window, [weak] {
    if (auto self = weak.lock()) self->controller_->clear_error();
  });
  // A contact named or renamed anywhere shows on its card.
  if (deps_.book) {
    QObject::connect(deps_.book.get(), &model::AddressBook::changed, &window, [weak] {
      if (auto self = weak.lock()) self->show_recent();
    });
  }
  // A call that takes the home page makes what the card said before it old
  // news: once the call is over the page shows what the call left.
  QObject::connect(&window, &MainWindow::call_view_shown_changed, &window, [weak] {
    auto self = weak.lock();
    auto w = self ? self->window_.upgrade() : nullptr;
    if (w && w->call_view_shown()) self->controller_->clear_error();
  });
  // The empty field's verdict, now that the home page is served.
  window.recheck_connect_target();
}

void HomeBinding::fill_field(const QString& target, bool start) {
  auto w = window_.upgrade();
  if (!w) return;
  w->set_connect_text(target);
  controller_->clear_error();
  w->select_page(ui::Page::Home);
  if (!start) return;
  controller_->start_connect(target.toStdString(), w->connect_purpose(), w->connect_method_index());
}

void HomeBinding::start_from(const std::string& target, bool call) {
  auto w = window_.upgrade();
  if (!w) return;
  w->set_current_page(ui::Page::Home);
  w->set_connect_text(area::shown_target(q(target)));
  controller_->clear_error();
  // A call is a call whatever the page shows chosen; only the picker's
  // tiles write its choice.
  const ui::ConnectPurpose purpose = call ? ui::ConnectPurpose::Call : w->connect_purpose();
  controller_->start_connect(w->connect_text().toStdString(), purpose, w->connect_method_index());
}

void HomeBinding::copy(const QString& text, const QString& success) {
  auto w = window_.upgrade();
  if (!w || text.isEmpty()) return;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) {
    ZLOG_WARN("zavlink_poc::gui", "буфер обмена недоступен", log::kv("error", "нет буфера обмена"));
    flash_status(w.get(), "flash_text", QStringLiteral("Не удалось скопировать"), deps_.flash_ms);
    return;
  }
  clipboard->setText(text);
  flash_status(w.get(), "flash_text", success, deps_.flash_ms);
}

void HomeBinding::refresh_recent() {
  const std::uint64_t read = ++recent_reads_;
  if (!deps_.services) return;
  deps_.services->background(
      [weak = weak_from_this(), services = std::weak_ptr(deps_.services), dir = deps_.data_dir, read] {
        auto entries = messenger::lists::load_recent(dir);
        auto back = services.lock();
        if (!back) return;
        back->post([weak, read, entries = std::move(entries)]() mutable {
          auto self = weak.lock();
          // A later read was asked for: its list is the one to show.
          if (!self || read != self->recent_reads_) return;
          self->recent_ = std::move(entries);
          self->show_recent();
        });
      });
}

void HomeBinding::refresh_presence() { show_recent(); }

void HomeBinding::show_recent() {
  auto w = window_.upgrade();
  if (!w) return;
  const std::int64_t secs = deps_.services ? deps_.services->clock().unix_secs() : core::system_clock().unix_secs();
  const std::uint64_t now = secs > 0 ? static_cast<std::uint64_t>(secs) : 0;
  const auto book = deps_.book ? deps_.book->snapshot() : nullptr;
  PresenceOf presence;
  if (auto network = deps_.network) presence = [network](std::uint32_t id) { return network->presence(id); };
  const auto rows =
      recent_rows(recent_, book ? book->book.items : std::vector<messenger::lists::BookItem>{}, now, presence);
  std::vector<ui::RecentComputerRow> out;
  out.reserve(rows.size());
  for (const auto& r : rows) {
    out.push_back({q(r.target_label), q(r.initial), q(r.presence_text), q(r.last_connection_text), q(r.target),
                   q(r.name), r.online});
  }
  // By target: a computer that moved up keeps its card.
  w->recent_computers().set_rows_by_key(std::move(out), &ui::RecentComputerRow::target);
}

void HomeBinding::show_server(const ServerView& view) {
  auto w = window_.upgrade();
  if (!w) return;
  w->set_device_id_text(q(view.id_text));
  if (view.state != ui::ServerState::Connecting) w->set_server_state(view.state);
  w->set_server_error_text(q(view.id_problem));
  w->set_server_offline_reason(q(view.link_problem));
}

void HomeBinding::show_services(const LocalServices& s) {
  auto w = window_.upgrade();
  if (!w) return;
  w->set_fallback_code(q(s.fallback_code));
  w->set_lan_visible(s.lan_visible);
  w->set_lan_visible_text(q(s.lan_text));
  w->set_ip_accept(s.ip_accept);
  w->set_ip_accept_text(q(s.ip_text));
}

void HomeBinding::show_failure(const std::string& text) {
  auto w = window_.upgrade();
  if (!w) return;
  w->set_server_state(ui::ServerState::Offline);
  w->set_connect_error_text(ui::error_sentence(q(text)));
}

void HomeBinding::show_card(const ConnectCard& card) {
  auto w = window_.upgrade();
  if (!w) return;
  // The code and the label go before the phase, so the new phase's parts
  // are created with their texts.
  w->set_verification_code(q(card.code));
  w->set_connect_status_text(q(card.status));
  // The networking's words, written as a sentence on the card.
  w->set_connect_error_text(ui::error_sentence(q(card.error)));
  w->set_session_peer_label(q(card.peer_label));
  w->set_connect_phase(card.phase);
}

NetworkSink HomeBinding::network_sink() {
  std::weak_ptr<HomeBinding> weak = weak_from_this();
  NetworkSink s;
  s.server = [weak](ServerView v) {
    ui::post([weak, v = std::move(v)] {
      if (auto self = weak.lock()) self->show_server(v);
    });
  };
  s.services = [weak](LocalServices l) {
    ui::post([weak, l = std::move(l)] {
      if (auto self = weak.lock()) self->show_services(l);
    });
  };
  s.failed = [weak](std::string text) {
    ui::post([weak, text = std::move(text)] {
      if (auto self = weak.lock()) self->show_failure(text);
    });
  };
  return s;
}

}  // namespace zavc::ui::main_window
