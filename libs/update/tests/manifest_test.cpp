#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdlib>
#include <optional>

#include <fmt/format.h>

#include "zavc/update/client.hpp"
#include "zavc/update/download.hpp"
#include "zavc/update/install.hpp"
#include "zavc/update/manifest.hpp"
#include "zavc/update/settings.hpp"

using namespace zavc;
using update::Version;

namespace {

const std::string k_base = "https://updates.example/download";
const std::string k_sha = std::string(64, 'a');

std::string asset_json(const std::string& url, const std::string& sha = k_sha, const std::string& size = "1000") {
  return fmt::format(R"({{"url": "{}", "sha256": "{}", "size": {}}})", url, sha, size);
}

// A manifest whose every part is valid unless a test replaces it.
struct ManifestText {
  std::string version = "\"0.31\"";
  std::optional<std::string> notes = "\"Исправления\"";
  std::string setup = asset_json(k_base + "/zavlink-setup-0.31.exe");
  std::string portable = asset_json(k_base + "/zavlink-0.31.exe");
  std::optional<std::string> mac = asset_json(k_base + "/zavlink-mac-0.31.zip");
  std::string extra;

  std::string text() const {
    std::string s = "{\"version\": " + version;
    if (notes) s += ", \"notes\": " + *notes;
    s += ", \"setup\": " + setup + ", \"portable\": " + portable;
    if (mac) s += ", \"mac\": " + *mac;
    s += extra + "}";
    return s;
  }
};

class Signer {
 public:
  Signer() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(pk_.data(), sk_);
  }
  const update::PublicKey& key() const { return pk_; }

  // Base64 of the signature over exactly these bytes (label included by the caller).
  std::string sign_raw(std::string_view message) const {
    unsigned char sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk_);
    char b64[sodium_base64_ENCODED_LEN(crypto_sign_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, sig, sizeof sig, sodium_base64_VARIANT_ORIGINAL);
    return b64;
  }
  std::string sign(std::string_view manifest) const { return sign_raw(update::signed_message(manifest)); }

  Result<std::optional<update::Manifest>> check(const std::string& manifest) const {
    return update::check_manifest(pk_, k_base, manifest, sign(manifest) + "\n");
  }

 private:
  update::PublicKey pk_{};
  unsigned char sk_[crypto_sign_SECRETKEYBYTES];
};

std::string error_of(const Result<std::optional<update::Manifest>>& r) {
  if (r) return "(ok)";
  return r.error().full();
}

}  // namespace

TEST(Version, ParseTable) {
  struct Case {
    const char* text;
    std::optional<Version> want;
  };
  const Case cases[] = {
      {"0.31", Version{0, 31, 0}},
      {" 1.2.3\n", Version{1, 2, 3}},
      {"+1.2", Version{1, 2, 0}},
      {"1.+2.+3", Version{1, 2, 3}},
      {"\u00a00.30.0\u3000", Version{0, 30, 0}},  // Unicode white space is trimmed
      {"4294967295.0.4294967295", Version{4294967295u, 0, 4294967295u}},
      {"007.010", Version{7, 10, 0}},
      {"1", std::nullopt},
      {"1.2.3.4", std::nullopt},
      {"1.2.3.", std::nullopt},
      {"1..2", std::nullopt},
      {"v1.2", std::nullopt},
      {"4294967296.0", std::nullopt},
      {"1.99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {".1", std::nullopt},
      {"1.", std::nullopt},
      {"+.1", std::nullopt},
      {"++1.2", std::nullopt},
      {"-1.2", std::nullopt},
      {"1.-0", std::nullopt},
      {"1. 2", std::nullopt},
      {"1.2 ", Version{1, 2, 0}},
      {"1.2b", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(update::parse_dotted_version(c.text), c.want) << "«" << c.text << "»";
  }
}

TEST(Version, CompareAndDisplay) {
  auto v = [](const char* t) { return *update::parse_dotted_version(t); };
  EXPECT_EQ(v("0.30"), v("0.30.0"));
  EXPECT_GT(v("0.30.1"), v("0.30"));
  EXPECT_GT(v("1.0"), v("0.99.99"));
  EXPECT_LT(v("0.29.9"), v("0.30"));
  EXPECT_GT(v("0.31"), v("0.30.4294967295"));

  EXPECT_EQ(update::display_version(Version{0, 30, 0}), "0.30");
  EXPECT_EQ(update::display_version(Version{0, 31, 2}), "0.31.2");
  EXPECT_EQ(update::display_version(Version{1, 0, 0}), "1.0");
  EXPECT_EQ(update::own_version(), (Version{0, 30, 0}));
}

TEST(ManifestSignature, AcceptsTheExactBytesWithWhiteSpaceAroundTheBase64) {
  Signer s;
  const std::string m = ManifestText{}.text();
  const std::string b64 = s.sign(m);
  ASSERT_EQ(b64.size(), 88u);
  for (const std::string& sig : {b64, b64 + "\n", "  " + b64 + " \r\n", "\t" + b64}) {
    auto r = update::check_manifest(s.key(), k_base, m, sig);
    ASSERT_TRUE(r) << r.error().full();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->version, "0.31");
    EXPECT_EQ((*r)->notes, "Исправления");
    ASSERT_TRUE((*r)->mac);
    EXPECT_EQ((*r)->mac->url, k_base + "/zavlink-mac-0.31.zip");
    EXPECT_EQ((*r)->mac->size, 1000u);
  }
}

TEST(ManifestSignature, BrokenSignatureFilesAreRefused) {
  Signer s;
  const std::string m = ManifestText{}.text();
  const std::string b64 = s.sign(m);
  const std::string broken = "подпись манифеста повреждена";

  // The last data character of "xY==" carries 2 bits of the final byte and
  // 4 padding bits; setting a padding bit keeps the same bytes for a lenient
  // decoder but is not canonical.
  std::string noncanonical = b64;
  {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto idx = alphabet.find(noncanonical[85]);
    ASSERT_EQ(idx & 15u, 0u);
    noncanonical[85] = alphabet[idx | 1u];
  }
  std::string url_safe = b64;
  for (char& c : url_safe) c = c == '+' ? '-' : c == '/' ? '_' : c;
  const std::string short_sig = s.sign(m).substr(0, 84) + "==";  // 63 bytes

  struct Case {
    std::string name;
    std::string sig;
  };
  const Case cases[] = {
      {"padding left out", b64.substr(0, 86)},
      {"non-canonical padding bits", noncanonical},
      {"not UTF-8", b64.substr(0, 87) + "\xff"},
      {"inner space", b64.substr(0, 40) + " " + b64.substr(40)},
      {"63 bytes", short_sig},
      {"empty", ""},
      {"two signatures", b64 + b64},
  };
  for (const Case& c : cases) {
    auto r = update::check_manifest(s.key(), k_base, m, c.sig);
    EXPECT_EQ(error_of(r), broken) << c.name;
  }
  if (url_safe != b64) {
    EXPECT_EQ(error_of(update::check_manifest(s.key(), k_base, m, url_safe)), broken);
  }
}

TEST(ManifestSignature, CoversLabelAndExactBytes) {
  Signer s;
  Signer other;
  const std::string m = ManifestText{}.text();
  const std::string mismatch = "подпись манифеста не сходится — это не обновление Zavlink";
  struct Case {
    std::string name;
    std::string served;
    std::string sig;
    const update::PublicKey* key;
  };
  const Case cases[] = {
      {"signed with a trailing newline, served without", m, s.sign(m + "\n"), &s.key()},
      {"signed without, served with a trailing newline", m + "\n", s.sign(m), &s.key()},
      {"one added space", " " + m, s.sign(m), &s.key()},
      {"label without its line feed", m, s.sign_raw("zavc/v1/update-manifest" + m), &s.key()},
      {"label ended by NUL", m, s.sign_raw(std::string("zavc/v1/update-manifest\0", 24) + m), &s.key()},
      {"no label", m, s.sign_raw(m), &s.key()},
      {"another key", m, s.sign(m), &other.key()},
  };
  for (const Case& c : cases) {
    auto r = update::check_manifest(*c.key, k_base, c.served, c.sig);
    EXPECT_EQ(error_of(r), mismatch) << c.name;
  }
  // Unsigned content is never read: a broken body with a bad signature
  // reports the signature, not the JSON.
  EXPECT_EQ(error_of(update::check_manifest(s.key(), k_base, "{", s.sign(m))), mismatch);
}

TEST(ManifestReading, StrictRecordRules) {
  Signer s;
  struct Case {
    std::string name;
    std::string text;
    bool ok;
  };
  ManifestText base;
  auto with = [&](auto change) {
    ManifestText t = base;
    change(t);
    return t.text();
  };
  const Case cases[] = {
      {"all fields", base.text(), true},
      {"keys in another order with white space",
       "\r\n\t{ \"mac\" : null , \"portable\":" + base.portable + ",\"setup\":" + base.setup +
           ",\"version\":\"0.31\" }\n ",
       true},
      {"unknown keys of any value",
       with([](ManifestText& t) { t.extra = R"(, "released": "2025-01-01", "x": {"y": [1, 2.5, null]})"; }), true},
      {"unknown key inside an asset", with([](ManifestText& t) {
         t.setup = R"({"url": ")" + k_base + R"(/a.exe", "sha256": ")" + k_sha + R"(", "size": 5, "sig": true})";
       }),
       true},
      {"notes absent", with([](ManifestText& t) { t.notes.reset(); }), true},
      {"mac absent", with([](ManifestText& t) { t.mac.reset(); }), true},
      {"mac null", with([](ManifestText& t) { t.mac = "null"; }), true},
      {"version twice", with([](ManifestText& t) { t.extra = R"(, "version": "0.32")"; }), false},
      {"key twice inside an asset", with([](ManifestText& t) {
         t.mac = R"({"url": "https://x/a", "url": "https://x/b", "sha256": ")" + k_sha + R"(", "size": 5})";
       }),
       false},
      {"version a number", with([](ManifestText& t) { t.version = "0.31"; }), false},
      {"notes null", with([](ManifestText& t) { t.notes = "null"; }), false},
      {"notes a number", with([](ManifestText& t) { t.notes = "5"; }), false},
      {"setup missing", "{\"version\": \"0.31\", \"portable\": " + base.portable + "}", false},
      {"setup null", with([](ManifestText& t) { t.setup = "null"; }), false},
      {"mac a string", with([](ManifestText& t) { t.mac = "\"zip\""; }), false},
      {"linux null", with([](ManifestText& t) { t.extra = R"(, "linux": null)"; }), true},
      {"linux a string", with([](ManifestText& t) { t.extra = R"(, "linux": "zip")"; }), false},
      {"linux twice", with([](ManifestText& t) {
         t.extra = ", \"linux\": " + asset_json(k_base + "/a.zip") + ", \"linux\": " + asset_json(k_base + "/b.zip");
       }),
       false},
      {"size fractional", with([](ManifestText& t) { t.mac = asset_json(k_base + "/a.zip", k_sha, "1000.0"); }), false},
      {"size negative", with([](ManifestText& t) { t.mac = asset_json(k_base + "/a.zip", k_sha, "-1"); }), false},
      {"size a string", with([](ManifestText& t) { t.mac = asset_json(k_base + "/a.zip", k_sha, "\"1000\""); }), false},
      {"size past 64 bits",
       with([](ManifestText& t) { t.mac = asset_json(k_base + "/a.zip", k_sha, "18446744073709551616"); }), false},
      {"sha256 missing", with([](ManifestText& t) { t.mac = R"({"url": "https://x/a", "size": 5})"; }), false},
      {"text after the object", base.text() + " {}", false},
      {"array at the top", "[" + base.text() + "]", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    auto r = s.check(c.text);
    if (c.ok) {
      EXPECT_TRUE(r) << c.name << ": " << error_of(r);
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().text(), "манифест не разобран") << c.name;
      EXPECT_NE(r.error().cause(), nullptr) << c.name;
    }
  }
  auto r = s.check(with([](ManifestText& t) {
    t.notes.reset();
    t.mac.reset();
  }));
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->notes, "");
  EXPECT_FALSE((*r)->mac);
  auto dup = s.check(with([](ManifestText& t) { t.extra = R"(, "version": "0.32")"; }));
  EXPECT_NE(error_of(dup).find("повторяющийся ключ «version»"), std::string::npos) << error_of(dup);
}

TEST(ManifestReading, TheLinuxArchiveIsReadAndCheckedBesideTheOthers) {
  Signer s;
  auto r = s.check(ManifestText{.extra = ", \"linux\": " + asset_json(k_base + "/Zavlink-0.31-linux.zip")}.text());
  ASSERT_TRUE(r && r->has_value()) << error_of(r);
  ASSERT_TRUE((*r)->linux_bundle);
  EXPECT_EQ((*r)->linux_bundle->url, k_base + "/Zavlink-0.31-linux.zip");
  EXPECT_TRUE((*r)->mac);
  // The other system's archive alone is no archive for this one.
  auto mac_only = s.check(ManifestText{}.text());
  ASSERT_TRUE(mac_only && mac_only->has_value());
  EXPECT_FALSE((*mac_only)->linux_bundle);
  auto bad = s.check(ManifestText{.extra = ", \"linux\": " + asset_json(k_base + "/a.zip", "bad")}.text());
  EXPECT_EQ(error_of(bad), "в манифесте неверный sha256");
}

TEST(VersionStamp, ReadAndRewrittenInAProgramFile) {
  // A program's bytes around the stamp: the marker's own text (NUL after
  // it), then the stamp, NUL padded to its size.
  auto program = [](const std::string& version) {
    std::string stamp = "zavc-version=" + version;
    stamp.resize(update::k_version_stamp_size, '\0');
    return std::string(
               "\x7f"
               "ELF code zavc-version=\0 more code ",
               36) +
           stamp + "data after";
  };
  std::string p = program("0.30.0");
  auto read = update::stamped_version(p);
  ASSERT_TRUE(read) << read.error().full();
  EXPECT_EQ(*read, "0.30.0");
  ASSERT_TRUE(update::stamp_version(p, "99.0"));
  EXPECT_EQ(p, program("99.0"));
  EXPECT_EQ(*update::stamped_version(p), "99.0");

  struct Case {
    std::string name;
    std::string program;
    std::string version;
    std::string error;
  };
  const Case cases[] = {
      {"no stamp", "plain bytes", "1.0", "в программе нет отметки версии"},
      {"two stamps", program("0.30") + program("0.30"), "1.0", "в программе две отметки версии"},
      {"not a dotted version", program("0.30"), "v1", "неверная версия «v1»"},
      {"a version with a space", program("0.30"), "1.0 ", "неверная версия «1.0 »"},
      {"longer than the stamp", program("0.30"), "+0000000001.+0000000002.+0000000003",
       "версия «+0000000001.+0000000002.+0000000003» длиннее 34 знаков"},
  };
  for (const Case& c : cases) {
    std::string bytes = c.program;
    auto r = update::stamp_version(bytes, c.version);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().full(), c.error) << c.name;
    EXPECT_EQ(bytes, c.program) << c.name;
  }
}

TEST(ManifestValidation, ChecksInOrderAndStopsAtTheFirst) {
  Signer s;
  const std::string bad_sha = "в манифесте неверный sha256";
  const std::string bad_size = "в манифесте неверный размер файла";
  const std::string bad_url = "в манифесте неверный адрес";
  const std::string notes2000(2000, 'n');
  std::string notes2001_utf8;
  for (int i = 0; i < 1000; ++i) notes2001_utf8 += "д";  // 2000 bytes, 1000 characters
  notes2001_utf8 += "!";
  struct Case {
    std::string name;
    std::function<void(ManifestText&)> change;
    std::string want;  // "(ok)" for a valid manifest
  };
  const Case cases[] = {
      {"version not dotted", [](ManifestText& t) { t.version = "\"v0.31\""; }, "в манифесте неверная версия «v0.31»"},
      {"bad version before long notes",
       [&](ManifestText& t) {
         t.version = "\"1\"";
         t.notes = "\"" + notes2000 + "x\"";
       },
       "в манифесте неверная версия «1»"},
      {"notes of 2000 bytes", [&](ManifestText& t) { t.notes = "\"" + notes2000 + "\""; }, "(ok)"},
      {"notes of 2001 bytes, 1001 characters", [&](ManifestText& t) { t.notes = "\"" + notes2001_utf8 + "\""; },
       "слишком длинное описание версии"},
      {"long notes before a bad digest",
       [&](ManifestText& t) {
         t.notes = "\"" + notes2001_utf8 + "\"";
         t.setup = asset_json(k_base + "/a.exe", "xyz");
       },
       "слишком длинное описание версии"},
      {"digest too short", [](ManifestText& t) { t.setup = asset_json(k_base + "/a.exe", std::string(63, 'a')); },
       bad_sha},
      {"digest not hex",
       [](ManifestText& t) { t.portable = asset_json(k_base + "/a.exe", std::string(63, 'a') + "g"); }, bad_sha},
      {"digest in upper case", [](ManifestText& t) { t.mac = asset_json(k_base + "/a.zip", std::string(64, 'F')); },
       "(ok)"},
      {"size 0", [](ManifestText& t) { t.setup = asset_json(k_base + "/a.exe", k_sha, "0"); }, bad_size},
      {"size at the limit", [](ManifestText& t) { t.mac = asset_json(k_base + "/a.zip", k_sha, "209715200"); }, "(ok)"},
      {"size past the limit", [](ManifestText& t) { t.mac = asset_json(k_base + "/a.zip", k_sha, "209715201"); },
       bad_size},
      {"address not http", [](ManifestText& t) { t.portable = asset_json("ftp://updates.example/download/a.exe"); },
       bad_url},
      {"plain http allowed", [](ManifestText& t) { t.mac = asset_json("http://elsewhere.example/a.zip"); }, "(ok)"},
      {"setup checked whole before portable",
       [](ManifestText& t) {
         t.setup = asset_json(k_base + "/a.exe", k_sha, "0");
         t.portable = asset_json(k_base + "/a.exe", "bad");
       },
       bad_size},
      {"every asset's format before any site check",
       [](ManifestText& t) {
         t.setup = asset_json("https://evil.example/a.exe");
         t.mac = asset_json(k_base + "/a.zip", "bad");
       },
       bad_sha},
      {"setup off the site", [](ManifestText& t) { t.setup = asset_json("https://evil.example/a.exe"); },
       "файл обновления не с сайта обновлений: https://evil.example/a.exe"},
      {"portable continuing the base without a slash",
       [](ManifestText& t) { t.portable = asset_json(k_base + "s/a.exe"); },
       "файл обновления не с сайта обновлений: " + k_base + "s/a.exe"},
      {"portable equal to the base", [](ManifestText& t) { t.portable = asset_json(k_base); },
       "файл обновления не с сайта обновлений: " + k_base},
      {"portable climbing out", [](ManifestText& t) { t.portable = asset_json(k_base + "/../x.exe"); },
       "файл обновления не с сайта обновлений: " + k_base + "/../x.exe"},
      {"mac may lie elsewhere", [](ManifestText& t) { t.mac = asset_json("https://cdn.example/zavlink-mac.zip"); },
       "(ok)"},
  };
  for (const Case& c : cases) {
    ManifestText t;
    c.change(t);
    EXPECT_EQ(error_of(s.check(t.text())), c.want) << c.name;
  }
  EXPECT_TRUE(update::is_on_site(k_base + "/a.zip", k_base));
  EXPECT_TRUE(update::is_on_site("https://u.example/download//a.zip", "https://u.example/download/"));
  EXPECT_FALSE(update::is_on_site(k_base + "/", k_base + "/"));
}

TEST(ManifestValidation, OnlyAStrictlyNewerVersionIsAnUpdate) {
  Signer s;
  struct Case {
    const char* version;
    bool newer;
  };
  for (const Case& c : {Case{"0.30", false}, Case{"0.30.0", false}, Case{"0.29.9", false}, Case{"0.30.1", true},
                        Case{"1.0", true}, Case{" 0.31 ", true}}) {
    ManifestText t;
    t.version = fmt::format("\"{}\"", c.version);
    auto r = s.check(t.text());
    ASSERT_TRUE(r) << c.version << ": " << error_of(r);
    EXPECT_EQ(r->has_value(), c.newer) << c.version;
  }
}

TEST(ErrorChain, SkipsCausesAlreadyInTheLine) {
  EXPECT_EQ(update::error_chain_text(Error("сбой")), "сбой");
  EXPECT_EQ(update::error_chain_text(Error("сбой", Error("причина", Error("корень")))), "сбой: причина: корень");
  EXPECT_EQ(update::error_chain_text(Error("время истекло: operation timed out", Error("timed out"))),
            "время истекло: operation timed out");
  EXPECT_EQ(update::error_chain_text(Error("a", Error("b", Error("a: b")))), "a: b");
  EXPECT_EQ(update::failure_text(Error("архив обновления не распаковался", Error("код 9"))),
            "Не удалось обновить: архив обновления не распаковался: код 9");
}

TEST(UpdateClient, CreationChecksTheKey) {
  auto builtin =
      update::UpdateClient::create({.base_url = std::string(update::k_update_url), .key = update::k_update_key});
  ASSERT_TRUE(builtin) << builtin.error().full();
  EXPECT_EQ((*builtin)->base_url(), "https://zavapp.org/download");

  update::PublicKey zero{};  // the identity point: of small order, never a signing key
  update::PublicKey not_on_curve{};
  not_on_curve.fill(0xff);
  for (const auto& key : {zero, not_on_curve}) {
    auto r = update::UpdateClient::create({.base_url = k_base, .key = key});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full(), "ключ обновлений повреждён");
  }
  auto bad_ca = update::UpdateClient::create({.base_url = k_base, .key = update::k_update_key, .extra_ca_pem = "junk"});
  EXPECT_FALSE(bad_ca);
}

TEST(UpdateClient, AddressFromTheEnvironmentVerbatim) {
  const char* old = std::getenv("ZAVC_UPDATE_URL");
  std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::unsetenv("ZAVC_UPDATE_URL");
  EXPECT_EQ(update::configured_update_url(), "https://zavapp.org/download");
  ::setenv("ZAVC_UPDATE_URL", " https://127.0.0.1:8443/download/", 1);
  EXPECT_EQ(update::configured_update_url(), " https://127.0.0.1:8443/download/");
  ::setenv("ZAVC_UPDATE_URL", "https://x/\xff", 1);
  EXPECT_EQ(update::configured_update_url(), "https://zavapp.org/download");
  if (saved) {
    ::setenv("ZAVC_UPDATE_URL", saved->c_str(), 1);
  } else {
    ::unsetenv("ZAVC_UPDATE_URL");
  }
}

TEST(DownloadNaming, FileNameAndProgress) {
  update::Manifest m;
  m.version = "0.31.0";
  EXPECT_EQ(update::download_file_name(m), "zavlink-mac-0.31.zip");
  m.version = "0.31.2";
  EXPECT_EQ(update::download_file_name(m), "zavlink-mac-0.31.2.zip");
  m.version = "../x/y";
  EXPECT_EQ(update::download_file_name(m), "zavlink-mac-.._x_y.zip");
  EXPECT_EQ(update::progress_text(0), "Скачиваю обновление… 0 %");
  EXPECT_EQ(update::progress_text(42), "Скачиваю обновление… 42 %");

  std::vector<int> posted;
  update::ProgressReporter p([&](int v) { posted.push_back(v); });
  for (int v : {0, 0, 1, 1, 1, 2, 57, 100, 100}) p.report(v);
  EXPECT_EQ(posted, (std::vector<int>{0, 1, 2, 57, 100}));
}
