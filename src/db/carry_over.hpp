#pragma once
// The one-time carry-over of the database of the maker's earlier product, Pirrel: on the first
// start, before "kelbo.sqlite" exists, a compacted copy of "pirrel.sqlite" from the sibling data
// folder becomes the new main database. The existence of "kelbo.sqlite" is the only record.

#include <filesystem>
#include <string_view>

namespace kelbo {

// The earlier product's data folder name, a sibling of this program's data folder.
inline constexpr std::string_view kPirrelIdentifier = "com.quorvane.pirrel";

// Copies the earlier database when there is one and no main database yet; never in test mode.
// Every outcome is logged; a failure leaves no partial "kelbo.sqlite" when it can be removed, and
// the start goes on in every case.
void pirrel_carry_over(const std::filesystem::path& data_folder, bool test_mode);

}  // namespace kelbo
