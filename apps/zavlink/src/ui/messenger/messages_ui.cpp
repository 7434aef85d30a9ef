/*
 * Ties the messenger page to its parts: window and page signals enter through connect_actions,
 * engine changes and notices through two hooks, and both end in calls on parts that share core_.
 * An engine change passes through the relay, is posted to the UI thread and ends in refresh_chats.
 * attach has to come first, since it makes the relay that change_hook copies. attach_engine and
 * set_book may follow in either order, and both update core_ before they refresh.
 */
#include "ui/messenger/messages_ui.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QQuickWindow>
#include <algorithm>

#include "zavc/core/log.hpp"
#include "zavc/ui/post.hpp"

namespace zavc::ui::messenger_ui {

namespace {

constexpr std::string_view k_ui_log = "zavlink_poc::messages_ui";

}  // namespace

// The parts are built by their member initializers, after core_ because it is declared first.
// weak_from_this is still empty during construction, so the signals are connected in attach
// instead.
MessagesController::MessagesController(const std::shared_ptr<MainWindow>& window, MessengerDeps deps)
    : core_(window, std::move(deps)) {}

std::shared_ptr<MessagesController> MessagesController::attach(const std::shared_ptr<MainWindow>& window,
                                                               MessengerDeps deps) {
  std::shared_ptr<MessagesController> self(new MessagesController(window, std::move(deps)));
  std::weak_ptr<MessagesController> weak = self;
  // The controller owns the relay, so the relay's closure holds the controller weakly; a strong
  // pointer would keep both alive for good.
  self->relay_ = std::make_shared<ChangeRelay>([weak] {
    ui::post([weak] {
      if (auto c = weak.lock()) {
        // Cleared before the refresh, so that a change arriving while the lists are rebuilt can
        // queue another refresh.
        c->relay_->clear();
        c->refresh_chats();
      }
    });
  });
  self->connect_actions(*window);
  self->refresh_chats();
  return self;
}

std::function<void()> MessagesController::change_hook() {
  // Captures the relay and not the controller: a call after the controller has gone posts a step
  // that finds nothing to lock.
  return [relay = relay_] { relay->changed(); };
}

std::function<void(const zavc::messenger::MessageNotice&)> MessagesController::notice_hook() {
  std::weak_ptr<MessagesController> weak = weak_from_this();
  return [weak](const zavc::messenger::MessageNotice& n) {
    // The notice is copied into the step, as the reference need not outlive the engine's call.
    ui::post([weak, n] {
      if (auto c = weak.lock()) c->receipts().notify_incoming(n);
    });
  };
}

void MessagesController::attach_engine(EngineLink link) {
  core_.link = std::move(link);
  cards_.start_sync();
  refresh_chats();
}

void MessagesController::set_book(std::vector<zavc::messenger::lists::BookItem> book) {
  // Someone just added is asked about at once: their profile names them on
  // the contacts page, where the next sync may be ten minutes away.
  const auto own = core_.engine() ? core_.engine()->cfg.net->my_id() : std::nullopt;
  // With no chats passed, known_people gives only the book's device IDs. It must run before
  // core_.book is replaced: with 5 and 7 in the old book and 7 and 9 in the new, only 9 is added
  // and fetched.
  const auto before = known_people(core_.book, {}, own);
  std::vector<std::uint32_t> added;
  for (const auto id : known_people(book, {}, own))
    if (std::find(before.begin(), before.end(), id) == before.end()) added.push_back(id);
  core_.book = std::move(book);
  core_.shared_book->set(core_.book);
  refresh_chats();
  search_.refresh_rows();
  cards_.fetch(std::move(added), k_known_card_age_ms);
}

void MessagesController::refresh_chats() {
  auto w = core_.window.upgrade();
  if (!w) return;
  core_.state.with([&](PageState& st) {
    // Counted inside the callback, so a call skipped for a missing window or a busy state does not
    // count.
    ++refreshes_;
    list_.refresh(st, *w);
  });
}

void MessagesController::connect_actions(MainWindow& window) {
  std::weak_ptr<MessagesController> weak = weak_from_this();
  // Wraps an action so that it holds the controller weakly and does nothing once the controller is
  // gone.
  auto with = [weak](auto fn) {
    return [weak, fn](auto&&... args) {
      if (auto c = weak.lock()) fn(*c, args...);
    };
  };
  MessengerPageFacade* page = window.messenger();
  QObject::connect(page, &MessengerPageFacade::open_conversation, page,
                   with([](MessagesController& c, const QString& id) { c.open_.show(id.toStdString()); }));
  QObject::connect(page, &MessengerPageFacade::refresh_chats, page,
                   with([](MessagesController& c) { c.refresh_chats(); }));
  QObject::connect(page, &MessengerPageFacade::send_message, page,
                   with([](MessagesController& c, const QString& text) { c.composer_.send(text); }));
  QObject::connect(page, &MessengerPageFacade::edit_message, page,
                   with([](MessagesController& c, const QString& id) { c.composer_.start_edit(id); }));
  QObject::connect(page, &MessengerPageFacade::cancel_message_edit, page,
                   with([](MessagesController& c) { c.composer_.cancel_edit(); }));
  QObject::connect(page, &MessengerPageFacade::delete_message_for_everyone, page,
                   with([](MessagesController& c, const QString& id) { c.composer_.delete_message(id); }));
  QObject::connect(page, &MessengerPageFacade::message_action, page,
                   with([](MessagesController& c, const QString& id) { c.composer_.retry(id); }));
  QObject::connect(page, &MessengerPageFacade::call_chat_peer, page,
                   with([](MessagesController& c) { c.composer_.peer_action(true); }));
  QObject::connect(page, &MessengerPageFacade::connect_to_chat_peer, page,
                   with([](MessagesController& c) { c.composer_.peer_action(false); }));
  QObject::connect(window.contacts(), &ContactsPageFacade::people_search_changed, page,
                   with([](MessagesController& c, const QString& text) { c.search_.edited(text); }));
  QObject::connect(page, &MessengerPageFacade::close_conversation, page,
                   with([](MessagesController& c) { c.open_.close(); }));
  // Needs no controller. The raw page pointer stays valid because page is the connection's sender
  // and context, so Qt drops the connection with it.
  QObject::connect(page, &MessengerPageFacade::conversation_shown, page, [page] { Q_EMIT page->scroll_to_end(); });
  QObject::connect(&window, &MainWindow::open_chat_with, &window,
                   with([](MessagesController& c, const QString& target) { c.open_.open_with(target); }));
  QObject::connect(&window, &MainWindow::page_selected, &window,
                   with([](MessagesController& c, Page p) { c.open_.page_shown(p); }));
  QObject::connect(&window, &MainWindow::current_page_changed, &window,
                   with([](MessagesController& c) { c.receipts_.follow(); }));
  // The server came or went: the profile page can save or says why not.
  QObject::connect(&window, &MainWindow::server_state_changed, &window,
                   with([](MessagesController& c) { c.refresh_chats(); }));
  if (window.has_window()) {
    QObject::connect(&window.window(), &QWindow::activeChanged, &window, with([](MessagesController& c) {
      c.receipts_.follow();
      c.cards_.refresh_open_chat(k_open_chat_card_age_ms);
    }));
  }
  QObject::connect(&window, &MainWindow::copy_text, &window, [](const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
      ZLOG_WARN(k_ui_log, "буфер обмена недоступен");
      return;
    }
    // This copy_text is the namespace's free function, not the signal of the same name: a device
    // ID shown as 482 913 053 is copied as 482913053.
    clipboard->setText(QString::fromStdString(copy_text(text.toStdString())));
  });
}

}  // namespace zavc::ui::messenger_ui
