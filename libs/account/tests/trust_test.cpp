#include <gtest/gtest.h>

#include <fmt/format.h>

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
  trust::TrustList list;
  list.path = dir / "trusted.txt";
  list.own_key = own_key();
  list.devices = {device(0xaa, "A"), device(0xbb, "B\tevil\nline"), device(0xaa, "A again")};

  std::string upper = hex_of(0xaa);
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  auto none = trust::remove_device(list, upper);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_FALSE(trust::removal_notice(none));
  EXPECT_FALSE(std::filesystem::exists(list.path));
  EXPECT_EQ(list.devices.size(), 3u);

  auto removed = trust::remove_device(list, hex_of(0xaa));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_EQ(trust::removal_notice(removed), std::string(trust::k_removed_notice));
  ASSERT_EQ(list.devices.size(), 1u);
  EXPECT_EQ(list.devices[0].name, "B\tevil\nline");

  auto text = core::read_file(list.path);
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
  trust::TrustList list;
  list.path = dir / "file" / "trusted.txt";
  list.own_key = own_key();
  list.devices = {device(0xaa, "A")};
  auto r = trust::remove_device(list, hex_of(0xaa));
  ASSERT_FALSE(r);
  EXPECT_TRUE(list.devices.empty());
  auto notice = trust::removal_notice(r);
  ASSERT_TRUE(notice);
  EXPECT_NE(*notice, trust::k_removed_notice);
  EXPECT_EQ(notice->rfind("Доверие убрано только до перезапуска: список доверенных не сохранён", 0), 0u);
}
