/*
 * Tests the name matching that the manifest wizard uses to pick clips and socket nodes from a
 * model's names. normalized turns a name into a key by full Unicode case folding and then keeping
 * only ASCII letters and digits. choose first looks for a key equal to an alias, trying aliases in
 * priority order, and only then for a key containing an alias; within either pass, list order
 * breaks ties. infer_fallback and infer_sockets build on choose: the fallback falls back to the
 * first clip and then to "$bind", and sockets are reported in table order with unmatched ones left
 * out.
 */
#include "wizard/name_choice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvo::wizard {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// One name and the key normalized must produce for it.
struct KeyCase {
    std::string name;
    std::string key;
};

TEST(NameKey, FoldsCaseFullyThenKeepsOnlyAsciiLettersAndDigits) {
    const KeyCase cases[] = {
        {"Hand_L", "handl"},
        {"hand.l", "handl"},
        {"Rig:LeftHand", "riglefthand"},
        {"Spine02", "spine02"},
        // Full folding turns one character into two: a simple lowercase mapping would drop the sharp s.
        {"Stra\xc3\x9f"
         "e",
         "strasse"},
        // Capital I with dot above folds to i and a combining dot; the dot is then dropped.
        {"\xc4\xb0"
         "dle",
         "idle"},
        // Letters outside ASCII fold but are not kept.
        {"\xce\xa9mega", "mega"},
        {"  ", ""},
        {"", ""},
    };
    // The name is printed on failure so that the failing case can be identified.
    for (const auto& c : cases) EXPECT_EQ(normalized(c.name), c.key) << c.name;
}

// chosen is empty when no name matches any alias.
struct ChoiceCase {
    const char* why;
    std::vector<std::string> named;
    std::vector<std::string_view> aliases;
    std::optional<std::string> chosen;
};

TEST(Choose, ExactMatchesOfEveryAliasComeBeforeAnySubstringMatch) {
    // Copied into a vector because ChoiceCase stores its aliases as a vector of string views.
    const std::vector<std::string_view> fallback(FALLBACK_CLIP_ALIASES.begin(), FALLBACK_CLIP_ALIASES.end());
    const ChoiceCase cases[] = {
        {"no key equals an alias; the substring of the first alias wins", {"Walk", "Idle_Loop"}, fallback, "Idle_Loop"},
        {"an exact key beats an earlier substring match", {"idle_alt", "Idle"}, fallback, "Idle"},
        {"an exact match of a later alias beats a substring match of an earlier one",
         {"idle_pose", "Default"},
         fallback,
         "Default"},
        {"an exact match of a lower-priority alias still counts", {"run", "Default"}, fallback, "Default"},
        {"alias priority beats list order among exact matches", {"Turn", "Steer"}, {"steer", "turn", "drive"}, "Steer"},
        {"alias priority beats list order among substring matches",
         {"TurnLeft", "SteerWheel"},
         {"steer", "turn", "drive"},
         "SteerWheel"},
        {"the first of several names with the same key", {"hand_l", "Hand.L"}, {"handl"}, "hand_l"},
        {"a substring alone maps a clip", {"Backflip"}, {"reverse", "backward", "back"}, "Backflip"},
        {"nothing matches", {"Walk", "Run"}, fallback, std::nullopt},
        {"an empty list", {}, fallback, std::nullopt},
    };
    // choose returns an optional name, so nullopt is compared directly for the no-match cases.
    for (const auto& c : cases) EXPECT_EQ(choose(c.named, c.aliases), c.chosen) << c.why;
}

// Each CLIP_ALIASES row pairs a semantic name with its own aliases; a row enters mapped only when
// choose finds a clip, and the expected order is the table's row order.
TEST(Choose, MapsEachClipSemanticThroughItsOwnAliases) {
    const std::vector<std::string> clips = {"Drive_Loop", "Backflip",  "Turbo",   "Hit_React", "Throw",
                                            "Spinning",   "Jump",      "Land",    "Victory",   "Sad",
                                            "Idle",       "HoverPose", "Selected"};
    std::vector<std::pair<std::string, std::string>> mapped;
    for (const auto& row : CLIP_ALIASES) {
        if (auto clip = choose(clips, row.aliases)) mapped.emplace_back(row.name, *clip);
    }
    EXPECT_THAT(
        mapped,
        ElementsAre(Pair("race.steer", "Drive_Loop"), Pair("race.reverse", "Backflip"), Pair("race.boost", "Turbo"),
                    Pair("race.damage", "Hit_React"), Pair("race.item", "Throw"), Pair("race.spin", "Spinning"),
                    Pair("race.airborne", "Jump"), Pair("race.land", "Land"), Pair("race.finish_win", "Victory"),
                    Pair("race.finish_lose", "Sad"), Pair("select.idle", "Idle"), Pair("select.hover", "HoverPose"),
                    Pair("select.confirm", "Selected")));
}

// First a name matching a fallback alias, then the first clip in list order, then "$bind" when
// there are no clips.
TEST(Inference, FallbackIsTheAliasChoiceThenTheFirstClipThenTheBindPose) {
    EXPECT_EQ(infer_fallback(std::vector<std::string>{"Walk", "Rest_Pose"}), "Rest_Pose");
    EXPECT_EQ(infer_fallback(std::vector<std::string>{"Walk", "Run"}), "Walk");
    EXPECT_EQ(infer_fallback(std::vector<std::string>{}), "$bind");
}

TEST(Inference, SocketsFollowTheTableOrderAndPreferExactKeys) {
    // "Armature" is an exact alias of the seat, so the earlier substring hit "RootNode" loses to it; likewise
    // "Neck" (an exact alias of the head) beats "Head_End", which only contains one.
    const std::vector<std::string> nodes = {"RootNode", "Armature",  "Neck",      "Head_End",
                                            "Hand_L",   "RightHand", "foot.left", "Foot_R"};
    // Sockets come out in table order regardless of node order: seat, head, both hands, then both
    // feet.
    EXPECT_THAT(infer_sockets(nodes), ElementsAre(Pair("seat", "Armature"), Pair("head", "Neck"),
                                                  Pair("hand.left", "Hand_L"), Pair("hand.right", "RightHand"),
                                                  Pair("foot.left", "foot.left"), Pair("foot.right", "Foot_R")));
    // A node named Root becomes the seat when no key equals a seat alias.
    EXPECT_THAT(infer_sockets(std::vector<std::string>{"Root", "Spine"}), ElementsAre(Pair("seat", "Root")));
    // With no matches at all the result is empty rather than holding placeholder entries.
    EXPECT_TRUE(infer_sockets(std::vector<std::string>{"Spine", "Tail"}).empty());
}

}  // namespace
}  // namespace orvo::wizard
