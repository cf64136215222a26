// Names with a number in them, for the tests and the benchmark: both make many files and
// folders.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace testing_support {

/// stem followed by number in decimal: Numbered("f", 3) is "f3". Built by appending: the
/// shorter `"f" + std::to_string(3)` inserts the stem in front of the number, and GCC 12 at -O3
/// takes that insertion for a copy larger than any object (a false -Wstringop-overflow or
/// -Wrestrict), which breaks a release build that makes warnings errors.
template <std::integral Number> std::string Numbered(std::string_view stem, Number number) {
    std::string name(stem);
    name += std::to_string(number);
    return name;
}

} // namespace testing_support
