#pragma once
// Notification servers that announce "body-markup" read the body of a notification as a small
// markup language: a file name such as "Tom & Jerry <draft>.docx" must reach them with its markup
// characters escaped.

#include <string>
#include <string_view>

namespace kelbo {

// The text with "&", "<" and ">" written as "&amp;", "&lt;" and "&gt;"; everything else unchanged.
std::string escape_markup(std::string_view text);

}  // namespace kelbo
