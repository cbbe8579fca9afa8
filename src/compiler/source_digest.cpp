#include "compiler/source_digest.hpp"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "compiler/byte_writer.hpp"

namespace orvo::compiler {
namespace {

struct DigestContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

SourceDigest source_digest(std::span<const SourceMember> members, std::string_view compiler_id) {
    std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
    bool ok = context != nullptr && EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) == 1;
    auto feed = [&](std::string_view bytes) {
        ok = ok && EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) == 1;
    };
    const std::string_view zero("\0", 1);
    feed(compiler_id);
    feed(zero);
    for (const auto& member : members) {
        feed(member.name);
        feed(zero);
        std::string length;
        ByteWriter(length).u64(member.bytes.size());
        feed(length);
        feed(member.bytes);
    }
    SourceDigest digest{};
    unsigned int written = 0;
    ok = ok && EVP_DigestFinal_ex(context.get(), digest.data(), &written) == 1 && written == digest.size();
    if (!ok) throw std::runtime_error("SHA-256 computation failed");
    return digest;
}

}  // namespace orvo::compiler
