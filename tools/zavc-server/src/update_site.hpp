// The static update site of the local service server: latest.json,
// latest.json.sig and the release files of one folder, served over HTTPS
// with a self-signed certificate made at start, with fault switches for tests.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "zavc/core/error.hpp"

namespace zavc::server {

// Switches that make the site misbehave; they may change while it runs.
struct UpdateSiteFaults {
  // Take each request but send no response head until the site stops.
  std::atomic<bool> stall_head{false};
  // Send this many bytes of a body, then nothing more until stopped (-1: off).
  std::atomic<std::int64_t> stall_body_after{-1};
  // Send this many bytes of a body that promised more, then close (-1: off).
  std::atomic<std::int64_t> close_body_after{-1};
};

struct UpdateSiteOptions {
  std::filesystem::path folder;
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;  // any free port
  std::string prefix = "/download";
  // The server's key seed: the certificate then stays the same from start
  // to start. Without it each start makes a fresh one.
  std::optional<std::array<std::uint8_t, 32>> tls_seed;
};

class UpdateSite {
 public:
  static Result<std::unique_ptr<UpdateSite>> start(UpdateSiteOptions options);
  ~UpdateSite();
  UpdateSite(const UpdateSite&) = delete;
  UpdateSite& operator=(const UpdateSite&) = delete;

  std::uint16_t port() const;
  // "https://127.0.0.1:PORT/download": the update client's base address.
  std::string base_url() const;
  // The site's certificate (PEM) for the client's extra trust.
  const std::string& certificate_pem() const;
  UpdateSiteFaults& faults();
  // Requests seen so far, served or not.
  std::uint64_t requests() const;
  void stop();

 private:
  struct Impl;
  explicit UpdateSite(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

using ManifestSecretKey = std::array<std::uint8_t, 64>;

// The content of latest.json.sig for these manifest bytes: padded Base64 of
// the Ed25519 signature over the label and the bytes, and a line feed.
std::string sign_manifest(std::string_view manifest, const ManifestSecretKey& secret_key);

// Writes latest.json (the bytes as given) and latest.json.sig into the folder.
Result<void> publish_manifest(const std::filesystem::path& folder, std::string_view manifest,
                              const ManifestSecretKey& secret_key);

// A release of the site: a version, its notes and its archive, a file of
// the site's folder holding the zipped Zavlink.app ("linux" in the
// manifest); no archive for a build that was not published.
struct Release {
  std::string version;
  std::string notes;
  std::string archive;
};

// Writes the signed manifest of the release for the site at base_url; the
// other systems' builds, which the manifest must name, are a note file.
Result<void> publish_release(const std::filesystem::path& folder, std::string_view base_url, const Release& release,
                             const ManifestSecretKey& secret_key);

// The secret key of the site's key file (the hex of its seed); the file must exist.
Result<ManifestSecretKey> site_secret_key(const std::filesystem::path& key_file);

// The site of a local run: its manifest key, kept in key_file as the hex of
// its seed (made 0600 when missing), and the manifest signed anew for
// base_url: the release published last, while its archive is in the
// folder, else this build's own version (its file a note that the build was
// not published), so a program of this build finds itself current. The
// key's public half in hex, for the program's ZAVC_UPDATE_KEY.
Result<std::string> prepare_local_site(const std::filesystem::path& folder, const std::filesystem::path& key_file,
                                       std::string_view base_url);

}  // namespace zavc::server
