#include "manager/operations.hpp"

#include "manager/candidate.hpp"
#include "manager/errors.hpp"
#include "manager/generate_lods.hpp"
#include "manager/launcher_fields.hpp"
#include "manager/tool_info.hpp"

namespace orvo::manager {
namespace {

[[noreturn]] void not_available(const Invocation& invocation) {
    throw ManagerError("command '" + std::string(invocation.command->name) + "' is not available in this build");
}

}  // namespace

JsonValue run_operation(const Invocation& invocation) {
    const std::string_view name = invocation.command->name;
    if (name == "tool-info") return tool_info();
    if (name == "inspect") return inspect(invocation.argument(0));
    if (name == "write-candidate-index") {
        return write_candidate_index(invocation.argument(0), *invocation.directory, invocation.argument(1));
    }
    if (name == "install") return install(invocation.argument(0), *invocation.directory);
    if (name == "install-reviewed") {
        return install_reviewed(invocation.argument(0), *invocation.directory, invocation.argument(1),
                                invocation.argument(2));
    }
    if (name == "prepare") return prepare(invocation.argument(0), invocation.argument(1));
    if (name == "generate-lods") {
        return generate_lod_glb(invocation.argument(0), invocation.argument(1), invocation.argument(2),
                                invocation.argument(3), invocation.lod_tool);
    }
    if (name == "build-raw-glb") {
        RawIntakeFields fields = decode_raw_intake_fields(invocation.arguments, invocation.integer_argument(13),
                                                          invocation.number_argument(14));
        (void)fields;
        not_available(invocation);
    }
    if (name == "revise-identity-rgba") {
        std::string canvas = decode_rgba_canvas(invocation.argument(1));
        (void)canvas;
        not_available(invocation);
    }
    not_available(invocation);
}

}  // namespace orvo::manager
