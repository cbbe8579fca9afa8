// Table rows for the manifest validator tests: one edit of a fixture manifest and the exact lines
// the validator must return for it.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/json.hpp"
#include "probe/manifest/manifest.hpp"
#include "support/manifest_fixtures.hpp"

namespace orvo::probe {

inline JsonValue json(std::string_view text) {
    return json_loads_strict(text, "test");
}

struct ManifestCase {
    int version;
    std::string path;                // "/"-separated, see set_at
    std::optional<std::string> set;  // JSON text of the new value; nothing erases the member
    std::vector<std::string> lines;
};

inline constexpr std::nullopt_t ERASE = std::nullopt;

inline JsonValue edited(const ManifestCase& c) {
    JsonValue manifest = test::valid_manifest(c.version);
    if (c.set) {
        test::set_at(manifest, c.path, json(*c.set));
    } else {
        test::erase_at(manifest, c.path);
    }
    return manifest;
}

inline std::vector<std::string> lines_of(const JsonValue& manifest) {
    return validate_manifest(manifest, test::fixture_inspection_report());
}

// Runs every row; a failure names the row's version, path and value.
template <typename Cases>
void expect_lines(const Cases& cases) {
    for (const auto& c : cases) {
        EXPECT_EQ(lines_of(edited(c)), c.lines)
            << "v" << c.version << " " << c.path << " = " << (c.set ? *c.set : std::string("(erased)"));
    }
}

}  // namespace orvo::probe
