#pragma once
// The one error of every command and core operation: a kind, a sentence for the user, and the
// file or folder it concerns when there is one.

#include <nlohmann/json_fwd.hpp>

#include <exception>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kelbo {

enum class ErrorCode {
  NotFound,
  PermissionDenied,
  AlreadyExists,
  InvalidPath,
  InvalidName,
  OutsideRoots,
  Io,
  Db,
  Validation,
  Unsupported,
  Network,
  InUse,
  NotInRecycleBin,
  NoRecycleBin,
  UpdateSignature,
  UpdateInstall,
  // The new version is installed already (an administrator upgraded while Kelbo ran): nothing
  // failed, and a restart brings it.
  UpdateInstalled,
  // An update refused for a reason that trying again cannot change.
  UpdateRefused,
  // A request that a newer one of the same kind replaced before it was answered (the page has
  // already dropped its answer): not a failure, so it is logged at debug level only.
  Superseded,
};

// "NotFound": the name log lines print.
std::string_view debug_name(ErrorCode code);
// "notFound": the code the page receives.
std::string_view reply_code(ErrorCode code);

struct AppError {
  ErrorCode kind;
  std::string message;
  std::optional<std::string> path;

  AppError(ErrorCode k, std::string m) : kind(k), message(std::move(m)) {}
  AppError(ErrorCode k, std::string m, std::string p) : kind(k), message(std::move(m)), path(std::move(p)) {}

  AppError with_path(std::string p) && {
    path = std::move(p);
    return std::move(*this);
  }
};

template <class T>
using Result = std::expected<T, AppError>;

inline std::unexpected<AppError> fail(ErrorCode kind, std::string message) {
  return std::unexpected(AppError(kind, std::move(message)));
}

namespace sqlite {
struct Error;
}

// Translators of technical failures. Each writes the cause once, at warn level under
// "kelbo_lib::error", and answers an error without a path (a caller that knows it adds it).
// The user's sentence never carries the cause.

// A file-system failure, by its errno: busy -> InUse, missing -> NotFound, refused -> PermissionDenied,
// taken name -> AlreadyExists, full drive or quota -> Io with the full-drive sentence, the rest
// (and a failure without an errno) -> Io with the general sentence. Cause: "io: {text} (os error {errno})".
AppError io_error(std::error_code error);
// A failure of SQLite while reading / while writing. Cause: "database read: {}" / "database write: {}".
AppError db_read_error(const sqlite::Error& error);
AppError db_write_error(const sqlite::Error& error);
// A value that could not be turned into JSON before it was stored. Cause: "database write: {}".
AppError encode_error(const std::exception& error);

// The error reply a failed command answers: "code", "message", and "path" only when there is one.
nlohmann::ordered_json write_error_reply(const AppError& error);

// The failure lines of a command (warn, "kelbo_lib::commands"): "{command}: {message} ({Kind}) for
// {object}" with "a folder" or the kind phrase of the path, the full path only at debug level;
// "{command}: {message} ({Kind})" when there is no path.
void log_command_error(std::string_view command, const AppError& error);

// Passes a command's result on unchanged, logging it first when it is a failure.
template <class T>
Result<T> log_command_failure(std::string_view command, Result<T> result) {
  if (!result) log_command_error(command, result.error());
  return result;
}

}  // namespace kelbo
