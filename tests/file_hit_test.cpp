/*
 * Checks the way of a file record from the index database to the JSON reply. Rows are inserted
 * with SQL, selected through kFileHitColumns and kFileHitJoin, turned into a FileHit or an error
 * by file_hit_from_row, and then written with write_file_hit or write_file_hit_list.
 */
#include <gtest/gtest.h>

#include "db/database.hpp"
#include "index/file_hit.hpp"
#include "support/db_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

namespace kelbo {
namespace {

class FileHitTest : public testing::MainDatabaseTest {
 protected:

  // Name, parent, size and modified are the same for each row whatever the path says, so rows
  // differ just in the arguments.
  void add_file(std::int64_t id, const std::string& path, sqlite::Param origin, sqlite::Param downloaded,
                sqlite::Param group_key = std::string("lesson|docx")) {
    ASSERT_TRUE(db_execute(db,
                           "INSERT INTO files(id, path, parent, name, ext, kind, size, modified, origin_label, "
                           "downloaded_at, group_key) VALUES(?1, ?2, '/d', 'Lesson.docx', 'docx', 'word', 2048, "
                           "1700000000, ?3, ?4, ?5)",
                           {id, path, origin, downloaded, group_key}));
  }

  // Keeps the result of each row, failed ones included, so that one bad row does not hide those
  // after it. Ordering by id lets a test find the row with id 1 at rows[0].
  std::vector<sqlite::SqlResult<FileHit>> read_all(std::string_view where = "") {
    auto query = db.prepare(fmt::format("SELECT {} {} {} ORDER BY f.id", kFileHitColumns, kFileHitJoin, where));
    EXPECT_TRUE(query) << query.error().message;
    std::vector<sqlite::SqlResult<FileHit>> rows;
    while (*query->step()) rows.push_back(file_hit_from_row(*query, std::nullopt));
    return rows;
  }

  testing::LogCapture log;
};

TEST_F(FileHitTest, WritesAllFourteenKeysInOrderWithNulls) {
  add_file(1, "/d/Lesson.docx", nullptr, nullptr);
  add_file(2, "/d/Lesson (2).docx", std::string("Messenger"), std::int64_t{1700000100});
  // A pin is tied to a file by its path, not its id, so the path must match the one inserted above
  // exactly.
  ASSERT_TRUE(db_execute(db, "INSERT INTO pins(path, created_at) VALUES('/d/Lesson (2).docx', 1)"));
  ASSERT_TRUE(db_execute(db, "UPDATE files SET program = 1 WHERE id = 2"));
  auto rows = read_all();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_TRUE(rows[0]);
  EXPECT_EQ(dump_json(write_file_hit(*rows[0])),
            R"({"id":1,"path":"/d/Lesson.docx","parent":"/d","name":"Lesson.docx","ext":"docx","kind":"word",)"
            R"("size":2048,"modified":1700000000,"originLabel":null,"downloadedAt":null,"groupKey":"lesson|docx",)"
            R"("snippet":null,"pinned":false,"program":false})");
  ASSERT_TRUE(rows[1]);
  EXPECT_EQ(rows[1]->origin_label, "Messenger");
  EXPECT_EQ(rows[1]->downloaded_at, 1700000100);
  EXPECT_TRUE(rows[1]->pinned);
  EXPECT_TRUE(rows[1]->program);
  EXPECT_EQ(write_file_hit(*rows[1])["program"], true);
}

TEST_F(FileHitTest, SnippetComesFromTheCaller) {
  add_file(1, "/d/Lesson.docx", nullptr, nullptr);
  auto query = db.prepare(fmt::format("SELECT {} {}", kFileHitColumns, kFileHitJoin));
  ASSERT_TRUE(query && *query->step());
  auto hit = file_hit_from_row(*query, std::string("a \ue000match\ue001 here"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->snippet, "a \ue000match\ue001 here");
}

TEST_F(FileHitTest, WrongColumnTypeFailsTheRow) {
  // The schema forbids these values; a table without its constraints stands in for a damaged index.
  ASSERT_TRUE(db.exec("DROP TABLE files; CREATE TABLE files(id INTEGER PRIMARY KEY, path, parent, name, ext, kind, "
                      "size, modified, origin_label, downloaded_at, group_key, program DEFAULT 0)"));
  add_file(1, "/d/ok.docx", nullptr, nullptr);
  add_file(2, "/d/no-key.docx", nullptr, nullptr, nullptr);
  // The new table's columns have no declared type, so SQLite converts nothing and 'big' stays text
  // in size.
  ASSERT_TRUE(db_execute(db,
                         "INSERT INTO files VALUES(3, '/d/text-size.docx', '/d', 'n', 'docx', 'word', 'big', 1, NULL, "
                         "NULL, 'k|docx', 0)"));
  auto rows = read_all();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0]);
  ASSERT_FALSE(rows[1]);
  // The index counts the selected columns from 0, in the order of the JSON keys: group_key is the
  // eleventh, hence 10, and size the seventh, hence 6.
  EXPECT_EQ(rows[1].error().message, "invalid column type Null at index 10, name group_key");
  ASSERT_FALSE(rows[2]);
  EXPECT_EQ(rows[2].error().message, "invalid column type Text at index 6, name size");
}

TEST(FileHitJson, ListFieldAndNonUtf8Name) {
  FileHit hit;
  // A lone 0xE9 byte is not valid UTF-8. The name must still go out, with U+FFFD (bytes EF BF BD)
  // in place of that byte, instead of failing the whole reply.
  hit.name = "caf\xe9.txt";
  hit.kind = "other";
  Json reply = Json::object();
  write_file_hit_list(reply, "pinned", {hit, hit});
  write_file_hit_list(reply, "recent", {});
  std::string text = dump_json(reply);
  EXPECT_NE(text.find("\"name\":\"caf\xef\xbf\xbd.txt\""), std::string::npos) << text;
  EXPECT_EQ(reply["pinned"].size(), 2u);
  EXPECT_TRUE(text.ends_with(",\"recent\":[]}")) << text;
}

}  // namespace
}  // namespace kelbo
