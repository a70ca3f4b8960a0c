#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <future>

#include "db/database.hpp"
#include "index/index_rows.hpp"
#include "search/find.hpp"
#include "search/query_words.hpp"
#include "search/search_readers.hpp"
#include "state/state.hpp"
#include "support/log_capture.hpp"
#include "support/reference_search.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

constexpr std::int64_t kNow = 1'750'000'000;
constexpr std::int64_t kDay = 86'400;

struct NewFile {
  std::string path;
  std::int64_t modified = kNow - 10 * kDay;
  std::int64_t size = 1000;
  std::string content;
  std::optional<std::string> origin;
  std::optional<std::int64_t> downloaded_at;
};

std::vector<std::string> names_of(const std::vector<FileHit>& hits) {
  std::vector<std::string> names;
  for (const auto& hit : hits) names.push_back(hit.name);
  return names;
}

std::vector<std::string> latest_names(const FindResult& result) {
  std::vector<std::string> names;
  for (const auto& group : result.groups) names.push_back(group.latest.name);
  return names;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_database(dir / "kelbo.sqlite");
    ASSERT_TRUE(opened) << opened.error().message;
    db = std::move(*opened);
  }

  // Both rows of a file through the index writer, then its download origin.
  void add(const NewFile& file) {
    FileFacts facts{.path = file.path, .size = static_cast<std::uint64_t>(file.size), .modified = file.modified};
    auto id = index_write(db, facts, {.state = IndexedState::New}, file.content);
    ASSERT_TRUE(id) << id.error().message;
    if (!file.origin && !file.downloaded_at) return;
    auto origin = file.origin ? sqlite::Param(*file.origin) : sqlite::Param(nullptr);
    auto downloaded = file.downloaded_at ? sqlite::Param(*file.downloaded_at) : sqlite::Param(nullptr);
    ASSERT_TRUE(db_execute(db, "UPDATE files SET origin_label = ?2, downloaded_at = ?3 WHERE id = ?1",
                           {*id, origin, downloaded}));
  }

  void pin(const std::string& path, std::int64_t created_at) {
    ASSERT_TRUE(db_execute(db, "INSERT INTO pins(path, created_at) VALUES(?1, ?2)", {path, created_at}));
  }

  FindResult find(std::string_view query, const Filters& filters = {}) {
    auto result = search_index(db, query, filters, kNow);
    EXPECT_TRUE(result) << result.error().message;
    return result ? std::move(*result) : FindResult{};
  }

  // A word search on this connection, held to the one-statement search it replaced and to the same
  // search cut into three rowid ranges on read-only connections of their own, reply for reply.
  FindResult find_three_ways(std::string_view query, const Filters& filters = {}) {
    auto result = find(query, filters);
    auto reference = testing::reference_word_search(db, query, filters);
    EXPECT_TRUE(reference) << reference.error().message;
    if (reference) {
      EXPECT_EQ(dump_json(write_find_result(result)), dump_json(write_find_result(*reference))) << query;
    }

    auto state = state_on_this_file();
    SearchReaders readers(3);
    auto in_lanes = run_find(*state, query, filters, kNow, {.readers = &readers});
    EXPECT_TRUE(in_lanes) << in_lanes.error().message;
    if (in_lanes) {
      EXPECT_EQ(dump_json(write_find_result(result)), dump_json(write_find_result(*in_lanes))) << query;
    }
    return result;
  }

  // The program's shared state on a connection of its own to this test's database.
  std::unique_ptr<AppState> state_on_this_file() {
    auto opened = open_database(dir / "kelbo.sqlite");
    EXPECT_TRUE(opened) << opened.error().message;
    return std::make_unique<AppState>(Roots{}, dir.path(), opened ? std::move(*opened) : sqlite::Connection(),
                                      StartOutcomes{});
  }

  void in_one_transaction(const std::function<void()>& writes) {
    ASSERT_TRUE(db.exec("BEGIN"));
    writes();
    ASSERT_TRUE(db.exec("COMMIT"));
  }

  testing::LogCapture log;
  testing::TempFolder dir;
  sqlite::Connection db;
};

TEST_F(FindTest, EmptyQueryGivesTheHomeView) {
  add({.path = "/h/Documents/Plan.docx"});
  add({.path = "/h/Downloads/Old.pdf", .origin = "Gmail", .downloaded_at = kNow - 31 * kDay});
  add({.path = "/h/Downloads/Form.pdf", .origin = "DepEd", .downloaded_at = kNow - 2 * kDay});
  add({.path = "/h/Downloads/Edge.pdf", .origin = "Gmail", .downloaded_at = kNow - HOME_RECENT_WINDOW});
  add({.path = "/h/Downloads/New.pdf", .origin = "Messenger", .downloaded_at = kNow - 60});
  pin("/h/Documents/Plan.docx", 100);
  pin("/h/Downloads/Form.pdf", 200);
  pin("/h/Documents/Gone.docx", 150);
  pin("/h/Documents/Deleted.docx", 300);

  for (const char* query : {"", "   ", "?!-- ()"}) {
    auto result = find(query);
    EXPECT_TRUE(result.groups.empty()) << query;
    EXPECT_EQ(names_of(result.pinned), (std::vector<std::string>{"Form.pdf", "Plan.docx"})) << query;
    EXPECT_EQ(result.orphan_pins, (std::vector<std::string>{"/h/Documents/Deleted.docx", "/h/Documents/Gone.docx"}));
    EXPECT_EQ(names_of(result.recent), (std::vector<std::string>{"New.pdf", "Form.pdf", "Edge.pdf"})) << query;
    EXPECT_TRUE(result.pinned[0].pinned);
  }
}

TEST_F(FindTest, RecentDownloadsStopAtTheLimit) {
  for (int i = 0; i < HOME_RECENT_LIMIT + 5; ++i)
    add({.path = fmt::format("/h/Downloads/f{}.pdf", i), .origin = "Gmail", .downloaded_at = kNow - i});
  auto recent = find("").recent;
  ASSERT_EQ(recent.size(), static_cast<std::size_t>(HOME_RECENT_LIMIT));
  EXPECT_EQ(recent.front().name, "f0.pdf");
}

TEST_F(FindTest, FiltersWithoutWordsListNewestFirst) {
  add({.path = "/h/a/Plan.docx", .modified = kNow - 5 * kDay});
  add({.path = "/h/a/Sheet.xlsx", .modified = kNow - 1 * kDay});
  add({.path = "/h/a/Slides.pptx", .modified = kNow - 2 * kDay});
  // downloaded long after it was written: its download time is its date
  add({.path = "/h/a/Form.pdf", .modified = kNow - 90 * kDay, .origin = "DepEd", .downloaded_at = kNow - 60});
  pin("/h/a/Plan.docx", 1);

  Filters filters{.kinds = {"word", "pdf", "excel"}};
  for (const char* query : {"", "--"}) {
    auto result = find(query, filters);
    EXPECT_EQ(latest_names(result), (std::vector<std::string>{"Form.pdf", "Sheet.xlsx", "Plan.docx"})) << query;
    EXPECT_TRUE(result.pinned.empty());
    EXPECT_TRUE(result.orphan_pins.empty());
    EXPECT_TRUE(result.recent.empty());
    for (const auto& group : result.groups) EXPECT_FALSE(group.latest.snippet);
  }
}

// The list reads `files` by its date index; files of one date keep the order they were indexed in,
// as the list read without the index had them.
TEST_F(FindTest, FilteredListKeepsIndexOrderWithinOneDate) {
  std::vector<std::pair<std::int64_t, std::string>> expected;  // date, name
  for (int i = 0; i < 30; ++i) {
    auto name = fmt::format("f{}.{}", i, i % 4 ? "docx" : "pdf");
    std::int64_t date = kNow - (i % 3) * kDay;
    if (i % 5 == 0)
      add({.path = "/h/a/" + name, .modified = kNow - 99 * kDay, .downloaded_at = date});
    else
      add({.path = "/h/a/" + name, .modified = date});
    if (i % 4) expected.emplace_back(date, name);
  }
  std::ranges::stable_sort(expected, std::ranges::greater{}, &std::pair<std::int64_t, std::string>::first);
  std::vector<std::string> names;
  for (auto& [date, name] : expected) names.push_back(name);
  Filters filters{.from = kNow - 2 * kDay, .kinds = {"word"}};
  auto result = find("", filters);
  EXPECT_EQ(latest_names(result), names);
  auto reference = testing::reference_filtered_list(db, filters);
  ASSERT_TRUE(reference);
  EXPECT_EQ(dump_json(write_find_result(result)), dump_json(write_find_result(*reference)));
}

TEST_F(FindTest, DateFiltersIncludeFromAndExcludeTo) {
  add({.path = "/h/a/Before.docx", .modified = 999});
  add({.path = "/h/a/AtFrom.docx", .modified = 1000});
  add({.path = "/h/a/Inside.docx", .modified = 1500});
  add({.path = "/h/a/AtTo.docx", .modified = 2000});
  add({.path = "/h/a/Downloaded.docx", .modified = 5000, .downloaded_at = 1200});
  struct Case {
    Filters filters;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{.from = 1000, .to = 2000}, {"Inside.docx", "Downloaded.docx", "AtFrom.docx"}},
      {{.from = 2000}, {"AtTo.docx"}},
      {{.to = 1000}, {"Before.docx"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latest_names(find("", c.filters)), c.names);
    EXPECT_EQ(latest_names(find("docx", c.filters)).size(), c.names.size());
  }
}

TEST_F(FindTest, SourcesWithOtherStandForEveryUnknownLabel) {
  add({.path = "/h/d/Chat.pdf", .origin = "Messenger", .downloaded_at = kNow - 1});
  add({.path = "/h/d/Mail.pdf", .origin = "Gmail", .downloaded_at = kNow - 2});
  add({.path = "/h/d/Drive.pdf", .origin = "Google Drive", .downloaded_at = kNow - 3});
  add({.path = "/h/d/Forms.pdf", .origin = "DepEd", .downloaded_at = kNow - 4});
  add({.path = "/h/d/Site.pdf", .origin = "example.org", .downloaded_at = kNow - 5});
  add({.path = "/h/d/Lower.pdf", .origin = "other", .downloaded_at = kNow - 6});
  add({.path = "/h/d/Local.pdf", .modified = kNow - 7});
  struct Case {
    std::vector<std::string> sources;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"Other"}, {"Site.pdf", "Lower.pdf"}},
      {{"Gmail"}, {"Mail.pdf"}},
      {{"Gmail", "Other"}, {"Mail.pdf", "Site.pdf", "Lower.pdf"}},
      {{"Gmail", "Gmail"}, {"Mail.pdf"}},
      // only the exact spelling is the catch-all; any other text is a label
      {{"other"}, {"Lower.pdf"}},
      {{"Messenger", "DepEd"}, {"Chat.pdf", "Forms.pdf"}},
  };
  for (const auto& c : cases) EXPECT_EQ(latest_names(find("", {.sources = c.sources})), c.names);
}

// The filtered list of one kind reads that kind's files newest first and stops at the limit, and
// that of several kinds the files of every kind newest first: no plan gathers a kind's files to
// sort them, and none reads every file to find a kind that has few.
TEST_F(FindTest, AKindFilterReadsTheFilesInDateOrderWithoutSorting) {
  struct Case {
    Filters filters;
    std::string index;
  };
  const Case cases[] = {
      {{.kinds = {"pdf"}}, "files_kind_date"},
      {{.from = kNow - kDay, .kinds = {"video"}}, "files_kind_date"},
      {{.kinds = {"word", "pdf"}}, "files_date"},
  };
  for (const auto& c : cases) {
    std::vector<sqlite::Param> params;
    auto sql = fmt::format("EXPLAIN QUERY PLAN SELECT f.id FROM files f WHERE 1 = 1{} ORDER BY "
                           "COALESCE(f.downloaded_at, f.modified) DESC LIMIT 200",
                           filter_clauses(c.filters, params));
    auto plan = db.prepare(sql);
    ASSERT_TRUE(plan) << plan.error().message;
    ASSERT_TRUE(plan->bind_all(params));
    std::string steps;
    while (plan->step().value_or(false)) steps += plan->text(3).value_or("") + "; ";
    EXPECT_NE(steps.find("USING INDEX " + c.index), std::string::npos) << steps;
    EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
  }
}

TEST(FilterClauses, NumbersPlaceholdersAfterTheParametersAlreadyThere) {
  Filters filters{.from = 77, .kinds = {"word", "pdf"}};
  std::vector<sqlite::Param> params;
  EXPECT_EQ(filter_clauses(filters, params),
            " AND COALESCE(f.downloaded_at, f.modified) >= ?1 AND +f.kind IN (?2, ?3)");
  EXPECT_EQ(params, (std::vector<sqlite::Param>{std::int64_t{77}, std::string("word"), std::string("pdf")}));

  std::vector<sqlite::Param> with_words{std::string("name : (x)"), std::string("x")};
  EXPECT_EQ(filter_clauses(filters, with_words),
            " AND COALESCE(f.downloaded_at, f.modified) >= ?3 AND +f.kind IN (?4, ?5)");

  // "Other" is written into the SQL, never bound
  std::vector<sqlite::Param> sources;
  EXPECT_EQ(filter_clauses({.to = 5, .sources = {"Other", "Gmail"}}, sources),
            " AND COALESCE(f.downloaded_at, f.modified) < ?1 AND (f.origin_label IN (?2) OR f.origin_label NOT IN "
            "('Messenger', 'Gmail', 'Google Drive', 'DepEd'))");
  EXPECT_EQ(sources, (std::vector<sqlite::Param>{std::int64_t{5}, std::string("Gmail")}));

  std::vector<sqlite::Param> none;
  EXPECT_EQ(filter_clauses({}, none), "");
  EXPECT_TRUE(none.empty());
}

TEST_F(FindTest, NamesHoldingEveryWordComeFirstThenScoreThenNewest) {
  add({.path = "/h/a/Notes.docx", .modified = kNow, .content = "the quiz about plants and the quiz key"});
  add({.path = "/h/a/Plant quiz.docx", .modified = kNow - 9, .content = "nothing here"});
  add({.path = "/h/a/Quiz old.docx", .modified = kNow - 8, .content = "about plants"});
  add({.path = "/h/a/Unrelated.docx", .content = "no match"});
  auto names = latest_names(find("quiz plant"));
  // Both named files hold every word in their name (one through its text); the text-only hit is last.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], "Plant quiz.docx");
  EXPECT_EQ(names[1], "Quiz old.docx");
  EXPECT_EQ(names[2], "Notes.docx");
}

// 250 hits in ten score groups of 25 (more "report" in the same length of text scores better),
// the best group written last and, inside a group, the later written the newer: the 200 kept are
// the eight best groups, each newest first. Keeping the first 200 found, or breaking equal scores
// by anything but the newer file, gives other rows.
TEST_F(FindTest, TheBestTwoHundredAreKeptEqualScoresNewestFirst) {
  in_one_transaction([&] {
    for (int i = 0; i < 250; ++i) {
      int reports = 1 + i / 25;
      std::string content;
      for (int w = 0; w < 10; ++w) content += w < reports ? "report " : "filler ";
      add({.path = fmt::format("/h/a/Note {}.docx", i), .modified = kNow - (24 - i % 25) * 60, .content = content});
    }
  });
  std::vector<std::string> expected;
  for (int group = 9; group >= 2; --group)
    for (int i = group * 25 + 24; i >= group * 25; --i) expected.push_back(fmt::format("Note {}.docx", i));
  EXPECT_EQ(latest_names(find_three_ways("report")), expected);
}

// 210 rows alike in score and time but for two times: the newer 105 first, then the older in the
// order they were indexed, cut at 200.
TEST_F(FindTest, RowsAlikeAtTheLastPlaceKeepTheNewerThenTheFirstIndexed) {
  in_one_transaction([&] {
    for (int i = 0; i < 210; ++i)
      add({.path = fmt::format("/h/a/Sheet {}.docx", i), .modified = i < 105 ? kNow - kDay : kNow, .content = "quiz"});
  });
  std::vector<std::string> expected;
  for (int i = 105; i < 210; ++i) expected.push_back(fmt::format("Sheet {}.docx", i));
  for (int i = 0; i < 95; ++i) expected.push_back(fmt::format("Sheet {}.docx", i));
  EXPECT_EQ(latest_names(find_three_ways("quiz")), expected);
}

// Files whose name holds every word rank above every other, whether fewer or more of them than the
// limit pass the filters; with more, no file found by its text only is listed.
TEST_F(FindTest, NamedFilesFirstWhetherFewerOrMoreThanTheLimit) {
  in_one_transaction([&] {
    for (int i = 0; i < 230; ++i)
      add({.path = fmt::format("/h/a/Quiz {}.{}", i, i % 2 ? "pdf" : "docx"), .modified = kNow - i,
           .content = i % 3 ? "answers" : "quiz answers and more"});
    for (int i = 0; i < 150; ++i)
      add({.path = fmt::format("/h/b/Form {}.{}", i, i % 2 ? "pdf" : "docx"), .modified = kNow - 1000 - i,
           .content = i % 5 ? "quiz quiz quiz" : "a quiz"});
  });
  struct Case {
    std::string query;
    Filters filters;
    std::size_t named;  // rows whose name holds every word
    std::size_t rows;
  };
  const Case cases[] = {
      {"quiz", {}, 200, 200},
      {"quiz", {.kinds = {"pdf"}}, 115, 190},
      {"quiz", {.from = kNow - 100}, 101, 101},
      {"qu", {.to = kNow - 999, .kinds = {"word"}}, 0, 75},
      {"quiz zebra", {}, 0, 0},
  };
  for (const auto& c : cases) {
    auto groups = find_three_ways(c.query, c.filters).groups;
    ASSERT_EQ(groups.size(), c.rows) << c.query;
    std::size_t named = 0;
    while (named < groups.size() && groups[named].latest.name.starts_with("Quiz")) ++named;
    EXPECT_EQ(named, c.named) << c.query;
    for (auto i = named; i < groups.size(); ++i) EXPECT_FALSE(groups[i].latest.name.starts_with("Quiz")) << c.query;
  }
}

// A query of more than 32 words is ranked by its first 32, but every row shown holds every word
// typed: 250 files named by the repeated word hold no word past it, and the one file that holds
// them all, found by its text alone, is the only row, wherever the odd word stands.
TEST_F(FindTest, EveryWordOfALongQueryHoldsForEveryRow) {
  in_one_transaction([&] {
    for (int i = 0; i < 250; ++i)
      add({.path = fmt::format("/h/a/Limitword {}.docx", i), .modified = kNow - i, .content = "limitword notes"});
    add({.path = "/h/b/Notes.docx", .modified = kNow - kDay, .content = "limitword and zzznomatch and more"});
  });
  std::string limit;
  for (int i = 0; i < 32; ++i) limit += "limitword ";
  struct Case {
    std::string query;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {limit + "zzznomatch", {"Notes.docx"}},
      {"zzznomatch " + limit, {"Notes.docx"}},
      {limit + "qqqnomatch", {}},
      {limit + "zzznomatch qqqnomatch", {}},
      // Past the 32nd word a repeat adds nothing, and a prefix holds as a word of the query does.
      {limit + "limitword zzz", {"Notes.docx"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(latest_names(find_three_ways(c.query)), c.rows) << c.query;
    EXPECT_EQ(latest_names(find_three_ways(c.query, {.kinds = {"word"}})), c.rows) << c.query;
  }
  // Without a word past the 32nd, every file holding the word is found, named files first.
  EXPECT_EQ(find_three_ways(limit).groups.size(), 200u);
}

// Words the full-text table reads differently from the search box: a circled letter is a letter
// to the search box but no word to the table (a word of nothing else is no phrase at all), and it
// splits a word in two (one phrase of two words). The ranking stays the one-statement search's.
TEST_F(FindTest, WordsTheTableSplitsOrDropsRankAsBefore) {
  in_one_transaction([&] {
    for (int i = 0; i < 30; ++i)
      add({.path = fmt::format("/h/a/{} {}.docx", i % 3 ? "Math" : "Art", i), .modified = kNow - i,
           .content = i % 2 ? "a c math" : "math ac"});
  });
  for (const char* query : {"\u24D0 math", "a\u24D1c", "math a\u24D1c", "\u24D0"}) {
    auto result = search_index(db, query, {}, kNow);
    ASSERT_TRUE(result) << query << ": " << result.error().message;
    find_three_ways(query);
  }
}

TEST_F(FindTest, SnippetMarksMatchesAndIsDroppedWhenTheNameShowsEveryWord) {
  add({.path = "/h/a/Quiz 1 answers.docx", .content = "Quiz on photosynthesis and the answers for grade seven"});
  add({.path = "/h/a/Blank.docx", .content = " \t\n "});

  auto both = find("quiz ans");
  ASSERT_EQ(both.groups.size(), 1u);
  EXPECT_FALSE(both.groups[0].latest.snippet);

  auto text = find("quiz photosynthesis");
  ASSERT_EQ(text.groups.size(), 1u);
  ASSERT_TRUE(text.groups[0].latest.snippet);
  auto snippet = *text.groups[0].latest.snippet;
  EXPECT_NE(snippet.find(fmt::format("{}photosynthesis{}", SNIPPET_OPEN, SNIPPET_CLOSE)), std::string::npos)
      << snippet;
  EXPECT_NE(snippet.find(fmt::format("{}Quiz{}", SNIPPET_OPEN, SNIPPET_CLOSE)), std::string::npos) << snippet;

  // found by its name, whose words cover the query: no snippet is sent
  auto blank = find("blank");
  ASSERT_EQ(blank.groups.size(), 1u);
  EXPECT_FALSE(blank.groups[0].latest.snippet);
}

TEST_F(FindTest, AWhiteSpaceSnippetIsDroppedEvenWhenTheNameDoesNotCoverTheQuery) {
  // The full-text table strips the circumflex of ĥ, the name test does not: "harto" finds the
  // file by its name, yet the name does not cover the query, so only the empty text drops it.
  add({.path = "/h/a/Ĥarto.pdf", .content = " \t\n "});
  ASSERT_FALSE(name_covers_query(query_words("harto"), "Ĥarto.pdf"));
  auto result = find("harto");
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_FALSE(result.groups[0].latest.snippet);
}

TEST_F(FindTest, DiacriticsAndCaseDoNotMatter) {
  add({.path = "/h/a/Élève Liste.docx", .content = "Schüler"});
  auto names = latest_names(find("ELEVE liste"));
  EXPECT_EQ(names, (std::vector<std::string>{"Élève Liste.docx"}));
  EXPECT_EQ(latest_names(find("schuler")), (std::vector<std::string>{"Élève Liste.docx"}));
  EXPECT_FALSE(find("eleve").groups.at(0).latest.snippet);
}

TEST_F(FindTest, SqlAndFullTextSyntaxInTheQueryAreWords) {
  add({.path = "/h/a/Drop table files.docx"});
  add({.path = "/h/a/Quiz or test.docx"});
  add({.path = "/h/a/Other.docx", .content = "quiz"});
  const char* queries[] = {"'; DROP TABLE files; --", "quiz\" OR \"test", "NEAR(quiz test)", "name:quiz* -test",
                           "{quiz} ^test", "quiz AND test", "\"quiz", "quiz)"};
  for (const char* query : queries) {
    auto result = search_index(db, query, {}, kNow);
    ASSERT_TRUE(result) << query;
  }
  EXPECT_EQ(latest_names(find("'; DROP TABLE files; --")), (std::vector<std::string>{"Drop table files.docx"}));
  // "or" is a required word like any other
  EXPECT_EQ(latest_names(find("quiz\" OR \"test")), (std::vector<std::string>{"Quiz or test.docx"}));
  EXPECT_EQ(latest_names(find("name:quiz* -test")), std::vector<std::string>{});
  EXPECT_EQ(latest_names(find("quiz")).size(), 2u);
}

TEST_F(FindTest, HitsAreGroupedByKeyWithCopiesAndSameNames) {
  add({.path = "/h/a/Report.docx", .modified = kNow - 10, .size = 20'000, .content = "term"});
  add({.path = "/h/a/Report (2).docx", .modified = kNow - 20, .size = 30'000, .content = "term"});
  add({.path = "/h/b/report.docx", .modified = kNow - 30, .size = 40'000, .content = "term"});
  add({.path = "/h/c/REPORT.docx", .modified = kNow - 40, .size = 20'000, .content = "term"});
  add({.path = "/h/a/Other.docx", .modified = kNow - 5, .content = "term"});

  auto result = find("term");
  ASSERT_EQ(result.groups.size(), 2u);
  const FileGroup* report = nullptr;
  for (const auto& group : result.groups)
    if (group.latest.group_key == "report|docx") report = &group;
  ASSERT_NE(report, nullptr);
  EXPECT_EQ(report->latest.path, "/h/a/Report.docx");
  // another stem is a copy; the latest's size is a copy whatever its name; the rest share a name only
  EXPECT_EQ(names_of(report->others), (std::vector<std::string>{"Report (2).docx", "REPORT.docx"}));
  EXPECT_EQ(names_of(report->same_name), (std::vector<std::string>{"report.docx"}));
}

TEST(GroupHits, GroupsKeepTheirBestPlaceAndEqualTimesKeepRankOrder) {
  auto hit = [](std::int64_t id, std::string name, std::string key, std::int64_t modified, std::uint64_t size) {
    return FileHit{.id = id, .name = std::move(name), .size = size, .modified = modified, .group_key = std::move(key)};
  };
  auto groups = group_hits({
      hit(1, "b.docx", "b|docx", 10, 1),
      hit(2, "a.docx", "a|docx", 50, 1),
      hit(3, "b.docx", "b|docx", 30, 2),
      hit(4, "B.docx", "b|docx", 30, 3),
      hit(5, "c.docx", "c|docx", 1, 1),
  });
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].latest.id, 3);  // the b group, placed by its best row (1), led by its newest
  ASSERT_EQ(groups[0].same_name.size(), 2u);
  EXPECT_EQ(groups[0].same_name[0].id, 4);  // same time as 3: rank order kept
  EXPECT_EQ(groups[0].same_name[1].id, 1);
  EXPECT_EQ(groups[1].latest.id, 2);
  EXPECT_TRUE(groups[1].others.empty());
  EXPECT_TRUE(groups[1].same_name.empty());
  EXPECT_EQ(groups[2].latest.id, 5);
}

TEST_F(FindTest, PinnedFilesAreMarkedInHits) {
  add({.path = "/h/a/Plan.docx", .content = "x"});
  pin("/h/a/Plan.docx", 1);
  auto result = find("plan");
  ASSERT_EQ(result.groups.size(), 1u);
  EXPECT_TRUE(result.groups[0].latest.pinned);
}

TEST_F(FindTest, AFailingQueryIsTheReadError) {
  add({.path = "/h/a/Plan.docx", .content = "x"});
  ASSERT_TRUE(db.exec("DROP TABLE pins"));
  for (const char* query : {"", "plan"}) {
    auto result = search_index(db, query, {}, kNow);
    ASSERT_FALSE(result) << query;
    EXPECT_EQ(result.error().kind, ErrorCode::Db);
    EXPECT_EQ(result.error().message, "Kelbo could not read its list right now. Try again in a moment.");
  }
  EXPECT_FALSE(log.messages("kelbo_lib::error").empty());
}

// A request made stale while its statement runs stops at the next look SQLite's progress handler
// takes, on the search readers and on the locked connection alike; the readers serve the next
// request as before.
TEST_F(FindTest, AStaleRequestStopsInsideItsStatement) {
  in_one_transaction([&] {
    for (int i = 0; i < 400; ++i)
      add({.path = fmt::format("/h/a/Report {}.docx", i), .modified = kNow - i, .content = "report text for week"});
  });
  auto state = state_on_this_file();
  SearchReaders readers(2);
  struct Case {
    std::string query;
    Filters filters;
  };
  const Case cases[] = {{"report", {}}, {"week", {.kinds = {"word"}}}, {"", {.kinds = {"word"}}}};
  for (const auto& c : cases) {
    std::atomic<int> looks = 0;
    // Fresh at the two looks before the statements start, stale at the first look inside one; each
    // of the two lanes looks at most once more before it stops.
    auto stopped = run_find(*state, c.query, c.filters, kNow, {.stale = [&] { return ++looks > 2; }, .readers = &readers});
    ASSERT_FALSE(stopped) << c.query;
    EXPECT_EQ(stopped.error().kind, ErrorCode::Superseded) << c.query;
    EXPECT_GE(looks, 3) << c.query;
    EXPECT_LE(looks, 4) << c.query;
    auto next = run_find(*state, c.query, c.filters, kNow, {.stale = [] { return false; }, .readers = &readers});
    ASSERT_TRUE(next) << c.query;
    EXPECT_EQ(next->groups.size(), 200u) << c.query;
  }
  EXPECT_TRUE(log.messages("kelbo_lib::error").empty());
}

// However much the searches read, each reader keeps at most its bound of the database's pages.
TEST_F(FindTest, SearchReadersKeepTheirPageCachesBounded) {
  in_one_transaction([&] {
    for (int i = 0; i < 3000; ++i) {
      std::string text;
      for (int w = 0; w < 300; ++w) text += fmt::format("word{} ", (i * 31 + w * 17) % 5000);
      add({.path = fmt::format("/h/a/Notes {}.txt", i), .content = text});
    }
  });
  auto state = state_on_this_file();
  SearchReaders readers(2);
  for (auto query : {"w", "wo", "word1", "word2", "word3", "notes", "word4 word5"})
    ASSERT_TRUE(run_find(*state, query, {}, kNow, {.readers = &readers})) << query;
  auto session = readers.begin(*state);
  ASSERT_TRUE(session);
  for (auto* reader : session->connections()) {
    int used = 0;
    int highest = 0;
    ASSERT_EQ(sqlite3_db_status(reader->handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0), SQLITE_OK);
    // SQLite counts some bookkeeping beside each 4 KiB page.
    EXPECT_LE(used, kReaderPageCacheKiB * 1024 * 11 / 10);
    EXPECT_GT(used, kReaderPageCacheKiB * 1024 / 2) << "the searches read enough to fill it";
  }
}

// A page pasted into the search box (2,000 words, each in a long document) is ranked and marked by
// its first words: the full-text table's snippet of the document, which no look at a newer request
// can break into, took minutes for every word of such a page. The document that holds every word
// is found, one that holds only the first words is not. Once a newer search makes it stale, it
// answers superseded, the other lane looking at most once more.
TEST_F(FindTest, APastedPageIsRankedByItsFirstWordsAndStopsWhenOvertaken) {
  std::vector<std::string> words;
  for (int i = 0; i < 200; ++i) words.push_back(fmt::format("term{}x", i));
  std::string document;
  for (int round = 0; round < 80; ++round)
    for (const auto& word : words) document += word + " ";
  std::string pasted;
  for (int i = 0; i < 2000; ++i) pasted += words[static_cast<std::size_t>(i) % words.size()] + " ";
  std::string first_words;
  for (int i = 0; i < 32; ++i) first_words += words[static_cast<std::size_t>(i)] + " ";
  in_one_transaction([&] {
    add({.path = "/h/a/Reading notes.docx", .content = document});
    add({.path = "/h/a/Summary.docx", .content = first_words});
    for (int i = 0; i < 50; ++i) add({.path = fmt::format("/h/a/Quiz {}.docx", i), .content = "other words"});
  });
  auto state = state_on_this_file();
  SearchReaders readers(2);
  auto search = [&](StaleCheck stale) {
    return std::async(std::launch::async,
                      [&, stale] { return run_find(*state, pasted, {}, kNow, {.stale = stale, .readers = &readers}); });
  };

  auto whole = search({});
  ASSERT_EQ(whole.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the page took minutes";
  auto found = whole.get();
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ(latest_names(*found), std::vector<std::string>{"Reading notes.docx"});

  constexpr int kNewerSearchAt = 5;  // a look after the search has begun its statements
  std::atomic<int> looks = 0;
  auto overtaken = search([&] { return ++looks >= kNewerSearchAt; });
  ASSERT_EQ(overtaken.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  auto stopped = overtaken.get();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, ErrorCode::Superseded);
  EXPECT_LE(looks, kNewerSearchAt + 1);
}

// A search does not wait for a writer that holds the database lock with its transaction still
// open, and reads the last committed state; once that writer has committed and still holds the
// lock, a search waits for it (its commit may be landing while the readers begin), until the
// writer marks its commit as ended.
TEST_F(FindTest, ASearchWaitsOnlyForACommitUnderWay) {
  add({.path = "/h/a/Quiz 1.docx"});
  auto state = state_on_this_file();
  SearchReaders readers(2);
  auto search = [&] {
    return std::async(std::launch::async, [&] { return run_find(*state, "quiz", {}, kNow, {.readers = &readers}); });
  };
  auto rows = [](Result<FindResult> result) { return result ? result->groups.size() : std::size_t{999}; };
  ASSERT_EQ(rows(search().get()), 1u);  // the readers open under the lock, once
  // Declared before the writer's lock, so that a failure below releases the lock before they end.
  std::future<Result<FindResult>> during, after;
  {
    auto writer = lock_db(*state);
    ASSERT_TRUE(writer->exec("BEGIN"));
    FileFacts facts{.path = "/h/a/Quiz 2.docx", .size = 1, .modified = kNow};
    ASSERT_TRUE(index_write(*writer, facts, {.state = IndexedState::New}, std::nullopt));
    during = search();
    ASSERT_EQ(during.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "it waited for the lock";
    EXPECT_EQ(rows(during.get()), 1u);

    ASSERT_TRUE(writer->exec("COMMIT"));
    after = search();
    EXPECT_EQ(after.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "it began while the writer's commit could still be landing";
    // A writer that says its commit has ended (as a batch does before its download checks) keeps
    // no search waiting for the rest of its hold.
    writer.commits_ended();
    EXPECT_EQ(after.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "it waited for the lock";
  }
  EXPECT_EQ(rows(after.get()), 2u);
  EXPECT_EQ(rows(search().get()), 2u);  // and the next one begins without the lock again
}

TEST(WriteFindResult, KeysInOrderWithTheIndexProgress) {
  FindResult result;
  result.orphan_pins = {"/h/gone.docx"};
  result.index = {.scanning = true, .scanned = 3, .total = 9, .files = 12};
  EXPECT_EQ(dump_json(write_find_result(result)),
            R"({"groups":[],"pinned":[],"orphanPins":["/h/gone.docx"],"recent":[],)"
            R"("index":{"scanning":true,"scanned":3,"total":9,"files":12}})");
}

}  // namespace
}  // namespace kelbo
