/*
 * Checks the contract, a JSON listing of the arguments each command reads and the payload each
 * page event carries. The listing follows from the reading calls the entries make, so small
 * commands and record readers defined here show which call gives which kind. One test holds the
 * committed file to the real command table and events, and the others check the form of the
 * listing, the refusals for arguments that do not fit, and that no row is lost or repeated.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "commands/contract.hpp"
#include "commands/dispatcher.hpp"
#include "util/page_events.hpp"

namespace kelbo {
namespace {

using commands::Args;
using commands::ArgKind;
using commands::Body;
using commands::Command;
using commands::CommandContext;
using commands::Runs;

const std::string kContractFile = std::string(KELBO_SOURCE_DIR) + "/ui/src/frame/command-contract.json";

// A file that cannot be opened gives an empty string, so a missing contract shows up as a failed
// comparison.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The arguments are read when the entry is called, not when the returned body runs. A read moved
// into the body would come too late for the listing.
Body two_keys(const CommandContext&, Args& args) {
  auto id = args.integer("id");
  auto due = args.optional_text("due");
  return [id, due]() -> commands::Reply { return Json(id); };
}

struct Span {
  std::optional<std::int64_t> from;
  std::vector<std::string> tags;
};

// The type of the field decides the kind: the optional integer is listed as integer|null, the
// vector as string[] without null. Reading through maybe marks both keys as optional.
Span read_span(RecordReader& in) {
  Span span;
  in.maybe("from", span.from);
  in.maybe("tags", span.tags);
  return span;
}

struct Entry {
  std::string name;
  std::optional<Span> span;
  std::vector<Span> spans;
  bool done = false;
};

// Only the name must be present. Handing read_span to maybe is what lets the listing go a level
// deeper and give span and spans the keys of a Span.
Entry read_entry(RecordReader& in) {
  Entry entry;
  entry.name = in.text("name");
  in.maybe("span", entry.span, read_span);
  in.maybe("spans", entry.spans, read_span);
  in.maybe("done", entry.done);
  return entry;
}

Body every_kind(const CommandContext&, Args& args) {
  args.text("a");
  args.boolean("b");
  args.texts("c");
  // A converter of its own says nothing about what it accepts, so the kind and the wording are
  // given beside it; ArgKind::List is what the contract lists as array.
  args.with("d", ArgKind::List, "a list", [](const Json& v) -> std::optional<int> { return v.is_array() ? 1 : 0; });
  args.with("e", ArgKind::Object, "an object", [](const Json& v) -> std::optional<int> { return v.is_object() ? 1 : 0; });
  args.record("f", read_entry);
  args.records("g", read_span);
  return [] { return commands::Reply(Json()); };
}

// The page's command layer is tested against the committed contract file; this keeps that file
// equal to what the dispatcher's entries read. After a change to the commands, write it again:
// KELBO_WRITE_CONTRACT=1 build/tests/kelbo_tests --gtest_filter='CommandContract.*'
TEST(CommandContract, CommittedFileIsWhatTheEntriesRead) {
  const Json contract = commands::command_contract(commands::command_table(), page_events());
  // Text outside ASCII is written as it is, and bytes that are not UTF-8 are replaced where dump
  // would otherwise throw. The closing newline is part of the comparison.
  const std::string written = contract.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  // Any value will do, even an empty one, as only the presence of the variable is tested. The test
  // then reports itself as skipped, so a run that writes the file does not pass for a check of it.
  if (std::getenv("KELBO_WRITE_CONTRACT")) {
    std::ofstream(kContractFile) << written;
    GTEST_SKIP() << "wrote " << kContractFile;
  }
  EXPECT_EQ(read_file(kContractFile), written)
      << "The command table changed: run KELBO_WRITE_CONTRACT=1 build/tests/kelbo_tests --gtest_filter='CommandContract.*' "
         "and make the page's api and listeners (ui/src/frame/commands.ts, shell.ts, replyShapes.ts) agree";
}

// The keys inside objects come from the readers of those objects, at any depth; an event's payload
// is listed with its keys, or as null.
TEST(CommandContract, ListsEachKeyAnEntryReadsWithItsKind) {
  const Command table[] = {{"two_keys", Runs::Blocking, two_keys}, {"every_kind", Runs::Immediate, every_kind}};
  const Json span_fields = Json::parse(R"([{"key": "from", "kind": "integer|null", "optional": true},
      {"key": "tags", "kind": "string[]", "optional": true}])");
  Json entry_fields = Json::parse(R"([{"key": "name", "kind": "string"},
      {"key": "span", "kind": "object|null", "optional": true}, {"key": "spans", "kind": "array", "optional": true},
      {"key": "done", "kind": "boolean", "optional": true}])");
  // Positions 1 and 2 are span and spans: a single object and a list of objects show the same
  // fields and differ only in their kind.
  entry_fields[1]["fields"] = span_fields;
  entry_fields[2]["fields"] = span_fields;
  Json every = Json::parse(R"([{"key": "a", "kind": "string"}, {"key": "b", "kind": "boolean"},
      {"key": "c", "kind": "string[]"}, {"key": "d", "kind": "array"}, {"key": "e", "kind": "object"},
      {"key": "f", "kind": "object"}, {"key": "g", "kind": "array"}])");
  every[5]["fields"] = entry_fields;
  every[6]["fields"] = span_fields;
  // The false makes the key a required one, and the listing expected below then has no "optional"
  // entry for it at all, instead of one set to false.
  const std::vector<FieldSpec> at{{"at", FieldKind::Object, false, {{"n", FieldKind::Integer}}}};
  const PageEvent events[] = {{"x://none", std::nullopt}, {"x://at", at}};
  const Json commands = {{{"name", "two_keys"}, {"args", Json::parse(R"([{"key": "id", "kind": "integer"},
                             {"key": "due", "kind": "string|null", "optional": true}])")}},
                         {{"name", "every_kind"}, {"args", every}}};
  const Json sent = Json::parse(R"([{"name": "x://none", "payload": null}, {"name": "x://at", "payload":
      [{"key": "at", "kind": "object", "fields": [{"key": "n", "kind": "integer"}]}]}])");
  EXPECT_EQ(commands::command_contract(table, events), Json({{"commands", commands}, {"events", sent}}));
}

// A record the reader cannot read refuses the call with the key inside that failed.
TEST(CommandContract, AnUnreadableRecordIsRefusedNamingItsKey) {
  struct Case {
    Json args;
    std::optional<std::string> refusal;
  };
  // The first two are accepted: optional keys may be absent, and a key the reader does not know,
  // such as "other", is passed over. Items are counted from 0, so bad tags in the second span are
  // reported as item 1. A null span is no fault, which leaves the missing name as the reason in
  // the third case.
  const Case cases[] = {
      {{{"f", {{"name", "a"}, {"spans", {{{"from", 3}}}}}}, {"g", Json::array()}}, std::nullopt},
      {{{"f", {{"name", "a"}, {"other", 1}}}, {"g", {Json::object()}}}, std::nullopt},
      {{{"f", {{"span", nullptr}}}, {"g", Json::array()}},
       "Command t needs the argument f as an object of name, span, spans and done (name: missing)"},
      {{{"f", {{"name", "a"}, {"spans", {Json::object(), {{"tags", "x"}}}}}}, {"g", Json::array()}},
       "Command t needs the argument f as an object of name, span, spans and done "
       "(spans: item 1: tags: expected a list of texts, found string)"},
      {{{"f", {{"name", "a"}}}, {"g", {{{"from", 1.5}}}}},
       "Command t needs the argument g as a list of objects of from and tags (item 0: from: expected a whole number, "
       "found number)"},
      {{{"f", {{"name", "a"}}}, {"g", Json::object()}},
       "Command t needs the argument g as a list of objects of from and tags (expected a list, found object)"},
  };
  for (const auto& c : cases) {
    Args args("t", c.args);
    auto entry = args.record("f", read_entry);
    args.records("g", read_span);
    EXPECT_EQ(args.refusal(), c.refusal) << c.args;
    // The entry is there unless f itself was refused. When g is at fault, the record read before
    // it still has its value, which the search for "argument g" allows for.
    EXPECT_EQ(entry.has_value(), !args.refusal() || args.refusal()->find("argument g") != std::string::npos) << c.args;
  }
}

TEST(CommandContract, EveryRowOfTheTableIsListedOnce) {
  const Json contract = commands::command_contract(commands::command_table(), page_events());
  // A set drops repeats, so its size equals the number of rows only when no name is left out and
  // no two are the same.
  std::set<std::string> names;
  for (const auto& command : contract["commands"]) names.insert(command["name"].get<std::string>());
  EXPECT_EQ(names.size(), commands::command_table().size());
  std::set<std::string> events;
  for (const auto& event : contract["events"]) events.insert(event["name"].get<std::string>());
  EXPECT_EQ(events.size(), page_events().size());
}

}  // namespace
}  // namespace kelbo
