#include "rtl/sysutils.h"

std::size_t LastPathDelim(const std::string& S) {
    // Names are UTF-8, which never uses the delimiter's byte inside a multi-byte character.
    return S.rfind(PathDelim);
}
