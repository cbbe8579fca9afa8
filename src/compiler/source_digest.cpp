#include "compiler/source_digest.hpp"

#include "compiler/byte_writer.hpp"
#include "foundation/digest.hpp"

namespace orvo::compiler {

SourceDigest source_digest(std::span<const SourceMember> members, std::string_view compiler_id) {
    // Members are fed one after another, never concatenated: a model may be 512 MiB.
    Sha256Stream sha;
    const std::string_view zero("\0", 1);
    sha.update(compiler_id);
    sha.update(zero);
    for (const auto& member : members) {
        sha.update(member.name);
        sha.update(zero);
        char length[8];
        ByteWriter(length).u64(member.bytes.size());
        sha.update(std::string_view(length, sizeof length));
        sha.update(member.bytes);
    }
    return sha.raw_digest();
}

}  // namespace orvo::compiler
