#include "rtl/src/ends_with_delimiter.h"

#include "rtl/path_delimiter.h"

bool EndsWithPathDelim(const std::string& S) {
    // Names are UTF-8, which never uses the delimiter's byte inside a multi-byte character:
    // the last byte alone decides.
    return !S.empty() && S.back() == PathDelim;
}
