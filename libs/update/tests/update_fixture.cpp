#include "update_fixture.hpp"

#include <sodium.h>

#include <fstream>

#include <fmt/format.h>

#include "zavc/core/fs.hpp"

namespace zavc::test {

void UpdateSiteTest::SetUp() {
  // The site is on loopback: a proxy from the environment must not take the requests.
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ASSERT_GE(sodium_init(), 0);
  crypto_sign_keypair(public_.data(), secret_.data());
  site_dir_ = dir_ / "site";
  std::filesystem::create_directory(site_dir_);
  auto site = server::UpdateSite::start({.folder = site_dir_});
  ASSERT_TRUE(site) << site.error().full();
  site_ = std::move(*site);
  runtime_ = std::make_unique<core::Runtime>(1);
}

void UpdateSiteTest::TearDown() {
  if (site_) site_->stop();
  if (runtime_) runtime_->shutdown();
}

std::shared_ptr<const update::UpdateClient> UpdateSiteTest::client(bool manual_clock, bool trust_site,
                                                                   core::Duration head_timeout) {
  update::ClientOptions o;
  o.head_timeout = head_timeout;
  o.base_url = site_->base_url();
  o.key = public_;
  if (trust_site) o.extra_ca_pem = site_->certificate_pem();
  if (manual_clock) o.clock = &clock_;
  auto c = update::UpdateClient::create(std::move(o));
  EXPECT_TRUE(c) << c.error().full();
  return c ? *c : nullptr;
}

void UpdateSiteTest::put_file(const std::string& name, const std::string& bytes) {
  ASSERT_TRUE(core::write_file_atomic(site_dir_ / name, bytes, 0644));
}

void UpdateSiteTest::publish(const std::string& manifest) {
  ASSERT_TRUE(server::publish_manifest(site_dir_, manifest, secret_));
}

std::string UpdateSiteTest::manifest_for(const std::string& version, const std::string& mac_name, const std::string& bytes,
                                         std::optional<std::uint64_t> size, bool upper_digest) {
  std::string sha = sha256_hex(bytes);
  if (upper_digest) {
    for (char& c : sha) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::string base = site_->base_url();
  return fmt::format(
      R"({{"version": "{}", "notes": "Новое", )"
      R"("setup": {{"url": "{}/zavlink-setup.exe", "sha256": "{}", "size": 1}}, )"
      R"("portable": {{"url": "{}/zavlink.exe", "sha256": "{}", "size": 1}}, )"
      R"("mac": {{"url": "{}/{}", "sha256": "{}", "size": {}}}}})",
      version, base, std::string(64, '0'), base, std::string(64, '0'), base, mac_name, sha,
      size.value_or(bytes.size()));
}

std::string sha256_hex(const std::string& bytes) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[sizeof d * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, d, sizeof d);
  return hex;
}

std::string random_bytes(std::size_t n) {
  std::string s(n, '\0');
  randombytes_buf(s.data(), n);
  return s;
}

}  // namespace zavc::test
