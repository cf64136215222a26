#include "tests/cli/json_reader.h"

#include "base/utf8_sequence.h"

namespace testing_support {

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    bool atEnd() const { return pos_ == text_.size(); }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++pos_;
    }

    bool consume(char c) {
        if (atEnd() || peek() != c)
            return false;
        ++pos_;
        return true;
    }

    std::optional<std::string> string() {
        if (!consume('"'))
            return std::nullopt;
        std::string out;
        while (!atEnd()) {
            const unsigned char c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c < 0x20)
                return std::nullopt;
            if (c == '\\') {
                ++pos_;
                if (!escape(out))
                    return std::nullopt;
            } else if (!rawUtf8(out)) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

  private:
    char peek() const { return text_[pos_]; }

    std::optional<unsigned> hex4() {
        if (text_.size() - pos_ < 4)
            return std::nullopt;
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    bool escape(std::string& out) {
        if (atEnd())
            return false;
        const char c = text_[pos_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        const auto unit = hex4();
        if (!unit)
            return false;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            // A high surrogate must be followed by a low one; together they are one code point.
            if (!consume('\\') || !consume('u'))
                return false;
            const auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
                return false;
            nolvar::AppendUtf8(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00), out);
            return true;
        }
        if (*unit >= 0xDC80 && *unit <= 0xDCFF) {
            out += static_cast<char>(*unit - 0xDC00);
            return true;
        }
        if (*unit >= 0xDC00 && *unit <= 0xDFFF)
            return false;
        nolvar::AppendUtf8(*unit, out);
        return true;
    }

    /// Copies one raw UTF-8 sequence; false when it is not valid UTF-8.
    bool rawUtf8(std::string& out) {
        const auto byte = [&](std::size_t i) {
            return pos_ + i < text_.size() ? static_cast<unsigned char>(text_[pos_ + i]) : 0u;
        };
        const unsigned lead = byte(0);
        std::size_t length = 0;
        unsigned cp = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return false;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (byte(i) & 0x3F);
        }
        static constexpr unsigned smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        out.append(text_.substr(pos_, length));
        pos_ += length;
        return true;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
};

} // namespace

std::optional<std::map<std::string, std::string>> parseFlatJsonObject(std::string_view text) {
    Reader reader(text);
    std::map<std::string, std::string> members;
    reader.skipSpace();
    if (!reader.consume('{'))
        return std::nullopt;
    reader.skipSpace();
    if (!reader.consume('}')) {
        do {
            reader.skipSpace();
            auto key = reader.string();
            reader.skipSpace();
            if (!key || !reader.consume(':'))
                return std::nullopt;
            reader.skipSpace();
            auto value = reader.string();
            if (!value || !members.emplace(std::move(*key), std::move(*value)).second)
                return std::nullopt;
            reader.skipSpace();
        } while (reader.consume(','));
        if (!reader.consume('}'))
            return std::nullopt;
    }
    reader.skipSpace();
    if (!reader.atEnd())
        return std::nullopt;
    return members;
}

std::optional<std::string> parseJsonString(std::string_view literal) {
    Reader reader(literal);
    auto value = reader.string();
    if (!value || !reader.atEnd())
        return std::nullopt;
    return value;
}

} // namespace testing_support
