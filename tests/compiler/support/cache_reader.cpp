/*
 * Reads a compiled runtime cache from a byte view and reports each breach of its layout as one
 * line in CacheWalk::problems. walk_cache first checks the header fields and the CRC-32 of
 * everything past the header. It then decodes each used slot of the section table into a
 * CacheSection that views its payload, checking stride, alignment, contiguity and zero padding.
 * Only when that structural pass found nothing does check_records run. Checker and
 * check_definition_records then compare string offsets, indices, ranges and value rules across
 * sections, reading records through CacheSection's little-endian accessors.
 */
#include "cache_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "probe/package/cache_header.hpp"

namespace orvo::compiler::test {
namespace {

using probe::CacheHeaderFields;
using probe::CacheSectionEntry;

// HEADER covers the fixed fields plus the whole slot table: 64 + 27 * 32 = 928 bytes, which the
// static_assert below pins.
constexpr std::size_t HEADER = probe::ORCC_HEADER_BYTES;
constexpr std::size_t SLOTS = probe::ORCC_SECTION_SLOTS;
constexpr std::size_t SLOT_BYTES = sizeof(CacheSectionEntry);
// The published layout, checked here on its own: a field that moved in the shared description would
// move for the writer too.
static_assert(HEADER == 928 && SLOTS == 27 && SLOT_BYTES == 32 && sizeof(CacheHeaderFields) == 64);
// Each field offset is pinned so that the offsetof reads in walk_cache land on the published byte
// positions.
static_assert(offsetof(CacheHeaderFields, version) == 4 && offsetof(CacheHeaderFields, header_bytes) == 8 &&
              offsetof(CacheHeaderFields, file_bytes) == 12 && offsetof(CacheHeaderFields, source_digest) == 20 &&
              offsetof(CacheHeaderFields, checksum) == 52 && offsetof(CacheHeaderFields, section_count) == 56 &&
              offsetof(CacheHeaderFields, reserved) == 60);
static_assert(offsetof(CacheSectionEntry, flags) == 4 && offsetof(CacheSectionEntry, payload_offset) == 8 &&
              offsetof(CacheSectionEntry, payload_bytes) == 16 && offsetof(CacheSectionEntry, record_count) == 24 &&
              offsetof(CacheSectionEntry, record_bytes) == 28);
// Sentinel for an absent index; index_field skips a value equal to it only where the caller passes
// it as `none`.
constexpr std::uint32_t NONE = 0xFFFFFFFF;

// Record size of each section kind, as the engine maps it.
const std::map<std::uint32_t, std::uint32_t> STRIDES = {
    {1, 1},   {2, 72},  {3, 4},   {4, 32},  {5, 80},  {6, 40},  {7, 1},   {8, 48},  {9, 16},
    {10, 68}, {11, 16}, {12, 24}, {13, 52}, {14, 64}, {15, 16}, {16, 8},  {17, 48}, {18, 64},
    {19, 24}, {20, 1},  {21, 16}, {22, 44}, {23, 16}, {24, 12}, {25, 32}, {26, 44}, {27, 16}};

// Assembles `width` bytes starting at `at` into an unsigned value, lowest byte first; bytes 0x34
// 0x12 with width 2 give 0x1234. operator[] is unchecked, so the caller keeps at + width within
// the view.
std::uint64_t le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // The cast to unsigned char comes first so a byte above 0x7F is not sign-extended into the
        // higher bits.
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return value;
}

// The kinds of a well-formed file in file order: the fixed 18, then whichever optional groups are
// present, provenance last.
bool in_file_order(const std::vector<std::uint32_t>& kinds) {
    std::size_t i = 0;
    // The first 18 entries must be exactly kinds 1 through 18 in order; a short list or any
    // mismatch fails at once.
    for (std::uint32_t kind = 1; kind <= 18; ++kind, ++i) {
        if (i >= kinds.size() || kinds[i] != kind) return false;
    }
    // Each optional group is all-or-nothing: seeing its first kind commits the walk to every
    // member in sequence, so a lone 19 without 20 and 24 fails. Groups must also come in this
    // order, since an out-of-order group is never matched and is left over for the final test.
    const std::vector<std::vector<std::uint32_t>> groups = {{19, 20, 24}, {21, 22}, {25}, {26, 27}};
    for (const auto& group : groups) {
        if (i < kinds.size() && kinds[i] == group[0]) {
            for (std::uint32_t kind : group) {
                if (i >= kinds.size() || kinds[i] != kind) return false;
                ++i;
            }
        }
    }
    // Exactly one entry, kind 23, must remain; 18 fixed kinds plus this one make 19, the lower
    // bound walk_cache puts on section_count.
    return i + 1 == kinds.size() && kinds[i] == 23;
}

// Runs per-field checks across every record of a section and appends findings to the walk's
// problems; each check does nothing when its own section is absent.
class Checker {
   public:
    explicit Checker(CacheWalk& walk) : walk_(walk) {}

    // An absent section counts as zero records, so any index or range into a missing target
    // section is reported.
    std::uint32_t count(std::uint32_t kind) const {
        const CacheSection* section = walk_.find(kind);
        return section == nullptr ? 0 : section->count;
    }

    void problem(const std::string& line) { walk_.problems.push_back(line); }

    // Every record's word at offset_in_record must be an offset into the string table (kind 1)
    // that has a zero byte at or after it, so text() can read it as a C string. Nothing is checked
    // when either section is missing.
    void string_field(std::uint32_t kind, std::size_t offset_in_record) {
        const CacheSection* section = walk_.find(kind);
        const CacheSection* strings = walk_.find(1);
        if (section == nullptr || strings == nullptr) return;
        for (std::size_t r = 0; r < section->count; ++r) {
            const std::uint32_t offset = section->u32(r, offset_in_record);
            const std::string where = "kind " + std::to_string(kind) + " record " + std::to_string(r);
            if (offset >= strings->length) {
                problem(where + " string offset " + std::to_string(offset) + " is outside the table");
            } else if (std::memchr(strings->bytes.data() + offset, 0, strings->length - offset) == nullptr) {
                problem(where + " string is not zero-terminated");
            }
        }
    }

    // An index field that must name a record of another section (or carry `none`).
    void index_field(std::uint32_t kind, std::size_t offset_in_record, std::uint32_t target,
                     std::optional<std::uint32_t> none = std::nullopt) {
        const CacheSection* section = walk_.find(kind);
        if (section == nullptr) return;
        for (std::size_t r = 0; r < section->count; ++r) {
            const std::uint32_t value = section->u32(r, offset_in_record);
            // The sentinel is exempt only when the caller supplies one; without it every value,
            // 0xFFFFFFFF included, must be a valid record index.
            if (none && value == *none) continue;
            if (value >= count(target)) {
                problem("kind " + std::to_string(kind) + " record " + std::to_string(r) + " field " +
                        std::to_string(offset_in_record) + " = " + std::to_string(value) + " is outside kind " +
                        std::to_string(target));
            }
        }
    }

    // A (first, count) pair that must lie inside another section.
    void range_field(std::uint32_t kind, std::size_t first_offset, std::size_t count_offset, std::uint32_t target) {
        const CacheSection* section = walk_.find(kind);
        if (section == nullptr) return;
        for (std::size_t r = 0; r < section->count; ++r) {
            // Both words are widened to 64 bits so first + n cannot wrap: 0xFFFFFFFF + 2 would
            // wrap to 1 in 32 bits and pass.
            const std::uint64_t first = section->u32(r, first_offset);
            const std::uint64_t n = section->u32(r, count_offset);
            // An empty range may start one past the last record: with 5 target records, first 5
            // and n 0 give 5 > 5, which is false, so it is accepted.
            if (first + n > count(target)) {
                problem("kind " + std::to_string(kind) + " record " + std::to_string(r) + " range " +
                        std::to_string(first) + "+" + std::to_string(n) + " is outside kind " + std::to_string(target));
            }
        }
    }

    // The maximum is inclusive: a maximum of 3 accepts 0 to 3 and reports 4 and above.
    void small_field(std::uint32_t kind, std::size_t offset_in_record, std::uint32_t maximum) {
        const CacheSection* section = walk_.find(kind);
        if (section == nullptr) return;
        for (std::size_t r = 0; r < section->count; ++r) {
            if (section->u32(r, offset_in_record) > maximum) {
                problem("kind " + std::to_string(kind) + " record " + std::to_string(r) + " field " +
                        std::to_string(offset_in_record) + " exceeds " + std::to_string(maximum));
            }
        }
    }

   private:
    CacheWalk& walk_;
};

// Declared ahead so check_records can run it between its two byte_range checks.
void check_definition_records(CacheWalk& walk);

// walk_cache calls this only when the structural pass left problems empty, so every section's
// length equals count times its known stride and record reads stay inside its bytes.
void check_records(CacheWalk& walk) {
    Checker check(walk);
    if (const CacheSection* strings = walk.find(1)) {
        // A leading zero gives offset 0 the empty string, and a trailing zero means every in-range
        // offset reaches a terminator. The length test comes first, so an empty table is reported
        // without calling front() or back().
        if (strings->length == 0 || strings->bytes.front() != '\0' || strings->bytes.back() != '\0') {
            walk.problems.push_back("string table must start and end with a zero byte");
        }
    }
    // Each pair is a kind and a byte offset within its record for a field holding a string-table
    // offset; kinds absent from the file are skipped by string_field.
    for (auto [kind, offset] : std::vector<std::pair<std::uint32_t, std::size_t>>{
             {5, 0},  {6, 0},  {8, 0},   {9, 0},  {11, 0}, {14, 0}, {14, 4}, {14, 12}, {15, 0}, {15, 4},
             {16, 0}, {17, 4}, {19, 20}, {24, 0}, {24, 4}, {22, 0}, {26, 0}, {23, 0},  {23, 4}, {23, 8}}) {
        check.string_field(kind, offset);
    }
    // The calls below read as (kind, byte offset, target kind). For example, a kind 4 record holds
    // a range into kind 2 at bytes 0 and 4, a range into kind 3 at bytes 8 and 12, and three
    // indices, two of which may be NONE.
    check.index_field(3, 0, 2);
    check.range_field(4, 0, 4, 2);
    check.range_field(4, 8, 12, 3);
    check.index_field(4, 16, 5, NONE);
    check.index_field(4, 20, 8);
    check.index_field(4, 24, 9, NONE);
    check.small_field(4, 28, 3);
    // A kind 5 record carries five consecutive index words at bytes 8, 12, 16, 20 and 24, each
    // naming a kind 6 record or NONE.
    for (std::size_t slot = 0; slot < 5; ++slot) check.index_field(5, 8 + 4 * slot, 6, NONE);
    check.index_field(8, 4, 8, NONE);
    check.range_field(9, 4, 8, 10);
    check.index_field(9, 12, 8);
    check.index_field(10, 0, 8);
    check.range_field(11, 8, 12, 12);
    check.index_field(12, 0, 8);
    check.small_field(12, 4, 2);
    check.small_field(12, 8, 2);
    check.range_field(12, 12, 16, 13);
    check.index_field(16, 4, 8);
    check.small_field(17, 0, 3);
    check.index_field(22, 4, 8);
    check.small_field(25, 0, 15);
    check.index_field(25, 4, 8);
    check.index_field(26, 4, 8);
    check.range_field(26, 8, 12, 27);
    check.index_field(27, 0, 8);
    check.index_field(27, 4, 26);

    // Byte ranges into the byte sections.
    auto byte_range = [&](std::uint32_t kind, std::size_t first, std::size_t length, std::uint32_t target) {
        const CacheSection* section = walk.find(kind);
        const CacheSection* data = walk.find(target);
        if (section == nullptr) return;
        for (std::size_t r = 0; r < section->count; ++r) {
            // The sum is taken in 64 bits so offset plus length cannot wrap below the target's
            // length.
            const std::uint64_t end = std::uint64_t{section->u32(r, first)} + section->u32(r, length);
            // A missing target section makes every record a problem instead of skipping the check.
            if (data == nullptr || end > data->length) {
                walk.problems.push_back("kind " + std::to_string(kind) + " record " + std::to_string(r) +
                                        " bytes lie outside kind " + std::to_string(target));
            }
        }
    };
    byte_range(6, 8, 12, 7);
    // Its findings land in problems between those of the two byte_range checks.
    check_definition_records(walk);
    byte_range(19, 8, 12, 20);

    // Primitive indices stay inside their own vertex range.
    const CacheSection* primitives = walk.find(4);
    const CacheSection* indices = walk.find(3);
    if (primitives != nullptr && indices != nullptr) {
        for (std::size_t p = 0; p < primitives->count; ++p) {
            // Words 0 and 4 give the primitive's vertex window, and words 8 and 12 give its index
            // window; a count not divisible by three is reported, but its indices are still
            // checked.
            const std::uint32_t first_vertex = primitives->u32(p, 0), vertex_count = primitives->u32(p, 4);
            const std::uint64_t first = primitives->u32(p, 8), n = primitives->u32(p, 12);
            if (n % 3 != 0) walk.problems.push_back("primitive " + std::to_string(p) + " is not a triangle list");
            // The loop also stops at indices->count, so an index range already reported by
            // range_field cannot read past the index section.
            for (std::uint64_t i = first; i < first + n && i < indices->count; ++i) {
                const std::uint32_t vertex = indices->u32(i, 0);
                // The subtraction runs only once vertex >= first_vertex holds, so it cannot wrap.
                // With first_vertex 10 and vertex_count 4, indices 10 to 13 pass and 14 fails.
                if (vertex < first_vertex || vertex - first_vertex >= vertex_count) {
                    walk.problems.push_back("primitive " + std::to_string(p) + " index leaves its vertices");
                    // Only the first stray index of each primitive is reported.
                    break;
                }
            }
        }
    }
    // The vertex contract: unit normal, unit tangent with handedness +-1, weights summing to one.
    if (const CacheSection* vertices = walk.find(2)) {
        for (std::size_t v = 0; v < vertices->count; ++v) {
            // The Euclidean length, in double, of the three consecutive floats starting at byte
            // `at`: the normal at 12 and the tangent at 24.
            auto length = [&](std::size_t at) {
                const auto x = static_cast<double>(vertices->f32(v, at));
                const auto y = static_cast<double>(vertices->f32(v, at + 4));
                const auto z = static_cast<double>(vertices->f32(v, at + 8));
                return std::sqrt(x * x + y * y + z * z);
            };
            // The handedness sits at byte 36, just after the tangent's three floats at 24 to 35,
            // and must be exactly +1 or -1.
            const float w = vertices->f32(v, 36);
            double weights = 0.0;
            // The four weights at bytes 56 to 71 are summed, and the 1e-5 tolerance applies to the
            // sum as a whole.
            for (std::size_t at = 56; at < 72; at += 4) weights += static_cast<double>(vertices->f32(v, at));
            if (std::fabs(length(12) - 1.0) > 1e-5 || std::fabs(length(24) - 1.0) > 1e-5 || (w != 1.0f && w != -1.0f) ||
                std::fabs(weights - 1.0) > 1e-5) {
                walk.problems.push_back("vertex " + std::to_string(v) + " breaks the vertex contract");
                // The scan stops at the first vertex that breaks the contract, so at most one such
                // line is reported.
                break;
            }
        }
    }
}

// The humanoid roles in identifier order.
const std::vector<std::string> ROLES = {
    "hips",      "spine",           "chest",           "head",       "upper_arm.left", "lower_arm.left",
    "hand.left", "upper_arm.right", "lower_arm.right", "hand.right", "upper_leg.left", "lower_leg.left",
    "foot.left", "upper_leg.right", "lower_leg.right", "foot.right"};

// Takes int64 so both the unsigned and the signed record reads compare exactly against the allowed
// list.
bool one_of(std::int64_t value, std::initializer_list<std::int64_t> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

// The value rules of the texture, material and character-definition records.
void check_definition_records(CacheWalk& walk) {
    // Findings use the same "kind K record R" prefix as the Checker's lines.
    auto problem = [&walk](std::uint32_t kind, std::size_t r, const std::string& what) {
        walk.problems.push_back("kind " + std::to_string(kind) + " record " + std::to_string(r) + " " + what);
    };
    // Calls check(section, r) for each record of the kind; an absent section means no calls.
    auto each = [&walk](std::uint32_t kind, const auto& check) {
        if (const CacheSection* section = walk.find(kind)) {
            for (std::size_t r = 0; r < section->count; ++r) check(*section, r);
        }
    };
    each(5, [&](const CacheSection& m, std::size_t r) {
        // Values above 7 are rejected, and so is any value whose two low bits are both set, which
        // leaves 0, 1, 2, 4, 5 and 6.
        if (m.u32(r, 4) > 7 || (m.u32(r, 4) & 3) == 3) problem(5, r, "has invalid flags");
        if (m.u32(r, 76) != 0) problem(5, r, "has a non-zero reserved word");
    });
    each(6, [&](const CacheSection& t, std::size_t r) {
        // Word 36 packs the width in its low 16 bits and the height in its high 16 bits;
        // 0x02000100 gives width 256 and height 512.
        const std::uint32_t width = t.u32(r, 36) & 0xFFFF, height = t.u32(r, 36) >> 16;
        if (!one_of(t.u32(r, 4), {1, 2})) problem(6, r, "has an unknown image type");
        if (!one_of(t.u32(r, 32), {1, 2, 4})) problem(6, r, "has an unknown role");
        if (width == 0 || height == 0 || width > 4096 || height > 4096) problem(6, r, "has invalid dimensions");
        // Words 16 and 20 share one allowed set, while words 24 and 28 each have their own.
        if (!one_of(t.i32(r, 16), {10497, 33071, 33648}) || !one_of(t.i32(r, 20), {10497, 33071, 33648}) ||
            !one_of(t.i32(r, 24), {9728, 9729, 9984, 9985, 9986, 9987}) || !one_of(t.i32(r, 28), {9728, 9729})) {
            problem(6, r, "has an invalid sampler value");
        }
    });
    each(14, [&](const CacheSection& c, std::size_t r) {
        if (c.u32(r, 8) > 9) problem(14, r, "has an unknown donor");
        if (c.u32(r, 60) > 7) problem(14, r, "has an invalid vehicle mask");
    });
    each(15, [&](const CacheSection& s, std::size_t r) {
        if (s.u32(r, 8) > 3) problem(15, r, "has invalid flags");
        // Only the first record may be the fallback (whether it is, the compile tests check).
        if (r > 0 && walk.text(s.u32(r, 0)) == "fallback") problem(15, r, "misplaces the fallback semantic");
    });
    each(17, [&](const CacheSection& a, std::size_t r) {
        // Context words must rise strictly from record to record, so a repeated value fails as
        // well as a drop.
        if (r > 0 && a.u32(r, 0) <= a.u32(r - 1, 0)) problem(17, r, "is out of context order");
        // Word 40 must be 1 exactly when the text at word 4 is "ground", and 0 otherwise.
        if (a.u32(r, 40) != (walk.text(a.u32(r, 4)) == "ground" ? 1u : 0u)) problem(17, r, "has a wrong ground flag");
        if (a.u32(r, 44) != 0) problem(17, r, "has a non-zero reserved word");
    });
    each(18, [&](const CacheSection& c, std::size_t r) {
        if (c.u32(r, 40) > 3 || c.u32(r, 44) > 1 || c.u32(r, 56) != 0 || c.u32(r, 60) != 0)
            problem(18, r, "has invalid words");
    });
    each(19, [&](const CacheSection& i, std::size_t r) {
        const CacheSection* data = walk.find(20);
        // The count test sits inside the per-record lambda, so a section with several records
        // reports a line for each one. Word 12 must equal kind 20's byte length, and word 16 must
        // have its top byte all ones.
        if (i.count != 1 || i.u32(r, 0) != 1 || i.u32(r, 4) != 1 || i.u32(r, 8) != 0 || data == nullptr ||
            i.u32(r, 12) != data->length || (i.u32(r, 16) >> 24) != 0xFF) {
            problem(19, r, "does not describe the portrait");
        }
    });
    each(24, [&](const CacheSection& n, std::size_t r) {
        if (n.count != 1 || n.u32(r, 8) != 0) problem(24, r, "is not one names record");
    });
    each(21, [&](const CacheSection& g, std::size_t r) {
        const CacheSection* roles = walk.find(22);
        // The mask has one bit per entry of ROLES, with bit 0 for hips. Word 8 and the mask's
        // population count must both equal the number of kind 22 records, and a mask above 0xFFFF
        // would name a role beyond the 16.
        const std::uint32_t mask = g.u32(r, 12);
        if (g.count != 1 || g.u32(r, 0) > 1 || g.u32(r, 4) > 1 || roles == nullptr || g.u32(r, 8) != roles->count ||
            static_cast<std::uint32_t>(std::popcount(mask)) != roles->count || mask > 0xFFFF) {
            problem(21, r, "disagrees with its roles");
        }
    });
    each(22, [&](const CacheSection& roles, std::size_t r) {
        // A role's position in ROLES is its identifier; "hand.left" is 6, so bit 6 of the mask
        // must be set.
        const auto role = std::find(ROLES.begin(), ROLES.end(), walk.text(roles.u32(r, 0)));
        const auto id = static_cast<std::uint32_t>(role - ROLES.begin());
        const CacheSection* rig = walk.find(21);
        // Record 0 of kind 21 is read whatever its count. When the name is unknown, the
        // short-circuit keeps the shift by 16 from being evaluated.
        if (role == ROLES.end() || rig == nullptr || (rig->u32(0, 12) & (1u << id)) == 0) {
            problem(22, r, "names a role outside the mask");
        } else if (r > 0 && std::find(ROLES.begin(), ROLES.end(), walk.text(roles.u32(r - 1, 0))) >= role) {
            problem(22, r, "is out of role order");
        }
        if (roles.u32(r, 8) > 1 || roles.u32(r, 12) > 1000) problem(22, r, "has invalid words");
    });
    // Each joint must lie inside its chain's range (kind 26 words 8 and 12) and store its position
    // in that chain at word 8. With a chain starting at 4 with count 3, records 4, 5 and 6 must
    // carry 0, 1 and 2.
    each(27, [&](const CacheSection& joints, std::size_t r) {
        const CacheSection* chains = walk.find(26);
        const std::uint32_t chain = joints.u32(r, 4);
        if (chains == nullptr || chain >= chains->count) return;  // reported by the index check
        const std::uint32_t first = chains->u32(chain, 8);
        if (r < first || r - first >= chains->u32(chain, 12) || joints.u32(r, 8) != r - first ||
            joints.u32(r, 12) != 0) {
            problem(27, r, "disagrees with its chain");
        }
    });
    each(23, [&](const CacheSection& p, std::size_t r) {
        if (p.u32(r, 12) != 1) problem(23, r, "has a wrong final word");
    });
}

}  // namespace

// Reads four little-endian bytes at record * stride + at, without a bounds check; callers keep
// record below count and the field within the section's bytes.
std::uint32_t CacheSection::u32(std::size_t record, std::size_t at) const {
    return static_cast<std::uint32_t>(le(bytes, record * stride + at, 4));
}
std::int32_t CacheSection::i32(std::size_t record, std::size_t at) const {
    // Reinterprets the same 32 bits as a two's-complement signed value.
    return static_cast<std::int32_t>(u32(record, at));
}
std::uint16_t CacheSection::u16(std::size_t record, std::size_t at) const {
    return static_cast<std::uint16_t>(le(bytes, record * stride + at, 2));
}
// memcpy moves the bits into a float without accessing the integer through a float pointer.
float CacheSection::f32(std::size_t record, std::size_t at) const {
    const std::uint32_t raw = u32(record, at);
    float value;
    std::memcpy(&value, &raw, sizeof value);
    return value;
}

// Linear search returning the first section of the kind. The pointer refers into `sections`, so
// growing that vector invalidates it.
const CacheSection* CacheWalk::find(std::uint32_t kind) const {
    for (const auto& section : sections) {
        if (section.kind == kind) return &section;
    }
    return nullptr;
}

// Construction copies up to the first zero byte, so it relies on a terminator at or after the
// offset inside the table; string_field reports the fields where none exists.
std::string CacheWalk::text(std::uint32_t offset) const {
    const CacheSection* strings = find(1);
    if (strings == nullptr || offset >= strings->length) return {};
    return std::string(strings->bytes.data() + offset);
}

// The returned sections view `bytes`, so the buffer must outlive the walk.
CacheWalk walk_cache(std::string_view bytes) {
    CacheWalk walk;
    // Every later fixed-offset read assumes the full 928 bytes, so nothing else is read when fewer
    // are present.
    if (bytes.size() < HEADER) {
        walk.problems.push_back("shorter than the header");
        return walk;
    }
    // A wrong magic is recorded, but the walk carries on so that further problems are still
    // listed.
    if (bytes.substr(offsetof(CacheHeaderFields, magic), sizeof(CacheHeaderFields::magic)) != "ORCC") {
        walk.problems.push_back("magic is not ORCC");
    }
    walk.version = static_cast<std::uint32_t>(le(bytes, offsetof(CacheHeaderFields, version), 4));
    walk.header_size = static_cast<std::uint32_t>(le(bytes, offsetof(CacheHeaderFields, header_bytes), 4));
    walk.file_size = le(bytes, offsetof(CacheHeaderFields, file_bytes), 8);
    walk.digest =
        std::string(bytes.substr(offsetof(CacheHeaderFields, source_digest), sizeof(CacheHeaderFields::source_digest)));
    walk.checksum = static_cast<std::uint32_t>(le(bytes, offsetof(CacheHeaderFields, checksum), 4));
    walk.section_count = static_cast<std::uint32_t>(le(bytes, offsetof(CacheHeaderFields, section_count), 4));
    if (walk.version != 2) walk.problems.push_back("version is not 2");
    if (walk.header_size != HEADER) walk.problems.push_back("header size is not 928");
    if (walk.file_size != bytes.size()) walk.problems.push_back("file size field differs from the length");
    // 1 << 30 is 1 GiB; larger files are reported but still walked.
    if (bytes.size() > (std::uint64_t{1} << 30)) walk.problems.push_back("file exceeds 1 GiB");
    if (le(bytes, offsetof(CacheHeaderFields, reserved), 4) != 0) {
        walk.problems.push_back("reserved header word is not zero");
    }
    // A count outside 19 to 27 is reported. Slots at or past section_count are then treated as
    // unused, so a count above 27 decodes all 27.
    if (walk.section_count < 19 || walk.section_count > SLOTS) walk.problems.push_back("section count out of range");
    const auto payload = bytes.substr(HEADER);
    // CRC-32 of every byte after the 928-byte header, started from zlib's initial value.
    const auto crc = static_cast<std::uint32_t>(::crc32(
        ::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(payload.data()), static_cast<uInt>(payload.size())));
    if (crc != walk.checksum) walk.problems.push_back("payload checksum does not match");

    std::vector<std::uint32_t> kinds;
    // Holds where the previous accepted section ended. It starts right after the header, so the
    // first section must begin at byte 928, which is already aligned (58 * 16).
    std::uint64_t expected_offset = HEADER;
    for (std::size_t slot = 0; slot < SLOTS; ++slot) {
        // Slot s sits at 64 + 32 * s, after the fixed header fields.
        const std::size_t at = sizeof(CacheHeaderFields) + SLOT_BYTES * slot;
        if (slot >= walk.section_count) {
            // Unused slots must be all zero bytes.
            if (bytes.substr(at, SLOT_BYTES).find_first_not_of('\0') != std::string_view::npos) {
                walk.problems.push_back("unused slot " + std::to_string(slot) + " is not zero");
            }
            continue;
        }
        CacheSection section;
        section.kind = static_cast<std::uint32_t>(le(bytes, at + offsetof(CacheSectionEntry, kind), 4));
        section.flags = static_cast<std::uint32_t>(le(bytes, at + offsetof(CacheSectionEntry, flags), 4));
        section.offset = le(bytes, at + offsetof(CacheSectionEntry, payload_offset), 8);
        section.length = le(bytes, at + offsetof(CacheSectionEntry, payload_bytes), 8);
        section.count = static_cast<std::uint32_t>(le(bytes, at + offsetof(CacheSectionEntry, record_count), 4));
        section.stride = static_cast<std::uint32_t>(le(bytes, at + offsetof(CacheSectionEntry, record_bytes), 4));
        const std::string where = "slot " + std::to_string(slot);
        const auto stride = STRIDES.find(section.kind);
        if (stride == STRIDES.end()) {
            walk.problems.push_back(where + " has unknown kind " + std::to_string(section.kind));
            // A slot of unknown kind is added to neither `sections` nor `kinds`.
            continue;
        }
        if (section.stride != stride->second) walk.problems.push_back(where + " has the wrong stride");
        if (section.flags != 0) walk.problems.push_back(where + " has flags");
        if (section.offset % 16 != 0) walk.problems.push_back(where + " is not 16-byte aligned");
        // The product is taken in 64 bits because count and stride are both 32-bit.
        if (section.length != std::uint64_t{section.count} * section.stride) {
            walk.problems.push_back(where + " length is not count times stride");
        }
        // Sections follow each other, separated only by zero padding up to the next 16-byte boundary.
        const std::uint64_t aligned = (expected_offset + 15) / 16 * 16;
        // A previous section ending at 1000 rounds up to 1008, so the next section must start
        // exactly there.
        if (section.offset != aligned) walk.problems.push_back(where + " does not start where expected");
        // Offset is checked against the size before size - offset is taken, so the test cannot
        // overflow. An out-of-file section is dropped, leaving expected_offset at the previous
        // end.
        if (section.offset > bytes.size() || section.length > bytes.size() - section.offset) {
            walk.problems.push_back(where + " lies outside the file");
            continue;
        }
        // The guard skips the padding check when a section starts before the previous end, since
        // the substr length would otherwise underflow; that start is already reported as
        // misplaced.
        if (expected_offset <= section.offset &&
            bytes.substr(expected_offset, section.offset - expected_offset).find_first_not_of('\0') !=
                std::string_view::npos) {
            walk.problems.push_back(where + " is preceded by non-zero padding");
        }
        section.bytes = bytes.substr(section.offset, section.length);
        // Only accepted sections advance expected_offset and enter `kinds` and `sections`.
        expected_offset = section.offset + section.length;
        kinds.push_back(section.kind);
        walk.sections.push_back(section);
    }
    // Trailing bytes after the last section, or a file that stops before it, are reported here.
    if (expected_offset != bytes.size()) walk.problems.push_back("file does not end with its last section");
    if (!in_file_order(kinds)) walk.problems.push_back("sections are not in file order");
    // These count rules apply only to sections that were decoded; their absence is caught by the
    // file-order check.
    if (walk.find(14) != nullptr && walk.find(14)->count != 1)
        walk.problems.push_back("character record count is not 1");
    if (walk.find(18) != nullptr && walk.find(18)->count != 1) walk.problems.push_back("calibration count is not 1");
    if (walk.find(23) != nullptr && walk.find(23)->count != 1) walk.problems.push_back("provenance count is not 1");
    if (walk.find(5) != nullptr && walk.find(5)->count == 0) walk.problems.push_back("no material record");
    if (walk.find(15) != nullptr && walk.find(15)->count == 0) walk.problems.push_back("no semantic record");
    // Record-level checks index records without bounds checks, so they run only on a walk with no
    // structural problems.
    if (walk.problems.empty()) check_records(walk);
    return walk;
}

}  // namespace orvo::compiler::test
