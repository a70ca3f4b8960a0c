#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include "db/sqlite.hpp"
#include "error/error.hpp"
#include "error/messages.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"
#include "util/json.hpp"

namespace kelbo {
namespace {

using testing::LogCapture;

struct ErrnoCase {
  int errnum;
  ErrorCode kind;
  const char* message;
};

TEST(IoError, MapsEachErrnoToItsKindAndSentence) {
  const ErrnoCase cases[] = {
      {ENOENT, ErrorCode::NotFound, messages::kFileNotFound},
      {ENOTDIR, ErrorCode::NotFound, messages::kFileNotFound},
      {EACCES, ErrorCode::PermissionDenied, messages::kPermissionDenied},
      {EPERM, ErrorCode::PermissionDenied, messages::kPermissionDenied},
      {EROFS, ErrorCode::PermissionDenied, messages::kPermissionDenied},
      {EEXIST, ErrorCode::AlreadyExists, messages::kAlreadyExists},
      {ENOSPC, ErrorCode::Io, messages::kDriveFull},
      {EDQUOT, ErrorCode::Io, messages::kDriveFull},
      {EBUSY, ErrorCode::InUse, messages::kFileInUse},
      {ETXTBSY, ErrorCode::InUse, messages::kFileInUse},
      {EINVAL, ErrorCode::Io, messages::kChangeFailed},
      {EIO, ErrorCode::Io, messages::kChangeFailed},
  };
  for (const auto& c : cases) {
    for (const auto& category : {&std::generic_category(), &std::system_category()}) {
      AppError error = io_error(std::error_code(c.errnum, *category));
      EXPECT_EQ(error.kind, c.kind) << c.errnum;
      EXPECT_EQ(error.message, c.message) << c.errnum;
      EXPECT_FALSE(error.path) << c.errnum;
    }
  }
}

TEST(IoError, LogsTheCauseOnceWithItsErrno) {
  LogCapture log;
  testing::TempFolder dir;
  std::error_code ec;
  EXPECT_EQ(std::filesystem::file_size(dir / "gone.docx", ec), static_cast<std::uintmax_t>(-1));
  AppError error = io_error(ec);
  EXPECT_EQ(error.kind, ErrorCode::NotFound);
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_EQ(lines[0].target, "kelbo_lib::error");
  EXPECT_EQ(lines[0].message, "io: No such file or directory (os error 2)");
}

TEST(IoError, FailureWithoutAnErrnoIsTheGeneralIoError) {
  LogCapture log;
  AppError error = io_error(std::make_error_code(std::future_errc::broken_promise));
  EXPECT_EQ(error.kind, ErrorCode::Io);
  EXPECT_EQ(error.message, messages::kChangeFailed);
  EXPECT_EQ(log.messages("kelbo_lib::error").size(), 1u);
}

TEST(DatabaseErrors, ReadWriteAndEncodingFailuresLogTheirCause) {
  LogCapture log;
  AppError read = db_read_error(sqlite::Error{SQLITE_CORRUPT, "database disk image is malformed"});
  AppError write = db_write_error(sqlite::Error{SQLITE_FULL, "database or disk is full"});
  AppError encode = encode_error(std::runtime_error("invalid UTF-8 byte"));
  EXPECT_EQ(read.kind, ErrorCode::Db);
  EXPECT_EQ(read.message, messages::kDbRead);
  // A write failure and an encoding failure look the same to the user; only the log differs.
  EXPECT_EQ(dump_json(write_error_reply(write)), dump_json(write_error_reply(encode)));
  EXPECT_EQ(write.message, messages::kDbWrite);
  EXPECT_EQ(log.messages("kelbo_lib::error"),
            (std::vector<std::string>{"database read: database disk image is malformed",
                                      "database write: database or disk is full",
                                      "database write: invalid UTF-8 byte"}));
}

TEST(ErrorReply, PathOnlyWhenPresentAndKeysInOrder) {
  EXPECT_EQ(dump_json(write_error_reply(AppError(ErrorCode::InUse, messages::kFileInUse))),
            R"({"code":"inUse","message":"That file is open in another program. Close it there, then try again."})");
  EXPECT_EQ(dump_json(write_error_reply(AppError(ErrorCode::NotFound, "Gone.", "/home/t/Lesson.docx"))),
            R"({"code":"notFound","message":"Gone.","path":"/home/t/Lesson.docx"})");
}

TEST(ErrorReply, NonUtf8PathIsWrittenWithReplacement) {
  std::string reply = dump_json(write_error_reply(AppError(ErrorCode::Io, "Failed.", "/home/t/caf\xe9.txt")));
  EXPECT_EQ(reply, "{\"code\":\"io\",\"message\":\"Failed.\",\"path\":\"/home/t/caf\xef\xbf\xbd.txt\"}");
}

TEST(ErrorCodes, DebugNameAndReplyCode) {
  EXPECT_EQ(debug_name(ErrorCode::NotInRecycleBin), "NotInRecycleBin");
  EXPECT_EQ(reply_code(ErrorCode::NotInRecycleBin), "notInRecycleBin");
  EXPECT_EQ(reply_code(ErrorCode::UpdateInstall), "updateInstall");
  EXPECT_EQ(reply_code(ErrorCode::UpdateInstalled), "updateInstalled");
  EXPECT_EQ(reply_code(ErrorCode::UpdateRefused), "updateRefused");
  EXPECT_EQ(reply_code(ErrorCode::Superseded), "superseded");
}

struct ObjectCase {
  std::string name;  // relative to the temp folder
  bool make_folder;
  std::string phrase;
};

TEST(CommandFailure, ObjectPhraseIsFolderOrTheKindOfThePath) {
  testing::TempFolder dir;
  const ObjectCase cases[] = {
      {"Lesson.DOCX", false, "a Word file"},
      {"notes", false, "a file"},
      {"Scores.xlsx", false, "an Excel file"},
      {"Term 1.docx", true, "a folder"},
      {"Plans", true, "a folder"},
  };
  for (const auto& c : cases) {
    auto path = (dir / c.name).string();
    if (c.make_folder) std::filesystem::create_directories(path);
    LogCapture log;
    Result<int> result = std::unexpected(AppError(ErrorCode::NotFound, messages::kFileNotFound, path));
    auto passed = log_command_failure("rename_file", std::move(result));
    ASSERT_FALSE(passed);
    EXPECT_EQ(passed.error().path, path);
    auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].target, "kelbo_lib::commands");
    EXPECT_EQ(lines[0].message, "rename_file: That file is no longer there. Search for it in Find. (NotFound) for " + c.phrase);
    EXPECT_EQ(lines[1].level, spdlog::level::debug);
    EXPECT_EQ(lines[1].message, "rename_file: the path is " + path);
  }
}

TEST(CommandFailure, FollowsLinksToFolders) {
  testing::TempFolder dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link.pdf");
  LogCapture log;
  log_command_failure<void>("open_path", std::unexpected(AppError(ErrorCode::Io, "Failed.", (dir / "link.pdf").string())));
  EXPECT_EQ(log.messages("kelbo_lib::commands").at(0), "open_path: Failed. (Io) for a folder");
}

TEST(CommandFailure, WithoutPathOneLineAndSuccessNone) {
  LogCapture log;
  log_command_failure<void>("set_settings", std::unexpected(AppError(ErrorCode::Db, messages::kDbWrite)));
  Result<std::string> ok = std::string("fine");
  EXPECT_EQ(*log_command_failure("get_settings", ok), "fine");
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_EQ(lines[0].message, "set_settings: Kelbo could not save that. Try again in a moment. (Db)");
}

// The sentences speak the Linux desktop's words: the Trash, the file manager, "your computer".
TEST(UserMessages, NameNoWindowsThings) {
  std::ifstream file(KELBO_SOURCE_DIR "/src/error/messages.hpp");
  ASSERT_TRUE(file) << "messages.hpp not found";
  std::stringstream text;
  text << file.rdbuf();
  for (const char* word : {"Windows", "File Explorer", "Recycle Bin", "Explorer"})
    EXPECT_EQ(text.str().find(word), std::string::npos) << word;

  const std::pair<const char*, const char*> pinned[] = {
      {messages::kPermissionDenied,
       "Your computer did not allow that change. Check the file in your file manager, then try again."},
      {messages::kOpenFailed, "Your computer could not open that file. Open it from your file manager instead."},
      {messages::kRevealFailed,
       "Your computer could not show that file in its folder. Open the folder from your file manager instead."},
      {messages::kNoRecycleBin,
       "Files on a flash drive or a network folder cannot go to the Trash. Delete it in your file manager if you are "
       "sure."},
      {messages::kRecycleBinUnreadable, "Kelbo could not read the Trash. Open the Trash to bring the file back."},
      {messages::kRemovedNotRecycled,
       "Your computer removed it without putting it in the Trash, so it cannot be brought back."},
      {messages::kRestoreFailed, "Your computer could not bring that file back. Open the Trash to restore it."},
  };
  for (const auto& [message, expected] : pinned) EXPECT_STREQ(message, expected);
}

}  // namespace
}  // namespace kelbo
