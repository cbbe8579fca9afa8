#include "foundation/memory_advice.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

namespace orvo {
namespace {

constexpr std::size_t MIB = std::size_t{1} << 20;

// The advice covers only whole huge pages inside the buffer: the sizes straddle those edges.
TEST(ZeroFilledString, HoldsExactlyTheZerosAskedFor) {
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, 2 * MIB - 1, 2 * MIB, 4 * MIB + 7}) {
        const std::string bytes = zero_filled_string(length);
        ASSERT_EQ(bytes.size(), length);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; })) << length;
    }
}

// Advice on memory the caller already wrote leaves the bytes as they were.
TEST(PreferHugePages, KeepsWrittenBytes) {
    std::string bytes(6 * MIB + 3, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
    const std::string before = bytes;
    prefer_huge_pages(bytes.data() + 1, bytes.size() - 1);
    EXPECT_EQ(bytes, before);
}

}  // namespace
}  // namespace orvo
