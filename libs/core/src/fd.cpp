/*
 * Closes a held descriptor and leaves -1, so repeating does nothing.
 */
#include "zavc/core/fd.hpp"

#include <unistd.h>

namespace zavc::core {

void Fd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace zavc::core
