/*
 * Checks the page files built into the program: that the table is complete, that the page obeys
 * its own content policy, and how requests are answered. Most tests read the table from
 * embedded_assets directly and send paths through serve_asset, which returns status, type, body
 * and, for the page, the policy. The script's digest is computed here a second time from the
 * embedded bytes, so the policy is compared with an independent result. The last test covers the
 * application's constants and its window icon.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>
#include <sodium.h>

#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_context.hpp"
#include "config/build_settings.hpp"
#include "shell/assets.hpp"
#include "support/log_capture.hpp"

namespace kelbo {
namespace {

std::string text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// Finds the script by its ending, so the tests need not know its full name. The result is empty if
// the table holds no script.
std::string script_path() {
  for (auto& file : embedded_assets().files)
    if (file.path.ends_with(".js")) return std::string(file.path);
  return {};
}

std::string sha256_source(const std::vector<std::uint8_t>& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, data.data(), data.size());
  // The length macro counts the closing zero byte, so the buffer can be used as a C string. The 32
  // bytes of the digest become 44 characters.
  char base64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(base64, sizeof base64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return std::string("'sha256-") + base64 + "'";
}

// The table is the page's whole build output as the build made it (tools/embed_assets takes every
// file of ui/dist): the program carries exactly index.html, one script, one stylesheet and the
// sixteen font files (four weights, latin and latin-ext, woff2 and woff), nothing else.
TEST(Assets, TableHoldsThePageScriptStylesheetAndSixteenFonts) {
  int js = 0, css = 0, woff2 = 0, woff = 0;
  std::vector<std::string> others;
  for (auto& file : embedded_assets().files) {
    const std::string_view path = file.path;
    if (path == "/index.html") continue;
    // "/assets/" is 8 characters long, so the search for another slash starts right after it and
    // finds files in deeper folders.
    if (!path.starts_with("/assets/") || path.find('/', 8) != std::string_view::npos) others.emplace_back(path);
    // Each test adds 0 or 1. A name ending in ".woff2" does not end in ".woff", so no font is
    // counted twice.
    js += path.ends_with(".js");
    css += path.ends_with(".css");
    woff2 += path.ends_with(".woff2");
    woff += path.ends_with(".woff");
  }
  EXPECT_EQ(others, std::vector<std::string>{});
  EXPECT_EQ(js, 1);
  EXPECT_EQ(css, 1);
  EXPECT_EQ(woff2, 8);
  EXPECT_EQ(woff, 8);
  // 1 page + 1 script + 1 stylesheet + 16 fonts = 19. This also catches a file of another type
  // directly under /assets/, which the checks above let through.
  EXPECT_EQ(embedded_assets().files.size(), 19u);
  EXPECT_TRUE(read_asset(embedded_assets(), "/index.html"));
}

TEST(Assets, PageHasNoInlineScriptOrStyle) {
  auto page = read_asset(embedded_assets(), "/index.html");
  ASSERT_TRUE(page);
  const std::string html = text(*page);
  // Matches a script tag that has no `src` before its closing bracket. The policy checked further
  // down allows scripts by origin and digest, so an inline script would not run.
  EXPECT_FALSE(std::regex_search(html, std::regex("<script(?![^>]*\\bsrc=)[^>]*>"))) << html;
  EXPECT_EQ(html.find("<style"), std::string::npos) << html;
  EXPECT_NE(html.find("<div id=\"root\"></div>"), std::string::npos) << html;
}

// The stylesheet declares each weight's latin-ext files before its latin ones, each woff2 before
// its woff.
TEST(Assets, FontsAreDeclaredLatinExtFirstAndWoff2BeforeWoff) {
  std::string css;
  for (auto& file : embedded_assets().files)
    if (file.path.ends_with(".css")) css = text(*read_asset(embedded_assets(), file.path));
  std::vector<std::string> sources;
  const std::regex url("url\\(([^)]+)\\)");
  for (std::sregex_iterator at(css.begin(), css.end(), url), end; at != end; ++at) {
    const std::string source = (*at)[1];
    // Keeps the file name only. Without a slash, rfind gives npos and adding 1 wraps to 0, so the
    // whole text is kept.
    sources.push_back(source.substr(source.rfind('/') + 1));
  }
  ASSERT_EQ(sources.size(), 16u);
  std::size_t i = 0;
  // The loops run in the order the stylesheet must have: 4 weights x 2 subsets x 2 types = 16
  // names, with `i` moving along the sources in step.
  for (int weight : {400, 500, 600, 700})
    for (const char* subset : {"latin-ext", "latin"})
      for (const char* type : {"woff2", "woff"}) {
        // The part between "normal-" and the last dot may be anything without a dot, so the test
        // holds when the build gives the files new names.
        const auto expected = fmt::format("atkinson-hyperlegible-next-{}-{}-normal-[^.]*\\.{}", subset, weight, type);
        EXPECT_TRUE(std::regex_match(sources[i], std::regex(expected))) << sources[i] << " is not " << expected;
        ++i;
      }
}

TEST(Assets, PagePolicyCarriesSelfAndTheScriptDigest) {
  auto script = read_asset(embedded_assets(), script_path());
  ASSERT_TRUE(script);
  auto page = serve_asset(embedded_assets(), content_security_policy(), "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.content_type, "text/html; charset=utf-8");
  EXPECT_NE(text(page.body).find("<div id=\"root\"></div>"), std::string::npos);
  ASSERT_TRUE(page.csp);
  const std::string hash = sha256_source(*script);
  // The opening quote and "sha256-" are 8 characters, the digest is 44 and the closing quote 1,
  // together 53.
  EXPECT_EQ(hash.size(), 53u);
  EXPECT_EQ(*page.csp,
            "default-src 'self'; img-src 'self' data: asset: asset://localhost; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; script-src 'self' " +
                hash);
}

TEST(Assets, StylesheetIsServedWithoutPolicy) {
  std::string css;
  for (auto& file : embedded_assets().files)
    if (file.path.ends_with(".css")) css = file.path;
  // The policy is passed in here too, yet it must come back only with the page.
  auto response = serve_asset(embedded_assets(), content_security_policy(), css);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.content_type, "text/css; charset=utf-8");
  EXPECT_FALSE(response.csp);
  EXPECT_NE(text(response.body).find("Atkinson Hyperlegible Next"), std::string::npos);
}

TEST(Assets, UnknownPathsFallBackToThePageWithDebugLines) {
  testing::LogCapture log;
  std::string upper = script_path();
  // Paths are compared with regard to case, so the script's own path in capitals counts as
  // unknown.
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const std::string& path : std::vector<std::string>{"/nothing/here", "/assets/index-missing.js", upper}) {
    // Cleared for each path, so the comparison below sees just the three lines of this request.
    log.clear();
    auto response = serve_asset(embedded_assets(), content_security_policy(), path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8") << path;
    EXPECT_TRUE(response.csp) << path;
    // The three attempts in their order: the path with ".html" added, then index.html in a folder
    // of that name, then the page at the top, which is what gets served with status 200.
    EXPECT_EQ(log.messages("kelbo_lib"),
              (std::vector<std::string>{"Asset `" + path + "` not found; fallback to " + path + ".html",
                                        "Asset `" + path + "` not found; fallback to " + path + "/index.html",
                                        "Asset `" + path + "` not found; fallback to index.html"}));
  }
}

// The fallback needs index.html in the table. With no files at all the last attempt fails as well,
// and the requested path is named in a plain text answer.
TEST(Assets, AnEmptyTableAnswersFiveHundred) {
  AssetTable empty{};
  auto response = serve_asset(empty, content_security_policy(), "/x");
  EXPECT_EQ(response.status, 500);
  EXPECT_EQ(response.content_type, "text/plain");
  EXPECT_EQ(text(response.body), "asset not found: /x");
}

TEST(AppContextTest, ConstantsAndIcon) {
  AppContext context = build_app_context(embedded_assets());
  EXPECT_EQ(context.identifier, "com.quorvane.kelbo");
  EXPECT_EQ(context.version, "0.4.0");
  // A build with update settings has both in their form; one without has neither.
  const auto pubkey = context.plugins["updater"]["pubkey"].get<std::string>();
  const auto endpoint = context.plugins["updater"]["endpoints"][0].get<std::string>();
  if (build_settings().checks_for_updates()) {
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_TRUE(endpoint.starts_with("https://") && endpoint.ends_with("/latest.json")) << endpoint;
  } else {
    EXPECT_EQ(pubkey, "");
    EXPECT_EQ(endpoint, "");
  }
  ASSERT_TRUE(context.default_window_icon);
  // Four bytes for each pixel: an icon of 32 x 32, for example, takes 4,096 bytes.
  EXPECT_EQ(context.default_window_icon->rgba.size(),
            static_cast<std::size_t>(context.default_window_icon->width * context.default_window_icon->height * 4));
  // Image data that cannot be decoded gives no icon instead of stopping the program.
  EXPECT_FALSE(load_default_window_icon(std::span<const unsigned char>()).has_value());
}

}  // namespace
}  // namespace kelbo
