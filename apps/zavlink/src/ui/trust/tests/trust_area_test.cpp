// The trusted-devices page's controller on a real trusted list in a temp
// folder: removing trust, changing rights, revoking a grant, the remote-input
// guard. Background jobs and posts run in the test's own order.
#include "ui/trust/trust_area.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "area/testing/fakes.hpp"
#include "host/owner_activity.hpp"
#include "host/thread_clock.hpp"
#include "model/address_book.hpp"
#include "model/trusted_devices.hpp"
#include "ui/trust/logic.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/ui/edit_contact_dialog.hpp"
#include "zavc/ui/post.hpp"
#include "zavc/ui/trusted_devices_page.hpp"
#include "zavc/ui/ui_test.hpp"

using namespace zavc;
using namespace zavc::ui::trust;
using zavc::account::trust::TrustedDevice;

namespace {

std::shared_ptr<const sign::DeviceKey> own_key() {
  std::array<std::uint8_t, 32> seed;
  seed.fill(0x42);
  return std::make_shared<const sign::DeviceKey>(sign::DeviceKey::from_seed(seed));
}

TrustedDevice stored(std::uint8_t fill, std::string name, std::uint64_t added) {
  TrustedDevice d;
  d.key.fill(fill);
  d.name = std::move(name);
  d.added = added;
  d.last_used = added + 5;
  d.input = true;
  return d;
}

QString key_of(std::uint8_t fill) {
  sign::Key32 k;
  k.fill(fill);
  return QString::fromStdString(hex::encode(k));
}

struct Fixture : ::testing::Test {
  test::TempDir dir;
  std::shared_ptr<area::testing::ManualServices> services = std::make_shared<area::testing::ManualServices>();
  host::VirtualThreadClock thread_clock;
  std::shared_ptr<host::OwnerActivity> activity = std::make_shared<host::OwnerActivity>(thread_clock);
  std::shared_ptr<zavc::account::trust::TrustList> list =
      std::make_shared<zavc::account::trust::TrustList>(dir / "trusted.txt", own_key());
  std::shared_ptr<model::TrustedDevices> trusted = std::make_shared<model::TrustedDevices>();
  ui::TrustedDevicesPageFacade page;
  std::deque<std::function<void()>>& jobs = services->queue;
  QStringList flashes;
  int trust_changed = 0;
  core::Runtime runtime{1};
  std::shared_ptr<model::AddressBook> book = model::AddressBook::on_pool(dir.path(), runtime.executor());
  std::shared_ptr<TrustArea> area;

  void SetUp() override {
    ui::test::ensure_gui();
    ui::test::check_model(page.trusted_rows());
    TrustDeps deps;
    trusted->set_list(list);
    QObject::connect(trusted.get(), &model::TrustedDevices::changed, [this] { ++trust_changed; });
    deps.trusted = trusted;
    deps.book = book;
    deps.flash = [this](ui::MainWindow*, const QString& t) { flashes << t; };
    services->manual_clock.set_wall(core::WallTime(std::chrono::seconds(1'000'000)));
    deps.owner_activity = activity;
    deps.services = services;
    area = std::make_shared<TrustArea>(std::move(deps));
    area->attach(&page, dir.path());
  }

  void drain() { services->run(); }
  // A press by remote input is held down, or none is.
  void remote_press(bool held) { activity->remote_buttons_held.store(held ? 1 : 0); }

  void trust(std::initializer_list<TrustedDevice> devices) {
    for (const auto& d : devices) ASSERT_TRUE(zavc::account::trust::persist_device(*list, d));
    area->refresh();
  }

  QStringList shown_names() {
    QStringList out;
    for (const auto& r : page.trusted_rows().rows()) out << r.name;
    return out;
  }
};

}  // namespace

TEST_F(Fixture, RemovingTrustRewritesTheSignedFileAndTheRows) {
  trust({stored(1, "Ноутбук", 100), stored(2, "Дом", 200)});
  EXPECT_EQ(shown_names(), (QStringList{"Дом", "Ноутбук"}));  // newest first

  Q_EMIT page.remove_trust(key_of(2));
  EXPECT_EQ(shown_names().size(), 2);  // nothing happens on the UI thread until the job is back
  drain();
  EXPECT_EQ(shown_names(), QStringList{"Ноутбук"});
  EXPECT_EQ(flashes, QStringList{QString::fromUtf8(zavc::account::trust::k_removed_notice)});
  EXPECT_EQ(trust_changed, 1);
  auto on_disk = zavc::account::trust::load_trusted_devices(list->path(), *own_key());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_EQ(on_disk[0].name, "Ноутбук");

  // An unknown key flashes nothing but still rebuilds.
  Q_EMIT page.remove_trust(key_of(9));
  drain();
  EXPECT_EQ(flashes.size(), 1);
  EXPECT_EQ(trust_changed, 2);
}

// A device is shown by the name the user gave it in the book, and follows
// the book's changes.
TEST_F(Fixture, TheBooksNameStandsForTheDeviceAndFollowsTheBook) {
  auto d = stored(1, "vm", 100);
  d.id_text = "482-913-053";
  trust({d});
  // The book tells its change through the UI loop; the fixture's own writes are done.
  ui::LoopScope loop;
  ASSERT_EQ(page.trusted_rows().size(), 1);
  EXPECT_EQ(page.trusted_rows().rows()[0].name, "vm");
  EXPECT_EQ(page.trusted_rows().rows()[0].device_id, "482 913 053");
  book->upsert("482 913 053", "Ноутбук Иры", 1);
  ASSERT_TRUE(book->flush());
  QCoreApplication::processEvents();
  EXPECT_EQ(page.trusted_rows().rows()[0].name, "Ноутбук Иры");
  EXPECT_EQ(page.trusted_rows().rows()[0].device_id, "482 913 053");
}

TEST_F(Fixture, RemoteInputNeverRemovesOrRevokes) {
  trust({stored(1, "Ноутбук", 100)});
  ASSERT_TRUE(core::write_file_atomic(dir / "admin-always.txt", key_of(1).toStdString() + " Ноутбук\n"));
  area->refresh_admin_always();
  remote_press(true);
  Q_EMIT page.remove_trust(key_of(1));
  Q_EMIT page.revoke_admin_always(key_of(1));
  area->change_rights(key_of(1), false, false, false);
  EXPECT_TRUE(jobs.empty());
  drain();
  EXPECT_EQ(shown_names(), QStringList{"Ноутбук"});
  EXPECT_EQ(page.admin_always_rows().size(), 1);
  EXPECT_TRUE(flashes.isEmpty());
}

TEST_F(Fixture, ChangingRightsKeepsTimesAndAFailedWriteSaysSo) {
  trust({stored(1, "Ноутбук", 100)});
  area->change_rights(key_of(1), false, true, true);
  drain();
  auto on_disk = zavc::account::trust::load_trusted_devices(list->path(), *own_key());
  ASSERT_EQ(on_disk.size(), 1u);
  EXPECT_FALSE(on_disk[0].input);
  EXPECT_TRUE(on_disk[0].clipboard);
  EXPECT_TRUE(on_disk[0].files);
  EXPECT_EQ(on_disk[0].added, 100u);
  EXPECT_EQ(on_disk[0].last_used, 105u);
  EXPECT_EQ(flashes, QStringList{QString::fromUtf8(k_rights_changed_notice)});
  EXPECT_FALSE(page.trusted_rows().rows().at(0).allow_control);

  // The list's file cannot be written (a folder stands in its place): the
  // change stays in memory, the user is told.
  std::filesystem::remove(list->path());
  std::filesystem::create_directory(list->path());
  area->change_rights(key_of(1), true, true, true);
  drain();
  EXPECT_EQ(flashes.last(), QString::fromUtf8(k_not_saved_notice));
  EXPECT_TRUE(page.trusted_rows().rows().at(0).allow_control);

  // No such device: nothing stored, nothing flashed.
  const auto count = flashes.size();
  area->change_rights(key_of(7), true, true, true);
  drain();
  EXPECT_EQ(flashes.size(), count);
}

// The contact dialog's switches and its remove button act on the same list
// (and under the same guard) as the trusted page.
TEST_F(Fixture, TheContactDialogChangesRightsAndRemovesTrust) {
  ui::EditContactDialogFacade dialog;
  area->attach_contact_dialog(&dialog);
  trust({stored(1, "Ноутбук", 100), stored(2, "Дом", 200)});

  Q_EMIT dialog.trusted_rights_changed(key_of(1), false, true, false);
  drain();
  auto on_disk = zavc::account::trust::load_trusted_devices(list->path(), *own_key());
  ASSERT_EQ(on_disk.size(), 2u);
  const auto& laptop = on_disk[0].name == "Ноутбук" ? on_disk[0] : on_disk[1];
  EXPECT_FALSE(laptop.input);
  EXPECT_TRUE(laptop.clipboard);
  EXPECT_FALSE(laptop.files);

  remote_press(true);
  Q_EMIT dialog.remove_contact_trust(key_of(2));
  EXPECT_TRUE(jobs.empty());
  remote_press(false);
  Q_EMIT dialog.remove_contact_trust(key_of(2));
  drain();
  EXPECT_EQ(shown_names(), QStringList{"Ноутбук"});
  EXPECT_EQ(zavc::account::trust::load_trusted_devices(list->path(), *own_key()).size(), 1u);
  EXPECT_EQ(trust_changed, 2);
}

TEST_F(Fixture, RevokingAGrantFlashesOnlyOnAMatch) {
  ASSERT_TRUE(core::write_file_atomic(dir / "admin-always.txt",
                                      key_of(1).toStdString() + " Ноутбук\n" + key_of(2).toStdString() + " Дом\n"));
  area->refresh_admin_always();
  ASSERT_EQ(page.admin_always_rows().size(), 2);

  Q_EMIT page.revoke_admin_always(key_of(3));
  drain();
  EXPECT_TRUE(flashes.isEmpty());

  Q_EMIT page.revoke_admin_always(key_of(1).toUpper());
  drain();
  EXPECT_EQ(flashes, QStringList{QString::fromUtf8(k_revoked_notice)});
  ASSERT_EQ(page.admin_always_rows().size(), 1);
  EXPECT_EQ(page.admin_always_rows().rows()[0].name, "Дом");
}

TEST_F(Fixture, WithoutTheListTheActionsDoNothing) {
  list.reset();
  trusted->set_list(nullptr);
  trust_changed = 0;
  Q_EMIT page.remove_trust(key_of(1));
  area->change_rights(key_of(1), true, true, true);
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(trust_changed, 0);
  EXPECT_EQ(page.trusted_rows().size(), 0);
}

TEST_F(Fixture, TheAdministratorSwitchFailsHereAndRereadsTheGrants) {
  Q_EMIT page.admin_mode_toggled(true);
  EXPECT_TRUE(page.admin_mode_waiting()) << "busy while the setup runs";
  // A grant written meanwhile shows once the setup has answered.
  ASSERT_TRUE(core::write_file_atomic(dir / "admin-always.txt", key_of(1).toStdString() + " Ноутбук\n"));
  drain();
  EXPECT_FALSE(page.admin_mode_waiting());
  EXPECT_EQ(flashes, QStringList{"Не получилось: только на Windows"});
  EXPECT_EQ(page.admin_always_rows().size(), 1);
}
