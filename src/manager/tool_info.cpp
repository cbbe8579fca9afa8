/*
 * Assembles the tool-info JSON report: two schema names, the compiler identifier, the
 * frozen-layout flag from the validator installation check, and the C library version padded to
 * three parts.
 */
#include "manager/tool_info.hpp"

#include <gnu/libc-version.h>

#include <filesystem>
#include <string>

#include "compiler/source_digest.hpp"
#include "validator/installation.hpp"

namespace orvo::manager {

bool running_frozen() {
    return validator::tool_is_frozen();
}

std::string runtime_version() {
    // glibc reports "major.minor"; the micro part is then zero.
    std::string version = gnu_get_libc_version();
    int dots = 0;
    // One dot, as in "2.35", gets one ".0" and gives "2.35.0"; "2.35.1" is returned unchanged.
    for (char c : version) dots += c == '.';
    for (; dots < 2; ++dots) version += ".0";
    return version;
}

JsonValue tool_info() {
    return JsonValue::object({
        {"schema", IMPORTER_INFO_SCHEMA},
        {"manager_schema", MANAGER_SCHEMA},
        {"compiler_id", compiler::COMPILER_ID},
        {"frozen", running_frozen()},
        {"runtime_version", runtime_version()},
    });
}

}  // namespace orvo::manager
