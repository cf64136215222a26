// The process's heap as the system's allocator keeps it.
#pragma once

/// Hands memory that was freed but kept by the allocator back to the system; a no-op where the
/// allocator offers no way to do so.
void ReturnFreedMemory();
