/*
 * Fetches the update manifest from the fixture's site and checks the parsed result or the exact
 * error text. publish() puts up a manifest with its signature, put_file() a bare file, and drive()
 * runs the client's operation to its result. A fetch answers in two layers: the Result says
 * whether the exchange worked, the optional inside whether a newer version exists. Later tests
 * cover stalls on a manual clock, connections that cannot be made, and a proxy between client and
 * site.
 */
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "update_fixture.hpp"
#include "zavc/update/download.hpp"

using namespace zavc;
using test::UpdateSiteTest;

namespace {

// An unexpected success turns into "(ok)", so a failed comparison shows it instead of reading an
// error that is not there.
std::string error_text(const Result<std::optional<update::Manifest>>& r) { return r ? "(ok)" : r.error().full(); }

}  // namespace

TEST_F(UpdateSiteTest, FetchFindsANewerSignedManifest) {
  publish(manifest_for("0.31.2", "zavlink-mac-0.31.2.zip", "zip"));
  auto r = drive(update::fetch_manifest(client()));
  ASSERT_TRUE(r) << r.error().full();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->version, "0.31.2");
  EXPECT_EQ((*r)->notes, "Новое");
  ASSERT_TRUE((*r)->mac);
  EXPECT_EQ((*r)->mac->url, site_->base_url() + "/zavlink-mac-0.31.2.zip");
  // One request for latest.json and one for its signature.
  EXPECT_EQ(site_->requests(), 2u);
}

TEST_F(UpdateSiteTest, FetchReportsNoNewerVersion) {
  publish(manifest_for("0.30", "a.zip", "zip"));
  auto r = drive(update::fetch_manifest(client()));
  ASSERT_TRUE(r) << r.error().full();
  // Having nothing newer is a success with an empty optional, not an error.
  EXPECT_FALSE(r->has_value());
}

TEST_F(UpdateSiteTest, FetchErrorsOfTheSite) {
  // Only the manifest: the signature file answers 404.
  put_file("latest.json", manifest_for("0.31", "a.zip", "zip"));
  EXPECT_EQ(error_text(drive(update::fetch_manifest(client()))), "сайт обновлений ответил 404");

  // Served bytes differ from the signed ones by one space.
  std::string m = manifest_for("0.31", "a.zip", "zip");
  publish(m);
  // The signature from publish(m) stays in place. JSON ignores a trailing space, so the refusal
  // shows that the signature is checked over the raw bytes.
  put_file("latest.json", m + " ");
  EXPECT_EQ(error_text(drive(update::fetch_manifest(client()))),
            "подпись манифеста не сходится — это не обновление Zavlink");

  // A body past 64 KiB is refused whatever it holds.
  publish(std::string(65'537, ' '));
  // 65537 bytes is one past 64 KiB, and the size error wins although the body is properly signed.
  EXPECT_EQ(error_text(drive(update::fetch_manifest(client()))), "манифест слишком большой");
  publish(std::string(65'536 - 2, ' ') + "{}");
  // 65534 spaces and "{}" make exactly 65536 bytes: the size and the signature pass, and the empty
  // object then fails as a manifest.
  EXPECT_EQ(drive(update::fetch_manifest(client())).error().text(), "манифест не разобран");
}

TEST_F(UpdateSiteTest, HttpGetRequestsTheFileUnderTheBase) {
  put_file("notes.txt", "привет");
  auto r = drive(update::http_get(client(), "notes.txt"));
  ASSERT_TRUE(r) << r.error().full();
  EXPECT_EQ(*r, "привет");
  auto missing = drive(update::http_get(client(), "nothing.txt"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().full(), "сайт обновлений ответил 404");
}

TEST_F(UpdateSiteTest, SiteThatSendsNoHeadTimesOutOnTheClock) {
  publish(manifest_for("0.31", "a.zip", "zip"));
  site_->faults().stall_head = true;
  auto r = drive(update::fetch_manifest(client(true)), std::chrono::seconds(31));
  EXPECT_EQ(error_text(r), "сайт обновлений не отвечает");
}

TEST_F(UpdateSiteTest, BodyThatStallsEndsTheCheck) {
  publish(manifest_for("0.31", "a.zip", "zip"));
  // The head and ten bytes get through, so the error speaks of data that stopped coming, not of a
  // site that does not answer.
  site_->faults().stall_body_after = 10;
  // The head timeout is far beyond the 31 s steps, which leaves the limit on a silent body to end
  // the fetch.
  auto r = drive(update::fetch_manifest(client(true, true, std::chrono::hours(1'000'000))), std::chrono::seconds(31));
  EXPECT_EQ(error_text(r), "ответ не получен (сайт обновлений перестал присылать данные)");
}

TEST_F(UpdateSiteTest, TransportErrorsNameNoAddress) {
  // A port that refuses: bound, then closed.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed port asks the system for any free one; getsockname below reads back which it chose.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const int port = ntohs(a.sin_port);
  ::close(s);

  auto refused = update::UpdateClient::create(
      {.base_url = "https://127.0.0.1:" + std::to_string(port) + "/download", .key = public_});
  // Creating a client does not connect, so the closed port shows up only in the fetch.
  ASSERT_TRUE(refused);
  auto r = drive(update::fetch_manifest(*refused));
  EXPECT_EQ(error_text(r), "сайт обновлений недоступен (соединение не установлено)");

  // The site's own certificate is not in the system's trust store.
  publish(manifest_for("0.31", "a.zip", "zip"));
  // The second argument withholds the site's certificate from the client, so verification fails
  // before any manifest is read.
  auto untrusted = drive(update::fetch_manifest(client(false, false)));
  EXPECT_EQ(error_text(untrusted), "сайт обновлений недоступен (сертификат сервера не прошёл проверку)");

  auto bad = update::UpdateClient::create({.base_url = "https://exa mple/download", .key = public_});
  // The space in the host name is not caught here either; the first request reports it.
  ASSERT_TRUE(bad);
  auto malformed = drive(update::fetch_manifest(*bad));
  ASSERT_FALSE(malformed);
  // Only the opening words are fixed; the reason in brackets is left open.
  EXPECT_TRUE(malformed.error().text().starts_with("сайт обновлений недоступен (")) << malformed.error().text();

  // Neither the host nor the refused port may appear in a text. The port is the one bound above,
  // not the site's own.
  for (const auto& text : {error_text(r), error_text(untrusted)}) {
    EXPECT_EQ(text.find("127.0.0.1"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::to_string(port)), std::string::npos) << text;
  }
}

TEST_F(UpdateSiteTest, ProxyTunnelIsNotTakenForTheSitesAnswer) {
  // The proxy's own "200 Connection established" comes before the site's
  // head: checks and downloads must read the site's status, not that one.
  test::ConnectProxy proxy;
  ::setenv("https_proxy", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  ::unsetenv("NO_PROXY");
  ::unsetenv("no_proxy");

  // Requests now go through the proxy. The no_proxy variables are cleared because an entry
  // matching the site's address would send them around it.
  const std::string bytes = test::random_bytes(50'000);
  put_file("zavlink-mac-0.31.2.zip", bytes);
  // The real bytes are passed here, not the "zip" filler of other tests, because this archive is
  // downloaded and must match its size and digest.
  publish(manifest_for("0.31.2", "zavlink-mac-0.31.2.zip", bytes));
  auto found = drive(update::fetch_manifest(client()));
  ASSERT_TRUE(found) << found.error().full();
  ASSERT_TRUE(found->has_value());

  auto missing = drive(update::http_get(client(), "nothing.txt"));
  ASSERT_FALSE(missing);
  // Taking the proxy's 200 for the answer would make this request look like a success.
  EXPECT_EQ(missing.error().full(), "сайт обновлений ответил 404");

  const auto dest = dir_ / "dl" / "zavlink-mac-0.31.2.zip";
  // A null reporter is allowed: the download then runs without posting progress.
  auto got = drive(update::download(client(), *(*found)->mac, dest, nullptr));
  ASSERT_TRUE(got) << got.error().full();
  EXPECT_EQ(std::filesystem::file_size(dest), bytes.size());
  // Manifest, signature, missing file and archive are four requests, each expected to open a
  // tunnel; more are tolerated.
  EXPECT_GE(proxy.tunnels(), 4);
  ::unsetenv("https_proxy");
}
