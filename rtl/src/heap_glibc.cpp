// The heap routine on the GNU C library's allocator.

#include "rtl/heap.h"

#include <malloc.h>

void ReturnFreedMemory() {
    malloc_trim(0);
}
