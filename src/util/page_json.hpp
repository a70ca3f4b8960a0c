#pragma once
// JSON between the page and the back end, with file names that are not text.
//
// A Linux file name is bytes; one made on another system is often not UTF-8. So that such a path
// reaches the page and comes back byte for byte, each byte that is not part of well-formed UTF-8
// travels as the lone surrogate U+DC80..U+DCFF of its value (the "surrogate escape" Python uses
// for the same reason). JavaScript strings hold lone surrogates and give them back unchanged, so
// the page compares and returns such paths like any other; it shows them as U+FFFD. nlohmann
// refuses lone surrogates both ways, hence the steps of our own here. Everything the bridge
// sends to the page and reads from it passes through these two functions, and nothing else.

#include <string>
#include <string_view>

#include "util/json.hpp"

namespace kelbo {

// The value as JSON text for the page; bytes that are not UTF-8 become "\udcXX" escapes.
std::string write_page_json(const Json& value);

// JSON text from the page; "\udcXX" escapes of lone surrogates become the bytes XX again (any
// other lone surrogate becomes U+FFFD). A discarded value when the text is not JSON.
Json read_page_json(std::string_view text);

}  // namespace kelbo
