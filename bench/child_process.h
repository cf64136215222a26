// Starting the bench's helper processes, through the spawn routine the tests use as well.
#pragma once

#include "tests/support/process/spawn_process.h"

#include <string>
#include <vector>

namespace bench {

using ChildProcess = process_support::Spawned;

/// Starts program with args, with pipes from its stdout and stderr when captureOutput.
inline ChildProcess Spawn(const std::string& program, const std::vector<std::string>& args,
                          bool captureOutput) {
    using process_support::Sink;
    const Sink sink = captureOutput ? Sink::Pipe() : Sink::Inherit();
    return process_support::Spawn(program, args, sink, sink);
}

using process_support::SelfExecutable;
using process_support::WaitForExit;

} // namespace bench
