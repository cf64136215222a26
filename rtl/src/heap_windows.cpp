// The heap routine on the process heap of Windows, which the C run-time allocates from.

#include "rtl/heap.h"

#include <windows.h>

void ReturnFreedMemory() {
    (void)HeapCompact(GetProcessHeap(), 0);
}
