#include "manager/operations.hpp"

#include "manager/adapter_output.hpp"
#include "manager/candidate.hpp"
#include "manager/errors.hpp"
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
    if (name == "write-adapter-output-index") {
        return write_adapter_output_index(invocation.argument(0), *invocation.directory, invocation.argument(1));
    }
    if (name == "extract-reviewed-adapter-output") {
        return extract_reviewed_adapter_output(invocation.argument(0), invocation.argument(1), invocation.argument(2),
                                               invocation.argument(3));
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
