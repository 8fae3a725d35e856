/*
 * Renders an Error outermost first: contexts from the last one added back to the first, then the
 * message.
 */
#include "interfaces/base/error.h"

#include "interfaces/base/log.h"

namespace pelto {

std::string Error::display() const {
  std::string out;
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    log::append_on_one_line(out, *it);
    out += ": ";
  }
  log::append_on_one_line(out, message_);
  return out;
}

}  // namespace pelto
