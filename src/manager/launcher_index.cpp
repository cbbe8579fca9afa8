#include "manager/launcher_index.hpp"

#include <system_error>

namespace orvo::manager {
namespace fs = std::filesystem;

bool is_launcher_index_path(const fs::path& resolved_directory, const fs::path& index_path,
                            std::string_view index_name) {
    std::error_code error;
    const fs::path parent = fs::canonical(index_path.parent_path().empty() ? "." : index_path.parent_path(), error);
    return !error && parent == resolved_directory && index_path.filename() == index_name;
}

}  // namespace orvo::manager
