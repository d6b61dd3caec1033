#pragma once

// A small strict JSON reader for the model set-up files ("segmenter.json",
// "segmenter-ctx.json", "breath.json"). These files come from outside the
// program, so the whole text must be well-formed JSON (RFC 8259, no comments,
// no trailing commas, nesting at most 64 deep) before any value is taken from
// it; a reader that guessed at a damaged file could hand the decoder a value
// it would index with. Numbers are read locale-independently, and a number a
// double cannot hold (beyond its range, or below its smallest step so that it
// would read as zero) makes the text unreadable.
//
// Keys are found as the set-up readers look for them: the first member of that
// name in document order, at any depth, so a file may nest its objects as it
// likes.

#include <string>
#include <vector>

namespace voice
{

struct JsonMember;

struct JsonValue
{
    enum class Type
    {
        null,
        boolean,
        number,
        string,
        array,
        object
    };

    Type type = Type::null;
    bool boolean = false;
    double number = 0.0;
    std::string text;                ///< a string's value
    std::vector<JsonValue> items;    ///< an array's elements
    std::vector<JsonMember> members; ///< an object's members, in file order

    bool isObject() const { return type == Type::object; }
    bool isNumber() const { return type == Type::number; }
};

// A plain struct rather than a std::pair: a pair holding the type it is a
// member of does not compile with every standard library and compiler.
struct JsonMember
{
    std::string name;
    JsonValue value;
};

/** Parses a whole text; false (and `out` unspecified) unless it is exactly one
    well-formed JSON value, optionally surrounded by white space. */
bool parseJson(const std::string& text, JsonValue& out);

/** Reads and parses a file; false when it cannot be read or is not JSON. */
bool readJsonFile(const std::string& path, JsonValue& out);

/** The value of the first member named `key` inside `within` (its own members
    and those of every nested object or array, in document order); null when
    there is none. */
const JsonValue* findJsonKey(const JsonValue& within, const std::string& key);

/** The first member named `key` inside `within` when it is an object; else null. */
const JsonValue* findJsonObject(const JsonValue& within, const std::string& key);

/** The first member named `key` inside `within` when it is a number; else null. */
const JsonValue* findJsonNumber(const JsonValue& within, const std::string& key);

} // namespace voice
