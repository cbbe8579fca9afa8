// The members of an already verified source package, read from the very bytes that were verified.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "compiler/source_digest.hpp"
#include "foundation/json_value.hpp"
#include "probe/zip/zip_reader.hpp"

namespace orvo::manager {

class PackageSource {
   public:
    // `bytes` must outlive the object. Failures are the ZIP reader's and the JSON reader's.
    explicit PackageSource(std::string_view bytes);

    // The strictly decoded manifest (label "manifest").
    const JsonValue& manifest() const { return manifest_; }
    // Whether the schema carries a portrait (v3 to v5).
    bool has_portrait() const;
    // A member's bytes, checked once and valid as long as the object and the package bytes (a model is checked
    // once for both the digest and the compiler): a stored member is a view into the package bytes, any other
    // is read out once. ManagerError when the package has no such member or one declaring more than the
    // package format's cap for its name.
    std::string_view member(std::string_view name) const;
    // Whether the central directory names the member (a portable package's "compiled.orcc"); reads nothing.
    bool member_present(std::string_view name) const;

   private:
    probe::ZipReader reader_;
    JsonValue manifest_;
    mutable std::map<std::string, std::string_view, std::less<>> members_;
    // Members that are not stored, as read out (a deque keeps them in place as it grows).
    mutable std::deque<std::string> read_out_;
};

// The cache source digest of a package for one compiler: its canonical non-portable members in order.
compiler::SourceDigest _compiler_source_digest(const PackageSource& source,
                                               std::string_view compiler_id = compiler::COMPILER_ID);

// The digests for the current compiler and every legacy one, as hex.
std::set<std::string> _compatible_source_digests(const PackageSource& source);

}  // namespace orvo::manager
