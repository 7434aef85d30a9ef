// Received batch paths: whatever the peer sends, the pieces are plain,
// non-empty file names, at most 64 of them.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zavc/files/save.hpp"
#include "zavc/core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The header reader hands paths over as UTF-8, bad sequences replaced.
  std::string path = zavc::text::lossy_utf8(std::string_view(reinterpret_cast<const char*>(data), size));
  auto pieces = zavc::files::entry_pieces(path);
  if (!pieces) return 0;
  if (pieces->empty() || pieces->size() > zavc::files::k_max_path_pieces) std::abort();
  for (const auto& p : *pieces) {
    if (p.empty() || p == "." || p == ".." || p.size() > 200) std::abort();
    if (p.find_first_of(std::string("/\\\0", 3)) != std::string::npos) std::abort();
    if (!zavc::text::is_valid_utf8(p)) std::abort();
  }
  return 0;
}
