#pragma once
// How much of a document the readers take: enough text to find a file by, never enough work or
// memory to hold up the index on one huge or hostile file.

#include <cstddef>
#include <cstdint>

namespace kelbo {

// Most bytes of text the Office and PDF readers keep (plain-text files are cut by the caller).
inline constexpr std::size_t TEXT_LIMIT = 200'000;
// Larger files are not read at all; a file of exactly this size still is.
inline constexpr std::uint64_t EXTRACT_MAX_FILE = 52'428'800;
// Office members declared larger than this when unpacked are passed over; reading any member
// also stops after this many bytes, whatever it declared.
inline constexpr std::uint64_t OFFICE_PART_MAX = 67'108'864;
// An Office member is read in pieces of this size.
inline constexpr std::size_t OFFICE_READ_PIECE = 65'536;
inline constexpr std::uint32_t PDF_MAX_PAGES = 500;

}  // namespace kelbo
