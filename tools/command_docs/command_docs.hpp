// The tool's manual page and shell completion, written from the front end's own command table and help
// texts so that neither can drift from what the executable accepts and shows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "manager/command_table.hpp"

namespace orvo::command_docs {

// The fixed set of values an argument takes, where there is one (LOD profiles, gameplay donors, vehicle
// names); empty for free text, paths, digests and numbers.
std::vector<std::string_view> argument_choices(const manager::ArgumentSpec& argument);

// Where the package puts things; the manual page's FILES and EXAMPLES name them.
struct PackagedPaths {
    std::string tool_directory;  // holds the executable, validators/ and helpers/
    std::string sample_package;  // the sample character's source package
};

// orvo-character(1) in roff with the man macros.
std::string man_page(std::string_view version, std::string_view date, const PackagedPaths& paths);

// A bash completion script for orvo-character that needs nothing beyond bash itself.
std::string bash_completion();

}  // namespace orvo::command_docs
