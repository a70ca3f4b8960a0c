#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <set>
#include <stdexcept>

#include "commands/dispatcher.hpp"
#include "error/messages.hpp"
#include "shell/events.hpp"
#include "shell/invoke.hpp"
#include "support/log_capture.hpp"
#include "support/patience.hpp"
#include "util/thread_pool.hpp"

namespace kelbo {
namespace {

using commands::Answer;
using commands::Args;
using commands::Body;
using commands::Command;
using commands::CommandContext;
using commands::Reply;
using commands::Runs;

// Commands whose bodies tell the test that they ran.
std::atomic<int> g_body_runs{0};

Body undo_like(const CommandContext&, Args& args) {
  std::int64_t id = args.integer("id");
  return [id]() -> Reply {
    ++g_body_runs;
    return Json(id);
  };
}

Body throwing(const CommandContext&, Args&) {
  return []() -> Reply { throw std::runtime_error("index out of range"); };
}

Body failing(const CommandContext&, Args&) {
  return []() -> Reply { return fail(ErrorCode::Validation, "That cannot be done right now."); };
}

const Command kTestTable[] = {
    {"undo", Runs::Blocking, undo_like},
    {"list_tasks", Runs::Blocking, throwing},
    {"add_task", Runs::Blocking, failing},
    {"index_status", Runs::Immediate, undo_like},
};

struct Harness {
  ThreadPool pool{"test-pool", 2};
  shell::EventHub events;
  MainWindowCapability capability = main_window_capability();

  shell::Router router(std::span<const Command> table) {
    return shell::Router{&capability, table, CommandContext{nullptr, &pool}, &events};
  }

  // Calls through the shell's routing and waits for the answer.
  Answer call(std::span<const Command> table, const std::string& name, Json args = Json::object(),
              const std::string& window = "main", bool local = true) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto answer = promise->get_future();
    shell::route(router(table), shell::Invocation{name, std::move(args), window, local,
                                                  [promise](Answer a) { promise->set_value(std::move(a)); }});
    EXPECT_EQ(answer.wait_for(testing::kPatience), std::future_status::ready) << name;
    return answer.get();
  }
};

TEST(Dispatcher, TableNamesAreDistinctSnakeCase) {
  std::set<std::string_view> seen;
  for (auto& command : commands::command_table()) {
    EXPECT_TRUE(seen.insert(command.name).second) << command.name;
    EXPECT_GE(command.name.size(), 4u);
    EXPECT_LE(command.name.size(), 21u);
    for (char c : command.name) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << command.name;
  }
  EXPECT_TRUE(seen.contains("restart_app"));
  EXPECT_TRUE(seen.contains("renderer_log"));
}

TEST(Dispatcher, UnknownNamesAreRefusedByTheShellAndNotLogged) {
  testing::LogCapture log;
  Harness h;
  for (const std::string name : {"Undo", "undo ", " undo", "und", "undo_batch_x", "", "renderer_log"}) {
    Answer answer = h.call(kTestTable, name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, Json("Command " + name + " not found"));
  }
  // The real table: a wrong case and a trailing blank match none of its names either.
  for (const std::string name : {"Renderer_log", "renderer_log "}) {
    Answer answer = h.call(commands::command_table(), name);
    EXPECT_EQ(answer.value, Json("Command " + name + " not found"));
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(Dispatcher, ArgumentsThatCannotBeReadAreRefusedBeforeTheBody) {
  testing::LogCapture log;
  Harness h;
  g_body_runs = 0;
  const Json bad_args[] = {Json::object(), {{"id", 1.5}}, {{"id", "7"}}, {{"id", nullptr}},
                           {{"id", 1e30}}, {{"id", 18446744073709551615ull}}, Json::array(), {{"Id", 7}}};
  for (auto& args : bad_args) {
    Answer answer = h.call(kTestTable, "undo", args);
    ASSERT_FALSE(answer.ok) << args;
    ASSERT_TRUE(answer.value.is_string()) << args;
    const std::string text = answer.value.get<std::string>();
    EXPECT_NE(text.find("undo"), std::string::npos) << text;
    EXPECT_NE(text.find(" id"), std::string::npos) << text;
  }
  EXPECT_EQ(g_body_runs, 0);
  EXPECT_TRUE(log.lines().empty());

  Answer good = h.call(kTestTable, "undo", {{"id", -42}});
  EXPECT_TRUE(good.ok);
  EXPECT_EQ(good.value, Json(-42));
  EXPECT_EQ(g_body_runs, 1);
}

TEST(Dispatcher, ABodyThatThrowsIsAnsweredIoAndTheNextCallIsServed) {
  testing::LogCapture log;
  Harness h;
  Answer answer = h.call(kTestTable, "list_tasks");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value.dump(), R"({"code":"io","message":"Kelbo could not finish that. Try again in a moment."})");
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            (std::vector<std::string>{"list_tasks: the task did not finish (index out of range)",
                                      "list_tasks: Kelbo could not finish that. Try again in a moment. (Io)"}));
  for (auto& line : log.lines()) EXPECT_EQ(line.level, spdlog::level::warn);

  EXPECT_TRUE(h.call(kTestTable, "undo", {{"id", 3}}).ok);
}

TEST(Dispatcher, AFailedBodyIsAnsweredWithItsErrorReply) {
  testing::LogCapture log;
  Harness h;
  Answer answer = h.call(kTestTable, "add_task");
  EXPECT_EQ(answer.envelope().dump(),
            R"({"ok":false,"error":{"code":"validation","message":"That cannot be done right now."}})");
  EXPECT_EQ(log.messages("kelbo_lib::commands"),
            std::vector<std::string>{"add_task: That cannot be done right now. (Validation)"});
}

TEST(Dispatcher, ImmediateCommandsAnswerBeforeTheDispatcherReturns) {
  Harness h;
  bool answered = false;
  commands::Call call{"index_status", {{"id", 5}}, [&](Answer a) {
                        answered = true;
                        EXPECT_EQ(a.envelope().dump(), R"({"ok":true,"value":5})");
                      }};
  EXPECT_TRUE(commands::invoke_handler(kTestTable, CommandContext{nullptr, &h.pool}, call));
  EXPECT_TRUE(answered);
}

TEST(Dispatcher, ParallelCallsAreEachAnsweredOnce) {
  Harness h;
  std::vector<std::future<Answer>> answers;
  std::vector<std::shared_ptr<std::promise<Answer>>> promises;
  for (int i = 0; i < 20; ++i) {
    auto promise = std::make_shared<std::promise<Answer>>();
    answers.push_back(promise->get_future());
    shell::route(h.router(kTestTable),
                 shell::Invocation{"undo", {{"id", i}}, "main", true, [promise](Answer a) { promise->set_value(a); }});
    promises.push_back(promise);
  }
  for (int i = 0; i < 20; ++i) EXPECT_EQ(answers[i].get().value, Json(i));
}

// Bodies that wait on the update server or copy to another drive hold their threads until the
// gate opens; a quick command, and a change that copies nothing, are still answered meanwhile.
std::shared_future<void> g_gate;

Reply wait_at_gate() {
  g_gate.wait();
  return Json("through");
}

Body waits_at_gate(const CommandContext&, Args&) { return wait_at_gate; }

Body copies_to_a_stick(const CommandContext&, Args&) {
  return {wait_at_gate, [] { return true; }};
}

Body renames(const CommandContext&, Args&) {
  return {[]() -> Reply { return Json("renamed"); }, [] { return false; }};
}

// A check that fails counts as no copy: the body then answers.
Body check_throws(const CommandContext&, Args&) {
  return {[]() -> Reply { return Json("checked"); }, []() -> bool { throw std::runtime_error("no such device"); }};
}

Body answers_at_once(const CommandContext&, Args&) {
  return []() -> Reply { return Json("at once"); };
}

const Command kLaneTable[] = {
    {"install_update", Runs::Network, waits_at_gate},
    {"move_files", Runs::Change, copies_to_a_stick},
    {"move_each", Runs::Change, renames},
    {"undo", Runs::Change, check_throws},
    {"get_app_info", Runs::Blocking, answers_at_once},
};

TEST(Dispatcher, BodiesThatWaitLongHoldUpNoQuickCommand) {
  std::promise<void> gate;
  g_gate = gate.get_future().share();
  ThreadPool quick{"test-quick", 2};
  ThreadPool copies{"test-copies", 1};
  ThreadPool network{"test-network", 1};
  shell::EventHub events;
  MainWindowCapability capability = main_window_capability();
  CommandContext context{nullptr, &quick};
  context.copy_pool = &copies;
  context.network_pool = &network;
  shell::Router router{&capability, kLaneTable, context, &events};
  auto call = [&](const std::string& name) {
    auto promise = std::make_shared<std::promise<Answer>>();
    std::future<Answer> answer = promise->get_future();
    shell::route(router, shell::Invocation{name, Json::object(), "main", true,
                                           [promise](Answer a) { promise->set_value(std::move(a)); }});
    return answer;
  };

  // More waiting bodies of each kind than the quick pool has threads.
  std::vector<std::future<Answer>> waiting;
  for (int i = 0; i < 3; ++i) {
    waiting.push_back(call("install_update"));
    waiting.push_back(call("move_files"));
  }
  const std::pair<std::string, Json> quick_calls[] = {
      {"get_app_info", Json("at once")}, {"move_each", Json("renamed")}, {"undo", Json("checked")}};
  std::vector<std::future<Answer>> quick_answers;
  for (const auto& [name, reply] : quick_calls) quick_answers.push_back(call(name));
  std::vector<bool> answered;
  for (auto& answer : quick_answers) answered.push_back(answer.wait_for(testing::kPatience) == std::future_status::ready);
  bool any_through = false;
  for (auto& answer : waiting) any_through |= answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  gate.set_value();
  for (std::size_t i = 0; i < quick_answers.size(); ++i) {
    ASSERT_TRUE(answered[i]) << quick_calls[i].first << " waited behind the long ones";
    EXPECT_EQ(quick_answers[i].get().value, quick_calls[i].second);
  }
  EXPECT_FALSE(any_through) << "the gate was closed";
  for (auto& answer : waiting) EXPECT_EQ(answer.get().value, Json("through"));
}

// --- the page's permissions for the shell's own commands --------------------------------------

TEST(Permissions, The99GrantedKeysByArea) {
  MainWindowCapability capability = main_window_capability();
  EXPECT_EQ(capability.size(), 99u);
  std::map<std::string, int> per_area;
  for (auto& [key, grants] : capability) {
    ASSERT_TRUE(key.starts_with("plugin:")) << key;
    per_area[key.substr(7, key.find('|') - 7)]++;
    const bool doubled = key == "plugin:window|is_maximized" || key == "plugin:window|internal_toggle_maximize";
    EXPECT_EQ(grants.size(), doubled ? 2u : 1u) << key;
    for (auto& grant : grants) {
      EXPECT_TRUE(grant.local);
      EXPECT_EQ(grant.windows, std::vector<std::string>{"main"});
    }
  }
  EXPECT_EQ(per_area, (std::map<std::string, int>{{"app", 8}, {"dialog", 1}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                  {"path", 8}, {"resources", 1}, {"tray", 12}, {"webview", 4},
                                                  {"window", 34}}));
}

TEST(Permissions, GrantedKeysRunAndOthersAreRefusedWithTheAclText) {
  testing::LogCapture log;
  Harness h;
  // Granted: they reach the shell (which has no window in this test, so window commands say so).
  Answer listen = h.call({}, "plugin:event|listen", {{"event", "kelbo://changed"}, {"handler", 4}});
  EXPECT_TRUE(listen.ok);
  EXPECT_EQ(listen.value, Json(4));
  EXPECT_TRUE(h.events.listened("kelbo://changed"));
  for (const std::string key : {"plugin:window|is_maximized", "plugin:window|minimize", "plugin:dialog|open"}) {
    Answer answer = h.call({}, key, {{"label", "main"}, {"options", Json::object()}});
    EXPECT_EQ(answer.value.get<std::string>().find("not allowed by ACL"), std::string::npos) << key;
  }
  EXPECT_EQ(h.call({}, "plugin:menu|popup").value, Json("Command plugin:menu|popup is not supported"));

  struct Refused {
    std::string key;
    std::string window;
  };
  const Refused refused[] = {
      {"plugin:window|hide", "main"},
      {"plugin:window|set_size", "main"},
      {"plugin:opener|open_path", "main"},
      {"plugin:opener|open_url", "main"},
      {"plugin:notification|notify", "main"},
      {"plugin:autostart|enable", "main"},
      {"plugin:window|minimize", "other"},
      {"plugin:window|is_maximized", "other"},
      {"plugin:event|listen", "other"},
      {"plugin:dialog|open", "Main"},
  };
  for (auto& r : refused) {
    Answer answer = h.call({}, r.key, {{"event", "x"}, {"handler", 1}}, r.window);
    EXPECT_EQ(answer.value, Json("Command " + r.key + " not allowed by ACL")) << r.key << " from " << r.window;
  }
  EXPECT_TRUE(log.lines().empty());
}

TEST(Permissions, AnotherWindowStillReachesTheApplicationsCommands) {
  Harness h;
  EXPECT_EQ(h.call(kTestTable, "undo", {{"id", 9}}, "other").value, Json(9));
}

TEST(Permissions, APageTheProgramDidNotServeReachesNothing) {
  Harness h;
  EXPECT_EQ(h.call(kTestTable, "undo", {{"id", 9}}, "main", false).value, Json("Command undo not allowed by ACL"));
  EXPECT_EQ(h.call({}, "plugin:window|minimize", Json::object(), "main", false).value,
            Json("Command plugin:window|minimize not allowed by ACL"));
}

TEST(ShellEvents, ListenRefusesNamesThatAreNoEventNames) {
  Harness h;
  Answer answer = h.call({}, "plugin:event|listen", {{"event", "kelbo://x');alert(1)//"}, {"handler", 1}});
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.value.is_string());
  EXPECT_FALSE(h.call({}, "plugin:event|listen", {{"event", "kelbo://changed"}}).ok);  // no handler id
}

}  // namespace
}  // namespace kelbo
