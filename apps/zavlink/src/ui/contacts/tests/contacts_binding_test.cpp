// The contacts page's handlers on a detached main window over a temporary
// data folder: one key per contact, the username lookup's busy phase, a
// book that cannot be written, removal.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <filesystem>

#include "area/testing/fakes.hpp"
#include "ui/contacts/contacts_binding.hpp"
#include "model/address_book.hpp"
#include "model/requests.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/messenger/lists.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/ui/account_page.hpp"
#include "zavc/ui/contacts_page.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/main_window.hpp"
#include "zavc/ui/new_contact_dialog.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/ui_test.hpp"

namespace zavc::ui::contacts {
namespace {

namespace lists = messenger::lists;

void put(const std::filesystem::path& path, const std::string& text) {
  core::DiskAllowed fixture;
  ASSERT_TRUE(core::write_file_atomic(path, text));
}

// The home page's connect card: what it was asked to start.
struct RecordedCard final : model::ConnectCard {
  void start(const std::string& target, bool call) override { started.emplace_back(target, call); }
  void cancel() override {}
  std::string check_code() const override { return {}; }
  std::vector<std::pair<std::string, bool>> started;
};

class ContactsBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::test::ensure_gui();
    window_ = ui::MainWindow::create_detached();
  }
  void attach(bool network_up = true) {
    book_ = model::AddressBook::on_pool(dir_.path(), runtime_.executor());
    QObject::connect(book_.get(), &model::AddressBook::edited, [this] { ++syncs_; });
    settle();
    ContactsDeps d;
    d.book = book_;
    directory_->up = network_up;
    d.directory = directory_;
    services_->manual_clock.set_wall(core::WallTime(std::chrono::seconds(1000)));
    d.services = services_;
    d.flash_ms = 40;
    d.card = card_;
    binding_ = ContactsBinding::attach(window_, std::move(d));
  }
  // The book's writer has done all it was given, and its answers arrived.
  void settle() {
    ASSERT_TRUE(book_->flush());
    QCoreApplication::processEvents();
  }
  void open_dialog() { window_->open_add_contact_dialog({}, {}); }
  NewContactDialogFacade& dialog() { return *window_->new_contact_dialog(); }
  ContactsPageFacade& page() { return *window_->contacts(); }

  zavc::test::TempDir dir_;
  core::Runtime runtime_{1};
  std::shared_ptr<model::AddressBook> book_;
  std::shared_ptr<RecordedCard> card_ = std::make_shared<RecordedCard>();
  std::shared_ptr<ui::MainWindow> window_;
  std::shared_ptr<ContactsBinding> binding_;
  std::vector<std::string> queries_;
  // The server's search as the test answers it.
  struct FakeDirectory final : Directory {
    explicit FakeDirectory(ContactsBindingTest& t) : test(t) {}
    bool network_up() const override { return up; }
    void lookup(std::string query, LookupDone done) override {
      test.queries_.push_back(query);
      test.pending_ = done;
      test.dones_.push_back(std::move(done));
    }
    PeerLive live(std::uint32_t) const override { return {}; }
    ContactsBindingTest& test;
    bool up = true;
  };
  Directory::LookupDone pending_;
  std::vector<Directory::LookupDone> dones_;
  std::shared_ptr<FakeDirectory> directory_ = std::make_shared<FakeDirectory>(*this);
  std::shared_ptr<area::testing::ManualServices> services_ = std::make_shared<area::testing::ManualServices>();
  int syncs_ = 0;
  ui::LoopScope loop_;
};

TEST_F(ContactsBindingTest, OneIdTypedThreeWaysIsOneContact) {
  attach();
  open_dialog();
  Q_EMIT dialog().add_contact("482 913 053", "Офис");
  settle();
  EXPECT_FALSE(window_->add_contact_dialog_open());
  EXPECT_EQ(window_->flash_text(), "Добавлено в контакты");
  Q_EMIT page().add_contact_from_request("482913053", "Офис 2");
  Q_EMIT window_->edit_contact_dialog()->edit_contact("482-913-053", "Офис 3");
  settle();
  EXPECT_EQ(lists::load_book(dir_.path()), (std::vector<lists::BookItem>{{"482-913-053", "Офис 3", 1000, 1000}}));
  ASSERT_EQ(page().contacts().size(), 1);
  EXPECT_EQ(page().contacts().rows()[0].name, "Офис 3");
  EXPECT_EQ(page().contacts_count(), 1);
  EXPECT_EQ(syncs_, 3);

  // An entry that cannot be added does nothing.
  open_dialog();
  Q_EMIT dialog().add_contact("48291", "x");
  settle();
  EXPECT_TRUE(window_->add_contact_dialog_open());
  EXPECT_EQ(lists::load_book(dir_.path()).size(), 1u);
}

TEST_F(ContactsBindingTest, UsernameLookupIsBusyUntilItsAnswer) {
  attach();
  open_dialog();
  Q_EMIT dialog().add_contact("@@Anna_B", "");
  EXPECT_TRUE(dialog().add_contact_busy());
  Q_EMIT dialog().add_contact("@Anna_B", "");
  Q_EMIT dialog().add_contact("482 913 053", "");
  ASSERT_EQ(queries_, std::vector<std::string>{"@anna_b"}) << "confirms while busy are ignored";
  EXPECT_TRUE(lists::load_book(dir_.path()).empty());

  pending_(std::vector<FoundProfile>{{482913053, "anna_b", "Анна"}});
  QCoreApplication::processEvents();
  settle();
  EXPECT_FALSE(dialog().add_contact_busy());
  EXPECT_FALSE(window_->add_contact_dialog_open());
  EXPECT_EQ(lists::load_book(dir_.path()), (std::vector<lists::BookItem>{{"482-913-053", "Анна", 1000, 1000}}));

  // A miss and a failure end in the dialog's message; it stays open.
  open_dialog();
  Q_EMIT dialog().add_contact("ghost", "");
  pending_(std::vector<FoundProfile>{});
  QCoreApplication::processEvents();
  EXPECT_TRUE(window_->add_contact_dialog_open());
  EXPECT_EQ(dialog().add_contact_error_text(),
            "@ghost не найден. Возможно, человек запретил поиск по нику — попросите у него ID.");
  Q_EMIT dialog().add_contact("ghost", "");
  pending_(std::unexpected(Error("сервер не ответил")));
  QCoreApplication::processEvents();
  EXPECT_EQ(dialog().add_contact_error_text(), "Поиск не удался: сервер не ответил");
  EXPECT_FALSE(dialog().add_contact_busy());
}

TEST_F(ContactsBindingTest, UsernameWithoutNetworkSaysSo) {
  attach(false);
  open_dialog();
  Q_EMIT dialog().add_contact("anna_b", "");
  EXPECT_TRUE(queries_.empty());
  EXPECT_FALSE(dialog().add_contact_busy());
  EXPECT_EQ(dialog().add_contact_error_text(),
            "Сеть ещё запускается — по нику добавить пока нельзя. Добавьте по ID или попробуйте позже.");
}

TEST_F(ContactsBindingTest, AFailedWriteKeepsTheDialogAndSaysWhy) {
  attach();
  std::filesystem::create_directories(dir_.path() / "book.txt");
  open_dialog();
  Q_EMIT dialog().add_contact("482 913 053", "Офис");
  settle();
  EXPECT_TRUE(window_->add_contact_dialog_open());
  EXPECT_TRUE(dialog().add_contact_error_text().startsWith("Не удалось сохранить контакт"))
      << dialog().add_contact_error_text().toStdString();
  EXPECT_NE(window_->flash_text(), "Добавлено в контакты");
  EXPECT_EQ(syncs_, 0);
}

TEST_F(ContactsBindingTest, RemovalTakesEveryFormAndLeavesOneMark) {
  put(dir_.path() / "book.txt", "1\t482 913 053\tA\t1\n1\t482-913-053\tB\t1\n1\tother\t\t1\n");
  put(dir_.path() / "book-deleted.txt", "5\t482913053\n");
  attach();
  EXPECT_EQ(page().contacts().size(), 3);
  window_->open_contact_card(page().contact_record(0));
  window_->remove_contact(page().contact_record(0)["target"].toString());
  settle();
  EXPECT_FALSE(window_->edit_contact_dialog_open());
  EXPECT_EQ(lists::load_book(dir_.path()), (std::vector<lists::BookItem>{{"other", "", 1, 1}}));
  EXPECT_EQ(lists::load_book_deleted(dir_.path()), (std::vector<lists::Tombstone>{{"482-913-053", 1000}}));
  EXPECT_EQ(page().contacts().size(), 1);
  EXPECT_EQ(window_->flash_text(), "Убрано из контактов");
}

// The search text filters the cards; the found people's section is the
// messenger's alone, so the page's search never writes its rows or status.
TEST_F(ContactsBindingTest, TheSearchFiltersTheCardsAndLeavesTheFoundPeopleAlone) {
  put(dir_.path() / "book.txt", "1\t482 913 053\tАнна\t1\n1\t123 456 786\tБорис\t1\n");
  attach();
  ContactRowData found;
  found.target = QStringLiteral("111 222 333");
  found.name = QStringLiteral("Найденный");
  page().people().set_rows_by_key(std::vector<ContactRowData>{found}, &ContactRowData::target);
  page().set_people_search_status(QStringLiteral("ищу…"));
  ASSERT_EQ(page().contacts().size(), 2);
  // The search filters the book in memory: the file is not read again.
  std::filesystem::remove(dir_.path() / "book.txt");

  page().set_contacts_search_text(QStringLiteral("Бор"));
  Q_EMIT page().people_search_changed(page().contacts_search_text());
  ASSERT_EQ(page().contacts().size(), 1);
  EXPECT_EQ(page().contacts().rows()[0].name, "Борис");
  EXPECT_TRUE(queries_.empty()) << "no directory query from the contacts side";
  ASSERT_EQ(page().people().size(), 1);
  EXPECT_EQ(page().people().rows()[0].name, "Найденный");
  EXPECT_EQ(page().people_search_status(), "ищу…");
}

// The messenger's cards give the contact cards their nick and picture; an
// equal set changes no row.
TEST_F(ContactsBindingTest, CardsFollowTheMessengersProfiles) {
  put(dir_.path() / "book.txt", "1\t482 913 053\tАнна\t1\n");
  attach();
  QImage photo(4, 4, QImage::Format_RGBA8888);
  photo.fill(Qt::green);
  binding_->set_profiles({{482913053, ProfileView{"anna", photo}}});
  ASSERT_EQ(page().contacts().size(), 1);
  EXPECT_EQ(page().contacts().rows()[0].nick, "@anna");
  EXPECT_TRUE(page().contacts().rows()[0].has_photo);
  QSignalSpy changed(&page().contacts(), &QAbstractItemModel::dataChanged);
  binding_->set_profiles({{482913053, ProfileView{"anna", photo}}});
  EXPECT_EQ(changed.count(), 0);
  binding_->set_profiles({});
  EXPECT_EQ(page().contacts().rows()[0].nick, "");
  EXPECT_FALSE(page().contacts().rows()[0].has_photo);
}

TEST_F(ContactsBindingTest, SignInLinkFollowsTheAccount) {
  window_->account()->set_account_signed_in(true);
  attach();
  EXPECT_TRUE(page().account_signed_in());
  window_->account()->set_account_signed_in(false);
  EXPECT_FALSE(page().account_signed_in());
}

// "Позвонить" on a card or a history row starts a call from the connect
// card; "Подключиться" a connection with the purpose the home page shows.
TEST_F(ContactsBindingTest, CallStartsACallAndConnectKeepsThePurpose) {
  attach();
  Q_EMIT window_->connect_typed_id("10.0.0.5:7844");
  Q_EMIT window_->call_contact(" 482-913-053 ");
  EXPECT_EQ(card_->started,
            (std::vector<std::pair<std::string, bool>>{{"10.0.0.5:7844", false}, {"482-913-053", true}}));
}

}  // namespace
}  // namespace zavc::ui::contacts
