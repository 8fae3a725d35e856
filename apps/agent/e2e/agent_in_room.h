#pragma once
// The room an end-to-end test puts the agent in: a pelto-broker, a pelto-room serving a seeded
// document, and the agent as a process with its own configuration folder.
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "tools/broker/tests/broker_process.h"
#include "tools/room/tests/child.h"

namespace pelto::agent::testing {

inline constexpr const char* kRoom = "3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b";

class AgentInRoom : public ::testing::Test {
 protected:
  using Child = pelto::room::testing::Child;

  void SetUp() override {
    char tmpl[] = "/tmp/pelto-e2e-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
    std::filesystem::create_directories(dir_ + "/config");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Without a provider file unless a test writes one.
  std::vector<std::string> env(std::vector<std::string> more = {}) {
    more.push_back("XDG_CONFIG_HOME=" + dir_ + "/config");
    more.push_back("SPDLOG_LEVEL=debug");
    more.push_back("PELTO_SVC_COLLAB_FD=");
    return more;
  }
  void write_providers(std::string_view json) {
    std::filesystem::create_directories(dir_ + "/config/pelto");
    std::ofstream(dir_ + "/config/pelto/providers.json") << json;
  }
  // Serves `seed` (markdown) once it has printed the text `shown` from it.
  Child serve(std::string_view seed = "# Brief\n\nThe first paragraph.\n",
              std::string_view shown = "The first paragraph.") {
    std::ofstream(dir_ + "/brief.md") << seed;
    auto c = Child::start({PELTO_ROOM_BIN, "serve", "--socket", broker_.socket_path(), "--workspace", kRoom,
                           "--seed", dir_ + "/brief.md"});
    EXPECT_TRUE(c) << c.error().display();
    EXPECT_TRUE(c->wait_for_out(shown)) << c->out() << c->err();
    return std::move(*c);
  }
  Child agent(std::vector<std::string> args, std::vector<std::string> extra_env = {}) {
    args.insert(args.begin(), PELTO_AGENT_BIN);
    auto c = Child::start(args, env(std::move(extra_env)));
    EXPECT_TRUE(c) << c.error().display();
    return std::move(*c);
  }

  std::string dir_;
  pelto::testing::BrokerProcess broker_{PELTO_BROKER_BIN};
};

}  // namespace pelto::agent::testing
