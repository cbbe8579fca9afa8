#include "foundation/memory_advice.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace orvo {
namespace {

// The transparent huge page size on x86-64 and most 64-bit Arm kernels.
constexpr std::uintptr_t HUGE_PAGE_BYTES = std::uintptr_t{2} << 20;

}  // namespace

void prefer_huge_pages(void* data, std::size_t length) {
#ifdef MADV_HUGEPAGE
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    const std::uintptr_t last = (start + length) & ~(HUGE_PAGE_BYTES - 1);
    // Advice only: a kernel built without huge pages answers EINVAL, and nothing depends on the outcome.
    if (last > first) (void)::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#else
    (void)data;
    (void)length;
#endif
}

std::string zero_filled_string(std::size_t length) {
    std::string bytes;
    bytes.reserve(length);
    prefer_huge_pages(bytes.data(), length);
    bytes.assign(length, '\0');
    return bytes;
}

}  // namespace orvo
