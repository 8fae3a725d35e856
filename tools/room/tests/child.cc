/*
 * Wraps a child process whose output and error go to pipes, for tests. start spawns it. The
 * wait_for helpers read the pipes in slices of at most 100 ms until a text appears. wait polls
 * waitpid without blocking and drains the pipes between polls. stop sends SIGTERM and, if the
 * child is still running after 5 s, SIGKILL. Each path that sees the child end calls reap, which
 * stores the status and collects the output that is left. The destructor stops a child whose
 * status is not yet stored.
 */
#include "tools/room/tests/child.h"

#include <cerrno>
#include <signal.h>
#include <sys/wait.h>
#include <thread>

namespace pelto::room::testing {

using Clock = std::chrono::steady_clock;

Result<Child> Child::start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  PELTO_TRY(auto process, spawn_piped(argv, extra_env), "start a child process");
  return Child(std::move(process));
}

// The moved-from object is left holding a default-constructed PipedChild.
Child::Child(Child&& other) noexcept
    : process_(std::exchange(other.process_, {})),
      out_(std::move(other.out_)),
      err_(std::move(other.err_)),
      status_(other.status_) {}

Child::~Child() {
  // Only a started child that has not been reaped is stopped, so a child that already ended is not
  // signalled again.
  if (process_.pid > 0 && !status_) stop();
}

bool Child::wait_for(const std::string& stream, std::string_view text, std::chrono::milliseconds within,
                     size_t from) {
  auto deadline = Clock::now() + within;
  for (;;) {
    // The search starts at `from`, so text that was already there before a caller's mark does not
    // count.
    if (stream.size() > from && stream.find(text, from) != std::string::npos) return true;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    // Each slice waits at most 100 ms, so the deadline is checked again often. The wait gives up
    // early once both streams have closed.
    if (!pump(static_cast<int>(std::min<int64_t>(left, 100)))) return false;
  }
}

bool Child::wait_for_out(std::string_view text, std::chrono::milliseconds within, size_t from) {
  return wait_for(out_, text, within, from);
}
bool Child::wait_for_err(std::string_view text, std::chrono::milliseconds within, size_t from) {
  return wait_for(err_, text, within, from);
}

void Child::reap(int status) {
  // Stored before draining, so wait and stop give the status even if draining runs out of time.
  status_ = exit_status(status);
  // What the child wrote before it ended (a grandchild may hold the pipes open: not for long).
  auto deadline = Clock::now() + std::chrono::seconds(1);
  // Reads until both pipes close or a second passes, whichever comes first.
  while (Clock::now() < deadline && pump(50)) {
  }
}

std::optional<int> Child::wait(std::chrono::milliseconds within) {
  if (status_) return status_;
  auto deadline = Clock::now() + within;
  for (;;) {
    int status = 0;
    pid_t r = ::waitpid(process_.pid, &status, WNOHANG);
    if (r == process_.pid) {
      reap(status);
      return status_;
    }
    // An interrupted waitpid is retried; any other error gives nothing.
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    // Keep the pipes drained so the child is never blocked writing.
    if (!pump(10)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int Child::stop() {
  if (status_) return *status_;
  ::kill(process_.pid, SIGTERM);
  // Asks the child to end cleanly first and kills it only if it has not ended within 5 s.
  if (auto s = wait(std::chrono::seconds(5))) return *s;
  ::kill(process_.pid, SIGKILL);
  int status = 0;
  // Blocks until the killed child is reaped and retries when a signal interrupts the call.
  while (::waitpid(process_.pid, &status, 0) < 0 && errno == EINTR) {
  }
  reap(status);
  return *status_;
}

}  // namespace pelto::room::testing
