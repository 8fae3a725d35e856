// pelto-room: a scripted participant of a room, for diagnostics, the demo and end-to-end tests.
//   serve   hold a document seeded from markdown and print its blocks whenever they change
//   write   add a paragraph to the served document, or type into one, as a person
//   launch  start pelto-agent with a connected broker socket, the way a workspace session does
//   publish announce a new document of another app (the chat) to the room as one snapshot
//   task    have the broker mint a task run for an agent and print its statuses until it ends
//   cancel  cancel a task run the broker minted
//   provide publish one operation and answer every request for it (complete, fail or never finish)
// Failures print "Error: " and the reason and exit 1; usage errors exit 2.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "interfaces/base/error.h"
#include "interfaces/base/log.h"
#include "interfaces/collab/route.h"
#include "tools/room/launch.h"
#include "tools/room/provide.h"
#include "tools/room/publish.h"
#include "tools/room/serve.h"
#include "tools/room/task.h"
#include "tools/room/write.h"

namespace {

using namespace pelto;

// Holds one subcommand's address flags. Each subcommand gets its own instance, so one command's
// --app default (the chat for publish, the provider app for provide) does not leak into another's.
struct AddressOptions {
  std::string socket;
  std::string workspace;
  std::string app{room::kDefaultApp};
  std::string record;
  // Handle of the --record option, set by add_address. Its truth value tells a given record, even
  // an empty one, from an absent record, which address_of turns into an untitled document.
  CLI::Option* record_given = nullptr;
};

// Registers the four address flags on one subcommand. capture_default_str records a.app as it
// stands at this call, so a caller that wants another default app must set it before calling, as
// publish and provide do.
void add_address(CLI::App& cmd, AddressOptions& a) {
  cmd.add_option("--socket", a.socket, "The broker's socket path")->required()->type_name("PATH");
  cmd.add_option("--workspace", a.workspace, "The room's UUID")->required()->type_name("UUID");
  cmd.add_option("--app", a.app, "The document's app")->capture_default_str()->type_name("APP");
  a.record_given = cmd.add_option("--record", a.record, "The document's record (none: an untitled document)")
                       ->type_name("RECORD");
}

// Command-line mistakes exit 2 with a pointer to --help, while failure below keeps 1 for errors
// that happen while running, matching the exit codes the file header promises.
int usage_error(const std::string& message) {
  std::fprintf(stderr, "Error: %s\nRun 'pelto-room --help' for usage.\n", message.c_str());
  return 2;
}

int failure(const Error& error) {
  std::fprintf(stderr, "Error: %s\n", error.display().c_str());
  return 1;
}

// The address, or a usage error (the room id is not a UUID).
std::optional<room::RoomAddress> address_of(const AddressOptions& a) {
  // parse_room yields nothing for text that is not a UUID, and every caller turns the empty
  // optional into a usage error naming --workspace.
  auto id = collab::parse_room(a.workspace);
  if (!id) return std::nullopt;
  std::optional<std::string> record;
  // Only a given --record sets the record, so leaving it out and passing an empty string address
  // different documents.
  if (*a.record_given) record = a.record;
  return room::RoomAddress{a.socket, collab::Route{a.app, *id, record}};
}

}  // namespace

// Declares every subcommand with its own option storage, parses once, then runs the one subcommand
// that was parsed and turns its result into the exit code.
int main(int argc, char** argv) {
  log::install();
  CLI::App app{
      "A scripted participant of a room: serve a document, write into it, launch the agent, publish another "
      "app's document, provide an operation, have task runs minted and cancelled"};
  // CLI11 reads 1 as exactly one subcommand, so the chain after parsing needs no case for none
  // given, and its last branch can assume launch.
  app.require_subcommand(1);

  AddressOptions serve_address;
  room::ServeOptions serve_options;
  auto* serve = app.add_subcommand("serve", "Hold a document seeded from markdown and print its blocks");
  add_address(*serve, serve_address);
  serve->add_option("--seed", serve_options.seed_path, "Markdown file to seed the document from")
      ->required()
      ->type_name("FILE.md");
  serve->add_option("--image", serve_options.image_path, "Image placed after the seed's first paragraph")
      ->type_name("FILE");
  // capture_default_str puts ServeOptions' default connection id into the help text.
  serve->add_option("--name", serve_options.name, "Connection id")->capture_default_str();
  serve->add_flag("--print-changes", serve_options.print_changes, "Log every mutation taken or refused");
  serve->add_flag("--show-presence", serve_options.show_presence,
                  "After the blocks, print each participant's caret and the action it announced");
  serve->add_flag("--show-runs", serve_options.show_runs, "After the blocks, print the agent's run history");
  // Kept as a plain integer so CLI11 can range-check it (0 to 60 s); it becomes a duration only
  // after parsing.
  int64_t print_every_ms = 0;
  serve->add_option("--print-every-ms", print_every_ms, "Print at most one listing, the latest, per interval")
      ->check(CLI::Range(int64_t{0}, int64_t{60'000}))
      ->capture_default_str();

  AddressOptions write_address;
  room::WriteOptions write_options;
  // Defaults shown in help: 5000 ms for waiting and sending, and no pause between changes.
  int64_t timeout_ms = 5000, pace_ms = 0;
  auto* write =
      app.add_subcommand("write", "Add a paragraph to the served document, or type into one, as a person");
  add_address(*write, write_address);
  write->add_flag("--per-character", write_options.per_character, "One change per character");
  // A 1-based block index; PositiveNumber rejects 0 and negatives, so the first block is 1.
  write->add_option("--into-paragraph", write_options.into_paragraph,
                    "Type at the end of this block of the listing (from 1), a paragraph, instead of adding one")
      ->check(CLI::PositiveNumber)
      ->type_name("N");
  write->add_option("--name", write_options.name, "Connection id")->capture_default_str();
  write->add_option("--from", write_options.from, "Take the document only from this holder's connection id")
      ->type_name("ID");
  write->add_option("--timeout-ms", timeout_ms, "How long to wait for the document, and for sending")
      ->check(CLI::Range(int64_t{1}, int64_t{3'600'000}))
      ->capture_default_str();
  write->add_option("--pace-ms", pace_ms, "Pause between two changes")
      ->check(CLI::Range(int64_t{0}, int64_t{60'000}))
      ->capture_default_str();
  // required only demands that the argument be present; an explicit "" still passes here and is
  // refused after parsing.
  write->add_option("TEXT", write_options.text, "The paragraph's text")->required();

  // Only the chat's shape is known, so the chat is what publish addresses unless told otherwise.
  AddressOptions publish_address;
  // Set before add_address so that the help's default for --app reads the chat.
  publish_address.app = room::kChatApp;
  room::PublishOptions publish_options;
  int64_t publish_timeout_ms = 5000;
  auto* publish =
      app.add_subcommand("publish", "Announce a new document of an app to the room as one snapshot");
  add_address(*publish, publish_address);
  publish->add_option("--name", publish_options.name, "Connection id and the document's actor")
      ->capture_default_str();
  publish->add_option("--timeout-ms", publish_timeout_ms, "How long to wait for sending")
      ->check(CLI::Range(int64_t{1}, int64_t{3'600'000}))
      ->capture_default_str();

  AddressOptions task_address;
  room::TaskOptions task_options;
  // Seeded from TaskOptions' own default, so both the help text and an absent flag keep the
  // timeout run_task would otherwise use; the range allows up to 86,400,000 ms, 24 hours.
  int64_t task_timeout_ms = task_options.timeout.count();
  auto* task = app.add_subcommand(
      "task", "Have the broker mint a task run for an agent and print its statuses until it ends (exit 0 "
              "when it completed, 1 when it failed or was cancelled)");
  add_address(*task, task_address);
  task->add_option("--agent", task_options.mint.agent, "The agent's connection id")->required()->type_name("NAME");
  task->add_option("--title", task_options.mint.title, "The task's title")->required()->type_name("TEXT");
  task->add_option("--id", task_options.mint.id, "The task's id (default: one the broker picks)")->type_name("ID");
  task->add_option("--lease", task_options.mint.lease, "The lease value (default 1)")
      ->check(CLI::Range(uint32_t{1}, uint32_t{128}));
  task->add_flag("--model", task_options.mint.model_planning, "Ask the agent to plan with its model");
  task->add_option("--name", task_options.name, "Connection id")->capture_default_str();
  task->add_option("--timeout-ms", task_timeout_ms, "How long the whole run may take")
      ->check(CLI::Range(int64_t{1}, int64_t{86'400'000}))
      ->capture_default_str();

  AddressOptions cancel_address;
  room::CancelOptions cancel_options;
  // Seeded the same way as task: the default is CancelOptions' own timeout.
  int64_t cancel_timeout_ms = cancel_options.timeout.count();
  auto* cancel = app.add_subcommand("cancel", "Cancel a task run the broker minted");
  add_address(*cancel, cancel_address);
  cancel->add_option("--name", cancel_options.name, "Connection id")->capture_default_str();
  cancel->add_option("--timeout-ms", cancel_timeout_ms, "How long to wait for the broker's answer")
      ->check(CLI::Range(int64_t{1}, int64_t{3'600'000}))
      ->capture_default_str();
  cancel->add_option("RUN", cancel_options.run_id, "The run's id, as `task` printed it")->required();

  AddressOptions provide_address;
  provide_address.app = room::kProviderApp;
  room::ProvideOptions provide_options;
  // The answer travels as text, starting from the name of ProvideOptions' default answer, and is
  // parsed back with parse_answer after the command line is read; an unknown word becomes a usage
  // error there.
  std::string provide_answer{room::answer_name(provide_options.answer)};
  auto* provide =
      app.add_subcommand("provide", "Publish one operation and answer every request for it, until signalled");
  add_address(*provide, provide_address);
  provide->add_option("--name", provide_options.name, "Connection id")->capture_default_str();
  provide->add_option("--resource", provide_options.resource_id, "The operation's resource id")
      ->required()
      ->type_name("ID");
  provide->add_option("--action", provide_options.action_id, "The operation's action id")
      ->required()
      ->type_name("ID");
  provide->add_option("--label", provide_options.label, "The action's label")->required()->type_name("TEXT");
  provide->add_option("--answer", provide_answer, "How every request ends: complete, fail or never")
      ->capture_default_str()
      ->type_name("ANSWER");
  provide->add_option("--output", provide_options.output_json, "What a completed action produced")
      ->capture_default_str()
      ->type_name("JSON");

  room::LaunchOptions launch_options;
  auto* launch = app.add_subcommand("launch", "Start pelto-agent with a connected broker socket");
  launch->add_option("--socket", launch_options.socket, "The broker's socket path")
      ->required()
      ->type_name("PATH");
  // default_str only shows the resolved path in help; the option stays empty when not given, and
  // launch then resolves it again with default_agent_path.
  launch->add_option("--agent", launch_options.agent, "The agent program")
      ->default_str(room::default_agent_path())
      ->type_name("PATH");
  // Collects everything after --, so flags meant for the agent are not taken as pelto-room's own.
  launch->add_option("AGENT-ARGS", launch_options.args, "Arguments for the agent, after --");

  // In CLI11, CallForHelp and CallForAllHelp derive from ParseError, so they must be caught first;
  // otherwise --help would exit 2 as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    return usage_error(e.what());
  }

  // Each branch checks what CLI11 cannot, fills its options' address and durations, then runs its
  // command.
  if (serve->parsed()) {
    auto address = address_of(serve_address);
    if (!address) return usage_error("--workspace: not a UUID: " + serve_address.workspace);
    serve_options.address = *address;
    serve_options.print_every = std::chrono::milliseconds(print_every_ms);
    if (auto r = room::serve(serve_options, stdout); !r) return failure(r.error());
    return 0;
  }
  if (write->parsed()) {
    auto address = address_of(write_address);
    if (!address) return usage_error("--workspace: not a UUID: " + write_address.workspace);
    if (write_options.text.empty()) return usage_error("TEXT: the paragraph's text is empty");
    write_options.address = *address;
    write_options.timeout = std::chrono::milliseconds(timeout_ms);
    write_options.pace = std::chrono::milliseconds(pace_ms);
    auto sent = room::write(write_options);
    if (!sent) return failure(sent.error());
    // Pluralizes the count: 1 prints "sent 1 change" and 3 prints "sent 3 changes".
    std::printf("sent %zu change%s\n", *sent, *sent == 1 ? "" : "s");
    return 0;
  }
  if (publish->parsed()) {
    auto address = address_of(publish_address);
    if (!address) return usage_error("--workspace: not a UUID: " + publish_address.workspace);
    // has_shape decides which apps publish can build a document for; any other --app is refused as
    // a usage error before connecting.
    if (!room::has_shape(publish_address.app))
      return usage_error("--app: pelto-room publishes only " + std::string(room::kChatApp) +
                         " documents, not " + publish_address.app);
    // The name is the document's actor, and an actor is never empty.
    if (publish_options.name.empty()) return usage_error("--name: the connection id is empty");
    publish_options.address = *address;
    publish_options.timeout = std::chrono::milliseconds(publish_timeout_ms);
    auto sent = room::publish(publish_options);
    if (!sent) return failure(sent.error());
    std::printf("published %s bytes=%zu\n", publish_address.app.c_str(), *sent);
    return 0;
  }
  if (task->parsed()) {
    auto address = address_of(task_address);
    if (!address) return usage_error("--workspace: not a UUID: " + task_address.workspace);
    task_options.address = *address;
    task_options.timeout = std::chrono::milliseconds(task_timeout_ms);
    auto status = room::run_task(task_options, stdout);
    if (!status) return failure(status.error());
    // The value run_task returns is passed out unchanged as the process's exit code.
    return *status;
  }
  if (cancel->parsed()) {
    auto address = address_of(cancel_address);
    if (!address) return usage_error("--workspace: not a UUID: " + cancel_address.workspace);
    cancel_options.address = *address;
    cancel_options.timeout = std::chrono::milliseconds(cancel_timeout_ms);
    if (auto r = room::cancel_task(cancel_options, stdout); !r) return failure(r.error());
    return 0;
  }
  if (provide->parsed()) {
    auto address = address_of(provide_address);
    if (!address) return usage_error("--workspace: not a UUID: " + provide_address.workspace);
    auto answer = room::parse_answer(provide_answer);
    if (!answer) return usage_error("--answer: one of complete, fail or never, not " + provide_answer);
    // Required flags can still be given as empty strings. The loop pairs each flag's name with its
    // field and reports the first empty one, so --action "" gives "--action: empty".
    for (const auto& [flag, value] :
         {std::pair{"--resource", &provide_options.resource_id},
          std::pair{"--action", &provide_options.action_id}, std::pair{"--label", &provide_options.label}})
      if (value->empty()) return usage_error(std::string(flag) + ": empty");
    // accept only validates, so malformed output is refused as a usage error before the broker is
    // contacted.
    if (!nlohmann::json::accept(provide_options.output_json))
      return usage_error("--output: not JSON: " + provide_options.output_json);
    provide_options.address = *address;
    provide_options.answer = *answer;
    if (auto r = room::provide(provide_options, stdout); !r) return failure(r.error());
    return 0;
  }
  // Reached only for launch, the one subcommand left; the agent's exit status becomes this
  // process's exit status.
  auto status = room::launch(launch_options);
  if (!status) return failure(status.error());
  return *status;
}
