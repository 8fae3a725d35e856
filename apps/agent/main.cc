/*
 * Entry point of the agent: it sets how memory is returned, installs logging and parses the
 * command line, then either prints the parse's output and exits with its status or runs the agent.
 */
#include <cstdio>
#include <variant>

#include "apps/agent/cli/cli.h"
#include "apps/agent/startup/startup.h"
#include "interfaces/base/log.h"
#include "interfaces/base/memory.h"

int main(int argc, char** argv) {
  pelto::base::return_large_blocks_to_system();
  pelto::log::install();
  auto parsed = pelto::agent::parse_command_line(argc, argv);
  if (auto* exit = std::get_if<pelto::agent::ParseExit>(&parsed)) {
    std::fputs(exit->out.c_str(), stdout);
    std::fputs(exit->err.c_str(), stderr);
    return exit->status;
  }
  return pelto::agent::run(std::move(std::get<pelto::agent::CommandLine>(parsed)));
}
