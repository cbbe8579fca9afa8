#include "manager/package_source.hpp"

#include <vector>

#include "foundation/json.hpp"
#include "foundation/text.hpp"
#include "manager/errors.hpp"
#include "probe/package/package_layout.hpp"

namespace orvo::manager {

PackageSource::PackageSource(std::string_view bytes) : reader_(bytes) {
    manifest_ = json_loads_strict(member("manifest.json"), "manifest");
}

bool PackageSource::has_portrait() const {
    const JsonValue* schema = manifest_.find("schema");
    return schema != nullptr && probe::_is_identity_schema(*schema);
}

std::string_view PackageSource::member(std::string_view name) const {
    if (auto found = members_.find(name); found != members_.end()) return found->second;
    for (const auto& entry : reader_.entries()) {
        if (entry.name != name) continue;
        // A verified package keeps every member within its cap. The source behind an installed cache is opened
        // before any verification, to recognise its digest: a member declaring more is refused, not inflated.
        if (entry.uncompressed_size > probe::_package_member_cap(name)) {
            throw ManagerError("source package member " + orvo::quoted(name) + " exceeds its size cap");
        }
        // Canonical members are stored: they are viewed where they lie, checked, never copied. Anything else
        // is read out once and kept.
        std::optional<std::string_view> bytes = reader_.stored_view(entry);
        if (!bytes) bytes = read_out_.emplace_back(reader_.read_declared(entry));
        return members_.emplace(std::string(name), *bytes).first->second;
    }
    throw ManagerError("source package has no member " + orvo::quoted(name));
}

bool PackageSource::member_present(std::string_view name) const {
    for (const auto& entry : reader_.entries()) {
        if (entry.name == name) return true;
    }
    return false;
}

compiler::SourceDigest _compiler_source_digest(const PackageSource& source, std::string_view compiler_id) {
    const JsonValue* schema = source.manifest().find("schema");
    static const JsonValue no_schema;
    std::vector<compiler::SourceMember> members;
    for (auto name : probe::package_members_for_schema(schema != nullptr ? *schema : no_schema, false)) {
        members.push_back({name, source.member(name)});
    }
    return compiler::source_digest(members, compiler_id);
}

std::set<std::string> _compatible_source_digests(const PackageSource& source) {
    auto hex = [](const compiler::SourceDigest& digest) {
        return hex_lower(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    };
    std::set<std::string> digests{hex(_compiler_source_digest(source))};
    for (auto id : compiler::LEGACY_COMPILER_IDS) digests.insert(hex(_compiler_source_digest(source, id)));
    return digests;
}

}  // namespace orvo::manager
