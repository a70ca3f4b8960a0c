#pragma once
// The commands folder is the page's way in: one file of command entries per area and the table
// that dispatches them. Entries read arguments, call the core and shape its reply.
//
// The page's own commands: one table row per command (name, where it runs, its entry), and
// invoke_handler, which matches a call's name against the table and runs the command.
//
// An entry reads the arguments through Args and gives back the body; the dispatcher refuses the
// call with the shell's text when an argument could not be read, so the body never runs. A
// blocking body runs on a thread pool; one that throws is answered with the io error. Where a
// change to the user's files runs depends on the call, not on the command: one that copies files
// to another drive waits its turn among the copies, any other goes ahead at once.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "clipboard/clipboard.hpp"
#include "commands/args.hpp"
#include "error/error.hpp"
#include "ops/opener.hpp"
#include "platform/trash.hpp"
#include "util/json.hpp"

namespace kelbo {
class AppState;
class ThreadPool;
namespace update {
struct UpdaterSetup;
}
namespace shell {
class App;
}
namespace platform {
struct AutostartEntry;
}
}  // namespace kelbo

namespace kelbo::commands {

// How a call ends: the command's reply, or an error, which is the error reply object of a failed
// command or the shell's own refusal as a plain text.
struct Answer {
  bool ok = true;
  Json value;  // the reply when ok, else the error

  static Answer reply(Json value) { return {true, std::move(value)}; }
  static Answer failure(const AppError& error);
  static Answer refusal(std::string text) { return {false, Json(std::move(text))}; }

  // {"ok":true,"value":...} or {"ok":false,"error":...}: what the page's bridge receives.
  Json envelope() const;
};

// Answers a call; called exactly once per call, from any thread.
using Responder = std::function<void(Answer)>;

struct Call {
  std::string name;
  Json args;
  Responder respond;
};

// What the shell hands to the commands.
struct CommandContext {
  shell::App* app = nullptr;                          // the application handle (restart)
  ThreadPool* pool = nullptr;                         // where blocking bodies run
  std::shared_ptr<AppState> state;                    // registered by the set-up
  const platform::AutostartEntry* autostart = nullptr;  // the start-at-login entry
  Opener* opener = nullptr;                           // open and show in folder
  FileClipboard* clipboard = nullptr;                 // copy_files
  platform::RecycleBin* recycle_bin = &platform::desktop_recycle_bin();  // recycle_files, undo
  std::shared_ptr<const update::UpdaterSetup> updater;  // the update commands; none: they fail
  // Changes that copy whole files to another drive, and bodies that wait on the update server,
  // run on pools of their own: however many of them wait, the quick commands on `pool` (a search,
  // Activity, a setting, a rename, a move within one drive, an undo) are still answered. Not
  // given: they run on `pool` too.
  ThreadPool* copy_pool = nullptr;
  ThreadPool* network_pool = nullptr;
};

// The shared state for an entry; refuses the call when the set-up has not registered it.
std::shared_ptr<AppState> require_state(const CommandContext& context, Args& args);

using Reply = Result<Json>;

// What an entry gives for its call: the body, and for a change to the user's files the check
// whether this call copies files to another drive. The check looks at the call's own paths only,
// so that it is cheap enough to ask before the body is placed.
struct Body {
  // Not explicit: an entry that copies nothing gives its body as a bare lambda.
  template <class Run>
    requires std::is_invocable_r_v<Reply, Run>
  Body(Run body) : run(std::move(body)) {}
  Body(std::function<Reply()> body, std::function<bool()> check) : run(std::move(body)), copies(std::move(check)) {}

  std::function<Reply()> run;
  std::function<bool()> copies;  // none: the call copies nothing
};

enum class Runs {
  Immediate,   // on the UI thread, inside the dispatcher, answered before it returns
  Blocking,    // the body on the pool, answered when it ends
  Change,      // as Blocking, unless the body's check finds that the call copies files to another
               // drive (asked on the pool first): then the body goes on to the copy pool
  Network,     // as Blocking, on the network pool: the body waits on the update server
  Unanswered,  // on the UI thread and never answered (restart_app: the process is replaced)
};

struct Command {
  std::string_view name;
  Runs runs;
  // Reads the arguments and gives the body to run; the body is dropped when Args refused.
  Body (*entry)(const CommandContext& context, Args& args);
};

// The page's own commands, one row each.
std::span<const Command> command_table();

// Takes a call whose name is in `table` (same characters, same case, whole name) and answers it,
// now or from the pool; answers false, leaving the call to the shell, for any other name.
bool invoke_handler(std::span<const Command> table, const CommandContext& context, Call& call);

}  // namespace kelbo::commands
