// Advice to the kernel about large in-memory buffers.
#pragma once

#include <cstddef>
#include <string>

namespace orvo {

// Asks for transparent huge pages for the whole 2 MiB pages inside [data, data + length), before the buffer
// is first written. On a machine where every fresh page costs a fault (and, virtualised, an exit), filling
// a buffer of hundreds of megabytes is dominated by those faults; huge pages take one per 2 MiB. Only
// advice: the bytes and their meaning are unchanged, and a kernel without huge pages ignores it.
void prefer_huge_pages(void* data, std::size_t length);

// `length` zero bytes in a buffer that asked for huge pages before they were written.
std::string zero_filled_string(std::size_t length);

}  // namespace orvo
