// A strict reader for the one kind of JSON the console program writes: a flat object whose
// values are all strings. Written for the tests so that they depend on no JSON library.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace testing_support {

/// The object's members, or nullopt when text is not exactly one such object (whitespace
/// aside) in valid UTF-8. Escapes \udc80..\udcff that stand alone decode to the single bytes
/// 0x80..0xff, as the program documents for bytes that are not UTF-8.
std::optional<std::map<std::string, std::string>> parseFlatJsonObject(std::string_view text);

/// One JSON string literal, quotes included, decoded as above; nullopt when malformed.
std::optional<std::string> parseJsonString(std::string_view literal);

} // namespace testing_support
