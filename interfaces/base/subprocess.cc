/*
 * Starts a program with posix_spawn, with its standard output and error sent into two
 * close-on-exec pipes, and reads those pipes until both close. child_environment() merges this
 * process's environment with the overrides in a map sorted by key. exec_array() then points into
 * those strings, which must stay alive until posix_spawn returns. run_capture() chains
 * spawn_piped(), a blocking read_pipes() loop, waitpid() and exit_status().
 */
#include "interfaces/base/subprocess.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pelto {

// A later entry replaces an earlier one: {"A=1","A=2"} gives A=2, and "A=" removes A. An entry
// with no "=" is ignored.
std::vector<std::string> child_environment(const std::vector<std::string>& extra_env) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string kv = *e;
    if (auto eq = kv.find('='); eq != std::string::npos) env[kv.substr(0, eq)] = kv;
  }
  for (const auto& kv : extra_env) {
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    if (eq + 1 == kv.size())
      env.erase(kv.substr(0, eq));
    else
      env[kv.substr(0, eq)] = kv;
  }
  std::vector<std::string> out;
  out.reserve(env.size());
  for (auto& [_, kv] : env) out.push_back(std::move(kv));
  return out;
}

std::vector<char*> exec_array(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (auto& s : strings) out.push_back(s.data());
  // The trailing null pointer is the terminator that exec and posix_spawn expect.
  out.push_back(nullptr);
  return out;
}

namespace {

struct Pipe {
  UniqueFd read, write;
};

Result<Pipe> open_pipe() {
  int fds[2];
  // O_CLOEXEC is set as the pipe is created, so a child started meanwhile from another thread
  // cannot inherit either end.
  if (::pipe2(fds, O_CLOEXEC) != 0) return failf("pipe: {}", std::strerror(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

Result<PipedChild> spawn_piped(const std::vector<std::string>& argv,
                               const std::vector<std::string>& extra_env) {
  if (argv.empty()) return fail("no program to start");
  std::vector<std::string> env = child_environment(extra_env);
  std::vector<std::string> arg_strings = argv;
  std::vector<char*> envp = exec_array(env);
  std::vector<char*> args = exec_array(arg_strings);

  PELTO_TRY(auto out_pipe, open_pipe(), "capture standard output");
  PELTO_TRY(auto err_pipe, open_pipe(), "capture standard error");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the child's copies.
  posix_spawn_file_actions_adddup2(&actions, out_pipe.write.get(), 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe.write.get(), 2);
  PipedChild child;
  int rc = ::posix_spawn(&child.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
  if (rc != 0) return failf("start {}: {}", argv[0], std::strerror(rc));
  child.out = std::move(out_pipe.read);
  child.err = std::move(err_pipe.read);
  return child;
}

bool read_pipes(PipedChild& child, std::string& out, std::string& err, int wait_ms) {
  UniqueFd* pipes[2] = {&child.out, &child.err};
  std::string* sinks[2] = {&out, &err};
  // poll reports no events for a negative fd, and the loop below also skips one.
  pollfd fds[2] = {{child.out.get(), POLLIN, 0}, {child.err.get(), POLLIN, 0}};
  if (!child.out.valid() && !child.err.valid()) return false;
  int ready = ::poll(fds, 2, wait_ms);
  if (ready < 0 && errno != EINTR) {
    // Nothing more can be read: let go of both so the child is not left writing to no one.
    child.out.reset();
    child.err.reset();
    return false;
  }
  // A timeout, or a poll interrupted by a signal, reads nothing but keeps both pipes, so the
  // caller can poll again.
  if (ready <= 0) return true;
  char buf[65536];
  for (int i = 0; i < 2; ++i) {
    // POLLHUP without POLLIN still leads to a read, which returns 0 at end of file and closes that
    // pipe.
    if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
    if (n > 0)
      sinks[i]->append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR)
      pipes[i]->reset();
  }
  return child.out.valid() || child.err.valid();
}

int exit_status(int wait_status) {
  // An exit with 3 gives 3; a child killed by signal 9 gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

Result<ProcessOutput> run_capture(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra_env) {
  PELTO_TRY(auto child, spawn_piped(argv, extra_env), "run a program");
  ProcessOutput result;
  while (read_pipes(child, result.out, result.err, -1)) {
  }
  int status = 0;
  // Reaping waits until both pipes are closed: a child blocked writing to a full pipe would never
  // exit while the parent sat in waitpid.
  while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = exit_status(status);
  return result;
}

}  // namespace pelto
