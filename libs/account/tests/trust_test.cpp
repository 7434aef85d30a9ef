#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "zavc/account/trust.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/testing/support.hpp"

using namespace zavc;
using namespace zavc::account;

namespace {

std::shared_ptr<const sign::DeviceKey> own_key() {
  std::array<std::uint8_t, 32> seed;
  seed.fill(0x31);
  return std::make_shared<const sign::DeviceKey>(sign::DeviceKey::from_seed(seed));
}

trust::TrustedDevice device(std::uint8_t fill, std::string name) {
  trust::TrustedDevice d;
  d.key.fill(fill);
  d.id_text = "111-222-333";
  d.name = std::move(name);
  d.added = 10;
  d.last_used = 20;
  d.input = true;
  d.files = true;
  return d;
}

std::string hex_of(std::uint8_t fill) {
  std::string s;
  for (int i = 0; i < 32; ++i) s += fmt::format("{:02x}", fill);
  return s;
}

}  // namespace

TEST(Trust, CleanName) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {std::string(70, 'x'), std::string(64, 'x')},
      {"  Ноутбук\n", "Ноутбук"},
      {"\t\x01\x7f\u0085", ""},
      {std::string(10, '\t') + std::string(64, 'y'), std::string(64, 'y')},
      {"a\tb\rc\u009fd", "abcd"},
      {std::string(63, 'z') + "\u00a0w", std::string(63, 'z')},  // the 64th kept is white space, trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(trust::clean_name(c.in), c.out) << c.in;
}

TEST(Trust, RemovesEveryMatchAndSavesSignedList) {
  test::TempDir dir;
  trust::TrustList list(dir / "trusted.txt", own_key(),
                        {device(0xaa, "A"), device(0xbb, "B\tevil\nline"), device(0xaa, "A again")});

  std::string upper = hex_of(0xaa);
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  auto none = trust::remove_device(list, upper);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(trust::removal_notice(none));
  EXPECT_FALSE(std::filesystem::exists(list.path()));
  EXPECT_EQ(list.devices().size(), 3u);

  auto removed = trust::remove_device(list, hex_of(0xaa));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_EQ(trust::removal_notice(removed), std::string(trust::k_removed_notice));
  ASSERT_EQ(list.devices().size(), 1u);
  EXPECT_EQ(list.devices()[0].name, "B\tevil\nline");

  auto text = core::read_file(list.path());
  ASSERT_TRUE(text);
  std::string body =
      "# Zavlink — доверенные устройства. Подписано ключом этого компьютера: правка вручную делает список "
      "недействительным.\n" +
      hex_of(0xbb) + "\t111-222-333\tBevilline\tif\t10\t20\n";
  ASSERT_EQ(text->substr(0, body.size()), body);
  std::string sig_line = text->substr(body.size());
  ASSERT_EQ(sig_line.substr(0, 4), "sig\t");
  ASSERT_EQ(sig_line.size(), 4 + 128 + 1u);
  std::string sig;
  for (std::size_t i = 4; i < 4 + 128; i += 2) sig += static_cast<char>(std::stoi(sig_line.substr(i, 2), nullptr, 16));
  EXPECT_TRUE(sign::crypto::verify(own_key()->verifying_key(), sign::SignContext::TrustList, body, sig));
}

TEST(Trust, FlagsColumn) {
  auto d = device(1, "n");
  d.input = d.clipboard = d.files = false;
  EXPECT_NE(trust::compose_trusted_devices({d}).find("\tn\t-\t10\t20\n"), std::string::npos);
  d.clipboard = true;
  EXPECT_NE(trust::compose_trusted_devices({d}).find("\tn\tc\t10\t20\n"), std::string::npos);
  d.input = d.files = true;
  EXPECT_NE(trust::compose_trusted_devices({d}).find("\tn\ticf\t10\t20\n"), std::string::npos);
}

// A list that cannot be saved still trusts the device after a restart: the
// user is told so instead of "Доверие убрано".
TEST(Trust, FailedSaveIsReported) {
  test::TempDir dir;
  ASSERT_TRUE(core::write_file_atomic(dir / "file", "x"));
  trust::TrustList list(dir / "file" / "trusted.txt", own_key(), {device(0xaa, "A")});
  auto r = trust::remove_device(list, hex_of(0xaa));
  ASSERT_FALSE(r);
  EXPECT_TRUE(list.devices().empty());
  auto notice = trust::removal_notice(r);
  ASSERT_TRUE(notice);
  EXPECT_NE(*notice, trust::k_removed_notice);
  EXPECT_EQ(notice->rfind("Доверие убрано только до перезапуска: список доверенных не сохранён", 0), 0u);
}

// Written, signed, read back; damaged lines of a signed file are skipped one by one.
TEST(Trust, SavedListReadsBack) {
  test::TempDir dir;
  auto key = own_key();
  auto path = dir / "trusted.txt";
  auto none = device(0x01, "Без прав");
  none.input = none.files = false;
  std::vector<trust::TrustedDevice> devices = {device(0xaa, "A"), none};
  ASSERT_TRUE(trust::save_trusted_devices(path, devices, *key));
  EXPECT_EQ(trust::load_trusted_devices(path, *key), devices);

  ASSERT_TRUE(trust::save_trusted_devices(path, {}, *key));
  EXPECT_TRUE(trust::load_trusted_devices(path, *key).empty());
  EXPECT_TRUE(std::filesystem::exists(path)) << "an empty signed list is valid";
  EXPECT_TRUE(trust::load_trusted_devices(dir / "missing.txt", *key).empty());

  const std::string k = hex_of(0xcc);
  std::string upper = k;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  auto read = trust::read_trusted_lines("# header\n\n" + k + "\tid\tname\tif\t+5\t6\textra\r\n" +  // kept
                                        k + "\tid\tname\t-\t5\n" +                                 // 5 fields
                                        k.substr(2) + "\tid\tname\t-\t5\t6\n" +                    // short key
                                        k + "\tid\tname\t-\t-5\t6\n" +                             // bad number
                                        k + "\tid\tname\t-\t18446744073709551616\t6\n" +           // too big
                                        upper + "\t\t\tc\t1\t2");
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].added, 5u);
  EXPECT_EQ(read[0].last_used, 6u);
  EXPECT_TRUE(read[0].input && read[0].files && !read[0].clipboard);
  EXPECT_EQ(read[1].key, read[0].key);
  EXPECT_TRUE(read[1].clipboard && !read[1].input);
}

// One changed byte before the signature line, a missing signature, or a key
// of another computer: the file is set aside and nobody is trusted.
TEST(Trust, TamperedListIsSetAside) {
  auto key = own_key();
  std::array<std::uint8_t, 32> other_seed;
  other_seed.fill(0x77);
  auto other = sign::DeviceKey::from_seed(other_seed);
  struct Case {
    const char* what;
    std::function<std::string(std::string)> change;
    const sign::DeviceKey* signer;
  } cases[] = {
      {"header word", [](std::string t) { return t.replace(t.find("Zavlink"), 7, "Zavlinq"); }, nullptr},
      {"rights", [](std::string t) { return t.replace(t.find("\tif\t"), 4, "\ticf\t"); }, nullptr},
      {"no signature", [](std::string t) { return t.substr(0, t.rfind("sig\t")); }, nullptr},
      {"short signature", [](std::string t) { return t.substr(0, t.size() - 3) + "\n"; }, nullptr},
      {"other key", [](std::string t) { return t; }, &other},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    auto path = dir / "trusted.txt";
    ASSERT_TRUE(trust::save_trusted_devices(path, {device(0xaa, "A")}, c.signer ? *c.signer : *key));
    auto text = core::read_file(path);
    ASSERT_TRUE(text);
    ASSERT_TRUE(core::write_file_atomic(path, c.change(*text)));
    ASSERT_TRUE(core::write_file_atomic(dir / "trusted.txt.invalid", "older"));
    EXPECT_TRUE(trust::load_trusted_devices(path, *key).empty()) << c.what;
    EXPECT_FALSE(std::filesystem::exists(path)) << c.what;
    EXPECT_EQ(core::read_file(dir / "trusted.txt.invalid").value_or(""), c.change(*text)) << c.what;
  }
}

TEST(Trust, AddOrUpdateKeepsAddedAndStopsAtTwenty) {
  test::TempDir dir;
  trust::TrustList list(dir / "trusted.txt", own_key());
  for (int i = 0; i < 20; ++i) {
    auto d = device(static_cast<std::uint8_t>(i + 1), fmt::format("D{}", i));
    d.added = d.last_used = 100 + static_cast<std::uint64_t>(i);
    ASSERT_TRUE(trust::persist_device(list, d));
  }
  auto again = device(5, "Renamed");
  again.added = again.last_used = 999;
  again.input = false;
  ASSERT_TRUE(trust::persist_device(list, again));
  EXPECT_EQ(list.devices()[4].added, 104u) << "the first grant's time stays";
  EXPECT_EQ(list.devices()[4].last_used, 999u);
  EXPECT_EQ(list.devices()[4].name, "Renamed");
  EXPECT_FALSE(list.devices()[4].input);

  auto r = trust::persist_device(list, device(0xee, "21st"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().full(), "доверенных устройств уже 20 — уберите лишние");
  EXPECT_EQ(list.devices().size(), 20u);
  EXPECT_FALSE(trust::is_trusted(list, device(0xee, "").key));
  EXPECT_TRUE(trust::is_trusted(list, again.key));
  EXPECT_EQ(trust::load_trusted_devices(list.path(), *list.own_key()), list.devices());

  // Newest first by the later of the two times; ties keep list order.
  auto changed = list.devices();
  changed[0].last_used = 999;
  list.set_devices(changed);
  auto snap = trust::sorted_snapshot(list);
  ASSERT_EQ(snap.size(), 20u);
  EXPECT_EQ(snap[0].key, list.devices()[0].key);
  EXPECT_EQ(snap[1].key, list.devices()[4].key);
  EXPECT_EQ(snap[2].name, "D19");
  EXPECT_EQ(snap[19].name, "D1");
}

// Changes and saves from several threads at once: the entries are guarded
// apart from the writes, and the file ends as the newest entries.
TEST(Trust, ConcurrentChangesEndWithTheNewestListOnDisk) {
  test::TempDir dir;
  trust::TrustList list(dir / "trusted.txt", own_key());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&list, t] {
      for (int i = 0; i < 5; ++i) {
        auto d = device(static_cast<std::uint8_t>(t * 5 + i + 1), fmt::format("T{}-{}", t, i));
        EXPECT_TRUE(trust::persist_device(list, d));
        EXPECT_TRUE(trust::is_trusted(list, d.key));
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(list.devices().size(), 20u);
  EXPECT_EQ(trust::load_trusted_devices(list.path(), *own_key()), list.devices());
}
