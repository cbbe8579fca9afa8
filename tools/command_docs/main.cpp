// Build-time generator of orvo-character(1) and of its bash completion.
//
//   orvo-character-docs man OUTPUT VERSION DATE TOOL_DIRECTORY SAMPLE_PACKAGE
//   orvo-character-docs bash-completion OUTPUT
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "command_docs.hpp"

namespace {

// Binary mode writes the bytes unchanged, and checking the stream after close reports any failure
// to open, write or flush as status 1.
int write_output(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::cerr << "orvo-character-docs: cannot write " << path << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

// Only these exact argument counts are accepted; anything else prints the usage and returns 2.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 6 && args[0] == "man") {
        // The braces build PackagedPaths in field order: tool directory, then sample package.
        return write_output(args[1], orvo::command_docs::man_page(args[2], args[3], {args[4], args[5]}));
    }
    if (args.size() == 2 && args[0] == "bash-completion") {
        return write_output(args[1], orvo::command_docs::bash_completion());
    }
    std::cerr << "usage: orvo-character-docs man OUTPUT VERSION DATE TOOL_DIRECTORY SAMPLE_PACKAGE\n"
                 "       orvo-character-docs bash-completion OUTPUT\n";
    return 2;
}
