/*
 * Checks how text is taken out of Office, PDF and plain text files, from the innermost step
 * outwards. The XML tests feed xml_part_text from scripted pieces and the sink tests drive
 * PdfTextSink by hand, so that limits and errors are hit at a chosen byte. The document tests
 * write real files and read them through extract_text, with one ReaderPool shared by the whole
 * run. The process tests build pools of their own and count child processes, first noting those
 * that other pools already have. Many tests also check the log, which tells a file without text
 * from one whose reading failed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "extract/extract.hpp"
#include "extract/office.hpp"
#include "extract/pdf.hpp"
#include "extract/reader_protocol.hpp"
#include "support/child_processes.hpp"
#include "support/document_fixtures.hpp"
#include "support/log_capture.hpp"
#include "support/patience.hpp"
#include "support/temp_folder.hpp"
#include "text/file_kind.hpp"

namespace kelbo {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempFolder;

const std::string kTarget = "kelbo_lib::extract";

// Throws when the file does not exist, so tests of missing files pass a literal size instead.
std::uint64_t size_of(const fs::path& path) { return fs::file_size(path); }

// A member reader over fixed pieces: each read answers the next piece (cut to the buffer) or error.
struct ScriptedReader {
  // Used up from the front. An error takes one place in the queue, so a caller that reads again
  // after it gets the piece that follows.
  std::deque<std::expected<std::string, MemberReadError>> steps;
  // Counts only bytes copied out, so it shows how far a caller read before it stopped.
  std::size_t bytes_given = 0;
  // Counts the calls that answer an error or the end as well, so 0 proves that the member was not
  // touched.
  int reads = 0;

  // The returned reader points back at this object, which must stay in place and outlive it.
  MemberReader reader() {
    return [this](std::span<char> buffer) -> std::expected<std::size_t, MemberReadError> {
      ++reads;
      // A count of 0 means the end of the member. An empty piece in the script would look the same
      // and end the reading early.
      if (steps.empty()) return 0;
      auto step = std::move(steps.front());
      steps.pop_front();
      if (!step) return std::unexpected(step.error());
      const auto n = std::min(step->size(), buffer.size());
      std::copy_n(step->data(), n, buffer.data());
      // What did not fit goes back to the front, so no byte is lost: a piece of 10 bytes read with
      // a buffer of 4 comes out as 4, 4 and 2.
      if (n < step->size()) steps.push_front(step->substr(n));
      bytes_given += n;
      return n;
    };
  }
};

// Runs the XML as a single piece with its true size and a fresh state, so that no case sees the
// separators or half-read tags of another.
std::string xml_text(std::string_view xml) {
  ScriptedReader script{{std::string(xml)}};
  XmlTextState state;
  xml_part_text(script.reader(), xml.size(), state);
  return state.text;
}

TEST(XmlText, TagsEntitiesAndWhiteSpace) {
  struct Case {
    std::string xml, text;
  };
  // A tag counts as a blank, and the end of a paragraph or a break as a new line. Runs of these
  // shrink to one separator, with none at the start or end of the text. Numeric and unknown
  // entities become a blank too. In "x&abcdefghij;y" the nine letters up to "i" are dropped with
  // the "&", and "j;y" goes on as plain text. String literals are split after some hex escapes
  // because a following "b" would be read as another hex digit.
  const Case cases[] = {
      {"<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>World</w:t></w:r></w:p>", "Hello\nWorld"},
      {"<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "Hel lo"},
      {"<t>Tom &amp; Jerry &lt;3</t>", "Tom & Jerry <3"},
      {"<t>&quot;x&quot; &apos;y&apos; &gt;</t>", "\"x\" 'y' >"},
      {"<t>caf&#233;s</t>", "caf s"},
      {"<t>a; b;</t>", "a; b;"},
      {"<t>x&abcdefghij;y</t>", "x j;y"},  // an entity name of 9 letters is given up
      {"<t>&nbsp;x</t>", "x"},
      {"<t>  one \n\t two  </t>", "one two"},
      {"<w:p></w:p><w:p><w:r><w:t>x</w:t></w:r></w:p><w:p></w:p>", "x"},
      {R"(<?xml version="1.0"?><w:document><w:t>a</w:t><w:br w:type="page"/><w:t>b</w:t></w:document>)", "a\nb"},
      {"<a:t>a</a:t><a:br/><a:t>b</a:t>", "a\nb"},
      {"<si><t>one</t></si><si><t>two</t></si>", "one\ntwo"},
      {"<a:p><a:t>one</a:t></a:p> <a:p><a:t>two</a:t></a:p>", "one\ntwo"},
      {"<t>a</t></w:pxx><t>b</t>", "a b"},  // only the exact names break lines
      {"<t>a</t><w:brk/><t>b</t>", "a b"},
      {"<t>a</t><averyverylongtagname/><t>b</t>", "a b"},
      {"<t>Año café ✓</t>", "Año café ✓"},
      {"<t>a\xFF"
       "b</t>",
       "a\uFFFD"
       "b"},
      {"<t>cut \xE2\x9C</t>", "cut \uFFFD"},
  };
  for (auto& c : cases) EXPECT_EQ(xml_text(c.xml), c.text) << c.xml;
}

TEST(XmlText, CharactersCutBetweenPiecesAreJoined) {
  const std::string xml = "<t>é ✓ 😀 end</t>";
  ScriptedReader script;
  // One byte per read splits the characters of two, three and four bytes at every possible place,
  // and the tags as well. Decoding piece by piece without keeping the unfinished bytes would give
  // replacement characters.
  for (char byte : xml) script.steps.push_back(std::string(1, byte));
  XmlTextState state;
  xml_part_text(script.reader(), xml.size(), state);
  EXPECT_EQ(state.text, "é ✓ 😀 end");
}

// The first member ends inside a word with its tag still open. The end of a member adds no
// separator of its own, so "Hel" and "lo" join, while the tags before "again" give the blank. The
// sizes 8 and 24 are the true lengths of the two pieces.
TEST(XmlText, StateCarriesOverBetweenMembers) {
  XmlTextState state;
  ScriptedReader first{{"<w:t>Hel"}};
  ScriptedReader second{{"lo</w:t><w:t>again</w:t>"}};
  xml_part_text(first.reader(), 8, state);
  xml_part_text(second.reader(), 24, state);
  EXPECT_EQ(state.text, "Hello again");
}

TEST(XmlText, InterruptedReadIsTriedAgain) {
  LogCapture log;
  // The second field of the error marks it as an interruption. Such a read is repeated without a
  // log line, and the text on both sides joins as if nothing had happened.
  ScriptedReader script{{"<t>Hel", std::unexpected(MemberReadError{"Interrupted system call", true}), "lo</t>"}};
  XmlTextState state;
  xml_part_text(script.reader(), 12, state);
  EXPECT_EQ(state.text, "Hello");
  EXPECT_TRUE(log.messages(kTarget).empty());
}

TEST(XmlText, ReadErrorKeepsWhatWasGathered) {
  LogCapture log;
  // With the flag false the error ends the member: "World" is still in the script but is not asked
  // for. The blank after "Hello" is missing from the result because a separator is written only
  // once more text follows.
  ScriptedReader script{{"<t>Hello ", std::unexpected(MemberReadError{"CRC error", false}), "World</t>"}};
  XmlTextState state;
  xml_part_text(script.reader(), 100, state);
  EXPECT_EQ(state.text, "Hello");
  EXPECT_EQ(log.messages(kTarget), std::vector<std::string>{"a part of an Office file could not be read to its end: CRC error"});
  EXPECT_EQ(log.lines().at(0).level, spdlog::level::debug);
}

TEST(XmlText, MemberDeclaredOverTheLimitIsPassedOver) {
  LogCapture log;
  ScriptedReader too_large{{"<t>never read</t>"}};
  XmlTextState state;
  // One byte over the limit is refused on the declared size alone, before the first read. The
  // message rounds down to whole megabytes, so the extra byte still shows as 64.
  xml_part_text(too_large.reader(), OFFICE_PART_MAX + 1, state);
  EXPECT_EQ(state.text, "");
  EXPECT_EQ(too_large.reads, 0);
  EXPECT_EQ(log.messages(kTarget),
            std::vector<std::string>{"an Office file has a part of 64 MB when unpacked; it is searchable by name only"});
  EXPECT_EQ(log.lines().at(0).level, spdlog::level::warn);

  // The limit itself is allowed, although the script gives far fewer bytes than declared. Using
  // the same state again shows that a member passed over leaves it fit for the next one.
  ScriptedReader at_limit{{"<t>read</t>"}};
  xml_part_text(at_limit.reader(), OFFICE_PART_MAX, state);
  EXPECT_EQ(state.text, "read");
}

TEST(XmlText, StopsAtTheTextLimit) {
  ScriptedReader script;
  const std::string chunk = "<w:t>abcdefghi</w:t>";  // 9 letters and a space per chunk
  // The chunks would give 30,000 * 10 = 300,000 bytes of text if nothing stopped the reading.
  for (int i = 0; i < 30'000; ++i) script.steps.push_back(chunk);
  XmlTextState state;
  xml_part_text(script.reader(), 30'000 * chunk.size(), state);
  EXPECT_GE(state.text.size(), TEXT_LIMIT);
  // The text may end one byte past the limit, so callers must not take TEXT_LIMIT as a strict
  // maximum for Office text.
  EXPECT_LE(state.text.size(), TEXT_LIMIT + 1);
  // A read hands out at most one chunk, and a chunk yields 10 bytes of text. TEXT_LIMIT / 10
  // chunks therefore fill the text, and one more is allowed for the chunk in which the limit is
  // met.
  EXPECT_LE(script.bytes_given, (TEXT_LIMIT / 10 + 1) * chunk.size()) << "reading goes on past the limit";
}

TEST(XmlText, ReadsAtMostTheMemberLimitWhateverItDeclared) {
  struct Endless {
    std::uint64_t given = 0;
  } endless;
  // Declares 10 bytes but has no end. Blanks add nothing to the text, so the text limit cannot
  // stop the loop and only the count of bytes read can.
  const MemberReader blanks = [&endless](std::span<char> buffer) -> std::expected<std::size_t, MemberReadError> {
    std::fill(buffer.begin(), buffer.end(), ' ');
    endless.given += buffer.size();
    return buffer.size();
  };
  XmlTextState state;
  xml_part_text(blanks, 10, state);
  // The count is exact, so the last buffer offered must be cut to what is left of the limit.
  EXPECT_EQ(endless.given, OFFICE_PART_MAX);
  EXPECT_EQ(state.text, "");
}

// --- PDF sink ------------------------------------------------------------------------------------

TEST(PdfTextSinkTest, SeparatorsAndTheTextLimit) {
  PdfTextSink sink;
  ASSERT_TRUE(sink.begin_page());
  ASSERT_TRUE(sink.character("a"));
  sink.end_word();
  ASSERT_TRUE(sink.character("ß"));
  sink.end_line();
  ASSERT_TRUE(sink.end_page());
  // In order: the page start gives a new line, then "a", the blank of end_word, "ß", the new line
  // of end_line and that of end_page.
  EXPECT_EQ(sink.text, "\na ß\n\n");
  EXPECT_EQ(sink.pages, 1u);

  // A glyph that would pass the limit is not added, and stops the run.
  sink.text.assign(TEXT_LIMIT - 1, 'x');
  // "é" takes two bytes, so it would end at TEXT_LIMIT + 1. It is left out whole, because adding
  // one byte of it would break the UTF-8.
  EXPECT_FALSE(sink.character("é"));
  EXPECT_TRUE(sink.limit_reached);
  EXPECT_EQ(sink.text.size(), TEXT_LIMIT - 1);
  // One byte is still free and the blank would fit, but once limit_reached is set the sink stays
  // closed.
  sink.end_word();
  EXPECT_EQ(sink.text.size(), TEXT_LIMIT - 1) << "nothing is added once the limit is reached";
  EXPECT_FALSE(sink.end_page());

  // A glyph that reaches the limit exactly is added and stops the run.
  PdfTextSink exact;
  exact.text.assign(TEXT_LIMIT - 2, 'x');
  // The result tells the caller whether to go on, not whether the glyph was added: here the two
  // bytes fit exactly and the answer is still false.
  EXPECT_FALSE(exact.character("é"));
  EXPECT_EQ(exact.text.size(), TEXT_LIMIT);

  // A separator that fills the text to the limit is the last thing added.
  PdfTextSink separator;
  separator.text.assign(TEXT_LIMIT - 1, 'x');
  // A separator has no result to check, so the caller learns of the limit from limit_reached or
  // from the next call that answers false.
  separator.end_line();
  EXPECT_EQ(separator.text.size(), TEXT_LIMIT);
  EXPECT_TRUE(separator.limit_reached);
  EXPECT_FALSE(separator.end_page());
}

TEST(PdfTextSinkTest, AtMostFiveHundredPagesBegin) {
  PdfTextSink sink;
  // A page is begun and ended without glyphs, so it adds only its two new lines and the page count
  // is what stops the run.
  for (std::uint32_t i = 0; i < PDF_MAX_PAGES; ++i) ASSERT_TRUE(sink.begin_page() && sink.end_page());
  EXPECT_FALSE(sink.begin_page());
  EXPECT_EQ(sink.pages, PDF_MAX_PAGES);
}

// --- documents, read in the reader process -------------------------------------------------------

ReaderPool& readers() {
  // Created on first use and kept until the program ends, so its children may still run during
  // later tests. Those that count processes must leave them out.
  static ReaderPool pool(ReaderLimits{.program = KELBO_EXTRACT_PROGRAM});
  return pool;
}

// Takes the size from the disk, so the file must exist. Tests of a missing file call extract_text
// directly.
std::optional<std::string> extract(const fs::path& path, std::string_view ext) {
  return extract_text(path, ext, size_of(path), readers());
}

TEST(OfficeText, WordExcelAndPowerPoint) {
  TempFolder dir;
  testing::write_docx(dir / "letter.docx", testing::word_paragraphs({"Hello", "World"}));
  testing::write_docx(dir / "runs.docx", "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>"
                                "<w:p><w:r><w:t>Tom &amp; Jerry &lt;3</w:t></w:r></w:p>");
  testing::write_docx(dir / "empty.docx", "");
  testing::write_xlsx(dir / "grades.xlsx", {"Name", "Grade 7 & 8"});
  testing::write_xlsx(dir / "numbers.xlsx", {});
  // Programs other than Excel keep cell text inline in the sheets, beside numbers and formulas.
  const std::string sheet =
      R"(<worksheet><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Grade 7 &amp; 8</t></is></c>)"
      R"(<c r="B1"><f>SUM(C1:C9)</f><v>42</v></c><c r="C1" t="inlineStr"><is/></c><c r="D1" t="inlineStr">)"
      R"(<is><r><t>Hel</t></r><r><rPr><b/></rPr><t>lo</t></r></is></c></row></sheetData></worksheet>)";
  // The shared strings come first in the result although the archive lists them after the first
  // sheet. From the sheets only the text inside "is" elements is taken, with or without a
  // namespace prefix. The formula, the numbers 42 and 7 and the relations part leave no trace.
  testing::write_zip(dir / "inline.xlsx",
                     {{"xl/worksheets/sheet1.xml", sheet},
                      {"xl/sharedStrings.xml", R"(<sst><si><t>Name</t></si></sst>)"},
                      {"xl/worksheets/sheet2.xml", R"(<x:sheetData><x:c><x:v>7</x:v></x:c><x:c t="inlineStr">)"
                                                   R"(<x:is><x:t>second  sheet</x:t></x:is></x:c></x:sheetData>)"},
                      {"xl/worksheets/_rels/sheet1.xml.rels", R"(<is><t>relations</t></is>)"}});
  testing::write_zip(dir / "inline-only.xlsx", {{"xl/worksheets/sheet1.xml", sheet}});
  // Slides come out in the order of the archive, not by number: 2, 10, then 1. The relations, the
  // layout and the part with an upper-case ending are not slides and are passed over.
  testing::write_pptx(dir / "deck.pptx", {{"ppt/slides/slide2.xml", {"second", "slide"}},
                                          {"ppt/slides/slide10.xml", {"tenth"}},
                                          {"ppt/slides/_rels/slide1.xml.rels", {"relations"}},
                                          {"ppt/slideLayouts/slideLayout1.xml", {"layout"}},
                                          {"ppt/slides/slide3.XML", {"wrong case"}},
                                          {"ppt/slides/slide1.xml", {"first"}}});
  testing::write_pptx(dir / "blank.pptx", {{"ppt/slides/slide1.xml", {}}});
  struct Case {
    std::string name;
    std::optional<std::string> text;
  };
  // A document without any text gives no value rather than an empty string, unlike an empty plain
  // text file.
  const Case cases[] = {
      {"letter.docx", "Hello\nWorld"},
      {"runs.docx", "Hel lo\nTom & Jerry <3"},
      {"empty.docx", std::nullopt},
      {"grades.xlsx", "Name\nGrade 7 & 8"},
      {"numbers.xlsx", std::nullopt},
      {"inline.xlsx", "Name\nGrade 7 & 8\nHel lo\nsecond sheet"},
      {"inline-only.xlsx", "Grade 7 & 8\nHel lo"},
      {"deck.pptx", "second\nslide\ntenth\nfirst"},
      {"blank.pptx", std::nullopt},
  };
  for (auto& c : cases) EXPECT_EQ(extract(dir / c.name, file_ext(c.name)), c.text) << c.name;
}

TEST(OfficeText, LargeMemberOrBrokenArchive) {
  TempFolder dir;
  LogCapture log;
  // 70,000,000 blanks deflate to a small file but declare their full size.
  testing::write_zip(dir / "huge.docx", {{"word/document.xml", std::string(70'000'000, ' ')}});
  // 70,000,000 / 1,048,576 is 66.8, which the message cuts to 66. The small file passes the check
  // on file size, so it is the declared size of the member that stops it.
  EXPECT_EQ(extract(dir / "huge.docx", "docx"), std::nullopt);
  EXPECT_EQ(log.messages(kTarget),
            std::vector<std::string>{"an Office file has a part of 66 MB when unpacked; it is searchable by name only"});
  EXPECT_EQ(log.lines().at(0).level, spdlog::level::warn);

  // Starts with the signature of a zip entry but has no directory behind it, so looking at the
  // first bytes alone would not be enough to reject it.
  testing::write_file(dir / "fake.docx", "PK\x03\x04 not really a zip");
  testing::write_zip(dir / "other.docx", {{"word/other.xml", "<w:t>elsewhere</w:t>"}});
  EXPECT_EQ(extract(dir / "fake.docx", "docx"), std::nullopt);
  EXPECT_EQ(extract(dir / "other.docx", "docx"), std::nullopt);
  // The size is given as 0 because asking the disk for it would throw before extract_text was
  // reached.
  EXPECT_EQ(extract_text(dir / "gone.docx", "docx", 0, readers()), std::nullopt);
}

TEST(OfficeText, DamagedMemberKeepsTheTextBeforeTheDamage) {
  TempFolder dir;
  const std::string xml = "<w:p><w:r><w:t>intact words</w:t></w:r></w:p>";
  // The member is stored without compression, so its XML stands in the file as written and can be
  // searched for.
  testing::write_zip(dir / "damaged.docx", {{"word/document.xml", xml, true}});
  // Change the last letter of the stored member: its checksum no longer matches at the end.
  std::fstream file(dir / "damaged.docx", std::ios::in | std::ios::out | std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), {});
  // The byte before "</w:p>" is the closing bracket of "</w:r>". The words stay as they were, and
  // only the checksum, compared once the whole member has been read, shows the damage.
  const auto at = bytes.find("</w:p>") - 1;
  // A seek is also needed between reading and writing on the same file stream.
  file.seekp(static_cast<std::streamoff>(at));
  file.put('X');
  // Closing writes the buffered change to disk before another process opens the file.
  file.close();

  LogCapture log;
  EXPECT_EQ(extract(dir / "damaged.docx", "docx"), "intact words");
  EXPECT_EQ(log.messages(kTarget),
            std::vector<std::string>{"a part of an Office file could not be read to its end: CRC error"});
}

TEST(OfficeText, TextStopsAtTheLimit) {
  TempFolder dir;
  // Nine letters and a line break make 10 bytes per paragraph, 300,000 in all, so the text is cut.
  std::vector<std::string> paragraphs(30'000, "ninebytes");
  testing::write_docx(dir / "long.docx", testing::word_paragraphs(paragraphs));
  auto text = extract(dir / "long.docx", "docx");
  ASSERT_TRUE(text);
  EXPECT_GE(text->size(), TEXT_LIMIT);
  EXPECT_LE(text->size(), TEXT_LIMIT + 1);
  EXPECT_TRUE(text->starts_with("ninebytes\nninebytes\n"));
}

// --- plain text ----------------------------------------------------------------------------------

TEST(PlainText, EncodingsByMark) {
  struct Case {
    std::string bytes;
    std::string text;
    const char* logged;  // the encoding in the debug line, or none
  };
  // The lengths are given wherever the bytes hold a NUL, which would otherwise end the string. In
  // the pair, D83D and DE00 combine as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Without a mark
  // the bytes are tried as UTF-8, and if that fails they are read as Windows-1252, where the five
  // undefined bytes become replacement characters. Half a UTF-8 mark takes that second path too.
  // UTF-8 is the usual case and logs nothing.
  const Case cases[] = {
      {std::string("\xFF\xFEH\0i\0", 6), "Hi", "UTF-16"},
      {std::string("\xFE\xFF\0H\0i", 6), "Hi", "UTF-16"},
      {std::string("\xFF\xFE\x3D\xD8\x00\xDE!", 7), "😀", "UTF-16"},  // a pair; the odd last byte is ignored
      {std::string("\xFF\xFE\x00\xDCx\0", 6), "\uFFFDx", "UTF-16"},   // a lone low surrogate
      {std::string("\xFE\xFF\xD8\x3D\0x", 6), "\uFFFDx", "UTF-16"},   // a lone high surrogate
      {"\xFF\xFE", "", "UTF-16"},
      {"\xEF\xBB\xBF" "café", "café", nullptr},
      {"plain café ✓", "plain café ✓", nullptr},
      {"\xEF\xBB\xBF", "", nullptr},
      {"", "", nullptr},
      {"\x93quoted\x94 \x80 5", "“quoted” € 5", "Windows-1252"},
      {"caf\xE9", "café", "Windows-1252"},
      {"\x81\x8D\x8F\x90\x9D", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD", "Windows-1252"},
      {"\xEF\xBB", "ï»", "Windows-1252"},
  };
  TempFolder dir;
  for (auto& c : cases) {
    // A new capture for each case keeps the lines of earlier ones out of the comparison.
    LogCapture log;
    const auto path = dir / "notes.txt";
    testing::write_file(path, c.bytes);
    EXPECT_EQ(extract_text(path, "txt", c.bytes.size()), c.text) << ::testing::PrintToString(c.bytes);
    const std::vector<std::string> expected_log =
        c.logged ? std::vector<std::string>{fmt::format("read {} as {}", path.string(), c.logged)}
                 : std::vector<std::string>{};
    EXPECT_EQ(log.messages(kTarget), expected_log) << ::testing::PrintToString(c.bytes);
  }
}

TEST(PlainText, ExtensionsAndSizeLimit) {
  TempFolder dir;
  for (auto ext : {"txt", "csv", "md"}) {
    testing::write_file(dir / "a", "a,b");
    // The kind comes from the extension argument, not from the path, which has none here. Plain
    // text needs no reader pool.
    EXPECT_EQ(extract_text(dir / "a", ext, 3), "a,b") << ext;
  }
  // Extensions are matched in lower case only, so callers must convert them first.
  for (auto ext : {"TXT", "doc", "", "log"}) EXPECT_EQ(extract_text(dir / "a", ext, 3), std::nullopt) << ext;
  EXPECT_EQ(extract_text(dir / "missing.txt", "txt", 3), std::nullopt);

  // Sparse files of NUL bytes, which are valid UTF-8.
  const auto exact = dir / "exact.txt";
  const auto over = dir / "over.txt";
  testing::write_file(exact, "");
  testing::write_file(over, "");
  // Growing a file fills it with NUL bytes without writing them, which keeps the test quick.
  fs::resize_file(exact, EXTRACT_MAX_FILE);
  fs::resize_file(over, EXTRACT_MAX_FILE + 1);
  const auto text = extract_text(exact, "txt", size_of(exact));
  ASSERT_TRUE(text);
  // A file of exactly the largest size is still read, and comes back whole.
  EXPECT_EQ(text->size(), EXTRACT_MAX_FILE);
  EXPECT_EQ(extract_text(over, "txt", size_of(over)), std::nullopt);
  // The limit applies to every kind, by the size the caller gives.
  testing::write_docx(dir / "small.docx", testing::word_paragraphs({"x"}));
  // The document itself is tiny and readable. It is refused for the size passed in, so a caller
  // must pass the true one.
  EXPECT_EQ(extract_text(dir / "small.docx", "docx", EXTRACT_MAX_FILE + 1, readers()), std::nullopt);
}

// --- PDF -----------------------------------------------------------------------------------------

TEST(PdfText, PagesInOrder) {
  TempFolder dir;
  testing::write_pdf(dir / "two.pdf", {{"Hello World", "second line"}, {"Page two (end)"}});
  // A page gives one new line before its text and three after the last line, which makes four
  // between two pages.
  EXPECT_EQ(extract(dir / "two.pdf", "pdf"), "\nHello World\nsecond line\n\n\n\nPage two (end)\n\n\n");
}

TEST(PdfText, StopsAfterFiveHundredPages) {
  TempFolder dir;
  std::vector<std::vector<std::string>> pages;
  // A page gives about 12 bytes, some 6,000 for the first 500, so the page limit is met long
  // before the text limit.
  for (int i = 1; i <= 600; ++i) pages.push_back({fmt::format("Page {}", i)});
  testing::write_pdf(dir / "long.pdf", pages);
  const auto text = extract(dir / "long.pdf", "pdf");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\nPage 500\n"), std::string::npos);
  EXPECT_EQ(text->find("Page 501"), std::string::npos);
}

TEST(PdfText, StopsAtTheTextLimit) {
  TempFolder dir;
  // A line is 90 + 1 + 9 = 100 bytes, and 50 lines on 60 pages make 300,000. Sixty pages are well
  // under the page limit, so only the text limit can stop this.
  const std::vector<std::string> lines(50, std::string(90, 'w') + " " + std::string(9, 'z'));
  testing::write_pdf(dir / "wordy.pdf", std::vector(60, lines));  // 300,000 bytes of text
  const auto text = extract(dir / "wordy.pdf", "pdf");
  ASSERT_TRUE(text);
  // Unlike Office text, PDF text stays within the limit, because the sink checks the length before
  // it adds a glyph.
  EXPECT_LE(text->size(), TEXT_LIMIT);
  EXPECT_GE(text->size(), TEXT_LIMIT - 1);
}

TEST(PdfText, NoTextOrNoDocumentGivesNothing) {
  TempFolder dir;
  LogCapture log;
  testing::write_pdf_contents(dir / "image.pdf", {"q 100 0 0 100 50 50 cm BI /W 2 /H 1 /BPC 8 /CS /G ID \x80\xFF EI Q"});
  // The first page holds only blanks. Separators are added around them, yet a result of nothing
  // but white space counts as no text.
  testing::write_pdf(dir / "blank.pdf", {{"   "}, {}});
  // The catalog points to object 9, which the file does not contain.
  testing::write_file(dir / "garbage.pdf", "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\nendobj\n%%EOF\n");
  testing::write_file(dir / "empty.pdf", "");
  for (auto name : {"image.pdf", "blank.pdf", "garbage.pdf", "empty.pdf", "gone.pdf"})
    EXPECT_EQ(extract_text(dir / name, "pdf", 0, readers()), std::nullopt) << name;
  EXPECT_TRUE(log.messages(kTarget).empty()) << "a broken file is no crash";
}

TEST(PdfText, TruncatedDocumentGivesWhatItCanWithoutCrashing) {
  TempFolder dir;
  testing::write_pdf(dir / "whole.pdf", {{"first page"}, {"second page"}});
  std::ifstream in(dir / "whole.pdf", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // The cut falls 20 bytes after the start of object 5, so whatever follows in the file is lost.
  testing::write_file(dir / "cut.pdf", bytes.substr(0, bytes.find("5 0 obj") + 20));
  LogCapture log;
  // The result is not compared, since how much of a cut file can be recovered is up to the PDF
  // library. A crash would show as a log line.
  extract(dir / "cut.pdf", "pdf");
  EXPECT_TRUE(log.messages(kTarget).empty());
  EXPECT_EQ(extract(dir / "whole.pdf", "pdf"), "\nfirst page\n\n\n\nsecond page\n\n\n");
}

// --- the reader process ----------------------------------------------------------------------------

// The reader processes that are children of this process, leaving out those in `known`.
std::vector<pid_t> reader_children(const std::vector<pid_t>& known = {}) {
  auto pids = testing::child_processes("kelbo-extract");
  std::erase_if(pids, [&known](pid_t pid) { return std::ranges::count(known, pid) > 0; });
  return pids;
}

TEST(ReaderProcess, CrashHangOrMemoryHogIsCrashedAndTheNextFileReads) {
  TempFolder dir;
  // The limit that ends the hang also bounds each good read, a fresh reader's start included: on a
  // busy machine that takes seconds.
  ReaderPool pool(ReaderLimits{.program = KELBO_EXTRACT_HOOKS_PROGRAM,
                               .time_limit = std::chrono::seconds(10),
                               .memory_limit = 512u << 20});
  testing::write_pdf(dir / "fine.pdf", {{"still readable"}});
  for (auto hook : {"crash", "hang", "hog"}) {
    const auto path = dir / fmt::format("{}.pdf", hook);
    // The file is no real PDF: its one line tells the hook build of the reader how to misbehave.
    testing::write_file(path, fmt::format("%kelbo-test-hook: {}\n", hook));
    LogCapture log;
    EXPECT_EQ(extract_text(path, "pdf", size_of(path), pool), std::nullopt) << hook;
    EXPECT_TRUE(log.contains(
        fmt::format("the reader for {} crashed on this file; it is searchable by name only", path.string())))
        << hook;
    // Read through the same pool, this shows that the failed child was replaced and its failure
    // not carried over to the next file.
    EXPECT_EQ(extract_text(dir / "fine.pdf", "pdf", size_of(dir / "fine.pdf"), pool), "\nstill readable\n\n\n") << hook;
  }
}

TEST(ReaderProcess, ChildrenAreReusedThenReplaced) {
  TempFolder dir;
  testing::write_pdf(dir / "a.pdf", {{"a"}});
  ReaderPool pool(ReaderLimits{.program = KELBO_EXTRACT_PROGRAM, .documents_per_child = 3, .idle_children = 1});
  // A failed ASSERT leaves only this lambda, not the test that calls it.
  const auto read_once = [&] { ASSERT_EQ(pool.read(dir / "a.pdf", "pdf").status, ReaderStatus::Text); };
  // Must be taken before the first read, or this pool's own child would be counted among the
  // others.
  const auto others = reader_children();  // other pools' children
  read_once();
  const auto first = reader_children(others);
  ASSERT_EQ(first.size(), 1u);
  read_once();
  EXPECT_EQ(reader_children(others), first) << "the child is reused";
  read_once();
  // There is no wait here, so the child must be gone by the time the third read returns.
  EXPECT_TRUE(reader_children(others).empty()) << "the child ends after three documents";
  read_once();
  const auto second = reader_children(others);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second, first);

  // A child that died while it waited is replaced without blaming the next document.
  ::kill(second[0], SIGKILL);
  while (!reader_children(others).empty()) std::this_thread::yield();
  // kill returns before the process has ended, so the loop waits until the child is gone. The pool
  // then finds its idle child dead, and the read must still give text.
  read_once();
}

// A child that has waited its idle time for a document ends; the next document starts a new one.
TEST(ReaderProcess, AnIdleChildEnds) {
  TempFolder dir;
  testing::write_pdf(dir / "a.pdf", {{"a"}});
  ReaderPool pool(ReaderLimits{.program = KELBO_EXTRACT_PROGRAM, .idle_time = std::chrono::milliseconds(300)});
  const auto others = reader_children();
  ASSERT_EQ(pool.read(dir / "a.pdf", "pdf").status, ReaderStatus::Text);
  // This only gives the child time to end. The check that follows decides, and gives the message.
  testing::wait_until([&] { return reader_children(others).empty(); });
  EXPECT_TRUE(reader_children(others).empty()) << "the idle child still runs";
  EXPECT_EQ(pool.read(dir / "a.pdf", "pdf").status, ReaderStatus::Text);
}

TEST(ReaderProcess, CallersAtTheSameTimeGetChildrenOfTheirOwn) {
  TempFolder dir;
  for (int i = 0; i < 8; ++i) testing::write_pdf(dir / fmt::format("{}.pdf", i), {{fmt::format("document {}", i)}});
  ReaderPool pool(ReaderLimits{.program = KELBO_EXTRACT_PROGRAM});
  const auto others = reader_children();
  std::vector<std::thread> threads;
  // Each thread writes only its own element, so no lock is needed. This would not hold for
  // std::vector<bool>, whose elements share bytes.
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 5; ++round) {
        // Threads start at different documents and move on by one: thread 6 reads 6, 7, 0, 1 and
        // 2. A reply handed to the wrong caller would therefore show as the wrong text.
        const int i = (t + round) % 8;
        auto outcome = pool.read(dir / fmt::format("{}.pdf", i), "pdf");
        if (outcome.text != fmt::format("\ndocument {}\n\n\n", i)) ++wrong[t];
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(8, 0));
  // More children may run while the calls overlap, but those beyond the idle number must be gone
  // once the calls have returned.
  EXPECT_LE(reader_children(others).size(), pool.limits().idle_children);
}

TEST(ReaderProcess, MissingOrForeignReaderIsUnavailableNotACrash) {
  TempFolder dir;
  testing::write_pdf(dir / "a.pdf", {{"a"}});
  // The first program does not exist. The second starts but ends at once without answering, which
  // must also count as a reader that could not start, not as a crash on the document.
  for (const fs::path& program : {dir / "no-such-reader", fs::path("/bin/true")}) {
    ReaderPool pool(ReaderLimits{.program = program, .time_limit = std::chrono::milliseconds(2000)});
    LogCapture log;
    EXPECT_EQ(extract_text(dir / "a.pdf", "pdf", size_of(dir / "a.pdf"), pool), std::nullopt);
    // The same call again on the same pool: the failure is still logged, but at debug level, so a
    // folder full of documents gives one warning.
    EXPECT_EQ(extract_text(dir / "a.pdf", "pdf", size_of(dir / "a.pdf"), pool), std::nullopt);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 2u) << program;
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[1].level, spdlog::level::debug) << "warned once per pool";
    EXPECT_TRUE(lines[0].message.starts_with(fmt::format("the document reader {} could not start: ", program.string())))
        << lines[0].message;
  }
}

TEST(ReaderProtocol, BrokenRepliesAreRefused) {
  const ReaderReply reply{"text ✓", {{spdlog::level::warn, "a line"}, {spdlog::level::debug, "another"}}};
  const auto body = encode_reply(reply);
  const auto decoded = decode_reply(body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->text, reply.text);
  ASSERT_EQ(decoded->log_lines.size(), 2u);
  EXPECT_EQ(decoded->log_lines[1].message, "another");
  // No text is kept apart from empty text in the encoded reply.
  EXPECT_EQ(decode_reply(encode_reply({std::nullopt, {}}))->text, std::nullopt);
  // Every shorter length is refused, the empty body included, so a child that dies while writing
  // cannot pass off part of its text as the whole.
  for (std::size_t cut = 0; cut < body.size(); ++cut) EXPECT_FALSE(decode_reply(body.substr(0, cut))) << cut;
  EXPECT_FALSE(decode_reply(body + "x"));
  auto bad_level = body;
  // The level is the byte five places before the text of its line. "off" is a threshold in spdlog
  // and not the level of a message, so it is refused although the lengths still match.
  bad_level[body.find("a line") - 5] = static_cast<char>(spdlog::level::off);
  EXPECT_FALSE(decode_reply(bad_level));
}

}  // namespace
}  // namespace kelbo
