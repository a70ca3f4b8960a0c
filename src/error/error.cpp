/*
 * Turns technical failures into the AppError values that commands answer, and writes the log lines
 * for them. Each translator logs the cause at warn level first and then returns a fixed sentence,
 * so the technical text stays in the log. A code's two spellings come from one table indexed by
 * the enum: log lines print one, the reply to the page carries the other.
 */
#include "error/error.hpp"

#include <cerrno>
#include <filesystem>

#include "db/sqlite.hpp"
#include "error/messages.hpp"
#include "log/log.hpp"
#include "text/file_kind.hpp"
#include "util/json.hpp"

namespace kelbo {
namespace {

struct CodeNames {
  std::string_view debug;
  std::string_view reply;
};

// Indexed by the value of ErrorCode, so the rows must keep the enum's order: Db is 7, and row 7
// holds "Db" and "db". A new code needs its row at the same position, or the codes after it answer
// a neighbour's name and the last one reads past the end.
constexpr CodeNames kNames[] = {
    {"NotFound", "notFound"},
    {"PermissionDenied", "permissionDenied"},
    {"AlreadyExists", "alreadyExists"},
    {"InvalidPath", "invalidPath"},
    {"InvalidName", "invalidName"},
    {"OutsideRoots", "outsideRoots"},
    {"Io", "io"},
    {"Db", "db"},
    {"Validation", "validation"},
    {"Unsupported", "unsupported"},
    {"Network", "network"},
    {"InUse", "inUse"},
    {"NotInRecycleBin", "notInRecycleBin"},
    {"NoRecycleBin", "noRecycleBin"},
    {"UpdateSignature", "updateSignature"},
    {"UpdateInstall", "updateInstall"},
    {"UpdateInstalled", "updateInstalled"},
    {"UpdateRefused", "updateRefused"},
    {"Superseded", "superseded"},
};

spdlog::logger& error_log() { return log::target("kelbo_lib::error"); }

// On Linux both categories number their errors by errno. Other categories have numbers of their
// own, which io_error_of_errno would misread. A zero code is no error and answers false too.
bool carries_errno(const std::error_code& error) {
  return error && (error.category() == std::generic_category() || error.category() == std::system_category());
}

AppError io_error_of_errno(int errnum) {
  switch (errnum) {
    case EBUSY:
    case ETXTBSY:
      return AppError(ErrorCode::InUse, messages::kFileInUse);
    case ENOENT:
    case ENOTDIR:
      return AppError(ErrorCode::NotFound, messages::kFileNotFound);
    case EACCES:
    case EPERM:
    case EROFS:
      return AppError(ErrorCode::PermissionDenied, messages::kPermissionDenied);
    case EEXIST:
      return AppError(ErrorCode::AlreadyExists, messages::kAlreadyExists);
    case ENOSPC:
    case EDQUOT:
      return AppError(ErrorCode::Io, messages::kDriveFull);
    default:
      return AppError(ErrorCode::Io, messages::kChangeFailed);
  }
}

}  // namespace

std::string_view debug_name(ErrorCode code) { return kNames[static_cast<int>(code)].debug; }
std::string_view reply_code(ErrorCode code) { return kNames[static_cast<int>(code)].reply; }

AppError io_error(std::error_code error) {
  if (!carries_errno(error)) {
    // The text of a zero code would read like a success, so "unknown failure" is logged instead.
    error_log().warn("io: {}", error ? error.message() : "unknown failure");
    return AppError(ErrorCode::Io, messages::kChangeFailed);
  }
  error_log().warn("io: {} (os error {})", error.message(), error.value());
  return io_error_of_errno(error.value());
}

AppError db_read_error(const sqlite::Error& error) {
  error_log().warn("database read: {}", error.message);
  return AppError(ErrorCode::Db, messages::kDbRead);
}

AppError db_write_error(const sqlite::Error& error) {
  error_log().warn("database write: {}", error.message);
  return AppError(ErrorCode::Db, messages::kDbWrite);
}

AppError encode_error(const std::exception& error) {
  error_log().warn("database write: {}", error.what());
  return AppError(ErrorCode::Db, messages::kDbWrite);
}

Json write_error_reply(const AppError& error) {
  Json reply = Json::object();
  reply["code"] = reply_code(error.kind);
  reply["message"] = error.message;
  if (error.path) reply["path"] = *error.path;
  return reply;
}

void log_command_error(std::string_view command, const AppError& error) {
  auto& log = log::target("kelbo_lib::commands");
  if (error.kind == ErrorCode::Superseded) {
    log.debug("{}: {} ({})", command, error.message, debug_name(error.kind));
    return;
  }
  if (!error.path) {
    log.warn("{}: {} ({})", command, error.message, debug_name(error.kind));
    return;
  }
  std::error_code ec;
  // With an error code passed in, a path that is gone or unreadable answers false instead of
  // throwing, and the kind phrase is used.
  std::string_view object = std::filesystem::is_directory(*error.path, ec) ? "a folder" : kind_phrase(*error.path);
  log.warn("{}: {} ({}) for {}", command, error.message, debug_name(error.kind), object);
  log.debug("{}: the path is {}", command, *error.path);
}

}  // namespace kelbo
