// Heap accounting for a benchmark program: the bytes live now and the highest value since the program
// last stored g_live into g_peak, so that one step's own peak can be told apart from the inputs it is
// given. Include from exactly one file of a program: it replaces the global operator new and delete.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

inline std::atomic<std::size_t> g_live{0};
inline std::atomic<std::size_t> g_peak{0};

void* operator new(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    const std::size_t live = g_live.fetch_add(malloc_usable_size(block)) + malloc_usable_size(block);
    std::size_t peak = g_peak.load();
    while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
    }
    return block;
}
void operator delete(void* block) noexcept {
    if (block == nullptr) return;
    g_live.fetch_sub(malloc_usable_size(block));
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    operator delete(block);
}
