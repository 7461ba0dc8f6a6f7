// A reader of its own rather than nlohmann's parser: the push body must be read the way the
// phone's peer protocol expects (first value only, "data" in any letter case with the last one
// winning, bad UTF-8 kept as U+FFFD, nesting bounded), which no general parser does.
#include "src/server/req_body.h"

#include "base/hex.h"
#include "base/utf8.h"

#include <cstddef>
#include <vector>

namespace {

// Go's JSON scanner allows no deeper nesting, so a body that passes there passes here.
constexpr std::size_t maxDepth = 10000;
constexpr char32_t replacement = 0xFFFD;

struct Cursor {
    std::string_view text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // The current byte, or NUL at the end (NUL starts no token, so it fails like the end does).
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    bool take(char c) {
        if (peek() != c || atEnd()) {
            return false;
        }
        ++pos;
        return true;
    }
};

void skipSpace(Cursor &in) {
    while (!in.atEnd()) {
        const char c = in.text[in.pos];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            return;
        }
        ++in.pos;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Reads the four hex digits that follow "\u".
bool readHex4(Cursor &in, char32_t &value) {
    if (in.text.size() - in.pos < 4) {
        return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = hexDigitValue(in.text[in.pos + i]);
        if (digit < 0) {
            return false;
        }
        value = (value << 4) | static_cast<char32_t>(digit);
    }
    in.pos += 4;
    return true;
}

// After "\u" and its digits were read as a high surrogate: takes a following "\uDC00".."\uDFFF"
// and returns the pair's character, or leaves the cursor alone and returns U+FFFD.
char32_t completeSurrogate(Cursor &in, char32_t high) {
    if (in.text.substr(in.pos, 2) != "\\u") {
        return replacement;
    }
    Cursor ahead{in.text, in.pos + 2};
    char32_t low = 0;
    if (!readHex4(ahead, low) || low < 0xDC00 || low > 0xDFFF) {
        return replacement;
    }
    in.pos = ahead.pos;
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

bool readEscape(Cursor &in, std::string *out) {
    if (in.atEnd()) {
        return false;
    }
    char c = in.text[in.pos++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
        break;
    case 'b':
        c = '\b';
        break;
    case 'f':
        c = '\f';
        break;
    case 'n':
        c = '\n';
        break;
    case 'r':
        c = '\r';
        break;
    case 't':
        c = '\t';
        break;
    case 'u': {
        char32_t value = 0;
        if (!readHex4(in, value)) {
            return false;
        }
        if (value >= 0xD800 && value <= 0xDBFF) {
            value = completeSurrogate(in, value);
        } else if (value >= 0xDC00 && value <= 0xDFFF) {
            value = replacement;
        }
        if (out) {
            appendUtf8(*out, value);
        }
        return true;
    }
    default:
        return false;
    }
    if (out) {
        *out += c;
    }
    return true;
}

// Reads a string starting at its opening quote; appends its text to out unless out is null.
bool readString(Cursor &in, std::string *out) {
    if (!in.take('"')) {
        return false;
    }
    const std::string_view text = in.text;
    while (!in.atEnd()) {
        const auto c = static_cast<unsigned char>(text[in.pos]);
        if (c == '"') {
            ++in.pos;
            return true;
        }
        if (c == '\\') {
            ++in.pos;
            if (!readEscape(in, out)) {
                return false;
            }
        } else if (c < 0x20) {
            return false;
        } else if (c < 0x80) {
            // Copy a run of plain ASCII at once; pushed text is mostly that.
            const std::size_t start = in.pos;
            while (in.pos < text.size()) {
                const auto b = static_cast<unsigned char>(text[in.pos]);
                if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') {
                    break;
                }
                ++in.pos;
            }
            if (out) {
                out->append(text.substr(start, in.pos - start));
            }
        } else {
            const Utf8Sequence sequence = decodeUtf8(text.substr(in.pos));
            if (out) {
                if (sequence.valid) {
                    out->append(text.substr(in.pos, sequence.length));
                } else {
                    appendUtf8(*out, replacement);
                }
            }
            in.pos += sequence.length;
        }
    }
    return false;
}

bool readDigits(Cursor &in) {
    if (!isDigit(in.peek())) {
        return false;
    }
    while (isDigit(in.peek())) {
        ++in.pos;
    }
    return true;
}

bool readNumber(Cursor &in) {
    in.take('-');
    if (!in.take('0') && !readDigits(in)) {
        return false;
    }
    if (in.take('.') && !readDigits(in)) {
        return false;
    }
    if (in.take('e') || in.take('E')) {
        if (!in.take('+')) {
            in.take('-');
        }
        return readDigits(in);
    }
    return true;
}

bool readLiteral(Cursor &in, std::string_view word) {
    if (in.text.substr(in.pos, word.size()) != word) {
        return false;
    }
    in.pos += word.size();
    return true;
}

bool readScalar(Cursor &in) {
    switch (in.peek()) {
    case '"':
        return readString(in, nullptr);
    case 't':
        return readLiteral(in, "true");
    case 'f':
        return readLiteral(in, "false");
    case 'n':
        return readLiteral(in, "null");
    default:
        return readNumber(in);
    }
}

// Reads `"name" :` with the blanks around it.
bool readMemberName(Cursor &in, std::string *name) {
    skipSpace(in);
    if (!readString(in, name)) {
        return false;
    }
    skipSpace(in);
    return in.take(':');
}

// Checks one value of any kind inside `depth` open containers. It keeps its own stack of open
// containers so that deep input cannot overflow the call stack.
bool skipValue(Cursor &in, std::size_t depth) {
    std::vector<char> closers; // the closing bracket of each container opened here
    while (true) {
        skipSpace(in);
        const char c = in.peek();
        if (c == '{' || c == '[') {
            if (depth + closers.size() >= maxDepth) {
                return false;
            }
            closers.push_back(c == '{' ? '}' : ']');
            ++in.pos;
            skipSpace(in);
            if (!in.take(closers.back())) {
                if (c == '{' && !readMemberName(in, nullptr)) {
                    return false;
                }
                continue; // at the first element
            }
            closers.pop_back();
        } else if (!readScalar(in)) {
            return false;
        }
        // A value is complete: close containers until one has a next element.
        while (true) {
            if (closers.empty()) {
                return true;
            }
            skipSpace(in);
            if (in.take(closers.back())) {
                closers.pop_back();
                continue;
            }
            if (!in.take(',')) {
                return false;
            }
            if (closers.back() == '}' && !readMemberName(in, nullptr)) {
                return false;
            }
            break;
        }
    }
}

bool isDataName(std::string_view name) {
    constexpr std::string_view data = "data";
    if (name.size() != data.size()) {
        return false;
    }
    for (std::size_t i = 0; i < data.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != data[i]) {
            return false;
        }
    }
    return true;
}

// Reads the value of a "data" member: a string replaces Data, null leaves it as it was.
bool readData(Cursor &in, std::string &data) {
    if (in.peek() == '"') {
        data.clear();
        return readString(in, &data);
    }
    return readLiteral(in, "null");
}

} // namespace

ReqBodyRead readReqBody(std::string_view text) {
    ReqBodyRead read;
    Cursor in{text};
    skipSpace(in);
    if (in.peek() == 'n') {
        read.ok = readLiteral(in, "null");
        return read;
    }
    if (!in.take('{')) {
        return read;
    }
    skipSpace(in);
    if (in.take('}')) {
        read.ok = true;
        return read;
    }
    std::string name;
    while (true) {
        name.clear();
        if (!readMemberName(in, &name)) {
            return read;
        }
        skipSpace(in);
        const bool valueRead = isDataName(name) ? readData(in, read.body.Data) : skipValue(in, 1);
        if (!valueRead) {
            return read;
        }
        skipSpace(in);
        if (in.take('}')) {
            read.ok = true;
            return read;
        }
        if (!in.take(',')) {
            return read;
        }
    }
}
