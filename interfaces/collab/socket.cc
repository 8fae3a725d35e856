/*
 * Gets hold of the Unix stream socket that carries the room's frames, either by dialling a path or
 * by adopting a descriptor whose number arrives as text. Once a descriptor is held,
 * set_nonblocking and size_socket_buffers tune it. Each failure comes back as an error value that
 * names the path or descriptor and the system's reason.
 */
#include "interfaces/collab/socket.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pelto::collab {

Result<UniqueFd> connect_unix(std::string_view path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty()) return fail("an empty socket path");
  // The zeroed address must keep a trailing NUL in sun_path, so a path that fills all of sun_path
  // is refused.
  if (path.size() >= sizeof addr.sun_path)
    return failf("socket path {} is longer than {} bytes", path, sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path, path.data(), path.size());
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return failf("socket: {}", std::strerror(errno));
  int rc;
  // A connect interrupted by a signal is retried rather than reported.
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failf("connect to {}: {}", path, std::strerror(errno));
  return fd;
}

Result<UniqueFd> adopt_socket_fd(std::string_view number, std::string_view origin) {
  int fd = -1;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), fd);
  // The end check rejects trailing text such as "7x". from_chars accepts a minus sign, so "-1"
  // parses and is then refused by fd < 0.
  if (ec != std::errc{} || end != number.data() + number.size() || fd < 0)
    return failf("{} does not hold a descriptor number: \"{}\"", origin, number);
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return failf("descriptor {} from {} is not open: {}", fd, origin, std::strerror(errno));
  if (!S_ISSOCK(st.st_mode)) return failf("descriptor {} from {} is not a socket", fd, origin);
  int type = 0;
  socklen_t len = sizeof type;
  // SO_TYPE tells a stream socket from a datagram socket, which S_ISSOCK alone cannot.
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_STREAM)
    return failf("descriptor {} from {} is not a stream socket", fd, origin);
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // UniqueFd takes the descriptor only after every check has passed.
  return UniqueFd(fd);
}

Result<UniqueFd> inherited_collab_fd() {
  const char* value = std::getenv(kCollabFdVariable);
  // An empty value is reported the same way as an unset one.
  if (value == nullptr || *value == '\0') return failf("{} is not set", kCollabFdVariable);
  return adopt_socket_fd(value, kCollabFdVariable);
}

Result<void> set_nonblocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  // The existing status flags are kept and only O_NONBLOCK is added.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
    return failf("make descriptor {} non-blocking: {}", fd, std::strerror(errno));
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return {};
}

void size_socket_buffers(int fd) {
  // The kernel caps the request at its own maximum; a smaller buffer only costs speed.
  const int bytes = static_cast<int>(kSocketBufferBytes);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

}  // namespace pelto::collab
