// The server program's guards as a client meets them: account limits that
// count each client behind the HTTPS front by its own address, and a
// database only its owner may read.
#include <gtest/gtest.h>
#include <curl/curl.h>
#include <sys/stat.h>

#include <fstream>

#include "server.hpp"
#include "zavc/testing/support.hpp"

namespace zavc::server {
namespace {

using zavc::test::TempDir;

class ServerGuard : public ::testing::Test {
 protected:
  ServerGuard() : rt_(2) {}
  ~ServerGuard() override {
    server_.reset();
    rt_.shutdown();
  }
  void start(ServerOptions o) {
    o.key_file = dir_.path() / "server.key";
    auto s = Server::start(rt_.executor(), std::move(o));
    ASSERT_TRUE(s.has_value()) << s.error().full();
    server_ = std::move(*s);
  }
  TempDir dir_;
  core::Runtime rt_;
  std::unique_ptr<Server> server_;
};

// A login through the front from this source address: the HTTP status.
long login_from(const std::string& source, const std::string& url, const std::string& ca, const std::string& email) {
  CURL* c = curl_easy_init();
  if (c == nullptr) return -1;
  const std::string target = url + "/api/v1/account/login";
  const std::string body = R"({"email":")" + email + R"(","password":"wrong password"})";
  const std::string iface = "host!" + source;
  curl_blob blob{const_cast<char*>(ca.data()), ca.size(), CURL_BLOB_COPY};
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
  curl_easy_setopt(c, CURLOPT_URL, target.c_str());
  curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(c, CURLOPT_INTERFACE, iface.c_str());
  curl_easy_setopt(c, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(c, CURLOPT_TIMEOUT, 60L);
  curl_easy_setopt(
      c, CURLOPT_WRITEFUNCTION, +[](char*, std::size_t size, std::size_t n, void*) { return size * n; });
  long status = -1;
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(c);
  return status;
}

// The account API sees every request come from the front; its limits must
// still fall on the client that made the failures, not on everyone.
TEST_F(ServerGuard, AccountLimitsCountEachClientNotTheFront) {
  ServerOptions o;
  o.account_limits.address_failures = 2;
  start(std::move(o));
  const auto url = server_->https_url();
  const auto ca = server_->ca_pem();
  EXPECT_EQ(login_from("127.0.0.2", url, ca, "a@example.org"), 401);
  EXPECT_EQ(login_from("127.0.0.2", url, ca, "b@example.org"), 401);
  EXPECT_EQ(login_from("127.0.0.2", url, ca, "c@example.org"), 429);
  EXPECT_EQ(login_from("127.0.0.3", url, ca, "d@example.org"), 401);
}

// The database holds password hashes and mail: made 0600, and one an older
// server left readable to others is narrowed when opened.
TEST_F(ServerGuard, TheDatabaseIsTheOwnersAlone) {
  const auto older = dir_.path() / "older.db";
  std::ofstream(older).close();
  ::chmod(older.c_str(), 0644);
  for (const auto& db : {dir_.path() / "new.db", older}) {
    ServerOptions o;
    o.database = db.string();
    start(std::move(o));
    struct stat st {};
    ASSERT_EQ(::stat(db.c_str(), &st), 0) << db;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << db;
    server_.reset();
  }
}

}  // namespace
}  // namespace zavc::server
