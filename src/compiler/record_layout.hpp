// Compile-time record layouts for the runtime cache.
//
// A record type lists its fields once, in file order, as a tuple of typed fields (`fields()`); the
// packer writes exactly those fields and `record_bytes<Record>` is computed from the same tuple, so a
// static_assert against the format's published record size proves that the writer emits that many
// bytes. Records are packed little-endian with no padding between fields or records.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "compiler/byte_writer.hpp"

namespace orvo::compiler {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;
using Vec4 = std::array<double, 4>;
using Mat4 = std::array<double, 16>;

struct U16Wire {
    using value_type = std::uint16_t;
    static constexpr std::size_t bytes = 2;
    static void write(ByteWriter& out, value_type value) { out.u16(value); }
};
struct U32Wire {
    using value_type = std::uint32_t;
    static constexpr std::size_t bytes = 4;
    static void write(ByteWriter& out, value_type value) { out.u32(value); }
};
struct I32Wire {
    using value_type = std::int32_t;
    static constexpr std::size_t bytes = 4;
    static void write(ByteWriter& out, value_type value) { out.i32(value); }
};
// Held in double precision, written as the nearest binary32.
struct F32Wire {
    using value_type = double;
    static constexpr std::size_t bytes = 4;
    static void write(ByteWriter& out, value_type value) { out.f32(value); }
};

// N consecutive values of one wire type.
template <typename Wire, std::size_t N = 1>
struct Field {
    std::array<typename Wire::value_type, N> values;
    static constexpr std::size_t bytes = Wire::bytes * N;
    void write(ByteWriter& out) const {
        for (auto value : values) Wire::write(out, value);
    }
};

template <std::size_t N = 1>
using U16 = Field<U16Wire, N>;
template <std::size_t N = 1>
using U32 = Field<U32Wire, N>;
template <std::size_t N = 1>
using I32 = Field<I32Wire, N>;
template <std::size_t N = 1>
using F32 = Field<F32Wire, N>;

template <typename Tuple>
struct TupleBytes;
template <typename... Fields>
struct TupleBytes<std::tuple<Fields...>> {
    static constexpr std::size_t value = (Fields::bytes + ... + 0);
};

// Packed size of a record type, derived from the fields its writer emits.
template <typename Record>
inline constexpr std::size_t record_bytes = TupleBytes<decltype(std::declval<const Record&>().fields())>::value;

template <typename Record>
void pack_record(ByteWriter& out, const Record& record) {
    std::apply([&out](const auto&... field) { (field.write(out), ...); }, record.fields());
}

// Packs every record with its layout and concatenates them.
template <typename Record>
std::string _pack_records(const std::vector<Record>& records) {
    std::string bytes;
    bytes.reserve(records.size() * record_bytes<Record>);
    ByteWriter out(bytes);
    for (const auto& record : records) pack_record(out, record);
    return bytes;
}

}  // namespace orvo::compiler
