/*
 * Dispatches a parsed command to its manager operation by name, passing positional arguments, the
 * directory and any numeric or tool arguments the command takes. Names are compared one after
 * another, and the first match returns that operation's report. A name with no branch ends in
 * not_available, which throws a ManagerError, so run_operation either returns a report or throws.
 * Operation failures propagate unchanged; no branch catches anything.
 */
#include "manager/operations.hpp"

#include "manager/adapter_output.hpp"
#include "manager/authoring_conversion.hpp"
#include "manager/candidate.hpp"
#include "manager/clean.hpp"
#include "manager/enable.hpp"
#include "manager/errors.hpp"
#include "manager/failed_imports.hpp"
#include "manager/generate_lods.hpp"
#include "manager/launcher_fields.hpp"
#include "manager/listing.hpp"
#include "manager/manifest_revisions.hpp"
#include "manager/raw_intake.hpp"
#include "manager/remove.hpp"
#include "manager/retained_revision.hpp"
#include "manager/revision_export.hpp"
#include "manager/revision_listing.hpp"
#include "manager/tool_info.hpp"
#include "manager/workshop_build.hpp"

namespace orvo::manager {
namespace {

// Declared [[noreturn]] so that run_operation can end with this call instead of a return
// statement.
[[noreturn]] void not_available(const Invocation& invocation) {
    throw ManagerError("command '" + std::string(invocation.command->name) + "' is not available in this build");
}

}  // namespace

JsonValue run_operation(const Invocation& invocation) {
    // The name comes from the invocation's command descriptor, which must therefore be set.
    const std::string_view name = invocation.command->name;
    // tool-info is the only command that uses no arguments and no directory.
    if (name == "tool-info") return tool_info();
    // inspect, prepare, convert-authoring-source, generate-lods and
    // extract-reviewed-adapter-output never dereference invocation.directory; every other branch
    // does, so those commands need a directory.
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
    if (name == "list") return list_installed(*invocation.directory);
    if (name == "revisions") return list_revisions(invocation.argument(0), *invocation.directory);
    if (name == "write-revision-index") {
        return write_revision_index(invocation.argument(0), *invocation.directory, invocation.argument(1));
    }
    if (name == "restore")
        return restore_revision(invocation.argument(0), invocation.argument(1), *invocation.directory);
    if (name == "rebuild") return rebuild_current(invocation.argument(0), *invocation.directory);
    if (name == "export") {
        return export_revision(invocation.argument(0), invocation.argument(1), *invocation.directory,
                               invocation.argument(2));
    }
    if (name == "export-portable") {
        return export_portable_revision(invocation.argument(0), invocation.argument(1), *invocation.directory,
                                        invocation.argument(2));
    }
    if (name == "write-raw-glb-index") {
        return write_raw_glb_index(invocation.argument(0), *invocation.directory, invocation.argument(1));
    }
    if (name == "failed-imports") return list_failed_imports(*invocation.directory);
    if (name == "write-failure-index") return write_failure_index(*invocation.directory, invocation.argument(0));
    if (name == "retry-failed-import") return retry_failed_import(invocation.argument(0), *invocation.directory);
    if (name == "forget-failed-import") return forget_failed_import(invocation.argument(0), *invocation.directory);
    if (name == "export-failed-import-report") {
        return export_failed_import_report(invocation.argument(0), *invocation.directory, invocation.argument(1));
    }
    // enable and disable share set_enabled and differ only in the flag.
    if (name == "enable") return set_enabled(invocation.argument(0), *invocation.directory, true);
    if (name == "disable") return set_enabled(invocation.argument(0), *invocation.directory, false);
    if (name == "remove") return remove(invocation.argument(0), *invocation.directory);
    if (name == "clean") return clean(*invocation.directory);
    if (name == "convert-authoring-source")
        return convert_authoring_source(invocation.argument(0), invocation.argument(1));
    if (name == "generate-lods") {
        // The LOD tool is passed separately from the four positional arguments.
        return generate_lod_glb(invocation.argument(0), invocation.argument(1), invocation.argument(2),
                                invocation.argument(3), invocation.lod_tool);
    }
    if (name == "write-adapter-output-index") {
        return write_adapter_output_index(invocation.argument(0), *invocation.directory, invocation.argument(1));
    }
    if (name == "extract-reviewed-adapter-output") {
        return extract_reviewed_adapter_output(invocation.argument(0), invocation.argument(1), invocation.argument(2),
                                               invocation.argument(3));
    }
    if (name == "build-raw-glb") {
        // The whole argument vector goes to the decoder, together with argument 13 read as an
        // integer and argument 14 read as a number.
        RawIntakeFields fields = decode_raw_intake_fields(invocation.arguments, invocation.integer_argument(13),
                                                          invocation.number_argument(14));
        return build_raw_glb_candidate(fields, *invocation.directory);
    }
    if (name == "revise-identity" || name == "revise-identity-rgba") {
        // Arguments 2, 3 and 4 become red, green and blue, the order revise_identity expects;
        // range checks happen there, in _checked_minimap_rgb.
        const std::array<long long, 3> colour = {invocation.integer_argument(2), invocation.integer_argument(3),
                                                 invocation.integer_argument(4)};
        if (name == "revise-identity") {
            return revise_identity(invocation.argument(0), invocation.argument(1), colour, *invocation.directory);
        }
        // The RGBA variant decodes argument 1 into canvas bytes here; PNG encoding happens in
        // revise_identity_rgba.
        return revise_identity_rgba(invocation.argument(0), decode_rgba_canvas(invocation.argument(1)), colour,
                                    *invocation.directory);
    }
    if (name == "revise-profile") {
        // Every argument after the id and the donor is a vehicle. For example, {id, donor, a, b}
        // gives the vehicles {a, b}, and exactly two arguments give an empty list.
        const std::vector<std::string> vehicles(invocation.arguments.begin() + 2, invocation.arguments.end());
        return revise_profile(invocation.argument(0), invocation.argument(1), vehicles, *invocation.directory);
    }
    if (name == "revise-rig") return revise_rig(invocation.argument(0), invocation.argument(1), *invocation.directory);
    if (name == "build-draft") {
        return build_workshop_draft(invocation.argument(0), invocation.argument(1), *invocation.directory);
    }
    // Reached only by a name that matched no branch above.
    not_available(invocation);
}

}  // namespace orvo::manager
