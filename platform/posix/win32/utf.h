// Conversions between the layer's 8-bit strings (UTF-8) and UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace nolvar::win32 {

/// Linux file names are bytes, not necessarily UTF-8. Each byte that is not part of valid
/// UTF-8 becomes the lone low surrogate U+DC80..U+DCFF (0x80..0xFF), which Utf16ToUtf8 turns
/// back into that very byte, so every name survives the trip through UTF-16 unchanged.
void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out);
std::u16string Utf8ToUtf16(std::string_view utf8);

/// UTF-16 to UTF-8. An escaped byte (a lone U+DC80..U+DCFF) becomes that byte again; any other
/// unpaired surrogate becomes defaultChar, and *usedDefault (when given) tells whether it did.
std::string Utf16ToUtf8(std::u16string_view utf16, std::string_view defaultChar = "?",
                        bool* usedDefault = nullptr);

} // namespace nolvar::win32
