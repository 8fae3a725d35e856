#include "interfaces/base/error.h"

#include <cstring>

#include "interfaces/base/log.h"

namespace pelto {

namespace {
// Room for the few short lines a typical chain gathers, taken at the first line.
constexpr size_t kContextReserve = 128;
}  // namespace

void Error::add_context(std::string_view line) {
  if (contexts_.empty()) contexts_.reserve(kContextReserve);
  const size_t n = line.size();
  contexts_.append(line);
  contexts_.append(reinterpret_cast<const char*>(&n), sizeof n);
}

std::string Error::display() const {
  std::string out;
  std::string_view rest = contexts_;
  while (!rest.empty()) {
    size_t n = 0;
    std::memcpy(&n, rest.data() + rest.size() - sizeof n, sizeof n);
    rest.remove_suffix(sizeof n);
    log::append_on_one_line(out, rest.substr(rest.size() - n));
    rest.remove_suffix(n);
    out += ": ";
  }
  log::append_on_one_line(out, message_);
  return out;
}

}  // namespace pelto
