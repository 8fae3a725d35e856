/*
 * Starts the agent. It opens and joins the room connection, sets up the model planner's state,
 * builds the session record and registers the applications' executors. It then runs either the
 * task-run loop or the document session. run gives the settings the agent's permissions first,
 * because start_session takes the settings by move. A session that started gets one second to
 * flush what is still queued; run then returns 0 on success or prints the error and returns 1.
 */
#include "apps/agent/startup/startup.h"

#include <cstdio>

#include "apps/agent/model/state.h"
#include "apps/agent/session/driver.h"
#include "apps/agent/session/task_loop.h"
#include "interfaces/base/log.h"
#include "apps/agent/model/state.h"

namespace pelto::agent {
namespace {

constexpr std::string_view kTarget = "agent";

// Says whether a model or the keyword vocabulary will choose the agent's actions.
// The model planner's state, and the line that says which vocabulary decides.
model_planner::ModelState set_up_model(const Settings& settings) {
  // The timeout goes in as whole milliseconds. A configuration error is only logged, not returned,
  // so startup goes on either way.
  auto loaded = model_planner::load_model_state(settings.model_timeout.whole_ms(), settings.use_model);
  if (loaded.config_error)
    log::info(kTarget, "no provider configuration", {{"reason", loaded.config_error->display()}});
  else if (!loaded.state.settings)
    log::debug(kTarget, "the provider configuration names no model");
  // live picks which of the two lines is logged. The model id is logged whenever the configuration
  // named one, even when no model is live.
  const bool live = model_planner::live(loaded.state);
  std::optional<std::string> model;
  if (loaded.state.settings) model = loaded.state.settings->model_id;
  log::info(kTarget,
            live ? "a model chooses from the app's exported actions"
                 : "no model available; the keyword vocabulary chooses",
            {{"live", live}, {"model", model}, {"timeout_ms", settings.model_timeout.whole_ms()}});
  return std::move(loaded.state);
}

// The model state was set up with the session.
Result<void> run_task_runs(SessionRecord& s) {
  // start_session always fills s.model, so this refusal is reached only by a record built without
  // one.
  if (!s.model) return fail("the task-run loop needs the model planner's state");
  TaskDesk desk{s, *s.model};
  return run_task_loop(desk);
}

}  // namespace

ui::PermissionContext agent_permissions(const Settings& settings) {
  // The agent's name is its only principal and also holds an invited grant in its own app.
  return ui::PermissionContext::from_capabilities(
      {ui::Principal{settings.name}},
      {ui::Capability{settings.name, settings.app, std::string(ui::grant::invited)}});
}

Result<SessionRecord> start_session(Settings settings) {
  wire::ConnectSettings connect{settings.app, settings.name, settings.endpoint, settings.record,
                                settings.room};
  // The connection names the transport it tried ("start typed collaboration client"): nothing to add.
  auto opened = wire::RoomConnection::open(connect);
  if (!opened) return fail(std::move(opened.error()));
  auto connection = std::move(*opened);
  PELTO_CHECK(connection.join(), "join the room");
  log::info(kTarget, "joined the room; waiting for the document",
            {{"transport", wire::transport_name(connection.transport())},
             {"app", settings.app},
             {"room", room_text(settings.room)},
             {"record", settings.record},
             {"name", settings.name}});
  auto model_state = set_up_model(settings);
  // The CRDT actor id is made from the agent's name string.
  crdt::ActorId actor = crdt::ActorId::from_string(settings.name);
  // Settings and the connection are moved in here. The session's start time is now and its sleep
  // hook is the real one.
  SessionRecord session{std::move(settings),
                        std::move(connection),
                        std::move(actor),
                        std::nullopt,
                        {},
                        Clock::now(),
                        std::nullopt,
                        {},
                        blobstore::Store::for_user(),
                        {},
                        sleep_for_real,
                        std::move(model_state)};
  // Executors are registered only once the session exists, because they go into its registry and
  // use its blob store.
  PELTO_CHECK(register_surfaces(session.registry, session.blobs), "register the applications' executors");
  return session;
}

int run(CommandLine command_line) {
  // Permissions are set here, before start_session takes the settings by move.
  command_line.settings.permission = agent_permissions(command_line.settings);
  auto session = start_session(std::move(command_line.settings));
  // task_runs picks the loop. A failed start is carried into ended so that both paths reach the
  // same exit below.
  Result<void> ended =
      session ? (command_line.task_runs ? run_task_runs(*session) : run_document_session(*session))
              : Result<void>(std::unexpected(std::move(session.error())));
  if (session) {
    // The flush is attempted even when the run failed. A failed flush is only logged at debug and
    // does not change the exit code.
    if (auto flushed = session->connection.flush(std::chrono::milliseconds(1000)); !flushed)
      log::debug(kTarget, "what was still queued for the room may not have gone out",
                 {{"error", flushed.error().display()}});
  }
  if (ended) return 0;
  std::fprintf(stderr, "Error: %s\n", ended.error().display().c_str());
  return 1;
}

}  // namespace pelto::agent
