#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <sodium.h>

#include <thread>

#include "update_site.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/core/hex.hpp"
#include "zavc/core/runtime.hpp"
#include "zavc/testing/support.hpp"
#include "zavc/update/client.hpp"
#include "zavc/update/manifest.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

class SiteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ASSERT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_.data(), secret_.data());
    folder_ = dir_ / "site";
    fs::create_directory(folder_);
    auto s = server::UpdateSite::start({.folder = folder_});
    ASSERT_TRUE(s) << s.error().full();
    site_ = std::move(*s);
    auto c = update::UpdateClient::create(
        {.base_url = site_->base_url(), .key = public_, .extra_ca_pem = site_->certificate_pem()});
    ASSERT_TRUE(c) << c.error().full();
    client_ = *c;
  }

  Result<std::string> get(const std::string& name) {
    return core::block_on(runtime_.executor(), update::http_get(client_, name));
  }

  test::TempDir dir_;
  fs::path folder_;
  update::PublicKey public_{};
  server::ManifestSecretKey secret_{};
  core::Runtime runtime_{1};
  std::unique_ptr<server::UpdateSite> site_;
  std::shared_ptr<const update::UpdateClient> client_;
};

}  // namespace

TEST_F(SiteTest, ServesTheFolderUnderTheDownloadPath) {
  EXPECT_EQ(site_->base_url(), "https://127.0.0.1:" + std::to_string(site_->port()) + "/download");
  ASSERT_TRUE(core::write_file_atomic(folder_ / "zavlink-mac-0.31.zip", "zip bytes", 0644));
  auto r = get("zavlink-mac-0.31.zip");
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(*r, "zip bytes");
}

TEST_F(SiteTest, ServesNothingOutsideThePlainFilesOfTheFolder) {
  ASSERT_TRUE(core::write_file_atomic(dir_ / "secret.txt", "secret", 0644));
  ASSERT_TRUE(core::write_file_atomic(folder_ / ".hidden", "hidden", 0644));
  fs::create_directory(folder_ / "sub");
  ASSERT_TRUE(core::write_file_atomic(folder_ / "sub" / "x", "x", 0644));
  fs::create_symlink(dir_ / "secret.txt", folder_ / "link");
  for (const char* name : {"../secret.txt", "%2e%2e%2fsecret.txt", "..%2Fsecret.txt", ".hidden", "sub/x", "sub%2Fx",
                           "link", "sub", "missing"}) {
    auto r = get(name);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().full(), "сайт обновлений ответил 404") << name;
  }
}

// A client that pauses inside its TLS handshake, as a loaded one may while
// it reads its trust store or checks the certificate, is still answered:
// its side of a TLS 1.3 handshake may be over while the site still waits.
TEST_F(SiteTest, AClientThatPausesInItsHandshakeIsAnswered) {
  asio::io_context io;
  asio::ip::tcp::socket sock(io);
  asio::error_code ec;
  sock.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), site_->port()), ec);
  ASSERT_FALSE(ec) << ec.message();
  // The pause is the client's behaviour under test, not a wait.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
  ASSERT_TRUE(ctx);
  std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
  SSL_set_fd(ssl.get(), sock.native_handle());
  ASSERT_EQ(SSL_connect(ssl.get()), 1) << "the site cut the handshake";
  const std::string request = "GET /download/missing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())), static_cast<int>(request.size()));
  std::string reply;
  char buf[4096];
  for (int n; (n = SSL_read(ssl.get(), buf, sizeof buf)) > 0;) reply.append(buf, static_cast<std::size_t>(n));
  EXPECT_TRUE(reply.starts_with("HTTP/1.1 404")) << reply;
}

TEST_F(SiteTest, PublishedManifestVerifiesUnderThePublicKey) {
  const std::string manifest = R"({"version": "0.31"})";
  ASSERT_TRUE(server::publish_manifest(folder_, manifest, secret_));
  auto body = get("latest.json");
  auto sig = get("latest.json.sig");
  ASSERT_TRUE(body && sig);
  EXPECT_EQ(*body, manifest);
  EXPECT_EQ(sig->size(), 89u);  // 88 Base64 characters and a line feed
  EXPECT_TRUE(update::verify_manifest(public_, *body, *sig));
  EXPECT_FALSE(update::verify_manifest(public_, *body + "\n", *sig));
}

// Twenty clients on another address drip a TLS record a byte a second: one
// source holds at most sixteen connections, the site still answers others,
// and the drippers are cut once their request window has passed.
TEST_F(SiteTest, SlowClientsDoNotStallTheSite) {
  ASSERT_TRUE(core::write_file_atomic(folder_ / "latest.json", "{}", 0644));
  asio::io_context io;
  using asio::ip::tcp;
  std::vector<tcp::socket> slow;
  for (int i = 0; i < 20; ++i) {
    tcp::socket s(io);
    s.open(tcp::v4());
    s.bind(tcp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
    asio::error_code ec;
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), site_->port()), ec);
    ASSERT_FALSE(ec) << ec.message();
    slow.push_back(std::move(s));
  }
  // A handshake record header promising 512 bytes, then its body.
  const std::uint8_t record[] = {0x16, 0x03, 0x01, 0x02, 0x00};
  std::atomic<bool> dripping{true};
  std::atomic<int> open{20};
  std::thread drip([&] {
    for (std::size_t at = 0; dripping; ++at) {
      int n = 0;
      for (auto& s : slow) {
        std::uint8_t b = at < sizeof record ? record[at] : 0x01;
        asio::error_code ec;
        if (s.is_open()) s.write_some(asio::buffer(&b, 1), ec);
        if (ec) s.close();
        n += s.is_open();
      }
      open = n;
      for (int i = 0; i < 10 && dripping; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  auto t0 = std::chrono::steady_clock::now();
  auto r = get("latest.json");
  EXPECT_TRUE(r) << r.error().full();
  // Answered while the drippers still hold their connections (they are cut
  // 10 s after they connected, 8 s from here): one fetch under the
  // sanitizers takes up to about 3 s on a loaded machine, so 6 s.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(6));
  EXPECT_TRUE(test::wait_until([&] { return open.load() == 0; }, std::chrono::seconds(20))) << open.load();
  dripping = false;
  drip.join();
}

// The local run's site from start to start: a site with the server's seed
// shows the same certificate each time, a release published on it is
// offered again after a restart on another port (its addresses rewritten),
// and a release whose archive is gone gives way to the build's own version.
TEST(LocalSite, APublishedReleaseAndTheCertificateOutliveARestart) {
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  test::TempDir dir;
  const fs::path folder = dir.path() / "update";
  const fs::path key = dir.path() / "update.key";
  fs::create_directory(folder);
  std::array<std::uint8_t, 32> seed{};
  seed.fill(7);
  core::Runtime rt{1};
  // One start of the site: its certificate, and what a fresh client of it is offered.
  auto start = [&](std::string* pem) -> Result<std::optional<update::Manifest>> {
    auto site = server::UpdateSite::start({.folder = folder, .tls_seed = seed});
    if (!site) return fail(site.error());
    ZAVC_ASSIGN_OR_RETURN(std::string public_hex, server::prepare_local_site(folder, key, (*site)->base_url()));
    update::ClientOptions o{.base_url = (*site)->base_url(), .extra_ca_pem = (*site)->certificate_pem()};
    EXPECT_TRUE(hex::decode_to(public_hex, o.key));
    ZAVC_ASSIGN_OR_RETURN(auto client, update::UpdateClient::create(std::move(o)));
    *pem = (*site)->certificate_pem();
    return core::block_on(rt.executor(), update::fetch_manifest(client));
  };

  std::string first_pem, pem;
  auto own = start(&first_pem);
  ASSERT_TRUE(own) << own.error().full();
  EXPECT_FALSE(own->has_value()) << "the build's own version is no newer one";

  ASSERT_TRUE(core::write_file_atomic(folder / "Zavlink-99.0-linux.zip", "zip bytes", 0644));
  auto secret = server::site_secret_key(key);
  ASSERT_TRUE(secret) << secret.error().full();
  auto site = server::UpdateSite::start({.folder = folder, .tls_seed = seed});
  ASSERT_TRUE(site);
  ASSERT_TRUE(server::publish_release(folder, (*site)->base_url(),
                                      {"99.0", "Заметки \"в кавычках\"", "Zavlink-99.0-linux.zip"}, *secret));
  site->reset();

  auto again = start(&pem);
  ASSERT_TRUE(again) << again.error().full();
  EXPECT_EQ(pem, first_pem);
  ASSERT_TRUE(again->has_value());
  EXPECT_EQ((*again)->version, "99.0");
  EXPECT_EQ((*again)->notes, "Заметки \"в кавычках\"");
  ASSERT_TRUE((*again)->linux_bundle);
  EXPECT_TRUE((*again)->linux_bundle->url.ends_with("/download/Zavlink-99.0-linux.zip"));
  EXPECT_EQ((*again)->linux_bundle->size, 9u);

  fs::remove(folder / "Zavlink-99.0-linux.zip");
  auto gone = start(&pem);
  ASSERT_TRUE(gone) << gone.error().full();
  EXPECT_FALSE(gone->has_value());
  rt.shutdown();
}
