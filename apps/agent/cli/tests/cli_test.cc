/*
 * Tests parse_command_line in process and the built agent binary as a child process. The helper
 * parse prepends a program name and builds the C-style argv. The process tests use run_capture and
 * check the exit status and both streams. Table-driven tests stream each case's label into their
 * failure messages, so a failing row can be found.
 */
#include "apps/agent/cli/cli.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/base/subprocess.h"

namespace pelto::agent {
namespace {

// Written in lowercase, so room_text of the parsed room must equal this exact text.
constexpr const char* kRoom = "3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b";

// args is taken by value so the program name can be inserted. The argv pointers point into args,
// which outlives the call.
std::variant<CommandLine, ParseExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "pelto-agent");
  std::vector<const char*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, OnlyWorkspaceGivesTheDefaults) {
  auto r = parse({"--workspace", kRoom});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(r));
  const auto& cl = std::get<CommandLine>(r);
  const Settings& s = cl.settings;
  EXPECT_EQ(room_text(s.room), kRoom);
  // Expected to be the id behind apps::kWordProcessor, the --app default.
  EXPECT_EQ(s.app, "so.pelto.word-processor");
  EXPECT_EQ(s.name, "Vesk");
  EXPECT_EQ(s.pace, duration_from_ms(250));
  EXPECT_EQ(s.model_timeout, duration_from_ms(9000));
  EXPECT_EQ(s.await_document, duration_from_ms(60000));
  EXPECT_EQ(s.settle, duration_from_ms(0));
  EXPECT_FALSE(s.record);
  EXPECT_FALSE(s.endpoint);
  EXPECT_FALSE(s.once);
  EXPECT_TRUE(s.use_model);
  EXPECT_FALSE(cl.task_runs);
}

// Every option and flag is given at once. This checks that each value lands in its own field and
// none overwrites another.
TEST(CommandLine, ValuesReachTheSettings) {
  auto r = parse({"--workspace",
                  kRoom,
                  "--pace-ms",
                  "1500",
                  "--no-model",
                  "--once",
                  "--task-runs",
                  "--record",
                  "file:/var/workspace/Demo/brief.docx",
                  "--endpoint",
                  "/tmp/b.sock",
                  "--name",
                  "Ilo",
                  "--app",
                  "so.pelto.chat",
                  "--settle-ms",
                  "0",
                  "--await-document-ms",
                  "0",
                  "--model-timeout-ms",
                  "18446744073709551615"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(r));
  const auto& cl = std::get<CommandLine>(r);
  const Settings& s = cl.settings;
  // 1500 ms splits into 1 second and 500000000 nanoseconds.
  EXPECT_EQ(s.pace.seconds, 1u);
  EXPECT_EQ(s.pace.nanos, 500000000u);
  EXPECT_FALSE(s.use_model);
  EXPECT_TRUE(s.once);
  EXPECT_TRUE(cl.task_runs);
  EXPECT_EQ(s.record, "file:/var/workspace/Demo/brief.docx");
  EXPECT_EQ(s.endpoint, "/tmp/b.sock");
  EXPECT_EQ(s.name, "Ilo");
  EXPECT_EQ(s.app, "so.pelto.chat");
  EXPECT_TRUE(s.await_document.is_zero());
  // 18446744073709551615 / 1000. This is far above what std::chrono nanoseconds can hold, so
  // to_chrono saturates below.
  EXPECT_EQ(s.model_timeout.seconds, 18446744073709551ull);
  EXPECT_EQ(s.model_timeout.nanos, 615000000u);
  EXPECT_EQ(s.model_timeout.to_chrono(), std::chrono::nanoseconds::max());
}

// what labels the case in failure messages; err_contains must appear in standard error.
struct UsageCase {
  const char* what;
  std::vector<std::string> args;
  const char* err_contains;
};

TEST(CommandLine, UsageErrorsExitTwoWithMessageAndUsage) {
  // "version" fails because no --version option is registered. "flag followed by a value" fails
  // because "false" becomes an extra argument that CLI11 rejects by name. "help after the end of
  // options" fails because help_asked stops at "--".
  const UsageCase cases[] = {
      {"missing workspace", {"--name", "Vesk"}, "--workspace"},
      {"not a uuid", {"--workspace", "not-a-uuid"}, "not-a-uuid"},
      {"not a number", {"--workspace", kRoom, "--pace-ms", "fast"}, "--pace-ms"},
      {"negative", {"--workspace", kRoom, "--pace-ms", "-1"}, "--pace-ms"},
      {"past u64", {"--workspace", kRoom, "--settle-ms", "18446744073709551616"}, "--settle-ms"},
      {"unknown option", {"--workspace", kRoom, "--colour"}, "--colour"},
      {"short option", {"--workspace", kRoom, "-n", "Vesk"}, "-n"},
      {"version", {"--workspace", kRoom, "--version"}, "--version"},
      {"second value", {"--workspace", kRoom, "--name", "A", "--name", "B"}, "--name"},
      {"second workspace", {"--workspace", kRoom, "--workspace", kRoom}, "--workspace"},
      {"repeated flag", {"--workspace", kRoom, "--once", "--once"}, "--once"},
      {"flag switched off", {"--workspace", kRoom, "--once=false"}, "--once"},
      {"flag switched off", {"--workspace", kRoom, "--no-model=false"}, "--no-model"},
      {"flag given true", {"--workspace", kRoom, "--task-runs=true"}, "--task-runs"},
      {"flag given nothing", {"--workspace", kRoom, "--once="}, "--once"},
      {"flag followed by a value", {"--workspace", kRoom, "--no-model", "false"}, "false"},
      {"past u64 after zeros", {"--workspace", kRoom, "--pace-ms", "018446744073709551616"}, "--pace-ms"},
      {"plus sign", {"--workspace", kRoom, "--pace-ms", "+10"}, "--pace-ms"},
      {"hexadecimal", {"--workspace", kRoom, "--pace-ms", "0x10"}, "--pace-ms"},
      {"leading space", {"--workspace", kRoom, "--pace-ms", " 10"}, "--pace-ms"},
      {"empty count", {"--workspace", kRoom, "--pace-ms="}, "--pace-ms"},
      {"name not utf-8", {"--workspace", kRoom, "--name", "\xff"}, "--name"},
      {"app not utf-8", {"--workspace", kRoom, "--app", "so.pelto.\xc3("}, "--app"},
      {"record a surrogate", {"--workspace", kRoom, "--record", "\xed\xa0\x80"}, "--record"},
      {"help after the end of options", {"--workspace", kRoom, "--", "--help"}, "--help"},
  };
  // Each case must give status 2, empty standard output, and standard error holding both the
  // expected fragment and the usage line.
  for (const auto& c : cases) {
    auto r = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << c.what;
    const auto& exit = std::get<ParseExit>(r);
    EXPECT_EQ(exit.status, 2) << c.what;
    EXPECT_TRUE(exit.out.empty()) << c.what;
    EXPECT_NE(exit.err.find(c.err_contains), std::string::npos) << c.what << ": " << exit.err;
    EXPECT_NE(exit.err.find("Usage: pelto-agent"), std::string::npos) << c.what;
  }
}

// Counts are decimal whatever their leading zeros, over the whole unsigned 64-bit range; texts are
// any valid UTF-8, and a path is any bytes.
TEST(CommandLine, CountsReadAsDecimalAndTextsAsUtf8) {
  // Leading zeros are harmless: "018446744073709551615" is the maximum, "010" is ten and "00" is
  // zero. The endpoint takes bytes that are not UTF-8, because it has no text check.
  auto r = parse({"--workspace", kRoom, "--pace-ms", "018446744073709551615", "--settle-ms", "010",
                  "--await-document-ms", "00", "--model-timeout-ms", "18446744073709551614", "--name",
                  "V\xc3\xa4in\xc3\xb6 \xf0\x9f\xa6\x8a", "--endpoint", "/tmp/\xff.sock"});
  ASSERT_TRUE(std::holds_alternative<CommandLine>(r));
  const Settings& s = std::get<CommandLine>(r).settings;
  EXPECT_EQ(s.pace, (Duration{18446744073709551ull, 615000000u}));
  // Ten milliseconds is 0 seconds and 10000000 nanoseconds.
  EXPECT_EQ(s.settle, (Duration{0, 10000000u}));
  EXPECT_TRUE(s.await_document.is_zero());
  EXPECT_EQ(s.model_timeout, (Duration{18446744073709551ull, 614000000u}));
  EXPECT_EQ(s.name, "V\xc3\xa4in\xc3\xb6 \xf0\x9f\xa6\x8a");
  EXPECT_EQ(s.endpoint, "/tmp/\xff.sock");
}

// Help is printed whatever else is on the line, even what would be a usage error.
TEST(CommandLine, HelpWinsOverEverythingElse) {
  // Each line would be refused without its help flag, through a bad UUID, an unknown option, a
  // flag value, a negative count, bad text or a repeated flag.
  const std::vector<std::string> lines[] = {
      {"--workspace", "bad", "--help"},
      {"-h", "--workspace", "bad"},
      {"--help"},
      {"--bogus", "-h"},
      {"--workspace", kRoom, "--once=false", "--help"},
      {"--workspace", kRoom, "--pace-ms", "-1", "-h"},
      {"--name", "\xff", "--help"},
      {"--once", "--once", "-h"},
  };
  for (const auto& line : lines) {
    auto r = parse(line);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r)) << line.front();
    const auto& exit = std::get<ParseExit>(r);
    EXPECT_EQ(exit.status, 0) << line.front() << ": " << exit.err;
    EXPECT_TRUE(exit.err.empty()) << line.front();
    // The first word of the line labels each failure.
    EXPECT_NE(exit.out.find("--workspace <WORKSPACE>"), std::string::npos) << line.front();
  }
}

// This text appears only in kModelTimeoutLong, so it tells long help from short.
constexpr const char* kSecondParagraph = "Bounds the retries too";

// Runs the real binary, so the help text chosen at option registration is checked on actual
// output.
TEST(AgentProcess, LongHelpUnderHelpShortUnderH) {
  auto long_help = run_capture({PELTO_AGENT_BIN, "--help"});
  ASSERT_TRUE(long_help);
  EXPECT_EQ(long_help->status, 0);
  EXPECT_TRUE(long_help->err.empty());
  EXPECT_NE(long_help->out.find("A participant without a window: joins a word-processor document"),
            std::string::npos);
  EXPECT_NE(long_help->out.find(kSecondParagraph), std::string::npos);
  // The period and newline come only from the long text's first paragraph.
  EXPECT_NE(long_help->out.find("must never wait on the network.\n"), std::string::npos);
  EXPECT_NE(long_help->out.find("--workspace <WORKSPACE>"), std::string::npos);

  auto short_help = run_capture({PELTO_AGENT_BIN, "-h"});
  ASSERT_TRUE(short_help);
  EXPECT_EQ(short_help->status, 0);
  EXPECT_EQ(short_help->out.find(kSecondParagraph), std::string::npos);
  // The short text still carries the sentence, only without its closing period.
  EXPECT_NE(short_help->out.find("must never wait on the network"), std::string::npos);
  EXPECT_NE(short_help->out.find("--model-timeout-ms <MODEL_TIMEOUT_MS>"), std::string::npos);
}

// A null-terminated empty string in out_contains or err_contains means that stream must stay
// empty.
struct ProcessCase {
  std::vector<std::string> args;
  int status;
  const char* out_contains;  // empty: standard output stays empty
  const char* err_contains;  // empty: standard error stays empty
};

// The exit status and streams of the real process. Status 1 means the line was accepted and startup
// failed on the missing socket; status 2 is the parser's usage error; status 0 is help.
TEST(AgentProcess, ExitStatusAndStreamsByCommandLine) {
  const std::string bin = PELTO_AGENT_BIN;
  const std::string no_socket = "/no/such/pelto.sock";
  // "018446744073709551615" is accepted and reaches startup, giving status 1. One zero-led digit
  // more is a usage error.
  const ProcessCase cases[] = {
      {{bin, "--workspace", "not-a-uuid"}, 2, "", "Usage: pelto-agent"},
      {{bin, "--workspace", kRoom, "--bogus"}, 2, "", "Usage: pelto-agent"},
      {{bin}, 2, "", "Usage: pelto-agent"},
      {{bin, "--workspace", "bad", "--help"}, 0, "--workspace <WORKSPACE>", ""},
      {{bin, "--workspace", "bad", "-h"}, 0, "--workspace <WORKSPACE>", ""},
      {{bin, "--once=false", "--help"}, 0, "--workspace <WORKSPACE>", ""},
      {{bin, "--workspace", kRoom, "--once=false", "--endpoint", no_socket}, 2, "", "--once is a flag"},
      {{bin, "--workspace", kRoom, "--no-model=false", "--endpoint", no_socket},
       2,
       "",
       "--no-model is a flag"},
      {{bin, "--workspace", kRoom, "--name", "\xff", "--endpoint", no_socket}, 2, "", "not valid UTF-8"},
      {{bin, "--workspace", kRoom, "--pace-ms", "018446744073709551616", "--endpoint", no_socket},
       2,
       "",
       "--pace-ms"},
      {{bin, "--workspace", kRoom, "--pace-ms", "018446744073709551615", "--endpoint", no_socket},
       1,
       "",
       "Error: "},
      {{bin, "--workspace", kRoom, "--once", "--no-model", "--endpoint", no_socket}, 1, "", "Error: "},
  };
  for (const auto& c : cases) {
    std::string line;
    // The arguments after the binary path, joined for failure messages.
    for (size_t i = 1; i < c.args.size(); ++i) line += " " + c.args[i];
    auto r = run_capture(c.args);
    ASSERT_TRUE(r) << line;
    EXPECT_EQ(r->status, c.status) << line << "\n" << r->err;
    auto expect_stream = [&](const std::string& stream, const char* contains) {
      if (*contains) {
        EXPECT_NE(stream.find(contains), std::string::npos) << line << "\n" << stream;
      } else {
        EXPECT_TRUE(stream.empty()) << line << "\n" << stream;
      }
    };
    expect_stream(r->out, c.out_contains);
    expect_stream(r->err, c.err_contains);
    // Only usage errors may print the usage line; help and startup failures must not.
    if (c.status != 2) {
      EXPECT_EQ(r->err.find("Usage:"), std::string::npos) << line << "\n" << r->err;
    }
  }
}

}  // namespace
}  // namespace pelto::agent
