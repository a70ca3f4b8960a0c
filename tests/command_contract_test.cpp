#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "commands/contract.hpp"
#include "commands/dispatcher.hpp"

namespace kelbo {
namespace {

using commands::Args;
using commands::ArgKind;
using commands::Body;
using commands::Command;
using commands::CommandContext;
using commands::Runs;

const std::string kContractFile = std::string(KELBO_SOURCE_DIR) + "/ui/src/frame/command-contract.json";

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Body two_keys(const CommandContext&, Args& args) {
  auto id = args.integer("id");
  auto due = args.optional_text("due");
  return [id, due]() -> commands::Reply { return Json(id); };
}

Body every_kind(const CommandContext&, Args& args) {
  args.text("a");
  args.boolean("b");
  args.texts("c");
  args.with("d", ArgKind::List, "a list", [](const Json& v) -> std::optional<int> { return v.is_array() ? 1 : 0; });
  args.value("e", ArgKind::Object);
  return [] { return commands::Reply(Json()); };
}

// The page's command layer is tested against the committed contract file; this keeps that file
// equal to what the dispatcher's entries read. After a change to the commands, write it again:
// KELBO_WRITE_CONTRACT=1 build/tests/kelbo_tests --gtest_filter='CommandContract.*'
TEST(CommandContract, CommittedFileIsWhatTheEntriesRead) {
  const std::string written =
      commands::command_contract(commands::command_table()).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  if (std::getenv("KELBO_WRITE_CONTRACT")) {
    std::ofstream(kContractFile) << written;
    GTEST_SKIP() << "wrote " << kContractFile;
  }
  EXPECT_EQ(read_file(kContractFile), written)
      << "The command table changed: run KELBO_WRITE_CONTRACT=1 build/tests/kelbo_tests --gtest_filter='CommandContract.*' "
         "and make the page's api (ui/src/frame/commands.ts) agree";
}

TEST(CommandContract, ListsEachKeyAnEntryReadsWithItsKind) {
  const Command table[] = {{"two_keys", Runs::Blocking, two_keys}, {"every_kind", Runs::Immediate, every_kind}};
  EXPECT_EQ(commands::command_contract(table), Json::parse(R"({"commands": [
      {"name": "two_keys", "args": [{"key": "id", "kind": "integer"}, {"key": "due", "kind": "string|null"}]},
      {"name": "every_kind", "args": [{"key": "a", "kind": "string"}, {"key": "b", "kind": "boolean"},
          {"key": "c", "kind": "string[]"}, {"key": "d", "kind": "array"}, {"key": "e", "kind": "object"}]}]})"));
}

TEST(CommandContract, EveryRowOfTheTableIsListedOnce) {
  const Json contract = commands::command_contract(commands::command_table());
  std::set<std::string> names;
  for (const auto& command : contract["commands"]) names.insert(command["name"].get<std::string>());
  EXPECT_EQ(names.size(), commands::command_table().size());
}

}  // namespace
}  // namespace kelbo
