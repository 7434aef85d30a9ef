#include "zavc/core/error.hpp"

#include <cstring>

namespace zavc {

std::string Error::full() const {
  std::string out = text_;
  for (const Error* e = cause(); e != nullptr; e = e->cause()) {
    if (e->text_.empty()) continue;
    if (!out.empty()) out += ": ";
    out += e->text_;
  }
  return out;
}

Error errno_error(std::string text, int err) {
  char buf[256];
  // GNU strerror_r returns the text, possibly not in buf.
  const char* msg = strerror_r(err, buf, sizeof buf);
  return Error(std::move(text), Error(msg));
}

}  // namespace zavc
