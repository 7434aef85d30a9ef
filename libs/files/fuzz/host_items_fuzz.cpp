// One item stream of a viewer as the host takes it, header and body: a
// single file (taken without asking) or an entry of an accepted batch of
// three, read in pieces of the first byte's size. Whatever the viewer
// sends, what lands on disk stays inside the downloads folder and the
// batch's, holds no link and no part file left behind, and the answers the
// viewer reads are plain UTF-8.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "zavc/files/host_receive.hpp"
#include "zavc/core/text.hpp"
#include "zavc/fuzz/scratch.hpp"
#include "item_bytes.hpp"

using namespace zavc;
namespace fs = std::filesystem;

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

const fs::path& folder() {
  static const fs::path dir = zavc::fuzz::scratch_folder("host-items");
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static core::Runtime rt(1);
  const fs::path downloads = folder() / "downloads", batch_dir = folder() / "batch";
  std::error_code ec;
  fs::create_directories(downloads, ec);
  fs::create_directories(batch_dir, ec);

  std::mutex m;
  std::vector<wire::HostMsg> sent;
  host::SessionFiles::Setup setup;
  setup.send = [&](wire::HostMsg msg) {
    std::lock_guard lock(m);
    sent.push_back(std::move(msg));
  };
  setup.downloads = downloads;
  setup.print = [](std::string_view) {};
  auto session = std::make_shared<host::SessionFiles>(std::move(setup));
  session->incoming().without_asking.store(true);
  wire::Offer offer;
  offer.batch = 7;
  offer.count = 3;
  offer.files = 2;
  offer.bytes = 4096;
  offer.items = {{"фото", 4096, 2, true}};
  session->incoming().add_batch(offer.batch, host::make_incoming_batch(batch_dir, offer));

  auto stream = std::make_unique<zavc::fuzz::ItemBytes>(std::span(data + 1, size - 1), 1 + data[0] % 512);
  core::block_on(rt.executor(),
                 host::receive_items(std::move(stream), "зритель", "зритель", session, nullptr, nullptr));

  // The names the answers say were saved. One may end in ".part" because
  // the viewer chose it so: the saver reserved "name.part" for it and moved
  // that into place. A reservation left behind is the name of no saved item.
  std::set<std::string> saved;
  for (const auto& msg : sent) {
    auto* r = std::get_if<wire::hm::ItemsResult>(&msg);
    if (r == nullptr) continue;
    check(text::is_valid_utf8(r->text));
    if (r->ok) saved.insert(r->text);
  }
  for (auto it = fs::recursive_directory_iterator(folder(), ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const auto st = it->symlink_status(ec);
    check(!fs::is_symlink(st));
    check(it->path().extension() != ".part" || saved.contains(it->path().filename().string()));
    const auto rel = it->path().lexically_relative(folder()).string();
    check(rel.starts_with("downloads") || rel.starts_with("batch"));
  }
  fs::remove_all(folder(), ec);
  return 0;
}
