/*
 * Checks where a launcher index may be written and encodes free text for its fields.
 */
#include "manager/launcher_index.hpp"

#include <string>
#include <system_error>

#include "foundation/text.hpp"
#include "manager/errors.hpp"

namespace orvo::manager {
namespace fs = std::filesystem;

fs::path _launcher_index_path(const fs::path& resolved_directory, const fs::path& index_path,
                              std::string_view index_name, std::string_view refusal) {
    std::error_code error;
    // An empty parent means the working directory. canonical fails on a missing parent, which is
    // also refused. The returned path is built from resolved_directory, not from index_path.
    const fs::path parent = fs::canonical(index_path.parent_path().empty() ? "." : index_path.parent_path(), error);
    if (error || parent != resolved_directory || index_path.filename() != index_name) {
        throw ManagerError(std::string(refusal));
    }
    return resolved_directory / index_name;
}

std::string _hex_or_dash(std::string_view text) {
    return text.empty() ? std::string("-") : hex_lower(text);
}

}  // namespace orvo::manager
