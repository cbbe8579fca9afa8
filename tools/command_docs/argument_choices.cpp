#include "command_docs.hpp"
#include "probe/constants.hpp"

namespace orvo::command_docs {

std::vector<std::string_view> argument_choices(const manager::ArgumentSpec& argument) {
    if (argument.kind == manager::ArgumentKind::profile) {
        return {std::begin(manager::LOD_PROFILES), std::end(manager::LOD_PROFILES)};
    }
    // The arguments of revise-profile, checked there against the manifest's own vocabulary.
    if (argument.name == "donor") return {probe::GAMEPLAY_DONORS.begin(), probe::GAMEPLAY_DONORS.end()};
    if (argument.name == "vehicles") return {probe::VEHICLE_NAMES.begin(), probe::VEHICLE_NAMES.end()};
    return {};
}

}  // namespace orvo::command_docs
