/*
 * Returns a file's bytes unchanged, or an error when they start with the marker.
 */
#include "zavc/sign/sealed.hpp"

namespace zavc::sign::sealed {

Result<std::string> unseal(std::string_view file_bytes) {
  if (file_bytes.starts_with(k_marker)) {
    return fail("файл запечатан DPAPI Windows — на этой системе его не раскрыть");
  }
  return std::string(file_bytes);
}

}  // namespace zavc::sign::sealed
