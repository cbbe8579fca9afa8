// Archives built by the tests themselves: ordinary, damaged and hostile ZIPs made with the project's
// writer and zlib, so that no stored hostile file is needed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "probe/zip/zip_writer.hpp"

namespace orvo::test {

// Raw deflate (no zlib header) of the bytes.
std::string deflate_raw(std::string_view bytes);

// A deflated entry whose header describes the bytes honestly.
probe::ZipWriteEntry deflated_entry(std::string_view name, std::string_view bytes);

// An archive of deterministic stored entries, in the order given.
std::string stored_zip(const std::vector<std::pair<std::string, std::string>>& members);

// A raw deflate stream that inflates to `zero_bytes` zero bytes (a multiple of 1 MiB) while taking
// about a thousandth of that: one independently decodable 1 MiB block, repeated.
std::string deflated_zeros(std::uint64_t zero_bytes);

}  // namespace orvo::test
