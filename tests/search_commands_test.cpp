/*
 * Sends the pin, find and preview commands through the command table on a real database in a
 * temporary folder, then checks the answers and, for pins, the stored rows. The fixture makes one
 * folder inside the roots and one beside them, so where a test writes its file decides whether a
 * command accepts it. Tests that prepare or break rows by hand hold the database lock in an inner
 * block and let it go before the next command, which needs the same database. The plain tests at
 * the end of each group call the filter reader and the preview text function directly, with no
 * state behind them.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "commands/search_commands.hpp"
#include "db/database.hpp"
#include "error/messages.hpp"
#include "index/index_rows.hpp"
#include "search/preview.hpp"
#include "search/search_readers.hpp"
#include "state/state.hpp"
#include "support/app_state.hpp"
#include "support/commands.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using commands::Answer;

// A Documents root with a shared state on a real database, and the commands called as the page does.
struct SearchCommands : ::testing::Test {
  // Declared first, so it is built before the state and destroyed after it: lines logged while the
  // state is set up or torn down are captured too.
  testing::LogCapture log;
  testing::TempFolder temp;
  fs::path documents = temp / "Documents";
  fs::path elsewhere = temp / "Elsewhere";
  // Two threads, so that two finds can be waiting for the readers at the same moment in the
  // overtaken test.
  ThreadPool pool{"test-pool", 2};
  std::shared_ptr<AppState> state;
  commands::CommandContext context;

  void SetUp() override {
    fs::create_directories(documents);
    fs::create_directories(elsewhere);
    // Resolving needs the folder to exist, hence the order after create_directories. A temporary
    // folder may lie behind a symbolic link, and the tests compare answers with these resolved
    // paths.
    documents = fs::canonical(documents);
    elsewhere = fs::canonical(elsewhere);
    state = testing::make_app_state(temp / "data", Roots{.documents = documents.string()});
    context = commands::CommandContext{nullptr, &pool, state, nullptr};
  }

  Answer call(const std::string& name, Json args) { return testing::call_command(context, name, std::move(args)); }

  // Filters default to an empty object and the key is sent even then, because a find without it is
  // refused while its arguments are read.
  Answer find(std::string query, Json filters = Json::object()) {
    return call("find", {{"query", std::move(query)}, {"filters", std::move(filters)}});
  }

  // Reads the table itself and not a command's answer. Sorting by path lets a test compare the
  // whole list whatever the order of insertion. It takes the database lock, so tests call it after
  // their own lock has gone out of scope.
  std::vector<std::pair<std::string, std::int64_t>> pins() {
    auto db = lock_db(*state);
    auto query = db->prepare("SELECT path, created_at FROM pins ORDER BY path");
    std::vector<std::pair<std::string, std::int64_t>> rows;
    while (*query->step()) rows.emplace_back(*query->text(0), *query->integer(1));
    return rows;
  }

  // Writes an index row straight into the database; the file need not exist on disk. The fixed
  // modified time gives date filters a known value to be set around. A failed ASSERT leaves this
  // helper but not the calling test.
  void index(const fs::path& file, const std::string& text = "") {
    auto db = lock_db(*state);
    FileFacts facts{.path = file, .size = 10, .modified = 1'700'000'000};
    ASSERT_TRUE(index_write(*db, facts, {.state = IndexedState::New}, text));
  }

  // The ok check comes first and returns, since a successful answer can be null and would have no
  // code or message to look up.
  static void expect_error(const Answer& answer, std::string_view code, std::string_view message) {
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value["code"], code) << answer.value;
    EXPECT_EQ(answer.value["message"], message);
  }
};

TEST_F(SearchCommands, PinningTwiceKeepsTheFirstTimeAndUnpinningTwiceIsFine) {
  auto file = temp.write("Documents/Plan.docx");
  ASSERT_TRUE(call("set_pinned", {{"path", file.string()}, {"pinned", true}}).ok);
  {
    auto db = lock_db(*state);
    // Puts a time in the row that the clock cannot give today. If the second pin rewrote the row,
    // the 5 would be gone, even when both calls fall within the same second.
    ASSERT_TRUE(db_execute(*db, "UPDATE pins SET created_at = 5"));
  }
  Answer again = call("set_pinned", {{"path", file.string()}, {"pinned", true}});
  ASSERT_TRUE(again.ok);
  EXPECT_TRUE(again.value.is_null());
  EXPECT_EQ(pins(), (std::vector<std::pair<std::string, std::int64_t>>{{file.string(), 5}}));

  ASSERT_TRUE(call("set_pinned", {{"path", file.string()}, {"pinned", false}}).ok);
  EXPECT_TRUE(pins().empty());
  // The row is already gone here; removing nothing still counts as success.
  EXPECT_TRUE(call("set_pinned", {{"path", file.string()}, {"pinned", false}}).ok);
}

TEST_F(SearchCommands, PinIsStoredUnderTheResolvedPath) {
  auto file = temp.write("Documents/Sub/Plan.docx");
  // Joining paths with / keeps the "." step, so the text sent is .../Sub/./Plan.docx while the row
  // must hold .../Sub/Plan.docx. Stored as sent, one file could be pinned twice under two
  // spellings.
  auto sent = (documents / "Sub" / "." / "Plan.docx").string();
  ASSERT_TRUE(call("set_pinned", {{"path", sent}, {"pinned", true}}).ok);
  ASSERT_EQ(pins().size(), 1u);
  EXPECT_EQ(pins()[0].first, file.string());
}

TEST_F(SearchCommands, PinningOutsideTheRootsIsRefusedAndChangesNothing) {
  auto outside = temp.write("Elsewhere/Plan.docx");
  // Unpinning is held to the roots as well as pinning. A pin whose path has left the roots
  // therefore goes through forget_pin instead.
  for (bool pinned : {true, false}) {
    Answer answer = call("set_pinned", {{"path", outside.string()}, {"pinned", pinned}});
    expect_error(answer, "outsideRoots", messages::kOutsideRoots);
  }
  // A relative path has its own error code, although it begins with the name of the root folder.
  expect_error(call("set_pinned", {{"path", "Documents/Plan.docx"}, {"pinned", true}}), "invalidPath",
               messages::kPathNotComplete);
  EXPECT_TRUE(pins().empty());
}

TEST_F(SearchCommands, ForgetPinRemovesTheStoredTextWhereverItPoints) {
  {
    auto db = lock_db(*state);
    // Inserted by hand, because set_pinned takes paths within the roots and this one lies outside
    // them.
    ASSERT_TRUE(db_execute(*db, "INSERT INTO pins(path, created_at) VALUES('/gone/away/Plan.docx', 1)"));
  }
  // A text that matches no row is a success and leaves the other pin in place.
  EXPECT_TRUE(call("forget_pin", {{"path", "/no/such/pin"}}).ok);
  EXPECT_EQ(pins().size(), 1u);
  Answer answer = call("forget_pin", {{"path", "/gone/away/Plan.docx"}});
  ASSERT_TRUE(answer.ok);
  EXPECT_TRUE(answer.value.is_null());
  EXPECT_TRUE(pins().empty());
}

TEST_F(SearchCommands, APinFailureIsTheWriteError) {
  auto file = temp.write("Documents/Plan.docx");
  {
    auto db = lock_db(*state);
    // With the table gone every statement on pins fails, while the path itself is still valid. The
    // error must then come from the database step and not from the path check.
    ASSERT_TRUE(db->exec("DROP TABLE pins"));
  }
  expect_error(call("set_pinned", {{"path", file.string()}, {"pinned", true}}), "db", messages::kDbWrite);
  expect_error(call("forget_pin", {{"path", file.string()}}), "db", messages::kDbWrite);
}

TEST_F(SearchCommands, PinnedFilesAndPinsWithoutARowInTheHomeView) {
  auto indexed = temp.write("Documents/Indexed.docx");
  auto not_indexed = temp.write("Documents/New.docx");
  // One of the two pinned files gets an index row. That row decides which list a pin lands in:
  // "pinned" with its details, or "orphanPins" as bare path text.
  index(indexed);
  ASSERT_TRUE(call("set_pinned", {{"path", indexed.string()}, {"pinned", true}}).ok);
  ASSERT_TRUE(call("set_pinned", {{"path", not_indexed.string()}, {"pinned", true}}).ok);

  Answer home = find("");
  ASSERT_TRUE(home.ok) << home.value;
  ASSERT_EQ(home.value["pinned"].size(), 1u);
  EXPECT_EQ(home.value["pinned"][0]["path"], indexed.string());
  EXPECT_EQ(home.value["pinned"][0]["pinned"], true);
  EXPECT_EQ(home.value["orphanPins"], Json({not_indexed.string()}));
  EXPECT_EQ(home.value["groups"], Json::array());
  // "files" stays 0 although a row was just written to the index, so this figure is not a count of
  // the table made during the call.
  EXPECT_EQ(home.value["index"], Json({{"scanning", false}, {"scanned", 0}, {"total", 0}, {"files", 0}}));
}

TEST_F(SearchCommands, FindReadsItsFilters) {
  index(documents / "Plan.docx", "photosynthesis");
  index(documents / "Sheet.xlsx", "photosynthesis");
  // Both files hold the same word, so the kind filter alone can remove the document. "photo" finds
  // "photosynthesis" by its beginning, and a null "from" counts as no limit.
  Answer word = find("photo", {{"kinds", {"excel"}}, {"from", nullptr}});
  ASSERT_TRUE(word.ok) << word.value;
  ASSERT_EQ(word.value["groups"].size(), 1u);
  EXPECT_EQ(word.value["groups"][0]["latest"]["name"], "Sheet.xlsx");
  EXPECT_NE(word.value["groups"][0]["latest"]["snippet"], nullptr);

  // The limit is one second after the modified time that index() writes, so both rows pass. An
  // empty query with an active filter lists groups and leaves "recent" empty, unlike the home
  // view.
  Answer filtered = find("", {{"to", 1'700'000'001}});
  ASSERT_TRUE(filtered.ok);
  EXPECT_EQ(filtered.value["groups"].size(), 2u);
  EXPECT_EQ(filtered.value["recent"], Json::array());
}

TEST(ReadFilters, MissingKeysAreEmptyAndWrongTypesRefuseTheObject) {
  auto filters_from_json = [](const Json& value) { return RecordReader::record(value, commands::read_filters); };
  auto read = filters_from_json(Json::object());
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->active());
  read = filters_from_json({{"from", 10}, {"to", nullptr}, {"kinds", {"pdf"}}, {"sources", Json::array()}});
  ASSERT_TRUE(read);
  EXPECT_EQ(read->from, 10);
  EXPECT_FALSE(read->to);
  EXPECT_EQ(read->kinds, std::vector<std::string>{"pdf"});
  // Each value has one wrong type: text for a time, a fraction, a bare text for a list, a number
  // within a list, or no object at all. In these initialisers a pair that begins with text becomes
  // a key and its value, so {{"to", 1.5}} is {"to":1.5}.
  for (const Json& bad : {Json("x"), Json({{"from", "2025-01-01"}}), Json({{"to", 1.5}}), Json({{"kinds", "pdf"}}),
                          Json({{"sources", {1}}}), Json::array()})
    EXPECT_FALSE(filters_from_json(bad)) << bad;
}

// The page applies only its newest find's answer: a find overtaken by a newer call before it got
// to the database stops there, answers "superseded" and leaves no warning; the newer one answers.
TEST_F(SearchCommands, AFindOvertakenByANewerCallAnswersSuperseded) {
  index(documents / "Lesson plan.docx", "fractions");
  std::vector<std::future<Answer>> answers;
  {
    // Held until the block ends, so the second find is issued before the first can reach the
    // database. Released between the two calls, the first could finish and give a normal answer.
    auto held = SearchReaders::shared().begin(*state);  // both bodies wait here for the readers
    ASSERT_TRUE(held);
    for (const char* query : {"les", "lesson"}) {
      // Shared with the callback, so the promise outlives this turn of the loop and is still there
      // when the answer arrives.
      auto promise = std::make_shared<std::promise<Answer>>();
      answers.push_back(promise->get_future());
      commands::Call call{"find", {{"query", query}, {"filters", Json::object()}},
                          [promise](Answer answer) { promise->set_value(std::move(answer)); }};
      ASSERT_TRUE(commands::invoke_handler(commands::command_table(), context, call));
    }
  }
  // Waiting has to come after the block: inside it the finds could not get their readers, and
  // get() would hang.
  Answer overtaken = answers[0].get();
  Answer newest = answers[1].get();
  expect_error(overtaken, "superseded", messages::kSearchSuperseded);
  ASSERT_TRUE(newest.ok) << newest.value;
  EXPECT_EQ(newest.value["groups"].size(), 1u);
  // Being overtaken is ordinary while someone types, so it is logged below warning level, though
  // its line must still be there.
  for (const auto& line : log.lines()) EXPECT_LT(line.level, spdlog::level::warn) << line.message;
  EXPECT_TRUE(log.contains("find: A newer search took the place of this one. (Superseded)"));
}

TEST_F(SearchCommands, FindRefusesAWronglyTypedFilterBeforeItRuns) {
  Answer answer = find("plan", {{"kinds", "pdf"}});
  EXPECT_FALSE(answer.ok);
  // A refusal made while arguments are read is plain text, not the object with code and message
  // that a running command gives.
  EXPECT_TRUE(answer.value.is_string()) << answer.value;
  Answer missing = call("find", {{"query", "plan"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(missing.value.is_string());
}

// --- preview ---

TEST_F(SearchCommands, PreviewOfTextTakesFortyLines) {
  // The 100 short lines come to 792 bytes, far below the limit on characters, so the cut can come
  // from the line limit alone.
  std::string text;
  for (int i = 1; i <= 100; ++i) text += "line " + std::to_string(i) + "\n";
  auto file = temp.write("Documents/Notes.txt", text);
  Answer answer = call("preview", {{"path", file.string()}});
  ASSERT_TRUE(answer.ok) << answer.value;
  EXPECT_EQ(answer.value["kind"], "text");
  auto shown = answer.value["text"].get<std::string>();
  EXPECT_TRUE(shown.starts_with("line 1\nline 2\n"));
  EXPECT_TRUE(shown.ends_with("\nline 40")) << shown;
  EXPECT_EQ(answer.value["name"], "Notes.txt");
  EXPECT_EQ(answer.value["parent"], documents.string());
  // The size is that of the whole file, 792 bytes, and not of the forty lines shown.
  EXPECT_EQ(answer.value["size"], text.size());
  std::vector<std::string> keys;
  // Key order is part of the answer. A JSON type that sorts its keys would put "modified" second
  // and fail here.
  for (const auto& [key, value] : answer.value.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"kind", "text", "name", "size", "modified", "parent"}));
}

TEST_F(SearchCommands, PreviewOfAnImageIsNotReadAndOfOtherFilesIsDetails) {
  // The content is plain text, so "image" must come from the name, whose ending counts in capitals
  // too.
  auto picture = temp.write("Documents/Photo.JPG", "Not really a picture\nbut text");
  Answer image = call("preview", {{"path", picture.string()}});
  ASSERT_TRUE(image.ok) << image.value;
  EXPECT_EQ(image.value["kind"], "image");
  EXPECT_EQ(image.value["text"], nullptr);
  // A pipe under a picture's name: reading it would wait for a writer that never comes, and the
  // picture scheme serves regular files only, so it shows its details.
  auto pipe = documents / "Live.jpg";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  Answer unread = call("preview", {{"path", pipe.string()}});
  ASSERT_TRUE(unread.ok) << unread.value;
  EXPECT_EQ(unread.value["kind"], "details");
  EXPECT_EQ(unread.value["text"], nullptr);

  // The same bytes under three names. A document that cannot be opened is no error: it gets
  // details like a file of a kind that is not previewed.
  for (const char* name : {"Documents/Archive.zip", "Documents/Broken.docx", "Documents/Setup.exe"}) {
    auto file = temp.write(name, "PK\x03\x04 not an archive at all");
    Answer details = call("preview", {{"path", file.string()}});
    ASSERT_TRUE(details.ok) << details.value;
    EXPECT_EQ(details.value["kind"], "details") << name;
    EXPECT_EQ(details.value["text"], nullptr);
  }
}

TEST_F(SearchCommands, PreviewBefore1970GivesModifiedZero) {
  auto file = temp.write("Documents/Old.txt", "old");
  // 400 days of 86,400 seconds before 1970, which is -34,560,000 and falls late in 1968. The first
  // entry sets the access time, the second the modified time.
  struct timespec times[2] = {{-86'400 * 400, 0}, {-86'400 * 400, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  // The time is read back because a file system may accept the call and still store another value.
  struct stat facts {};
  ASSERT_EQ(stat(file.c_str(), &facts), 0);
  if (facts.st_mtim.tv_sec >= 0) GTEST_SKIP() << "this file system keeps no time before 1970";
  Answer answer = call("preview", {{"path", file.string()}});
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value["modified"], 0);
}

TEST_F(SearchCommands, PreviewRefusesPathsOutsideTheRootsAndMissingFiles) {
  // This file exists, so its refusal rests on where it lies; the missing file below lies within
  // the root and gets notFound.
  auto outside = temp.write("Elsewhere/Notes.txt", "secret");
  expect_error(call("preview", {{"path", outside.string()}}), "outsideRoots", messages::kOutsideRoots);
  expect_error(call("preview", {{"path", (documents / "Gone.txt").string()}}), "notFound", messages::kFileNotFound);
}

TEST(PreparePreviewText, FoldsWhiteSpaceAndKeepsTheLimits) {
  struct Case {
    std::string text;
    std::string prepared;
  };
  // Within a line, runs of blanks become one and both ends are trimmed; \r\n ends a line as \n
  // does. Empty lines between texts stay, while a line break at the very end is dropped. No-break,
  // em and ideographic spaces count as blanks too.
  const Case cases[] = {
      {"  tabs\tand   blanks \t here  \r\nnext\r\n", "tabs and blanks here\nnext"},
      {"first\n\n\nfourth", "first\n\n\nfourth"},
      {"\u00a0non\u2003breaking\u3000spaces\u00a0", "non breaking spaces"},
      {"", ""},
      {"\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prepare_preview_text(c.text), c.prepared) << c.text;
}

TEST(PreparePreviewText, CutsLongTextAtWholeCharacters) {
  // The limit is 12,000 characters; for plain letters that is the same number of bytes.
  EXPECT_EQ(prepare_preview_text(std::string(20'000, 'x')), std::string(12'000, 'x'));
  // two-byte characters: 12,000 of them are 24,000 bytes, none cut in half
  std::string accents;
  for (int i = 0; i < 20'000; ++i) accents += "é";
  auto cut = prepare_preview_text(accents);
  EXPECT_EQ(cut.size(), 24'000u);
  EXPECT_TRUE(cut.ends_with("é"));
  // both lines of about 7,000 bytes are taken (the stop comes after the second), then the cut
  std::string two = std::string(7'000, 'a') + "\n" + std::string(7'000, 'b') + "\nthird";
  auto prepared = prepare_preview_text(two);
  // The line break counts towards the limit: 7,000 + 1 + 4,999 = 12,000. "third" is not reached.
  EXPECT_EQ(prepared, std::string(7'000, 'a') + "\n" + std::string(4'999, 'b'));
}

}  // namespace
}  // namespace kelbo
