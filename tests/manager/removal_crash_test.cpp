// Crash safety of remove and clean, measured: the tool is killed with SIGKILL at every point where it writes,
// and the next run must restore or finish, so that the files equal the state before or after, never a mix,
// and nothing is lost.
#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

#include "manager/clean.hpp"
#include "manager/directory.hpp"
#include "manager/remove.hpp"
#include "manager/support/character_directory_test.hpp"
#include "manager/support/installed_fixture.hpp"
#include "manager/support/sample_package.hpp"
#include "support/paths.hpp"

namespace orvo::manager {
namespace {
namespace fs = std::filesystem;
using test::directory_snapshot;
using test::failure_of;
using test::quarantines_in;
using test::texts;
using test::write_cache;
using test::write_revision;
using Snapshot = std::map<std::string, std::string>;

test::ToolRun run_hooked(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment) {
    return test::run_program(ORVO_HOOKED_TOOL, args, environment);
}

class RemovalCrash : public test::CharacterDirectoryTest {
   protected:
    // "abc" with revisions tagged `tags` (the cache from the last), and the bystander "abc.x", whose files
    // share abc's name prefix.
    void arrange(const std::vector<std::string>& tags) {
        for (const std::string& tag : tags) write_revision(directory_, "abc", tag);
        write_cache(directory_, "abc", tags.back());
        write_revision(directory_, "abc.x", "x");
        write_cache(directory_, "abc.x", "x");
        fs::create_directory(directory_ / ".failed-character-imports");
    }

    test::ToolRun killed_at(const std::string& point, const std::vector<std::string>& command) {
        std::vector<std::string> args{"--directory", directory_.string()};
        args.insert(args.end(), command.begin(), command.end());
        return run_hooked(args, {{"ORVO_TEST_KILL_AT", point}});
    }

    // Every file of `before` is still somewhere, with its bytes: in the directory or in a quarantine.
    void expect_nothing_lost(const Snapshot& before) {
        Snapshot everywhere = directory_snapshot(directory_);
        for (const std::string& quarantine : quarantines_in(directory_)) {
            for (const auto& [name, bytes] : directory_snapshot(directory_ / quarantine))
                everywhere.emplace(name, bytes);
        }
        for (const auto& [name, bytes] : before) {
            const auto found = everywhere.find(name);
            if (found == everywhere.end()) {
                ADD_FAILURE() << name << " was lost";
            } else {
                EXPECT_EQ(found->second, bytes) << name;
            }
        }
    }

    // The lock a killed run leaves is removed by a person; then clean restores or finishes.
    JsonValue recover() {
        fs::remove(directory_ / std::string(LOCK_NAME));
        const JsonValue cleaned = clean(directory_);
        EXPECT_TRUE(texts(cleaned.find("recovery_pending")).empty());
        EXPECT_TRUE(quarantines_in(directory_).empty());
        return cleaned;
    }
};

Snapshot without_id_abc(Snapshot files) {
    std::erase_if(files, [](const auto& file) {
        const std::string& name = file.first;
        return name.starts_with("abc.") && !name.starts_with("abc.x.");
    });
    return files;
}

// The points where remove of three files writes, and whether the removal is committed once killed there.
struct Point {
    const char* name;
    bool committed;
};

const Point REMOVE_POINTS[] = {
    {"quarantine-created", false}, {"exclusive-staged", false}, {"journal-written", false}, {"file-moved-1", false},
    {"file-moved-2", false},       {"file-moved-3", false},     {"journal-staged", false},  {"journal-replaced", true},
    {"file-deleted-1", true},      {"file-deleted-2", true},    {"file-deleted-3", true},
};

TEST_F(RemovalCrash, RemoveKilledAtEveryWritePoint) {
    for (const Point& point : REMOVE_POINTS) {
        SCOPED_TRACE(point.name);
        start_over();
        arrange({"1"});
        const Snapshot before = directory_snapshot(directory_);
        EXPECT_EQ(killed_at(point.name, {"remove", "abc"}).status, 128 + SIGKILL);
        if (!point.committed) expect_nothing_lost(before);
        recover();
        EXPECT_EQ(directory_snapshot(directory_), point.committed ? without_id_abc(before) : before);
    }
}

// Clean of two stale revisions (four files); whenever it is killed, the next clean ends in the same state.
const Point CLEAN_POINTS[] = {
    {"quarantine-created", false}, {"exclusive-staged", false}, {"journal-written", false}, {"file-moved-1", false},
    {"file-moved-2", false},       {"file-moved-4", false},     {"journal-staged", false},  {"journal-replaced", true},
    {"file-deleted-1", true},      {"file-deleted-4", true},
};

TEST_F(RemovalCrash, CleanKilledAtEveryWritePoint) {
    start_over();
    arrange({"1", "2", "3"});
    ASSERT_EQ(texts(clean(directory_).find("removed")).size(), 4u);
    const Snapshot after = directory_snapshot(directory_);
    for (const Point& point : CLEAN_POINTS) {
        SCOPED_TRACE(point.name);
        start_over();
        arrange({"1", "2", "3"});
        const Snapshot before = directory_snapshot(directory_);
        EXPECT_EQ(killed_at(point.name, {"clean"}).status, 128 + SIGKILL);
        if (!point.committed) expect_nothing_lost(before);
        const JsonValue cleaned = recover();
        EXPECT_EQ(texts(cleaned.find("removed")).size(), point.committed ? 0u : 4u);
        EXPECT_EQ(directory_snapshot(directory_), after);
    }
}

// Recovery itself killed midway: the next clean goes on where it stopped.
TEST_F(RemovalCrash, RecoveryKilledMidway) {
    const struct {
        const char* removal_killed_at;
        const char* recovery_killed_at;
        bool committed;
    } cases[] = {
        {"file-moved-3", "recovery-restored-1", false},
        {"file-moved-2", "recovery-restored-2", false},
        {"file-deleted-1", "recovery-deleted-1", true},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.recovery_killed_at);
        start_over();
        arrange({"1"});
        const Snapshot before = directory_snapshot(directory_);
        EXPECT_EQ(killed_at(item.removal_killed_at, {"remove", "abc"}).status, 128 + SIGKILL);
        fs::remove(directory_ / std::string(LOCK_NAME));
        EXPECT_EQ(killed_at(item.recovery_killed_at, {"clean"}).status, 128 + SIGKILL);
        if (!item.committed) expect_nothing_lost(before);
        recover();
        EXPECT_EQ(directory_snapshot(directory_), item.committed ? without_id_abc(before) : before);
    }
}

// A killed removal followed by a successful one: the first run's armed files are removed with the rest, and
// a later clean does not bring the character back.
TEST_F(RemovalCrash, ASecondRemoveTakesWhatAKilledOneLeftArmed) {
    arrange({"1"});
    const Snapshot before = directory_snapshot(directory_);
    EXPECT_EQ(killed_at("file-moved-2", {"remove", "abc"}).status, 128 + SIGKILL);
    fs::remove(directory_ / std::string(LOCK_NAME));
    const JsonValue removed = remove("abc", directory_);
    EXPECT_EQ(texts(removed.find("removed")).size(), 3u);
    const JsonValue cleaned = recover();
    EXPECT_TRUE(texts(cleaned.find("recovered_files")).empty());
    EXPECT_EQ(directory_snapshot(directory_), without_id_abc(before));
}

TEST_F(RemovalCrash, ConcurrentRunsOneHoldsTheLockNothingIsLost) {
    arrange({"1", "2"});
    const fs::path package = *temp_ / "sample.orvochar";
    test::build_sample_package(package);
    const Snapshot before = directory_snapshot(directory_);
    const fs::path paused = *temp_ / "paused", resume = *temp_ / "resume";
    auto first = std::async(std::launch::async, [&] {
        return run_hooked({"--directory", directory_.string(), "remove", "abc"},
                          {{"ORVO_TEST_PAUSE_AT", "file-moved-1"},
                           {"ORVO_TEST_PAUSED", paused.string()},
                           {"ORVO_TEST_RESUME", resume.string()}});
    });
    for (int i = 0; i < 6000 && !fs::exists(paused); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(paused));
    const std::string lock_message(LOCK_HELD_MESSAGE);
    EXPECT_EQ(failure_of([&] { clean(directory_); }), lock_message);
    EXPECT_EQ(failure_of([&] { remove("abc.x", directory_); }), lock_message);
    const test::ToolRun install = test::run_tool({"--directory", directory_.string(), "install", package.string()});
    EXPECT_EQ(install.result.find("error")->as_string(), lock_message);
    test::write_file(resume, "go");
    const test::ToolRun removed = first.get();
    EXPECT_EQ(removed.status, 0) << removed.out;
    EXPECT_EQ(directory_snapshot(directory_), without_id_abc(before));
    EXPECT_FALSE(fs::exists(directory_ / std::string(LOCK_NAME)));
}

}  // namespace
}  // namespace orvo::manager
