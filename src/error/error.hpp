#pragma once
// The one error of every command and core operation: a kind, a sentence for the user, and the
// file or folder it concerns when there is one.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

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

}  // namespace kelbo
