#pragma once
// Starting child processes with their standard output and error on pipes, for tools and
// process-level tests. A child inherits the environment plus `extra_env` ("KEY=value"; "KEY=" with
// nothing after the "=" removes KEY).
#include <string>
#include <sys/types.h>
#include <vector>

#include "interfaces/base/error.h"
#include "interfaces/base/unique_fd.h"

namespace pelto {

struct ProcessOutput {
  int status = -1;  // exit status, or 128 + signal number when killed by a signal
  std::string out;
  std::string err;
};

// The environment a child gets: this process's, with `extra_env` applied ("KEY=" removes KEY),
// as "KEY=value" entries sorted by key.
std::vector<std::string> child_environment(const std::vector<std::string>& extra_env);

// Pointers to the strings' characters followed by a null pointer, as exec and posix_spawn take
// argv and envp. The strings must outlive the result.
std::vector<char*> exec_array(std::vector<std::string>& strings);

// A started child and the read ends of the pipes on its standard output and error.
struct PipedChild {
  pid_t pid = -1;
  UniqueFd out;
  UniqueFd err;
};

// Starts `argv[0]` (a path, not looked up in PATH). The pipes are close-on-exec on this side, so
// no other child inherits them; on failure nothing stays open.
Result<PipedChild> spawn_piped(const std::vector<std::string>& argv,
                               const std::vector<std::string>& extra_env = {});

// Appends what the child's pipes hold to `out` and `err`, waiting at most `wait_ms` for something
// to arrive (-1: as long as it takes). A pipe is closed once the child closes its end. False once
// both are closed.
bool read_pipes(PipedChild& child, std::string& out, std::string& err, int wait_ms);

// The status of a reaped child as ProcessOutput::status gives it.
int exit_status(int wait_status);

// Runs the child to its end, capturing all it writes.
Result<ProcessOutput> run_capture(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& extra_env = {});

}  // namespace pelto
