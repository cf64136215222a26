// What "delete" asks before a file is quarantined, from a test of the file reached without
// following any link: the answer then holds for that very file only.
#pragma once

#include "rtl/file_routines.h"

#include <string>

/// The question about path and the file it was about.
struct QuarantineQuestion {
    std::string text;
    bool found = false; ///< whether a regular file stood at path when it was tested
    TFileStatus tested; ///< that file, when found

    /// Whether an answer to this question holds for what other found.
    bool SameAs(const QuarantineQuestion& other) const {
        return text == other.text && found == other.found &&
               (!found || tested.SameFileAs(other.tested));
    }
};

/// Tests the file at path through a handle and words the question: whether it still carries
/// the header, and that a file with other names is copied and only this name removed. Raises
/// Exception saying why when a symbolic link stands on the way to it.
QuarantineQuestion AskAboutQuarantine(const std::string& path);
