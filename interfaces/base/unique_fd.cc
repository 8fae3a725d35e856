/*
 * Closes the held descriptor, if any, and leaves the holder empty.
 */
#include "interfaces/base/unique_fd.h"

#include <unistd.h>

namespace pelto {

void UniqueFd::reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace pelto
