// The home page's handlers on a detached facade: copying, the recent card
// choice, the field's verdict, and the self-clearing status text.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QThread>

#include <atomic>

#include "area/services.hpp"
#include "area/testing/context.hpp"
#include "area/testing/fakes.hpp"
#include "model/settings_model.hpp"
#include "model/address_book.hpp"
#include "settings/writer.hpp"
#include "ui/main_window/flash.hpp"
#include "ui/main_window/home_binding.hpp"
#include "ui/main_window/main_window_area.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_state.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::main_window {
namespace {

namespace fs = std::filesystem;

// Records the attempts; the network is down until a test says otherwise.
struct IdlePort : ConnectPort {
  bool up = false;
  std::vector<ConnectJob> jobs;
  bool network_up() const override { return up; }
  std::function<void()> start(ConnectJob job, ConnectEvents) override {
    jobs.push_back(std::move(job));
    return [] {};
  }
};

class HomeBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::ensure_gui();
    window_ = ui::MainWindow::create_detached();
    HomeDeps d;
    d.data_dir = dir_.path();
    d.book = book_;
    d.port = port_;
    d.links = std::make_shared<ViewerLinks>();
    d.flash_ms = 40;
    {
      core::DiskAllowed fixture;
      messenger::lists::ListFiles(dir_.path()).add_recent({"10.0.0.5:7844", "10.0.0.5:7844", "по IP", 0});
    }
    d.services = services_;
    binding_ = HomeBinding::attach(window_, std::move(d));
    // The recent list read, its cards filled.
    QCoreApplication::processEvents();
  }
  // The test's pool and posts: a job runs where it is handed in.
  static std::shared_ptr<area::testing::ManualServices> at_once() {
    auto s = std::make_shared<area::testing::ManualServices>();
    s->at_once = true;
    return s;
  }

  std::shared_ptr<area::testing::ManualServices> services_ = at_once();
  std::shared_ptr<IdlePort> port_ = std::make_shared<IdlePort>();
  zavc::test::TempDir dir_;
  core::Runtime pool_{1};
  std::shared_ptr<model::AddressBook> book_ = model::AddressBook::on_pool(dir_.path(), pool_.executor());
  std::shared_ptr<ui::MainWindow> window_;
  std::shared_ptr<HomeBinding> binding_;
  // Ends before the facade goes: a detached facade is deleted at once then.
  ui::LoopScope loop_;
};

TEST_F(HomeBindingTest, CopiesAndFlashes) {
  window_->set_device_id_text("482 913 053");
  window_->copy_device_id();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "482913053");
  EXPECT_EQ(window_->flash_text(), "ID скопирован");
  QTest::qWait(80);
  EXPECT_EQ(window_->flash_text(), "");

  // No code yet: nothing is copied and nothing claims it was.
  QGuiApplication::clipboard()->setText("before");
  window_->copy_fallback_code();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");
  EXPECT_EQ(window_->flash_text(), "");
  window_->set_fallback_code("ybnd rfg8");
  window_->copy_fallback_code();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "ybnd rfg8");
  EXPECT_EQ(window_->flash_text(), "Код запасного режима скопирован");
}

// "Повторить сейчас" answers at once, with and without a node to wake.
TEST_F(HomeBindingTest, RetryServerSaysItIsTrying) {
  window_->retry_server_now();  // no node yet: only the text
  EXPECT_EQ(window_->flash_text(), "Пробую связаться с сервером…");
  QTest::qWait(80);
  EXPECT_EQ(window_->flash_text(), "");

  struct Network final : HomeNetwork {
    void retry_server() override { ++retries; }
    PeerPresence presence(std::uint32_t) const override { return {}; }
    int retries = 0;
  };
  auto window = ui::MainWindow::create_detached();
  auto network = std::make_shared<Network>();
  HomeDeps d;
  d.data_dir = dir_.path();
  d.port = port_;
  d.links = std::make_shared<ViewerLinks>();
  d.services = at_once();
  d.flash_ms = 40;
  d.network = network;
  auto binding = HomeBinding::attach(window, std::move(d));
  window->retry_server_now();
  EXPECT_EQ(network->retries, 1);
  EXPECT_EQ(window->flash_text(), "Пробую связаться с сервером…");
}

TEST_F(HomeBindingTest, FlashLeavesANewerTextToItsOwnTimer) {
  // Wide margins between the timers: a loaded machine may oversleep a wait.
  flash_status(window_.get(), "flash_text", "первый", 1000);
  QTest::qWait(100);
  flash_status(window_.get(), "flash_text", "второй", 4000);
  QTest::qWait(1200);  // the first timer has fired and found another text
  EXPECT_EQ(window_->flash_text(), "второй");
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->flash_text().isEmpty(); }, 5000));
  // The same words again: the first timer clears them, long before the second.
  flash_status(window_.get(), "flash_text", "снова", 1000);
  QTest::qWait(100);
  flash_status(window_.get(), "flash_text", "снова", 60'000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return window_->flash_text().isEmpty(); }, 10'000));
}

TEST_F(HomeBindingTest, FieldVerdictRecentChoiceAndNetworkNotUp) {
  EXPECT_EQ(window_->connect_target_check().value("status").toInt(), int(ui::TargetStatus::Empty)) << "an empty field";
  window_->set_connect_text("192.168.1.20");
  EXPECT_EQ(window_->connect_target_check().value("label").toString(), "Это IP-адрес");
  EXPECT_EQ(window_->clean_connect_text("482913053"), "482 913 053");

  ASSERT_NE(window_->recent_connections(), nullptr);
  EXPECT_EQ(window_->recent_connections()->rowCount(), 1);
  window_->start_connect();  // the network is not up: an error, still idle
  EXPECT_EQ(window_->connect_phase(), ui::ConnectPhase::Idle);
  EXPECT_FALSE(window_->connect_error_text().isEmpty());

  // A recent card fills the field, clears the error and shows the home
  // page; it connects nothing, even with the network up.
  port_->up = true;
  window_->set_purpose_watch(true);
  window_->set_current_page(ui::Page::Files);
  window_->recent_card_chosen("10.0.0.5:7844");
  EXPECT_EQ(window_->connect_text(), "10.0.0.5:7844");
  EXPECT_EQ(window_->current_page(), ui::Page::Home);
  EXPECT_EQ(window_->connect_error_text(), "");
  EXPECT_TRUE(port_->jobs.empty()) << "the card connected by itself";
  EXPECT_EQ(window_->connect_phase(), ui::ConnectPhase::Idle);
  // One "Подключиться" then connects, with the chosen purpose.
  window_->start_connect();
  ASSERT_EQ(port_->jobs.size(), 1u);
  EXPECT_EQ(port_->jobs[0].typed, "10.0.0.5:7844");
  EXPECT_EQ(port_->jobs[0].kind.mode, SessionMode::ViewOnly) << "view only, as the picker says";
  EXPECT_EQ(window_->connect_phase(), ui::ConnectPhase::Connecting);

  // A page's "connect" (contacts, history) connects at once; while an
  // attempt runs the field takes it and nothing starts.
  window_->connect_recent("482-913-053");
  EXPECT_EQ(port_->jobs.size(), 1u);
  EXPECT_EQ(window_->connect_text(), "482-913-053");
  window_->cancel_connect();
  window_->set_current_page(ui::Page::Contacts);
  window_->connect_recent("10.0.0.6:7844");
  ASSERT_EQ(port_->jobs.size(), 2u);
  EXPECT_EQ(port_->jobs[1].typed, "10.0.0.6:7844");
  EXPECT_EQ(window_->current_page(), ui::Page::Home);
}

// The error about the last attempt goes as soon as another target is
// typed; a text that stays the same keeps it.
TEST_F(HomeBindingTest, AnEditedTargetClearsTheLastError) {
  window_->set_connect_text("как дела");
  window_->start_connect();
  const QString error = window_->connect_error_text();
  ASSERT_FALSE(error.isEmpty());
  EXPECT_TRUE(error.front().isUpper() && error.endsWith(u'.')) << "a sentence: " << error.toStdString();
  window_->set_connect_text("как дела");
  EXPECT_EQ(window_->connect_error_text(), error);
  window_->set_connect_text("482 913 05");
  EXPECT_EQ(window_->connect_error_text(), "");
}

// A line the card said before a call (a session's end, an attempt's error)
// is gone once a call takes the home page, and stays gone after it.
TEST_F(HomeBindingTest, ACallMakesTheCardsLastLineOldNews) {
  window_->set_connect_text("как дела");
  window_->start_connect();
  ASSERT_FALSE(window_->connect_error_text().isEmpty());
  ui::UiState call(nullptr);
  window_->attach(nullptr, &call);
  call.set_call_phase(ui::CallPhase::InCall);
  ASSERT_TRUE(window_->call_view_shown());
  EXPECT_EQ(window_->connect_error_text(), "");
  call.set_call_phase(ui::CallPhase::None);
  EXPECT_EQ(window_->connect_error_text(), "");
  // An attempt's error after the call is news again.
  window_->start_connect();
  EXPECT_FALSE(window_->connect_error_text().isEmpty());
  window_->attach(nullptr, nullptr);
}

// The method an attempt starts with is kept in settings.txt by the
// settings writer, on its own thread; an unchanged method writes nothing.
TEST_F(HomeBindingTest, TheConnectMethodIsKeptInTheSettings) {
  auto window = ui::MainWindow::create_detached();
  auto writer = area::testing::settings_at(dir_.path());
  HomeDeps d;
  d.data_dir = dir_.path();
  d.port = port_;
  d.links = std::make_shared<ViewerLinks>();
  d.services = at_once();
  d.settings = writer;
  auto binding = HomeBinding::attach(window, std::move(d));
  port_->up = true;
  const fs::path file = dir_.path() / "settings.txt";

  window->set_connect_text("10.0.0.5:7844");
  window->start_connect();  // "Автоматически", as the file already says
  ASSERT_TRUE(writer->flush());
  EXPECT_FALSE(fs::exists(file)) << "the default method rewrote the file";
  window->cancel_connect();

  window->set_connect_method_index(ui::ConnectMethod::Ip);
  window->start_connect();
  ASSERT_TRUE(writer->flush());
  EXPECT_EQ(settings::load_settings(dir_.path()).mode, settings::ConnectMode::DirectIp);
}

// A contact named anywhere names its recent card at once, without a new
// read of the recent list.
TEST_F(HomeBindingTest, RecentCardsFollowTheBook) {
  auto name = [&] { return window_->recent_computers().rows().at(0).name; };
  ASSERT_TRUE(book_->flush());
  QCoreApplication::processEvents();
  ASSERT_EQ(window_->recent_computers().size(), 1);
  EXPECT_EQ(name(), "10.0.0.5:7844") << "no contact: the card shows the target";
  book_->upsert("10.0.0.5:7844", "Дача", 1);
  ASSERT_TRUE(book_->flush());
  QCoreApplication::processEvents();
  EXPECT_EQ(name(), "Дача");
}

// recent.txt is read on the pool, the cards filled when the list is back.
TEST_F(HomeBindingTest, RecentComputersAreReadOffTheUiThread) {
  // The desktop's services, noting where each pool job runs.
  struct Noted final : area::Services {
    explicit Noted(std::shared_ptr<area::Services> real) : real(std::move(real)) {}
    bool background(std::function<void()> job) override {
      return real->background([this, job = std::move(job)] {
        read_here = QThread::currentThread() == QCoreApplication::instance()->thread();
        job();
      });
    }
    bool post(std::function<void()> fn) override { return real->post(std::move(fn)); }
    void after(std::chrono::milliseconds delay, std::function<void()> fn) override {
      real->after(delay, std::move(fn));
    }
    const core::Clock& clock() const override { return real->clock(); }
    std::int64_t utc_offset() const override { return real->utc_offset(); }
    std::optional<std::vector<std::string>> pick_files() override { return real->pick_files(); }
    void open_folder(const std::string& dir) override { real->open_folder(dir); }
    std::string downloads_dir() const override { return real->downloads_dir(); }
    void notify(const std::string& title, const std::string& text) override { real->notify(title, text); }
    std::shared_ptr<area::Services> real;
    std::atomic<bool> read_here{false};
  };
  auto window = ui::MainWindow::create_detached();
  auto services = std::make_shared<Noted>(area::desktop_services(pool_.executor()));
  std::atomic<bool>& read_here = services->read_here;
  HomeDeps d;
  d.data_dir = dir_.path();
  d.port = port_;
  d.links = std::make_shared<ViewerLinks>();
  d.services = services;
  auto binding = HomeBinding::attach(window, std::move(d));
  EXPECT_EQ(window->recent_computers().size(), 0) << "read on the UI thread";
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->recent_computers().size() == 1; }, 10'000));
  EXPECT_FALSE(read_here);
  EXPECT_EQ(window->recent_computers().rows().at(0).target, "10.0.0.5:7844");
}

// Calling from another window (a contact, a history row, the host's panel)
// puts the target into the field on the home page and places a call; the
// purpose picker keeps what its tiles chose, for the next connection.
TEST_F(HomeBindingTest, ACallFromAnotherWindowLeavesThePickersChoice) {
  port_->up = true;
  window_->set_purpose_watch(true);
  window_->set_current_page(ui::Page::Contacts);
  window_->set_connect_text("как дела");
  window_->start_connect();
  ASSERT_FALSE(window_->connect_error_text().isEmpty());
  binding_->start_from("482-913-053", true);
  ASSERT_EQ(port_->jobs.size(), 1u);
  EXPECT_TRUE(port_->jobs[0].kind.call);
  EXPECT_EQ(port_->jobs[0].kind.mode, SessionMode::Call) << "a call";
  EXPECT_EQ(window_->connect_text(), "482 913 053");
  EXPECT_EQ(window_->current_page(), ui::Page::Home);
  EXPECT_EQ(window_->connect_error_text(), "");
  EXPECT_EQ(window_->connect_purpose(), ui::ConnectPurpose::Watch);
  EXPECT_TRUE(window_->purpose_watch());
  EXPECT_FALSE(window_->purpose_call());

  // A connection from another window takes the purpose the picker shows.
  window_->cancel_connect();
  binding_->start_from("10.0.0.5:7844", false);
  ASSERT_EQ(port_->jobs.size(), 2u);
  EXPECT_FALSE(port_->jobs[1].kind.call);
  EXPECT_EQ(port_->jobs[1].kind.mode, SessionMode::ViewOnly) << "view only, as the picker says";
}

// The same through the connect card's request, as the other areas reach it.
TEST(MainWindowAreaTest, TheConnectCardsCallLeavesThePickersChoice) {
  ui::test::ensure_gui();
  zavc::test::TempDir dir;
  core::Runtime rt(1);
  area::Context context = area::testing::make_context(dir.path(), rt.executor());
  context.main_window = ui::MainWindow::create_detached();
  context.node = std::make_shared<area::NodeSlot>();
  ui::LoopScope loop;
  MainWindowArea area;
  area.offer(context.requests);
  area::NetworkHooks hooks;
  ASSERT_TRUE(area.start(context, hooks));
  ui::MainWindow& w = *context.main_window;
  w.set_purpose_files(true);
  w.set_current_page(ui::Page::History);
  ASSERT_TRUE(context.requests.connect_card);
  context.requests.connect_card->start("482-913-053", true);
  EXPECT_EQ(w.connect_text(), "482 913 053");
  EXPECT_EQ(w.current_page(), ui::Page::Home);
  EXPECT_EQ(w.connect_purpose(), ui::ConnectPurpose::Files);
  EXPECT_TRUE(w.purpose_files());
  EXPECT_FALSE(w.purpose_call());
  area.shutdown();
}

}  // namespace
}  // namespace zavc::ui::main_window
