/*
 * Tests the project's ZIP writer and reader. It checks the writer's exact bytes for one stored
 * entry, its refusals when counts or name lengths exceed the classic 16-bit fields, and a round
 * trip through the reader. The reader part covers directories, symlink modes, deflated members,
 * name decoding by the UTF-8 flag or code page 437, and failures on damaged input. The last test
 * hands a written archive to the unzip tool and Python's zipfile through a shell, so it needs both
 * on the path.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "foundation/digest.hpp"
#include "probe/support/zip_fixtures.hpp"
#include "probe/zip/zip_reader.hpp"
#include "probe/zip/zip_writer.hpp"
#include "support/paths.hpp"

namespace orvo::probe {
namespace {

using test::TempDir;

// Lowercase hex, high nibble first, two digits per byte, so archive bytes compare as readable
// text.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Runs a shell command and returns its exit status and standard output.
std::pair<int, std::string> run(const std::string& command) {
    std::string output;
    // popen runs the command through the shell. Output is read until end of file before the pipe
    // is closed.
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("popen failed");
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    // pclose waits for the command and returns its raw wait status.
    const int status = pclose(pipe);
    // A command that did not exit normally, for example one killed by a signal, reports -1 instead
    // of an exit code.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Multi-byte fields are little-endian, as ZIP specifies, so the CRC asserted below appears
// byte-reversed in the expected table.
TEST(ZipWriter, LaysDownTheDeterministicEntryByteForByte) {
    const auto bytes = zip_archive_bytes({_zip_entry("a.txt", "hi")});
    const auto crc = crc32("hi");
    // The CRC is asserted first, so a checksum error shows up apart from a layout error.
    ASSERT_EQ(crc, 0xd8932aacu);
    const std::string expected =
        // local header: signature, version 20, flags 0, stored, time 0, date 0x0021, CRC, sizes 2 and 2,
        // name length 5, extra length 0, then the name and the data
        "504b0304"
        "1400"
        "0000"
        "0000"
        "0000"
        "2100"
        "ac2a93d8"
        "02000000"
        "02000000"
        "0500"
        "0000"
        "612e747874"
        "6869"
        // central directory record: made by 0x0314, needed 20, ..., external attributes 0x81A40000, offset 0
        "504b0102"
        "1403"
        "1400"
        "0000"
        "0000"
        "0000"
        "2100"
        "ac2a93d8"
        "02000000"
        "02000000"
        "0500"
        "0000"
        "0000"
        "0000"
        "0000"
        "0000a481"
        "00000000"
        "612e747874"
        // end record: one entry, directory of 51 bytes at offset 37, no comment
        "504b0506"
        "0000"
        "0000"
        "0100"
        "0100"
        "33000000"
        "25000000"
        "0000";
    EXPECT_EQ(hex(bytes), expected);
}

// 65536 entries cannot fit the 16-bit entry count, and a 65536-byte name cannot fit the 16-bit
// name length. The largest each field holds is 65535, and both cases throw length_error.
TEST(ZipWriter, RefusesWhatTheClassicFieldsCannotHold) {
    std::vector<ZipWriteEntry> entries(65536, _zip_entry("x", ""));
    EXPECT_THROW(zip_archive_bytes(entries), std::length_error);
    EXPECT_THROW(zip_archive_bytes({_zip_entry(std::string(65536, 'n'), "")}), std::length_error);
}

TEST(ZipReader, ReadsBackWhatTheWriterWrote) {
    auto symlink = _zip_entry("link", "target");
    // The Unix symlink mode goes in the high 16 bits of the external attributes.
    symlink.external_attributes = 0120777u << 16;
    const auto bytes = zip_archive_bytes({_zip_entry("manifest.json", "{}\n"),
                                          test::deflated_entry("model.dae", "<a/>"), _zip_entry("dir/", ""), symlink});
    ZipReader reader(bytes);
    ASSERT_EQ(reader.size(), 4u);
    const auto entries = reader.entries();
    EXPECT_EQ(entries[0].name, "manifest.json");
    EXPECT_EQ(entries[0].compression_method, ZIP_METHOD_STORED);
    EXPECT_EQ(entries[0].external_attributes, 0x81A40000u);
    // Host system 3 marks Unix attributes.
    EXPECT_EQ(entries[0].host_system, 3);
    EXPECT_EQ(entries[0].crc32, crc32("{}\n"));
    EXPECT_EQ(entries[1].compression_method, ZIP_METHOD_DEFLATED);
    EXPECT_EQ(entries[1].uncompressed_size, 4u);
    EXPECT_FALSE(entries[1].encrypted);
    EXPECT_TRUE(entries[2].is_directory());
    EXPECT_FALSE(entries[1].is_directory());
    EXPECT_EQ(entries[3].external_attributes >> 16, 0120777u);
    // read_declared returns the whole declared size, inflating the deflated member back to its 4
    // bytes.
    EXPECT_EQ(reader.read_declared(entries[0]), "{}\n");
    EXPECT_EQ(reader.read_declared(entries[1]), "<a/>");
    // A bound below the member's size yields exactly the bound and inflates nothing further.
    EXPECT_EQ(reader.read(entries[1], 2), "<a");
}

TEST(ZipReader, NamesFollowTheUtf8FlagAndCodePage437Otherwise) {
    auto flagged = _zip_entry("caf\xc3\xa9", "");
    // General-purpose flag bit 11 marks the name as UTF-8; without it the name is decoded from
    // code page 437.
    flagged.flags = 1u << 11;
    const auto bytes = zip_archive_bytes({flagged, _zip_entry("th\x82", "")});
    ZipReader reader(bytes);
    EXPECT_EQ(reader.entry(0).name, "caf\xc3\xa9");
    EXPECT_EQ(reader.entry(1).name, "th\xc3\xa9");  // 0x82 is é in code page 437
    // Names are compared after decoding: the same name twice is refused.
    EXPECT_THROW(ZipReader(zip_archive_bytes({flagged, _zip_entry("caf\x82", "")})), ZipReaderError);

    // The libzip test archives show the decoding holds on files from another writer.
    const auto corpus = test::read_file(test::corpus_dir() / "zip/libzip/test-cp437.zip");
    ZipReader cp437(corpus);
    EXPECT_EQ(cp437.entry(8).name, "üéâäàåçêëèïîìÄÅÉ");
    const auto utf8 = test::read_file(test::corpus_dir() / "zip/libzip/test-utf8.zip");
    EXPECT_EQ(ZipReader(utf8).entry(0).name, "ÄÖÜäöüßćçĉéèêëē");

    // With the UTF-8 flag set, bytes that are not UTF-8 make the archive fail when opened.
    auto bad = _zip_entry("bad\xff", "");
    bad.flags = 1u << 11;
    EXPECT_THROW(ZipReader(zip_archive_bytes({bad})), ZipReaderError);
}

TEST(ZipReader, DamagedArchivesFailAsTheReadersOwnFailure) {
    // A member whose data disagrees with its CRC-32 fails when read, never silently.
    auto wrong_crc = _zip_entry("a", "data");
    // Flipping the lowest bit leaves the header valid but the checksum wrong, so the fault appears
    // only on read.
    wrong_crc.crc32 ^= 1;
    const auto crc_archive = zip_archive_bytes({wrong_crc});
    ZipReader reader(crc_archive);
    EXPECT_THROW(reader.read_declared(reader.entry(0)), ZipReaderError);

    // A stored member longer than it declares.
    auto long_member = _zip_entry("a", "data");
    // Declaring 3 bytes for 4 bytes of stored data must fail on read, not return truncated data.
    long_member.uncompressed_size = 3;
    const auto long_archive = zip_archive_bytes({long_member});
    ZipReader long_reader(long_archive);
    EXPECT_THROW(long_reader.read_declared(long_reader.entry(0)), ZipReaderError);

    // A local header that disagrees with the central directory is refused when the archive is opened.
    auto archive = zip_archive_bytes({_zip_entry("a", "data")});
    archive[14] ^= 0x01;  // the local header's CRC-32
    EXPECT_THROW(ZipReader{archive}, ZipReaderError);

    // Bytes with no end record, and empty input, are both refused when the reader is built.
    EXPECT_THROW(ZipReader{std::string("not a zip")}, ZipReaderError);
    EXPECT_THROW(ZipReader{std::string()}, ZipReaderError);
}

TEST(ZipWriter, OtherReadersAcceptTheArchive) {
    TempDir dir;
    std::string model(5000, 'm');
    // Each byte is i * 7 truncated to a char, so 5000 bytes follow a varied pattern, not one
    // repeated byte.
    for (std::size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 7);
    const auto path = dir / "package.orvochar";
    test::write_file(path,
                     zip_archive_bytes({_zip_entry("manifest.json", "{\"id\":\"x\"}\n"), _zip_entry("model.glb", model),
                                        _zip_entry("LICENSE.txt", "CC0-1.0\n"), _zip_entry("empty", "")}));

    // unzip -t checks every member's CRC. 2>&1 merges stderr into the captured output so it
    // appears with a failure.
    const auto [unzip_status, unzip_output] = run("unzip -t '" + path.string() + "' 2>&1");
    EXPECT_EQ(unzip_status, 0) << unzip_output;
    EXPECT_NE(unzip_output.find("No errors detected"), std::string::npos) << unzip_output;

    // For every entry the script checks the stored method, 1980-01-01 00:00:00 as the date, Unix
    // host system, the attribute word, and no extra field or comment. It then prints the names in
    // order and the model's length.
    const std::string script =
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "assert z.testzip() is None\n"
        "for i in z.infolist():\n"
        "    assert i.compress_type == 0 and i.date_time == (1980, 1, 1, 0, 0, 0), i\n"
        "    assert i.external_attr == 0x81A40000 and i.create_system == 3 and not i.extra and not i.comment, i\n"
        "print(','.join(i.filename for i in z.infolist()), len(z.read('model.glb')))\n";
    test::write_file(dir / "check.py", script);
    const auto [python_status, python_output] =
        run("python3 '" + (dir / "check.py").string() + "' '" + path.string() + "' 2>&1");
    EXPECT_EQ(python_status, 0) << python_output;
    // The names come back in the order given to the writer, and all 5000 model bytes survive.
    EXPECT_EQ(python_output, "manifest.json,model.glb,LICENSE.txt,empty 5000\n");
}

}  // namespace
}  // namespace orvo::probe
