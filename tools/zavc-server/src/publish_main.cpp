// zavc-publish: puts a build on a local update site, as
// scripts/publish-update.sh does it: reads or rewrites the version stamp of a
// program file, copies a zipped Zavlink.app into the site's folder and signs
// the manifest that offers it.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "update_site.hpp"
#include "zavc/core/fs.hpp"
#include "zavc/update/manifest.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zavc;

constexpr const char* k_usage =
    "Использование:\n"
    "  zavc-publish version ПРОГРАММА        версия, записанная в программе\n"
    "  zavc-publish stamp ПРОГРАММА ВЕРСИЯ   записать в программу другую версию\n"
    "  zavc-publish release --dir ПАПКА --key ФАЙЛ --url АДРЕС --archive ZIP --version ВЕРСИЯ [--notes ТЕКСТ]\n"
    "                                        выложить архив Zavlink.app и подписанный манифест\n";

// 1 GiB, the most read_program lets core::read_file take; version and stamp both hold the whole
// program in memory.
constexpr std::uint64_t k_max_program = 1ull << 30;

Result<std::string> read_program(const fs::path& program) {
  auto bytes = core::read_file(program, k_max_program);
  if (!bytes) return fail(bytes.error().context("программа не прочитана: " + program.string()));
  return bytes;
}

// The new version goes into the bytes in memory first, so when reading or stamping fails the
// program on disk is left as it was. The 0755 passed to the write is there to keep the result
// executable.
Result<void> stamp(const fs::path& program, const std::string& version) {
  ZAVC_ASSIGN_OR_RETURN(std::string bytes, read_program(program));
  ZAVC_TRY(update::stamp_version(bytes, version));
  return core::write_file_atomic(program, bytes, 0755);
}

// The archive copied in under its release name beside a temporary one, so
// the site never serves half a file.
Result<std::string> copy_archive(const fs::path& archive, const fs::path& dir, const std::string& version) {
  const std::string name = "Zavlink-" + version + "-linux.zip";
  // For version 1.4.0 and process 812 this is ".Zavlink-1.4.0-linux.zip.812". It lies in the
  // site's folder itself because a rename cannot cross filesystems, and the process number keeps
  // two simultaneous runs from writing the same temporary file.
  const fs::path part = dir / fmt::format(".{}.{}", name, ::getpid());
  std::error_code ec;
  fs::copy_file(archive, part, fs::copy_options::overwrite_existing, ec);
  // Each step runs only while ec is clear, so the first failure is the one reported. The mode is
  // set before the rename, so the archive is readable by all from the moment it has its release
  // name.
  if (!ec) fs::permissions(part, fs::perms(0644), ec);
  if (!ec) fs::rename(part, dir / name, ec);
  if (ec) {
    // Removal gets its own code: reusing ec would overwrite the reason reported below.
    std::error_code ignored;
    fs::remove(part, ignored);
    return fail(Error(fmt::format("архив не скопирован в {}", dir.string()), system_reason(ec)));
  }
  return name;
}

Result<void> release(const std::map<std::string, std::string>& o) {
  // Only presence is checked here; an empty value passes this loop.
  for (const char* name : {"--dir", "--key", "--url", "--archive", "--version"}) {
    if (!o.contains(name)) return fail(fmt::format("не задан {}", name));
  }
  const fs::path dir = o.at("--dir");
  server::Release r;
  r.version = o.at("--version");
  if (auto it = o.find("--notes"); it != o.end()) r.notes = it->second;
  if (!update::parse_dotted_version(r.version)) return fail(fmt::format("неверная версия «{}»", r.version));
  // The key is loaded before the copy, so a bad key file leaves the site's folder untouched.
  ZAVC_ASSIGN_OR_RETURN(auto secret, server::site_secret_key(o.at("--key")));
  ZAVC_ASSIGN_OR_RETURN(r.archive, copy_archive(o.at("--archive"), dir, r.version));
  // Comes after the copy, so the manifest is not published for an archive that failed to arrive.
  auto published = server::publish_release(dir, o.at("--url"), r, secret);
  secret.fill(0);
  return published;
}

Result<void> run(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "version") {
    ZAVC_ASSIGN_OR_RETURN(std::string bytes, read_program(args[1]));
    ZAVC_ASSIGN_OR_RETURN(std::string version, update::stamped_version(bytes));
    std::printf("%s\n", version.c_str());
    return {};
  }
  if (args.size() == 3 && args[0] == "stamp") return stamp(args[1], args[2]);
  // The command plus name and value pairs makes an odd count; an option without its value makes it
  // even and ends in the general error below.
  if (!args.empty() && args[0] == "release" && args.size() % 2 == 1) {
    std::map<std::string, std::string> options;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
      static const std::vector<std::string> known{"--dir", "--key", "--url", "--archive", "--version", "--notes"};
      if (std::find(known.begin(), known.end(), args[i]) == known.end())
        return fail(fmt::format("неизвестный параметр «{}»", args[i]));
      // A repeated option keeps its last value.
      options[args[i]] = args[i + 1];
    }
    return release(options);
  }
  return fail("неверные аргументы");
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(k_usage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (auto r = run(args); !r) {
    std::fprintf(stderr, "zavc-publish: %s\n\n%s", r.error().full().c_str(), k_usage);
    return 1;
  }
  return 0;
}
