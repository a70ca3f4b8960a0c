/*
 * Writes real files under a temporary root, indexes them and reads the rows back with SQL. The
 * tests enter at different depths: extract_content for the text alone, index_path for one path as
 * it is on disk now, index_chunk for a batch of facts read earlier, and write_records for prepared
 * rows under a database lock the test holds. Failures are forced with triggers, and a write that
 * should not happen is detected by a planted value or a trace of the statements.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "index/download_origin.hpp"
#include "index/index_files.hpp"
#include "support/index_state.hpp"
#include "support/log_capture.hpp"
#include "worker/index_chunk.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;

class IndexFiles : public testing::IndexStateTest {
 protected:
  // A function that returns a value cannot use ASSERT, so a failed read is recorded, and the test
  // goes on with facts that hold only the path.
  FileFacts facts_of(const fs::path& path) {
    auto facts = read_file_facts(path);
    EXPECT_TRUE(facts) << path;
    return facts.value_or(FileFacts{path});
  }
};

TEST_F(IndexFiles, ContentFoldsWhiteSpace) {
  // Runs of white space become one space and both ends are trimmed. A file of nothing but white
  // space gives an empty string, not nullopt, because it was read.
  const std::pair<const char*, const char*> cases[] = {
      {"  Lesson\tone\n\n  two \r\n", "Lesson one two"},
      {"Grade\u3000five\u00A0math\u2028quiz", "Grade five math quiz"},  // ideographic, no-break, line separator
      {" \n\t ", ""},                                                    // read, but nothing in it
      {"single", "single"},
  };
  for (const auto& [text, folded] : cases) {
    auto file = tmp.write("Documents/notes.txt", text);
    EXPECT_EQ(extract_content(facts_of(file)), std::optional<std::string>(folded)) << text;
  }
}

TEST_F(IndexFiles, ContentIsCutAfterAbout200000Bytes) {
  std::string text;
  while (text.size() < 300'000) text += "palabra\u00F1 ";  // ten bytes, one of them two
  auto content = extract_content(facts_of(tmp.write("Documents/long.txt", text)));
  ASSERT_TRUE(content);
  EXPECT_GE(content->size(), 200'000u);
  // The cut may pass 200,000 by up to three bytes, which leaves room for a whole UTF-8 character:
  // one of four bytes that starts after 199,999 ends at 200,003.
  EXPECT_LE(content->size(), 200'003u);
  EXPECT_TRUE(content->starts_with("palabra\u00F1 palabra"));
}

TEST_F(IndexFiles, NoContentForFilesWhoseTextIsNotRead) {
  auto picture = tmp.write("Documents/class photo.png", "not text");
  EXPECT_EQ(extract_content(facts_of(picture)), std::nullopt);
  auto notes = facts_of(tmp.write("Documents/notes.txt", "words"));
  // The same kind of file would be read otherwise; the flag alone turns its text off.
  notes.wants_content = false;
  EXPECT_EQ(extract_content(notes), std::nullopt);
}

TEST_F(IndexFiles, IndexPathWritesChangesAndRemovesWhatIsGone) {
  auto plan = tmp.write("Documents/Unit 1/plan.txt", "fractions and decimals");
  auto quiz = tmp.write("Documents/Unit 1/Week 2/quiz.txt", "short quiz");
  auto blank = tmp.write("Documents/blank.txt", "   ");
  for (auto& path : {plan, quiz, blank}) ASSERT_TRUE(index_path(*state, path));
  EXPECT_EQ(stored_content(plan), "fractions and decimals");
  EXPECT_EQ(number("SELECT content_indexed FROM files WHERE name = 'blank.txt'"), 1) << "empty text still counts";

  // A changed file is written again; an unchanged one is left alone.
  std::ofstream(plan, std::ios::app) << " percent";
  // 7 is a value the indexer would not write here. If the unchanged file were written again, the
  // column would go back to 1.
  run("UPDATE files SET content_indexed = 7 WHERE name = 'blank.txt'");
  ASSERT_TRUE(index_path(*state, plan));
  ASSERT_TRUE(index_path(*state, blank));
  EXPECT_EQ(stored_content(plan), "fractions and decimals percent");
  EXPECT_EQ(number("SELECT content_indexed FROM files WHERE name = 'blank.txt'"), 7);

  // A folder that is gone takes the rows of everything under it; a file that became hidden its own.
  fs::remove_all(root / "Unit 1");
  ASSERT_TRUE(index_path(*state, root / "Unit 1"));
  fs::rename(blank, root / ".blank.txt");
  // The old name is passed, which no longer exists on disk, so its row goes. The hidden file gets
  // no row under its new name.
  ASSERT_TRUE(index_path(*state, blank));
  EXPECT_TRUE(indexed_paths().empty());
}

TEST_F(IndexFiles, AScriptMadeExecutableIsWrittenAgainAsAProgram) {
  auto script = tmp.write("Documents/install", "#!/bin/sh\n");
  // Set outright, so the mode does not depend on the umask the test runs under.
  fs::permissions(script, static_cast<fs::perms>(0644), fs::perm_options::replace);
  ASSERT_TRUE(index_path(*state, script));
  EXPECT_EQ(number("SELECT program FROM files WHERE name = 'install'"), 0);
  // chmod changes neither the size nor the time of last write.
  fs::permissions(script, static_cast<fs::perms>(0755), fs::perm_options::replace);
  // The facts compared with the row have to include whether the file is a program. With size and
  // time alone the script would count as unchanged and keep 0.
  ASSERT_TRUE(index_path(*state, script));
  EXPECT_EQ(number("SELECT program FROM files WHERE name = 'install'"), 1);
}

TEST_F(IndexFiles, AChunkWithAFailingRowWritesTheOthersInANewTransaction) {
  std::vector<FileFacts> files;
  for (int i = 1; i <= 25; ++i)
    files.push_back(facts_of(tmp.write("Documents/f" + std::to_string(i) + ".txt", "text " + std::to_string(i))));
  // A TEMP trigger exists only in the connection that made it, so the insert has to go through
  // that same connection to fail.
  run("CREATE TEMP TRIGGER fail_tenth BEFORE INSERT ON files WHEN NEW.name = 'f10.txt' "
      "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
  LogCapture log;

  auto counts = index_chunk(*state, files, 0, 600);

  EXPECT_EQ(counts.written, 24u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM files"), 24);
  // The search table has to match the files table: a count of 25 here would mean that the failed
  // file left its text behind.
  EXPECT_EQ(number("SELECT COUNT(*) FROM files_fts"), 24);
  EXPECT_FALSE(indexed(root / "f10.txt"));
  // The last file comes well after the failing tenth, so its row shows that the chunk went on past
  // the failure.
  EXPECT_EQ(stored_content(root / "f25.txt"), "text 25");
  EXPECT_EQ(log.messages("kelbo_lib::index"),
            (std::vector<std::string>{"index of a file: Kelbo could not save that. Try again in a moment.",
                                      "index failed for " + (root / "f10.txt").string()}));
}

TEST_F(IndexFiles, AChunkOfFilesWrittenMeanwhileWritesOnlyWhatIsStillDue) {
  std::vector<FileFacts> files;
  for (auto name : {"a.txt", "b.txt", "c.txt"}) files.push_back(facts_of(tmp.write(std::string("Documents/") + name)));
  // b's row comes in between (another writer) and then c fails: the retry finds b unchanged.
  ASSERT_TRUE(index_path(*state, files[1].path));
  run("CREATE TEMP TRIGGER fail_c BEFORE INSERT ON files WHEN NEW.name = 'c.txt' "
      "BEGIN SELECT RAISE(ABORT, 'forced failure'); END");
  std::vector<PendingRecord> records;
  for (auto& facts : files) records.push_back({IndexedRow{IndexedState::New, 0}, "x", facts});
  auto db = lock_db(*state);
  auto written = write_records(*db, records);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 1u) << "b's insert fails on its path, then c's on the trigger";
  // write_records changes the caller's vector: b, found unchanged on the retry, and c, which
  // failed, are gone, and only the record that was written is left.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].facts.path, files[0].path);
}

TEST_F(IndexFiles, AnUnchangedChunkOpensNoTransactionButStillChecksDownloads) {
  if (!testing::user_xattrs_supported(root)) GTEST_SKIP() << "no user extended attributes here";
  auto form = tmp.write("Documents/SF2 form.xlsx", "x");
  testing::set_xattr(form, kOriginUrlXattr, "https://mail-attachment.googleusercontent.com/a");
  auto facts = facts_of(form);
  // Indexed before its stamp was looked at: the row has no origin yet.
  {
    auto db = lock_db(*state);
    ASSERT_TRUE(index_write(*db, facts, indexed_state(*db, facts).value(), std::nullopt));
  }
  std::vector<std::string> statements;
  {
    // The block gives the lock back before index_chunk runs, since that call gets only the state
    // and has to reach the database by itself.
    auto db = lock_db(*state);
    // The lambda captures nothing, so that it can be passed as a C function pointer; the vector
    // reaches it through the context argument instead.
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* out, void*, void* sql) {
          static_cast<std::vector<std::string>*>(out)->emplace_back(static_cast<const char*>(sql));
          return 0;
        },
        &statements);
  }

  // The caller's time decides whether the file is recent enough to be looked at.
  auto late = index_chunk(*state, std::span(&facts, 1), facts.created + 601, 600);
  EXPECT_EQ(late.origins, 0u);
  auto counts = index_chunk(*state, std::span(&facts, 1), facts.created + 599, 600);
  EXPECT_EQ(counts.written, 0u);
  EXPECT_EQ(counts.origins, 1u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM files WHERE origin_label = 'Gmail'"), 1);
  // The origin is still stored, as the label above shows, but by a statement that runs outside an
  // explicit transaction.
  for (auto& sql : statements) EXPECT_FALSE(sql.starts_with("BEGIN")) << sql;
  auto db = lock_db(*state);
  // The state outlives this test's local variables, so the trace is switched off before the vector
  // it writes to is destroyed.
  sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
}

}  // namespace
}  // namespace kelbo
