#include <gtest/gtest.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <bit>
#include <random>

#include "db/database.hpp"
#include "db/fts_counts.hpp"
#include "search/bm25.hpp"
#include "search/query_words.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

std::int64_t count_of(sqlite::Connection& db, const std::string& expression) {
  auto statement = db.prepare("SELECT count(*) FROM files_fts WHERE files_fts MATCH ?1");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind(1, expression));
  EXPECT_TRUE(statement->step());
  return statement->integer(0).value_or(-1);
}

TableTotals totals_of(sqlite::Connection& db, const std::string& expression) {
  auto statement = db.prepare("SELECT fts_totals(files_fts) FROM files_fts WHERE files_fts MATCH ?1 LIMIT 1");
  EXPECT_TRUE(statement);
  EXPECT_TRUE(statement->bind(1, expression));
  EXPECT_TRUE(statement->step().value_or(false));
  auto blob = statement->optional_blob(0);
  auto totals = blob && *blob ? read_table_totals(**blob) : std::nullopt;
  EXPECT_TRUE(totals);
  return totals.value_or(TableTotals{});
}

// The counted rows of a statement of the form "SELECT <value>, fts_counts(files_fts, ?2) FROM
// files_fts WHERE files_fts MATCH ?1", with their lengths, and the statement's first column per row.
struct Counted {
  CountSink sink;
  std::vector<double> values;
};

Counted count(sqlite::Connection& db, const std::string& value, const std::string& expression, CountScope scope) {
  Counted counted{.sink = {.scope = scope}};
  auto rows = db.prepare(fmt::format(
      "SELECT {}, fts_counts(files_fts, ?2) FROM files_fts WHERE files_fts MATCH ?1", value));
  EXPECT_TRUE(rows);
  const sqlite::Param params[] = {expression, count_sink_param(counted.sink)};
  EXPECT_TRUE(rows->bind_all(params));
  while (rows->step().value_or(false)) counted.values.push_back(rows->real(0).value_or(0));
  std::vector<std::int64_t> ids;
  for (const auto& row : counted.sink.rows) ids.push_back(row.id);
  auto lengths = row_lengths(db, ids);
  EXPECT_TRUE(lengths) << lengths.error().message;
  for (std::size_t i = 0; lengths && i < ids.size(); ++i) counted.sink.rows[i].tokens = (*lengths)[i];
  return counted;
}

// Every row's score from the counts is SQLite's own bm25() to the last bit, on a table of random
// names and texts of many lengths, for words in more and in fewer than half of the rows, prefixes,
// and queries of up to three words; counted with the phrases joined by AND, and joined by OR in
// the held scope, where the rows that hold every phrase get the same counts and the rows that hold
// each phrase are those a query of that phrase alone gives.
TEST(Bm25, ScoresFromTheCountsAreBm25sOwn) {
  testing::TempFolder dir;
  auto db = open_database(dir / "kelbo.sqlite");
  ASSERT_TRUE(db) << db.error().message;
  const std::vector<std::string> vocabulary = {"quiz", "quizzes", "quality", "math", "matter", "lesson", "less",
                                               "grade", "great",  "the",     "them",  "plant", "Élève", "2024"};
  std::mt19937 random(7);
  auto words = [&](int most) {
    std::vector<std::string> chosen;
    // Skewed toward the first words, so that some are in most rows and some in few.
    for (int n = static_cast<int>(random() % static_cast<unsigned>(most + 1)); n > 0; --n)
      chosen.push_back(vocabulary[std::min(random() % vocabulary.size(), random() % vocabulary.size())]);
    return fmt::format("{}", fmt::join(chosen, " "));
  };
  auto insert = db->prepare("INSERT INTO files_fts(rowid, name, content) VALUES(?1, ?2, ?3)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(db->exec("BEGIN"));
  for (std::int64_t id = 1; id <= 400; ++id) {
    const sqlite::Param params[] = {id, words(4) + ".docx", words(id % 7 == 0 ? 0 : 80)};
    ASSERT_TRUE(insert->bind_all(params));
    ASSERT_TRUE(insert->run());
    insert->reset();
  }
  ASSERT_TRUE(db->exec("COMMIT"));

  const char* queries[] = {"q", "quiz", "the", "m", "le gr", "math lesson", "the quiz 2024", "eleve", "docx"};
  for (const char* query : queries) {
    const auto phrases = match_phrases(query);
    const auto expression = *match_expression(query);
    std::vector<std::int64_t> holding;
    for (const auto& phrase : phrases) holding.push_back(count_of(*db, phrase));
    const auto figures = bm25_figures(totals_of(*db, expression), holding);

    auto every = count(*db, "bm25(files_fts, 20.0, 1.0)", expression, CountScope::All);
    ASSERT_EQ(every.sink.rows.size(), every.values.size()) << query;
    EXPECT_GT(every.values.size(), 0u) << query;
    for (std::size_t i = 0; i < every.values.size(); ++i) {
      const double score = bm25_score(figures, every.sink.counts_of(i), every.sink.rows[i].tokens);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(score), std::bit_cast<std::uint64_t>(every.values[i]))
          << query << ": " << score << " against " << every.values[i];
    }

    auto held = count(*db, "0.0", fmt::format("{}", fmt::join(phrases, " OR ")), CountScope::Held);
    EXPECT_EQ(held.sink.holding, holding) << query;
    ASSERT_EQ(held.sink.rows.size(), every.sink.rows.size()) << query;
    for (std::size_t i = 0; i < held.sink.rows.size(); ++i) {
      EXPECT_EQ(held.sink.rows[i].id, every.sink.rows[i].id) << query;
      EXPECT_EQ(held.sink.rows[i].tokens, every.sink.rows[i].tokens) << query;
      const double score = bm25_score(figures, held.sink.counts_of(i), held.sink.rows[i].tokens);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(score), std::bit_cast<std::uint64_t>(every.values[i])) << query;
    }
  }
}

// The named scope leaves out, before counting, a row whose name misses a word; a row named by one
// word and holding the other only in its text is not named. The held scope tells which phrases
// each row of the phrases joined by OR holds.
TEST(FtsCounts, TheScopesCountTheRowsTheySay) {
  testing::TempFolder dir;
  auto db = open_database(dir / "kelbo.sqlite");
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("INSERT INTO files_fts(rowid, name, content) VALUES (1, 'Quiz plants', 'quiz quiz answers'), "
                       "(2, 'Quiz', 'plants'), (3, 'Notes', 'quiz plants'), (4, 'Plants', 'leaves')"));
  using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
  auto pairs = [](const CountSink& sink, std::size_t row) {
    Pairs out;
    for (const auto& phrase : sink.counts_of(row)) out.emplace_back(phrase.in_name, phrase.in_content);
    return out;
  };

  auto every = count(*db, "0.0", R"("quiz"* "plant"*)", CountScope::All);
  ASSERT_EQ(every.sink.rows.size(), 3u);
  EXPECT_EQ(every.sink.matches, 3);
  EXPECT_TRUE(every.sink.rows[0].named);
  EXPECT_EQ(every.sink.rows[0].tokens, 5);
  EXPECT_EQ(pairs(every.sink, 0), (Pairs{{1, 2}, {1, 0}}));
  EXPECT_FALSE(every.sink.rows[1].named);
  EXPECT_EQ(pairs(every.sink, 1), (Pairs{{1, 0}, {0, 1}}));
  EXPECT_FALSE(every.sink.rows[2].named);

  auto named = count(*db, "0.0", R"("quiz"* "plant"*)", CountScope::Named);
  ASSERT_EQ(named.sink.rows.size(), 1u);
  EXPECT_EQ(named.sink.rows[0].id, 1);
  EXPECT_EQ(named.sink.matches, 3);

  auto held = count(*db, "0.0", R"("quiz"* OR "plant"*)", CountScope::Held);
  EXPECT_EQ(held.sink.matches, 4);
  EXPECT_EQ(held.sink.holding, (std::vector<std::int64_t>{3, 4}));
  ASSERT_EQ(held.sink.rows.size(), 3u) << "the rows that hold both";
  EXPECT_EQ(pairs(held.sink, 1), (Pairs{{1, 0}, {0, 1}}));
}

// Row lengths read from the table's row sizes are those FTS5 counts, for rows near each other (read
// stepping) and far apart (read seeking); a row the table does not hold is the corruption error.
TEST(FtsCounts, RowLengthsAreTheTablesOwn) {
  testing::TempFolder dir;
  auto db = open_database(dir / "kelbo.sqlite");
  ASSERT_TRUE(db) << db.error().message;
  auto insert = db->prepare("INSERT INTO files_fts(rowid, name, content) VALUES(?1, ?2, ?3)");
  ASSERT_TRUE(insert);
  ASSERT_TRUE(db->exec("BEGIN"));
  std::vector<std::int64_t> lengths;
  for (std::int64_t id = 1; id <= 300; ++id) {
    // 300 words and more (a length of two varint bytes), and a name of one to three words
    std::string text;
    for (std::int64_t word = 0; word < (id * 7) % 400; ++word) text += "w ";
    const std::string name = id % 3 == 0 ? "a" : id % 3 == 1 ? "a b" : "a b c";
    const sqlite::Param params[] = {id, name, text};
    ASSERT_TRUE(insert->bind_all(params));
    ASSERT_TRUE(insert->run());
    insert->reset();
    lengths.push_back((id * 7) % 400 + (id % 3 == 0 ? 1 : id % 3 == 1 ? 2 : 3));
  }
  ASSERT_TRUE(db->exec("COMMIT"));
  const std::vector<std::vector<std::int64_t>> cases = {{1, 2, 3, 4, 5}, {3, 50, 51, 200, 300}, {7}, {}};
  for (const auto& ids : cases) {
    auto read = row_lengths(*db, ids);
    ASSERT_TRUE(read) << read.error().message;
    std::vector<std::int64_t> expected;
    for (auto id : ids) expected.push_back(lengths[static_cast<std::size_t>(id - 1)]);
    EXPECT_EQ(*read, expected);
  }
  const std::vector<std::int64_t> missing = {5, 301};
  auto read = row_lengths(*db, missing);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().code, SQLITE_CORRUPT_VTAB);
}

}  // namespace
}  // namespace kelbo
