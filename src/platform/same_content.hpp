#pragma once
// Whether files hold the same bytes, for telling a true copy from a different file that shares
// its name. Only files of one size are ever compared, and each is read as a regular file, never
// through a link, a pipe or a device.

#include <cstdint>
#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace kelbo::platform {

// For each candidate, in order: true when its bytes are the reference's, false when they differ,
// or the error that stopped the comparison (the reference's own when the reference cannot be
// read). Every file must still have `size` bytes, the size the index holds; one that has another
// size fails with "the size changed".
std::vector<std::expected<bool, std::error_code>> same_content(const std::string& reference,
                                                               const std::vector<std::string>& candidates,
                                                               std::uint64_t size);

}  // namespace kelbo::platform
