// Unbuffered, complete writes: the one loop behind the log's and the console program's output.
#pragma once

#include "rtl/file_routines.h"

#include <cstddef>
#include <string_view>

/// How a write ended.
enum class WriteResult {
    Written, ///< every byte was written
    Closed,  ///< the reader has gone (a broken pipe): nobody will read any further byte
    Stopped, ///< stop became readable first; the bytes may be cut short
    Failed,  ///< any other error; the system's last error tells which
};

/// Writes all of bytes to file, resuming after partial writes and interruptions. A broken
/// pipe's signal must be ignored for a vanished reader to come back as Closed instead of
/// ending the process. With a stop handle, a piece that file cannot take at once waits until
/// it can or stop is readable, so a reader that stops reading cannot keep the caller from
/// seeing a stop request. done, when given, gets how many bytes went out, whatever the result.
WriteResult WriteAll(TFileHandle::Native file, std::string_view bytes,
                     TFileHandle::Native stop = TFileHandle::None, std::size_t* done = nullptr);
