/*
 * Turns the agent's arguments into either a filled CommandLine or a ParseExit that carries an exit
 * status and the text for standard output or standard error. parse_command_line registers every
 * option on a CLI11 app with its own formatter and validators, then scans the raw argv before
 * CLI11 runs. Any help flag returns help with status 0, and any "--flag=value" on a switch returns
 * a usage error with status 2. After CLI11 parses, a repeated flag is refused and the validated
 * text is converted: the workspace UUID becomes room bytes and the millisecond counts become
 * Durations. Every usage error goes through usage_error, so standard error always ends with the
 * usage line.
 */
#include "apps/agent/cli/cli.h"

#include <charconv>
#include <optional>
#include <string_view>

#include <CLI/CLI.hpp>
#include <uuid/uuid.h>

#include "interfaces/base/apps.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent {
namespace {

// Program description handed to CLI::App; it opens the help text, and the process test looks for
// its first words under --help.
constexpr const char* kAbout =
    "A participant without a window: joins a word-processor document through the session's "
    "collaboration broker and carries out instructions written to it (\"Vesk: turn the bullets into "
    "a table\")";

// Registered as the --model-timeout-ms help under -h or when no help is asked. It is
// kModelTimeoutLong's first paragraph without the final period, so both helps contain the
// sentence.
constexpr const char* kModelTimeoutShort =
    "How long a model may take to choose before the keyword vocabulary decides instead. Short on "
    "purpose: an instruction must never wait on the network";
constexpr const char* kModelTimeoutLong =
    "How long a model may take to choose before the keyword vocabulary decides instead. Short on "
    "purpose: an instruction must never wait on the network.\n\n"
    "Bounds the retries too: a request an overloaded service turns away is made again with a short "
    "backoff, carved out of this deadline rather than added to it, so shortening this also shortens "
    "how long the agent will wait out a busy service.";

// kShort and kLong both print help with status 0; they differ only in which model-timeout text was
// registered.
enum class HelpAsked { kNone, kShort, kLong };

// Help wins over everything else on the line: the first -h / --help before a "--" decides which.
HelpAsked help_asked(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // Words after "--" are arguments, not options, so a help flag there is not counted; CLI11 then
    // rejects it as an extra argument.
    if (a == "--") break;
    if (a == "--help") return HelpAsked::kLong;
    if (a == "-h") return HelpAsked::kShort;
  }
  return HelpAsked::kNone;
}

constexpr const char* kOnce = "--once";
constexpr const char* kTaskRuns = "--task-runs";
constexpr const char* kNoModel = "--no-model";
// Both flag_given_value and the repeat check after parsing walk this list, so a new switch needs
// an entry here to get either check.
constexpr std::string_view kFlags[] = {kOnce, kTaskRuns, kNoModel};

// The first "--flag=value" before a "--": flags only switch on, so a value is a usage error (CLI11
// would read "--once=false" as switching the flag off).
std::optional<std::string_view> flag_given_value(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--") break;
    // The size test lets "--once" alone pass, and the '=' test keeps a longer word sharing the
    // prefix from matching. "--once=" with nothing after it still counts as given a value.
    for (std::string_view flag : kFlags)
      if (a.starts_with(flag) && a.size() > flag.size() && a[flag.size()] == '=') return flag;
  }
  return std::nullopt;
}

// Every status-2 result builds its standard error here: "error: " and the message, then the usage
// line the tests look for.
std::string usage_error(std::string_view message) {
  return std::string("error: ").append(message) +
         "\n\nUsage: pelto-agent --workspace <WORKSPACE> [OPTIONS]\n\nFor more information, try '--help'.\n";
}

// For --pace-ms this prints " <PACE_MS> [default: 250]", and for --workspace " <WORKSPACE>
// (required)"; the tests look for "--workspace <WORKSPACE>".
class Formatter : public CLI::Formatter {
 public:
  // Value names in angle brackets, as the help shows them.
  std::string make_option_opts(const CLI::Option* opt) const override {
    std::string out;
    if (!opt->get_type_name().empty()) out += " <" + opt->get_type_name() + ">";
    if (!opt->get_default_str().empty()) out += " [default: " + opt->get_default_str() + "]";
    if (opt->get_required()) out += " (required)";
    return out;
  }
};

// An unsigned 64-bit count is decimal digits only (leading zeros allowed) up to
// 18446744073709551615. CLI11 would wrap "-1", saturate past the maximum and read a leading zero
// as octal, so the value is checked here and handed on in its canonical decimal form.
std::optional<uint64_t> read_count(std::string_view text) {
  // The digit-only test refuses "+10", " 10", "-1", "0x10" and "". Above the maximum, from_chars
  // reports result_out_of_range, so "018446744073709551616" fails however many zeros lead it.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Used through transform, so CLI11 converts the rewritten v. "010" becomes "10" and reads as ten
// rather than eight. An empty returned string means accepted.
const CLI::Validator kUnsigned(
    [](std::string& v) -> std::string {
      auto value = read_count(v);
      if (!value) return "not an unsigned 64-bit integer: " + v;
      v = std::to_string(*value);
      return {};
    },
    "");

// Text options hold text: bytes that are not UTF-8 are refused (and not echoed back).
const CLI::Validator kText(
    [](std::string& v) -> std::string { return utf8::is_valid(v) ? std::string() : "not valid UTF-8 text"; },
    "");

}  // namespace

std::variant<CommandLine, ParseExit> parse_command_line(int argc, const char* const* argv) {
  CLI::App app(kAbout, "pelto-agent");
  app.formatter(std::make_shared<Formatter>());
  // help_asked normally answers before CLI11 sees these flags; registering them keeps CLI11 from
  // treating them as unknown.
  app.set_help_flag("-h,--help", "Print help");
  // Applies to every option added below, so a second --name or --workspace makes parse throw and
  // ends as a usage error. Repeated flags are counted separately after parsing.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::Throw);

  std::string workspace;
  // --app defaults to the word processor's id and --name to "Vesk"; capture_default_str shows both
  // in help.
  std::string record, app_id(apps::kWordProcessor.id), name = "Vesk", endpoint;
  // Defaults in milliseconds: 250 pace, 9000 model timeout, 60000 document wait and 0 settle.
  uint64_t pace_ms = 250, model_timeout_ms = 9000, await_ms = 60000, settle_ms = 0;
  bool once = false, task_runs = false, no_model = false;

  // The validator only tests that uuid_parse accepts the text; the bytes are parsed again once
  // parsing has succeeded.
  app.add_option("--workspace", workspace,
                 "The room (workspace) the document lives in — the `PELTO_WORKSPACE_ID` the app was "
                 "launched with")
      ->required()
      ->check(CLI::Validator(
          [](std::string& v) -> std::string {
            uuid_t parsed;
            if (uuid_parse(v.c_str(), parsed) != 0) return "not a UUID: " + v;
            return {};
          },
          ""))
      ->type_name("WORKSPACE");
  // The option pointer is kept so the settings can tell an option never given from one given an
  // empty value.
  auto* record_opt = app.add_option("--record", record,
                                    "The record the app announced for the document, e.g. "
                                    "`file:/var/workspace/Demo/brief.docx`. Omit for an untitled document")
                         ->check(kText)
                         ->type_name("RECORD");
  app.add_option("--app", app_id, "The app whose document this is (its manifest package id)")
      ->check(kText)
      ->type_name("APP")
      ->capture_default_str();
  app.add_option("--name", name,
                 "The agent's name: its caret pill, its history author, and the word an instruction "
                 "starts with")
      ->check(kText)
      ->type_name("NAME")
      ->capture_default_str();
  // There is no kText check here: a socket path may be any bytes, and the tests pass a path that
  // is not UTF-8.
  auto* endpoint_opt =
      app.add_option("--endpoint", endpoint,
                     "Explicit typed Cap'n Proto broker socket for headless diagnostics. Normal launched "
                     "sessions inherit `PELTO_SVC_COLLAB_FD` instead")
          ->type_name("ENDPOINT");
  app.add_option("--pace-ms", pace_ms, "Pause between edits, in milliseconds, so the caret can be watched")
      ->transform(kUnsigned)
      ->type_name("PACE_MS")
      ->capture_default_str();
  app.add_flag(kOnce, once, "Exit after the first instruction has been carried out");
  app.add_flag(kTaskRuns, task_runs,
               "Receive broker-minted Task Center leases instead of watching a document. This mode "
               "uses only the agent's admitted, permission- filtered action catalogue and cannot "
               "infer work from room traffic");
  app.add_flag(kNoModel, no_model,
               "Decide by keyword only, without asking a model. The run is then reproducible and "
               "needs no network — and says so in its log");
  // The text is picked from argv at registration, because app.help() prints whatever text was
  // registered.
  app.add_option("--model-timeout-ms", model_timeout_ms,
                 help_asked(argc, argv) == HelpAsked::kLong ? kModelTimeoutLong : kModelTimeoutShort)
      ->transform(kUnsigned)
      ->type_name("MODEL_TIMEOUT_MS")
      ->capture_default_str();
  app.add_option("--await-document-ms", await_ms,
                 "How long to wait for the room to answer with the document before giving up and "
                 "naming the address nobody answered on. `0` waits forever, which is right when the "
                 "document may not be open yet and wrong in a script")
      ->transform(kUnsigned)
      ->type_name("AWAIT_DOCUMENT_MS")
      ->capture_default_str();
  app.add_option("--settle-ms", settle_ms,
                 "How long a paragraph must stop changing before it is read as a finished request, in "
                 "milliseconds. `0` acts on first sight, right for a page seeded before the agent joins")
      ->transform(kUnsigned)
      ->type_name("SETTLE_MS")
      ->capture_default_str();

  // This runs before the flag-value check and before CLI11 parses. A bad workspace, an unknown
  // option or a repeated flag on the same line therefore still yields help and status 0.
  if (help_asked(argc, argv) != HelpAsked::kNone) return ParseExit{0, app.help(), {}};
  // Refused before app.parse, which would otherwise accept the value.
  if (auto flag = flag_given_value(argc, argv))
    return ParseExit{2, {}, usage_error(std::string(*flag) + " is a flag and takes no value")};
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    return ParseExit{0, app.help(), {}};
  } catch (const CLI::ParseError& e) {
    // Covers a missing --workspace, failed validators, unknown options, extra arguments and second
    // values; CLI11's message names the option or word at fault.
    return ParseExit{2, {}, usage_error(e.what())};
  }
  // Flags only switch on: a repeated flag is a usage error like a repeated option.
  for (std::string_view flag : kFlags) {
    if (app.get_option(std::string(flag))->count() > 1)
      return ParseExit{2, {}, usage_error(std::string(flag) + " was given more than once")};
  }

  CommandLine cl;
  Settings& s = cl.settings;
  uuid_t parsed;
  // The --workspace check has already accepted this text with uuid_parse, so the status is not
  // read.
  uuid_parse(workspace.c_str(), parsed);
  // The parsed uuid_t bytes are copied in order into the room id.
  std::copy(std::begin(parsed), std::end(parsed), s.room.begin());
  s.app = app_id;
  s.name = name;
  // Testing an option pointer reads its count, so record and endpoint stay unset unless their
  // option appeared.
  if (*record_opt) s.record = record;
  if (*endpoint_opt) s.endpoint = endpoint;
  // Each count becomes a Duration; for example, 1500 gives 1 second and 500000000 nanoseconds.
  s.pace = duration_from_ms(pace_ms);
  s.model_timeout = duration_from_ms(model_timeout_ms);
  s.await_document = duration_from_ms(await_ms);
  s.settle = duration_from_ms(settle_ms);
  s.once = once;
  // The model is used unless --no-model was given.
  s.use_model = !no_model;
  cl.task_runs = task_runs;
  return cl;
}

}  // namespace pelto::agent
