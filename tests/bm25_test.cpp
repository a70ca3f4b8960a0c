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

// Every row's score from the counts is SQLite's own bm25() to the last bit, on a table of random
// names and texts of many lengths, for words in more and in fewer than half of the rows, prefixes,
// and queries of up to three words.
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

    auto rows = db->prepare(
        "SELECT bm25(files_fts, 20.0, 1.0), fts_counts(files_fts, 0) FROM files_fts WHERE files_fts MATCH ?1");
    ASSERT_TRUE(rows);
    ASSERT_TRUE(rows->bind(1, expression));
    int compared = 0;
    while (rows->step().value_or(false)) {
      auto expected = rows->real(0);
      auto blob = rows->optional_blob(1);
      ASSERT_TRUE(expected && blob && *blob) << query;
      auto counts = read_row_counts(**blob);
      ASSERT_TRUE(counts) << query;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(bm25_score(figures, *counts)), std::bit_cast<std::uint64_t>(*expected))
          << query << ": " << bm25_score(figures, *counts) << " against " << *expected;
      ++compared;
    }
    EXPECT_GT(compared, 0) << query;
  }
}

// The named scope leaves out, before counting, a row whose name misses a word; a row named by one
// word and holding the other only in its text is not named.
TEST(FtsCounts, NamedOnlyLeavesOutRowsWhoseNameMissesAWord) {
  testing::TempFolder dir;
  auto db = open_database(dir / "kelbo.sqlite");
  ASSERT_TRUE(db) << db.error().message;
  ASSERT_TRUE(db->exec("INSERT INTO files_fts(rowid, name, content) VALUES (1, 'Quiz plants', 'quiz quiz answers'), "
                       "(2, 'Quiz', 'plants'), (3, 'Notes', 'quiz plants')"));
  auto rows = db->prepare(
      "SELECT rowid, fts_counts(files_fts, 0), fts_counts(files_fts, 1) FROM files_fts WHERE files_fts MATCH "
      "'\"quiz\"* \"plant\"*' ORDER BY rowid");
  ASSERT_TRUE(rows);
  struct Seen {
    bool named;
    std::int64_t tokens;
    std::vector<std::pair<std::int64_t, std::int64_t>> phrases;
    bool named_only_null;
  };
  std::vector<Seen> seen;
  while (rows->step().value_or(false)) {
    auto every = read_row_counts(**rows->optional_blob(1));
    ASSERT_TRUE(every);
    Seen row{every->named, every->tokens, {}, !*rows->optional_blob(2)};
    for (const auto& phrase : every->phrases) row.phrases.emplace_back(phrase.in_name, phrase.in_content);
    seen.push_back(row);
  }
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_TRUE(seen[0].named);
  EXPECT_EQ(seen[0].tokens, 5);
  EXPECT_EQ(seen[0].phrases, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 2}, {1, 0}}));
  EXPECT_FALSE(seen[0].named_only_null);
  EXPECT_FALSE(seen[1].named);
  EXPECT_EQ(seen[1].phrases, (std::vector<std::pair<std::int64_t, std::int64_t>>{{1, 0}, {0, 1}}));
  EXPECT_TRUE(seen[1].named_only_null);
  EXPECT_FALSE(seen[2].named);
  EXPECT_TRUE(seen[2].named_only_null);
}

}  // namespace
}  // namespace kelbo
