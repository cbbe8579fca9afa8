#include "foundation/file_read.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <system_error>

#include "foundation/bounded.hpp"
#include "foundation/errors.hpp"
#include "foundation/os_error.hpp"
#include "support/paths.hpp"

namespace orvo {
namespace {
namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The uid and gid of "nobody", which owns nothing in a fresh temporary folder.
constexpr uid_t UNPRIVILEGED_ID = 65534;

// "[Errno N] text: 'path'", the wording every operating-system failure is reported in.
std::string os_message(int error, const fs::path& path) {
    return "[Errno " + std::to_string(error) + "] " + std::strerror(error) + ": '" + path.string() + "'";
}

std::string failure_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::system_error& error) {
        return describe_os_error(error);
    } catch (const std::exception& error) {
        return std::string("not an operating-system error: ") + error.what();
    }
    return "no failure";
}

// Runs `action` in a child process that gave up root for the unprivileged ids, and returns its failure.
std::string failure_without_privileges(const std::function<void()>& action) {
    int channel[2];
    if (::pipe(channel) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string message = "cannot give up root";
        if (::setgroups(0, nullptr) == 0 && ::setresgid(UNPRIVILEGED_ID, UNPRIVILEGED_ID, UNPRIVILEGED_ID) == 0 &&
            ::setresuid(UNPRIVILEGED_ID, UNPRIVILEGED_ID, UNPRIVILEGED_ID) == 0) {
            message = failure_of(action);
        }
        [[maybe_unused]] const ssize_t written = ::write(channel[1], message.data(), message.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string message;
    char chunk[4096];
    ssize_t got;
    while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0) message.append(chunk, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return message;
}

TEST(ReadBounded, ReportsTheOperatingSystemsOwnError) {
    TempDir temp;
    write_file(temp / "file", "12345");
    fs::create_directory(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    struct Case {
        const char* name;
        int error;
    };
    const Case cases[] = {
        {"missing", ENOENT},
        {"file/inside", ENOTDIR},
        {"folder", EISDIR},
        // Refused at once, never waited on for a writer.
        {"pipe", ENOTSUP},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure_of([&] { _read_bounded(temp / c.name, 100, "manifest"); }),
                  os_message(c.error, temp / c.name))
            << c.name;
    }
}

TEST(ReadBounded, ReportsPermissionDeniedNotAbsence) {
    TempDir temp;
    // The folder may be searched by anyone, so the refusal is the file's own.
    ASSERT_EQ(::chmod(temp.path().c_str(), 0711), 0);
    const fs::path secret = temp / "secret";
    write_file(secret, "12345");
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    const auto read = [&] { _read_bounded(secret, 100, "manifest"); };
    // Root reads whatever the permissions say, so the refusal is seen from an unprivileged child.
    const std::string failure = ::geteuid() == 0 ? failure_without_privileges(read) : failure_of(read);
    EXPECT_EQ(failure, os_message(EACCES, secret));
}

TEST(ReadBounded, BoundsByMetadataAndKeepsExactSizes) {
    TempDir temp;
    write_file(temp / "five", "12345");
    write_file(temp / "empty", "");
    EXPECT_EQ(_read_bounded(temp / "five", 5, "manifest"), "12345");
    EXPECT_EQ(_read_bounded(temp / "empty", 0, "manifest"), "");
    try {
        _read_bounded(temp / "five", 4, "GLB input");
        ADD_FAILURE() << "an oversized file was read";
    } catch (const probe::ProbeError& error) {
        EXPECT_STREQ(error.what(), "GLB input exceeds 4 bytes");
    }
}

TEST(ReadRegularFile, RefusesWhatIsNotARegularFile) {
    TempDir temp;
    write_file(temp / "file", "abc");
    fs::create_symlink(temp / "file", temp / "link");
    fs::create_directory(temp / "folder");
    ASSERT_EQ(::mkfifo((temp / "pipe").c_str(), 0600), 0);
    using Refusal = RegularFileRead::Refusal;
    struct Case {
        const char* name;
        Links links;
        std::uint64_t maximum;
        Refusal refusal;
        const char* bytes;
    };
    const Case cases[] = {
        {"file", Links::refuse, 3, Refusal::none, "abc"},
        {"file", Links::refuse, 2, Refusal::too_large, ""},
        {"link", Links::follow, 3, Refusal::none, "abc"},
        {"link", Links::refuse, 3, Refusal::not_regular_file, ""},
        {"folder", Links::follow, 3, Refusal::not_regular_file, ""},
        {"pipe", Links::follow, 3, Refusal::not_regular_file, ""},
    };
    for (const auto& c : cases) {
        const RegularFileRead read = read_regular_file(temp / c.name, c.maximum, c.links);
        EXPECT_EQ(read.refusal, c.refusal) << c.name;
        EXPECT_EQ(read.bytes, c.bytes) << c.name;
    }
    // The open itself reports the link it refuses.
    EXPECT_EQ(failure_of([&] { open_for_reading(temp / "link", Links::refuse); }), os_message(ELOOP, temp / "link"));
}

// A file over several huge pages is read whole into its advised buffer, byte for byte.
TEST(ReadRegularFile, ReadsALargeFileWhole) {
    TempDir temp;
    std::string bytes(5 * 1048576 + 3, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 253);
    write_file(temp / "large", bytes);
    const RegularFileRead read = read_regular_file(temp / "large", bytes.size(), Links::refuse);
    EXPECT_EQ(read.refusal, RegularFileRead::Refusal::none);
    EXPECT_TRUE(read.bytes == bytes);
}

}  // namespace
}  // namespace orvo
