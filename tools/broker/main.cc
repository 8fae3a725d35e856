// pelto-broker: the room broker for diagnostics, the demo and end-to-end tests.
//
//   pelto-broker --socket /tmp/room.sock          listen on a socket path (created with mode 0600)
//   pelto-broker --fd 3 --fd 4                    serve descriptors a launcher handed down: each is
//                                                 a connected participant, or a listening socket
//   --memory-limit-mib N     what the broker may hold for all its participants (default 2048)
//   --backlog-limit-mib N    what may wait for one participant that does not read (default 768, at
//                            most the memory limit)
//   --stall-timeout-ms N     a hello, and a frame once begun, must complete within this (default 60000;
//                            tests set it low to see a stalled participant dropped)
//
// Both may be given together. A launcher that starts the broker itself makes a socket pair, keeps
// one end (or hands it to the agent through PELTO_SVC_COLLAB_FD) and passes the other with --fd; a
// launcher of an already running broker connects to its --socket path and hands the connected
// socket on. The broker refuses a path where a broker already answers and replaces only a stale
// socket file; it runs until it is killed, and on SIGTERM or SIGINT removes its socket file and exits 0.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include "interfaces/base/log.h"
#include "interfaces/base/memory.h"
#include "tools/broker/broker.h"

namespace {

using pelto::Result;
using pelto::UniqueFd;

Result<UniqueFd> listen_on(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path)
    return pelto::failf("socket path \"{}\" is empty or longer than {} bytes", path,
                        sizeof addr.sun_path - 1);
  std::memcpy(addr.sun_path, path.data(), path.size());
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) return pelto::failf("{} exists and is not a socket", path);
    // Only a socket nobody listens on any more is replaced: a live broker keeps its room.
    UniqueFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return pelto::failf("socket: {}", std::strerror(errno));
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
      return pelto::fail(pelto::Error::refused(fmt::format("a broker already answers on {}", path)));
    if (errno != ECONNREFUSED)
      return pelto::failf("{} is a socket that cannot be told stale: {}", path, std::strerror(errno));
    ::unlink(path.c_str());
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return pelto::failf("socket: {}", std::strerror(errno));
  // Created 0600 from the start: nobody else may connect between bind and chmod.
  mode_t old = ::umask(0177);
  int rc = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int bind_errno = errno;
  ::umask(old);
  if (rc != 0) return pelto::failf("bind {}: {}", path, std::strerror(bind_errno));
  if (::listen(fd.get(), 64) != 0) return pelto::failf("listen on {}: {}", path, std::strerror(errno));
  return fd;
}

volatile std::sig_atomic_t stop_signal = 0;

void on_stop(int signal) { stop_signal = signal; }

// Without SA_RESTART, so a signal ends the broker's wait at once.
void catch_stop_signals() {
  struct sigaction action {};
  action.sa_handler = on_stop;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

// Removes the socket file only while it is still the one this broker made.
void remove_own_socket(const std::string& path, const struct stat& made) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) == 0 && now.st_dev == made.st_dev && now.st_ino == made.st_ino)
    ::unlink(path.c_str());
}

bool is_listening(int fd) {
  int yes = 0;
  socklen_t len = sizeof yes;
  return ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &yes, &len) == 0 && yes != 0;
}

}  // namespace

int main(int argc, char** argv) {
  pelto::base::return_large_blocks_to_system();
  pelto::log::install();
  CLI::App app{"pelto-broker: routes a collaboration room between its participants"};
  std::string socket_path;
  std::vector<std::string> fds;
  app.add_option("--socket", socket_path, "Unix socket path to listen on (created with mode 0600)");
  app.add_option("--fd", fds, "an inherited descriptor: a connected participant or a listening socket")
      ->take_all();
  pelto::broker::Limits limits;
  size_t memory_mib = limits.held_bytes >> 20;
  size_t backlog_mib = limits.backlog_bytes >> 20;
  int64_t stall_ms = limits.stall_timeout.count();
  app.add_option("--backlog-limit-mib", backlog_mib,
                 "what may wait for one participant that does not read, in MiB")
      ->check(CLI::Range(size_t{1}, size_t{1} << 30));
  app.add_option("--memory-limit-mib", memory_mib,
                 "what the broker may hold for all its participants, in MiB")
      ->check(CLI::Range(size_t{1}, size_t{1} << 30));
  app.add_option("--stall-timeout-ms", stall_ms, "a hello, and a frame once begun, must complete within this")
      ->check(CLI::Range(int64_t{1}, int64_t{86'400'000}));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  if (socket_path.empty() && fds.empty()) {
    fmt::print(stderr, "Error: give --socket PATH, --fd N, or both\n");
    return 2;
  }

  limits.held_bytes = memory_mib << 20;
  limits.backlog_bytes = std::min(backlog_mib << 20, limits.held_bytes);
  limits.stall_timeout = std::chrono::milliseconds(stall_ms);
  pelto::broker::Broker broker(limits);
  catch_stop_signals();
  struct stat made {};
  if (!socket_path.empty()) {
    auto fd = listen_on(socket_path);
    if (!fd) {
      fmt::print(stderr, "Error: {}\n", fd.error().display());
      return 1;
    }
    ::lstat(socket_path.c_str(), &made);
    broker.add_listener(std::move(*fd), socket_path);
  }
  for (const auto& text : fds) {
    auto fd = pelto::collab::adopt_socket_fd(text, "--fd");
    if (!fd) {
      fmt::print(stderr, "Error: {}\n", fd.error().display());
      return 1;
    }
    std::string origin = "fd " + text;
    if (is_listening(fd->get())) {
      broker.add_listener(std::move(*fd), origin);
    } else if (auto r = broker.add_participant(std::move(*fd), origin); !r) {
      fmt::print(stderr, "Error: {}\n", r.error().display());
      return 1;
    }
  }
  // Woken at least this often to see time limits pass.
  const int tick_ms = static_cast<int>(std::clamp<int64_t>(stall_ms / 4, 10, 1000));
  int status = 0;
  while (stop_signal == 0) {
    if (auto r = broker.step(tick_ms); !r) {
      fmt::print(stderr, "Error: {}\n", r.error().display());
      status = 1;
      break;
    }
  }
  if (stop_signal != 0)
    pelto::log::info("broker", "stopping", {{"signal", stop_signal == SIGINT ? "SIGINT" : "SIGTERM"}});
  if (!socket_path.empty()) remove_own_socket(socket_path, made);
  return status;
}
