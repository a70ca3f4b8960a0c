#include <gtest/gtest.h>

#include "util/page_json.hpp"

namespace kelbo {
namespace {

using namespace std::string_literals;

TEST(PageJson, BytesThatAreNotUtf8TravelAsLoneSurrogatesAndComeBackByteForByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"/home/ana/caf\xE9.txt", R"("/home/ana/caf\udce9.txt")"},
      {"\xFF\xFE", R"("\udcff\udcfe")"},
      // A cut-off sequence: each of its bytes on its own.
      {"a\xE2\x82z", R"("a\udce2\udc82z")"},
      // What UTF-8 forbids (an encoded surrogate, an over-long form) is bytes as well.
      {"\xED\xB3\xA9", R"("\udced\udcb3\udca9")"},
      {"\xC0\xAF", R"("\udcc0\udcaf")"},
      // Text that is UTF-8 goes as it is.
      {"café \xF0\x9F\x93\x9A \"q\" \\", R"("café 📚 \"q\" \\")"},
      {"\x01\n", R"("\u0001\n")"},
      {""s, R"("")"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(write_page_json(Json(bytes)), text) << text;
    EXPECT_EQ(read_page_json(text), Json(bytes)) << text;
  }
}

TEST(PageJson, WholeRepliesKeepTheirShapeAndKeys) {
  Json reply = {{"ok", true},
                {"value", {{"paths", {"/a/\xE9", "/b"}}, {"n", 3}, {"x", 1.5}, {"none", nullptr}, {"k\xE9y", false}}}};
  const std::string text = write_page_json(reply);
  EXPECT_EQ(text, R"({"ok":true,"value":{"paths":["/a/\udce9","/b"],"n":3,"x":1.5,"none":null,"k\udce9y":false}})");
  EXPECT_EQ(read_page_json(text), reply);
}

TEST(PageJson, WhatThePageSendsIsReadAsItMeant) {
  // A surrogate pair, also one whose low half looks like an escaped byte, is one character.
  EXPECT_EQ(read_page_json(R"("\ud83d\udcda")"), Json("\xF0\x9F\x93\x9A"));
  EXPECT_EQ(read_page_json(R"("\ud800\udc80")"), Json("\xF0\x90\x82\x80"));
  // A real NUL next to digits is not taken for an escaped byte, nor an escaped backslash for an
  // escape.
  EXPECT_EQ(read_page_json(R"("a\u0000e9")"), Json("a\0e9"s));
  EXPECT_EQ(read_page_json(R"("\u0000\udce9")"), Json("\0\xE9"s));
  EXPECT_EQ(read_page_json(R"("\\udce9")"), Json("\\udce9"));
  EXPECT_EQ(read_page_json(R"({"\udce9":"\udce9"})"), Json({{"\xE9", "\xE9"}}));
  // Other lone surrogates are no bytes of a name: they read as U+FFFD.
  EXPECT_EQ(read_page_json(R"("\udc00|\ud800|\udfff")"), Json("\uFFFD|\uFFFD|\uFFFD"));
  EXPECT_EQ(read_page_json(R"(["\udc7f"])"), Json::array({"\uFFFD"}));
  EXPECT_TRUE(read_page_json(R"({"a": )").is_discarded());
  EXPECT_TRUE(read_page_json("").is_discarded());
}

}  // namespace
}  // namespace kelbo
