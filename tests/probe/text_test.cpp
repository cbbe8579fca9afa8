/*
 * Tests the shared text, diagnostic, file and digest helpers. It covers how quoted() chooses its
 * quote character and escapes, which characters the printable and blank checks refuse, and NFC
 * checks over a parsed manifest reported in document order. It also checks the cap on collected
 * diagnostics, the inclusive byte bound on file reads, and SHA-256 and CRC-32 against known
 * values.
 */
#include "foundation/text.hpp"

#include <gtest/gtest.h>

#include "foundation/bounded.hpp"
#include "foundation/digest.hpp"
#include "foundation/json.hpp"
#include "probe/diagnostics.hpp"
#include "probe/errors.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

TEST(QuotedForm, ChoosesQuotesAndEscapes) {
    // Single quotes are the default. Double quotes are used when the text holds a single quote and
    // no double quote. When it holds both, single quotes are kept and the apostrophe is escaped.
    // Backslashes are doubled.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"a\\b", "'a\\\\b'"},
        {"\t\n\r", "'\\t\\n\\r'"},
        {"\x01\x7f", "'\\x01\\x7f'"},
        {"\xc2\x85\xc2\xa0", "'\\x85\\xa0'"},                        // C1 control and no-break space (a separator)
        {"\xe2\x80\x8b", "'\\u200b'"},                               // zero-width space, a format character
        {"\xf3\xa0\x80\x81", "'\\U000e0001'"},                       // language tag, a format character
        {"\xee\x80\x80", "'\\ue000'"},                               // private use
        {"caf\xc3\xa9 \xe6\x97\xa5", "'caf\xc3\xa9 \xe6\x97\xa5'"},  // printable non-ASCII stands as itself
        {"\xff", "'\\xff'"},                                         // not UTF-8 at all
    };
    // The namespace is written out so the call cannot resolve to another quoted in orvo::probe.
    for (const auto& [text, expected] : cases) EXPECT_EQ(orvo::quoted(text), expected);
}

TEST(PrintableText, ByteBoundAndRefusedCharacters) {
    std::string three_byte = "\xe6\x97\xa5";
    std::string text96;
    // 32 three-byte characters make 96 bytes, exactly at the bound, so it passes. One more ASCII
    // byte makes 97 and fails, showing the bound counts bytes, not characters.
    for (int i = 0; i < 32; ++i) text96 += three_byte;
    EXPECT_TRUE(_bounded_printable_text(text96, 96));
    EXPECT_FALSE(_bounded_printable_text(text96 + "a", 96));
    // Empty text within a bound of zero passes.
    EXPECT_TRUE(_bounded_printable_text("", 0));
    EXPECT_TRUE(_bounded_printable_text("\xc2\xa0", 8));   // U+00A0 passes
    EXPECT_TRUE(_bounded_printable_text("e\xcc\x81", 8));  // combining marks pass
    // Each refused sequence follows an ordinary "a", so the refusal comes from the character
    // itself, not from an empty or leading position. Hex is printed on failure because these
    // characters are invisible.
    for (std::string refused :
         {"\xe2\x80\x8b", "\xe2\x80\xa8", "\xef\xbb\xbf", "\xc2\x85", "\x7f", "\n", "\xe2\x81\xaf", "\xe2\x80\xae"}) {
        EXPECT_FALSE(_bounded_printable_text("a" + refused, 64)) << hex_lower(refused);
    }
}

// is_blank_text also accepts non-ASCII whitespace. is_blank_bytes accepts only ASCII whitespace
// bytes, so the two-byte no-break space is not blank bytes.
TEST(BlankText, TextAndBytes) {
    EXPECT_TRUE(is_blank_text(""));
    EXPECT_TRUE(is_blank_text(" \t\xe3\x80\x80\xc2\x85\xe2\x80\xaf\x1c"));
    EXPECT_FALSE(is_blank_text(" \xe2\x80\x8b"));  // zero-width space is not whitespace
    EXPECT_FALSE(is_blank_text(" x "));
    EXPECT_TRUE(is_blank_bytes("\r\n\t \x0b\x0c"));
    EXPECT_FALSE(is_blank_bytes("\xc2\xa0"));
}

// Errors appear in document order, with dotted keys and bracketed array indices as paths. A
// non-NFC key is reported against the path of the object that holds it. The precomposed value
// under "ok" passes.
TEST(UnicodeNormalization, WalksInDocumentOrder) {
    auto manifest = json_loads_strict(
        "{\"display_name\":\"e\\u0301\",\"ok\":\"\\u00e9\",\"identity\":{\"short_name\":\"A\\u030a\"},"
        "\"list\":[\"x\",\"\\u0041\\u030a\"],\"k\\u0301\":1}");
    EXPECT_EQ(_manifest_unicode_errors(manifest),
              (std::vector<std::string>{"manifest.display_name must use NFC-normalized Unicode",
                                        "manifest.identity.short_name must use NFC-normalized Unicode",
                                        "manifest.list[1] must use NFC-normalized Unicode",
                                        "manifest contains a non-NFC key"}));
    // Numbers, booleans and null inside arrays are skipped without error.
    EXPECT_TRUE(_manifest_unicode_errors(json_loads_strict("{\"a\":\"\\u00e9\",\"b\":[1,true,null]}")).empty());

    // Keys on the path are shown escaped, so every problem stays one line.
    EXPECT_EQ(_manifest_unicode_errors(json_loads_strict("{\"a\\nb\":{\"c\\t\":{\"k\\u0301\":1}}}")),
              (std::vector<std::string>{"manifest.a\\nb.c\\t contains a non-NFC key"}));
}

// 266 lines are appended and only the first 256 are kept. One summary line is added, giving 257
// entries, and 266 - 256 = 10 are counted as suppressed.
TEST(BoundedDiagnostics, CapsAtTwoHundredFiftySixLines) {
    _BoundedDiagnostics diagnostics;
    for (int i = 0; i < 266; ++i) diagnostics.append("line " + std::to_string(i));
    auto lines = diagnostics.finish();
    ASSERT_EQ(lines.size(), 257u);
    EXPECT_EQ(lines[255], "line 255");
    EXPECT_EQ(lines.back(), "10 additional GLB diagnostics were suppressed");

    // Exactly 256 lines fit, so no summary line is added.
    _BoundedDiagnostics exact;
    for (int i = 0; i < 256; ++i) exact.append("x");
    EXPECT_EQ(exact.finish().size(), 256u);
}

// The bound is inclusive: a 5-byte file reads under a bound of 5. Under a bound of 4 it throws
// ProbeError, with the caller's label in the message.
TEST(ReadBounded, RefusesOversizedFilesWithTheirLabel) {
    test::TempDir temp;
    test::write_file(temp / "ok", "12345");
    EXPECT_EQ(_read_bounded(temp / "ok", 5, "manifest"), "12345");
    try {
        _read_bounded(temp / "ok", 4, "GLB input");
        // Reached only if no exception was thrown, which turns a silent success into a failure.
        ADD_FAILURE();
    } catch (const ProbeError& error) {
        EXPECT_STREQ(error.what(), "GLB input exceeds 4 bytes");
    }
    // A missing file raises the filesystem error, not ProbeError, so size refusal and absence stay
    // apart.
    EXPECT_THROW(_read_bounded(temp / "missing", 4, "manifest"), std::filesystem::filesystem_error);
}

TEST(Digests, Sha256AndCrc32KnownValues) {
    EXPECT_EQ(_sha256(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    Sha256Stream incremental;
    incremental.update("a");
    incremental.update("bc");
    EXPECT_EQ(incremental.hex_digest(), _sha256("abc"));
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(crc32("123456789"), 0xCBF43926u);
    EXPECT_TRUE(is_sha256_hex(_sha256("x")));
    // Uppercase hex is refused, so only lowercase 64-digit digests count.
    EXPECT_FALSE(is_sha256_hex(std::string(64, 'A')));
}

}  // namespace
}  // namespace orvo::probe
