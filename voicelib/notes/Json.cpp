/*
 * Parses JSON text by recursive descent into a tree of JsonValue and looks keys up in that tree.
 * One cursor moves forward through the text, and each parsing method leaves it just past what it
 * accepted, so its caller can check the next character. The first false ends the whole parse.
 * Lookups return pointers into the caller's tree, so they hold only while that tree stays alive
 * and unchanged.
 */
#include "voicelib/notes/Json.h"

#include <charconv>
#include <fstream>
#include <sstream>

namespace voice
{
namespace
{

// Bounds the recursion of value(), and with it the recursion of findIn over a parsed tree, so that
// deep nesting cannot exhaust the stack.
constexpr int kMaxDepth = 64;

class Parser
{
public:
    explicit Parser(const std::string& text) : s_(text) {}

    bool parseDocument(JsonValue& out)
    {
        skipSpace();
        if (!value(out, 0))
            return false;
        skipSpace();
        // Anything but white space after the first value fails here, so "1 2" is rejected although
        // "1" parsed.
        return i_ == s_.size();
    }

private:
    void skipSpace()
    {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
            ++i_;
    }

    bool literal(const char* word)
    {
        for (size_t k = 0; word[k] != 0; ++k, ++i_)
            if (i_ >= s_.size() || s_[i_] != word[k])
                return false;
        return true;
    }

    // Picks the kind of value from its first character. The type is written before the rest is
    // checked, which is why the result means nothing after a failure.
    bool value(JsonValue& out, int depth)
    {
        if (i_ >= s_.size() || depth > kMaxDepth)
            return false;
        switch (s_[i_])
        {
        case '{': return object(out, depth);
        case '[': return array(out, depth);
        case '"': out.type = JsonValue::Type::string; return string(out.text);
        case 't':
            out.type = JsonValue::Type::boolean;
            out.boolean = true;
            return literal("true");
        case 'f':
            out.type = JsonValue::Type::boolean;
            out.boolean = false;
            return literal("false");
        case 'n': out.type = JsonValue::Type::null; return literal("null");
        // Every other character goes to number(), which rejects whatever is not a digit or a minus
        // sign.
        default: out.type = JsonValue::Type::number; return number(out.number);
        }
    }

    bool object(JsonValue& out, int depth)
    {
        out.type = JsonValue::Type::object;
        ++i_;
        skipSpace();
        if (i_ < s_.size() && s_[i_] == '}')
        {
            ++i_;
            return true;
        }
        for (;;)
        {
            skipSpace();
            JsonMember member;
            // string() skips one character without looking at it, so the quote has to be checked
            // before the call.
            if (i_ >= s_.size() || s_[i_] != '"' || !string(member.name))
                return false;
            skipSpace();
            if (i_ >= s_.size() || s_[i_] != ':')
                return false;
            ++i_;
            skipSpace();
            if (!value(member.value, depth + 1))
                return false;
            // Repeated names are all kept in file order, and a lookup then returns the earliest.
            out.members.push_back(std::move(member));
            skipSpace();
            if (i_ >= s_.size())
                return false;
            if (s_[i_] == '}')
            {
                ++i_;
                return true;
            }
            if (s_[i_] != ',')
                return false;
            // After a comma the loop demands another name, so a trailing comma as in {"a":1,}
            // fails at the closing brace.
            ++i_;
        }
    }

    bool array(JsonValue& out, int depth)
    {
        out.type = JsonValue::Type::array;
        ++i_;
        skipSpace();
        if (i_ < s_.size() && s_[i_] == ']')
        {
            ++i_;
            return true;
        }
        for (;;)
        {
            skipSpace();
            JsonValue item;
            if (!value(item, depth + 1))
                return false;
            out.items.push_back(std::move(item));
            skipSpace();
            if (i_ >= s_.size())
                return false;
            if (s_[i_] == ']')
            {
                ++i_;
                return true;
            }
            if (s_[i_] != ',')
                return false;
            // After a comma another value must follow: in [1,] the bracket reaches number() and
            // fails there.
            ++i_;
        }
    }

    static int hexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9, which is 233.
    bool hex4(unsigned& code)
    {
        code = 0;
        for (int k = 0; k < 4; ++k, ++i_)
        {
            if (i_ >= s_.size())
                return false;
            const int d = hexDigit(s_[i_]);
            if (d < 0)
                return false;
            code = code * 16 + static_cast<unsigned>(d);
        }
        return true;
    }

    // Writes one code point as one to four bytes, with six bits in each trailing byte. For 0xE9
    // that is 0xC3 (0xC0 | 3) followed by 0xA9 (0x80 | 0x29).
    static void appendUtf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else if (cp < 0x10000)
        {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    // Decodes up to the closing quote and leaves the cursor after it. Bytes from 0x80 up are
    // copied as they stand, without a check that they form valid UTF-8.
    bool string(std::string& out)
    {
        ++i_; // opening quote
        out.clear();
        while (i_ < s_.size())
        {
            const char c = s_[i_++];
            if (c == '"')
                return true;
            // Raw control characters must be escaped in JSON. The cast matters where char is
            // signed, because UTF-8 bytes would otherwise be negative and be refused here.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (i_ >= s_.size())
                return false;
            const char e = s_[i_++];
            switch (e)
            {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u':
            {
                unsigned cp = 0;
                if (!hex4(cp))
                    return false;
                // Code points above 0xFFFF come as two escapes, a high and then a low surrogate.
                // D83D with DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high half
                // without its low half fails.
                if (cp >= 0xD800 && cp < 0xDC00)
                {
                    unsigned low = 0;
                    if (i_ + 1 >= s_.size() || s_[i_] != '\\' || s_[i_ + 1] != 'u')
                        return false;
                    i_ += 2;
                    if (!hex4(low) || low < 0xDC00 || low >= 0xE000)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                else if (cp >= 0xDC00 && cp < 0xE000)
                    return false;
                appendUtf8(out, cp);
                break;
            }
            default: return false;
            }
        }
        return false;
    }

    bool digits()
    {
        const size_t from = i_;
        while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9')
            ++i_;
        return i_ > from;
    }

    // Walks the JSON grammar first and converts afterwards, because from_chars alone would also
    // take forms JSON forbids, such as "inf" or "1.".
    bool number(double& out)
    {
        const size_t from = i_;
        if (i_ < s_.size() && s_[i_] == '-')
            ++i_;
        // A leading zero stands alone: in "012" the number ends after the 0, and the caller then
        // fails on the 1.
        if (i_ < s_.size() && s_[i_] == '0')
            ++i_;
        else if (!digits())
            return false;
        if (i_ < s_.size() && s_[i_] == '.')
        {
            ++i_;
            if (!digits())
                return false;
        }
        if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E'))
        {
            ++i_;
            if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
                ++i_;
            if (!digits())
                return false;
        }
        // A number too large for a double, or so small that it would read as
        // zero, fails the read: reading either as a stand-in value (0 or an
        // infinity) would let it pass a range check it does not meet.
        const auto result = std::from_chars(s_.data() + from, s_.data() + i_, out);
        // The conversion must also end exactly where the grammar walk ended.
        return result.ec == std::errc() && result.ptr == s_.data() + i_;
    }

    // Held by reference, so the text must outlive the parser.
    const std::string& s_;
    size_t i_ = 0;
};

// Searches depth first, testing a member's name before going into its value. In
// {"a":{"x":1},"x":2} the key "x" gives 1, since "a" is searched before the outer "x" is reached.
const JsonValue* findIn(const JsonValue& v, const std::string& key)
{
    if (v.type == JsonValue::Type::object)
    {
        for (const auto& [name, value] : v.members)
        {
            if (name == key)
                return &value;
            if (const JsonValue* inner = findIn(value, key))
                return inner;
        }
    }
    else if (v.type == JsonValue::Type::array)
    {
        for (const auto& item : v.items)
            if (const JsonValue* inner = findIn(item, key))
                return inner;
    }
    return nullptr;
}

} // namespace

bool parseJson(const std::string& text, JsonValue& out)
{
    // Parsing appends to items and members, so leftovers from an earlier use of `out` would mix
    // with the new values.
    out = JsonValue {};
    return Parser(text).parseDocument(out);
}

bool readJsonFile(const std::string& path, JsonValue& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file passes this test and is then refused by parseJson, which needs a value.
    if (in.bad())
        return false;
    return parseJson(text.str(), out);
}

const JsonValue* findJsonKey(const JsonValue& within, const std::string& key)
{
    return findIn(within, key);
}

const JsonValue* findJsonObject(const JsonValue& within, const std::string& key)
{
    const JsonValue* v = findIn(within, key);
    // The first match decides: if it is of another type the result is null, even when a later
    // member of that name is an object.
    return v != nullptr && v->isObject() ? v : nullptr;
}

const JsonValue* findJsonNumber(const JsonValue& within, const std::string& key)
{
    const JsonValue* v = findIn(within, key);
    return v != nullptr && v->isNumber() ? v : nullptr;
}

} // namespace voice
