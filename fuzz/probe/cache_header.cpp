// The compiled cache's header test on arbitrary bytes, as the character library applies it (current
// version only) and as the package check does (first version too). Whatever the library accepts, the
// package check accepts as well.
#include "probe/package/cache_header.hpp"

#include "fuzz_target.hpp"

ORVO_FUZZ_TARGET() {
    using orvo::probe::CacheVersions;
    const bool current = orvo::probe::cache_header_valid(bytes, CacheVersions::current_only);
    const bool either = orvo::probe::cache_header_valid(bytes, CacheVersions::current_or_v1);
    if (current && !either) orvo::fuzz::fault("a current cache header is refused by the package check", {});
    return either ? orvo::fuzz::Outcome::accepted : orvo::fuzz::Outcome::refused;
}
