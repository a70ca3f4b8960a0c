#include "error/error.hpp"

namespace kelbo {
namespace {

struct CodeNames {
  std::string_view debug;
  std::string_view reply;
};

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
};

}  // namespace

std::string_view debug_name(ErrorCode code) { return kNames[static_cast<int>(code)].debug; }
std::string_view reply_code(ErrorCode code) { return kNames[static_cast<int>(code)].reply; }

}  // namespace kelbo
