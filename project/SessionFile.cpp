#include "project/SessionFile.h"

#include "base/FileReplace.h"
#include "base/OutsideFile.h"
#include "project/ByteReader.h"
#include "project/StateIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>

namespace
{
/** Smallest session file: the magic, the version and the count. */
constexpr int64_t kHeaderBytes = 12;
/** The check ending: its mark and the CRC-32. */
constexpr size_t kCheckBytes = 8;
/** What stands for a byte of a text that is not UTF-8 (U+FFFD). */
constexpr const char* kNotUtf8 = "\xef\xbf\xbd"; // utf8-bytes

/** The length of the well-formed UTF-8 sequence at `s` (of `n` bytes), or 0
    where none begins: as the standard defines it, no overlong forms, no
    surrogates, nothing above U+10FFFF, no cut sequence, and no NUL (a text
    ends there). (JUCE's own check lets overlong forms through, which its
    decoder then changes, so a text would not come back as the same bytes.) */
size_t utf8SequenceAt(const uint8_t* s, size_t n)
{
    const uint8_t c = s[0];
    size_t more = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (c == 0)
        return 0;
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        more = 1;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        more = 2;
        low = c == 0xE0 ? 0xA0 : 0x80;
        high = c == 0xED ? 0x9F : 0xBF;
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        more = 3;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;
    if (more >= n)
        return 0;
    for (size_t k = 1; k <= more; ++k)
        if (s[k] < (k == 1 ? low : 0x80) || s[k] > (k == 1 ? high : 0xBF))
            return 0;
    return more + 1;
}

bool isUtf8(const uint8_t* s, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const auto length = utf8SequenceAt(s + i, n - i);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

/** The text of bytes that are not all UTF-8, as far as it decodes: each byte
    that begins no sequence (a NUL too) stands as U+FFFD. */
juce::String decodedAsFarAsItGoes(const uint8_t* s, size_t n)
{
    juce::MemoryOutputStream text;
    for (size_t i = 0; i < n;)
    {
        const auto length = utf8SequenceAt(s + i, n - i);
        if (length == 0)
        {
            text.write(kNotUtf8, 3);
            ++i;
            continue;
        }
        text.write(s + i, length);
        i += length;
    }
    return juce::String::fromUTF8(static_cast<const char*>(text.getData()), static_cast<int>(text.getDataSize()));
}

/** A text as the reader reads it back: up to its NUL, or 16 MiB of it
    without one, as the reader cuts it, with the next field right after. */
void writeText(juce::OutputStream& out, const void* bytes, size_t size)
{
    const auto kept = std::min(size, ByteReader::maxStringBytes);
    out.write(bytes, kept);
    if (kept < ByteReader::maxStringBytes)
        out.writeByte(0);
}

void writeText(juce::OutputStream& out, const juce::String& text)
{
    writeText(out, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

void writeRecord(juce::OutputStream& out, const SessionTrack& t)
{
    if (t.pathBytes.getSize() > 0)
        writeText(out, t.pathBytes.getData(), t.pathBytes.getSize());
    else
        writeText(out, t.path);
    if (t.cut)
    {
        out.write(t.state.getData(), t.state.getSize());
        return;
    }
    out.writeInt(static_cast<int>(t.state.getSize()));
    out.write(t.state.getData(), t.state.getSize());
    writeText(out, t.name);
    out.writeFloat(t.levelDb);
    out.writeBool(t.quiet);
}

bool isOpenPath(const std::vector<SessionTrack>& open, const juce::String& path)
{
    // Paths are compared byte for byte, as they were written.
    return std::any_of(open.begin(), open.end(), [&](const SessionTrack& t) { return t.path == path; });
}

/** A full path, as the writer writes every one: from the root. (A "~user"
    path is none: juce::File would look the user up to read it.) */
bool isFullPath(const juce::String& path)
{
    return path.startsWithChar('/');
}

bool fileIsThere(const juce::String& path)
{
    // (A path longer than the system takes, 4096 bytes with its NUL, names
    // no file; juce::File would work through all of it first.)
    if (!isFullPath(path) || path.getNumBytesAsUTF8() >= 4096)
        return false;
    // A regular file only, asked without opening it: a named pipe in a
    // track's place would block the open until something wrote into it.
    return isRegularFile(juce::File(path));
}
} // namespace

juce::String readString(juce::InputStream& in)
{
    juce::MemoryOutputStream bytes;
    size_t stored = 0;
    while (stored < ByteReader::maxStringBytes && !in.isExhausted())
    {
        char buffer[4096];
        // Read what may still be stored; a NUL ends the text and is consumed.
        const auto want = static_cast<int>(std::min<size_t>(sizeof(buffer), ByteReader::maxStringBytes - stored));
        const auto before = in.getPosition();
        const int got = in.read(buffer, want);
        if (got <= 0)
            break;
        const auto* nul = static_cast<const char*>(std::memchr(buffer, 0, static_cast<size_t>(got)));
        if (nul != nullptr)
        {
            const auto length = static_cast<size_t>(nul - buffer);
            bytes.write(buffer, length);
            in.setPosition(before + static_cast<juce::int64>(length) + 1);
            stored += length;
            break;
        }
        bytes.write(buffer, static_cast<size_t>(got));
        stored += static_cast<size_t>(got);
    }
    const auto* data = static_cast<const char*>(bytes.getData());
    if (stored == 0 || !isUtf8(reinterpret_cast<const uint8_t*>(data), stored))
        return {};
    return juce::String::fromUTF8(data, static_cast<int>(stored));
}

namespace
{
/** A session's bytes, read by offset. */
struct Bytes
{
    const uint8_t* d = nullptr;
    size_t n = 0;
    /** The file's check ending holds: its bytes are as a writer wrote them,
        what they hold included (a path kept as bytes, a held cut record). */
    bool sound = false;

    int32_t int32At(size_t p) const
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | d[p + static_cast<size_t>(i)];
        return static_cast<int32_t>(v);
    }
    float floatAt(size_t p) const
    {
        const auto bits = static_cast<uint32_t>(int32At(p));
        float f = 0.0f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    bool marked(size_t p, const char* mark) const { return p + 4 <= n && std::memcmp(d + p, mark, 4) == 0; }
};

/** A text at `p`, found without decoding it: its bytes are [start, end);
    `ended` when its NUL lies within the bytes and the limit, or when 16 MiB
    of it came without one (it is cut there and the next field follows);
    `next` past the NUL (or at the cut, or at the end of what there is). */
struct Text
{
    size_t start = 0, end = 0, next = 0;
    bool ended = false;

    size_t size() const { return end - start; }
};

Text textAt(const Bytes& b, size_t p)
{
    Text t;
    t.start = p;
    const size_t room = b.n - std::min(p, b.n);
    const size_t limit = p + std::min(room, ByteReader::maxStringBytes);
    const auto* nul = p < limit ? static_cast<const uint8_t*>(std::memchr(b.d + p, 0, limit - p)) : nullptr;
    if (nul != nullptr)
    {
        t.end = static_cast<size_t>(nul - b.d);
        t.ended = true;
        t.next = t.end + 1;
    }
    else
    {
        t.end = limit;
        t.ended = room >= ByteReader::maxStringBytes;
        t.next = limit;
    }
    return t;
}

bool textIsUtf8(const Bytes& b, const Text& t)
{
    return isUtf8(b.d + t.start, t.size());
}

/** A full path that reads as text: what names a track's file. */
bool namesAFile(const Bytes& b, const Text& t)
{
    return t.ended && t.size() > 0 && b.d[t.start] == '/' && textIsUtf8(b, t);
}

/** Where a record's fields lie; nothing read out of them yet. */
struct Fields
{
    Text path;
    size_t stateAt = 0, stateSize = 0;
    Text name;          ///< from version 2 on
    size_t levelAt = 0; ///< the level and the quiet byte after it, from version 2 on
    size_t next = 0;
};

/** A record's fields from its path on, with its state `size` bytes long;
    nullopt when they do not fit the bytes. */
std::optional<Fields> fieldsWith(const Bytes& b, const Text& path, size_t size, int32_t version)
{
    Fields f;
    f.path = path;
    f.stateAt = path.next + 4;
    if (size > b.n - f.stateAt)
        return std::nullopt;
    f.stateSize = size;
    f.next = f.stateAt + size;
    if (version >= 2)
    {
        f.name = textAt(b, f.next);
        if (!f.name.ended || b.n - f.name.next < 5)
            return std::nullopt;
        f.levelAt = f.name.next;
        f.next = f.levelAt + 5;
    }
    return f;
}

/** The record at `p` as it was written (its path naming a file when
    `namedFile`); nullopt when it does not fit. */
std::optional<Fields> fieldsAt(const Bytes& b, size_t p, int32_t version, bool namedFile)
{
    const auto path = textAt(b, p);
    if (!path.ended || (namedFile && !namesAFile(b, path)) || b.n - path.next < 4)
        return std::nullopt;
    return fieldsWith(b, path, static_cast<uint32_t>(b.int32At(path.next)), version);
}

/** One record read out of its fields. */
struct Record
{
    SessionTrack track;
    size_t next = 0;
    float levelRead = 0.0f;    ///< the level as the file held it
    juce::StringArray damage;  ///< what of it was damaged or read otherwise
    bool altered = false;      ///< bytes of it are read as other than they are
    int after = -1;            ///< for a repaired record, the records that read whole after it
};

/** A path's text: its bytes where they are not UTF-8 are kept beside what
    decodes of them, so the record is written back as it came. */
void readPath(const Bytes& b, const Text& t, Record& r)
{
    if (textIsUtf8(b, t))
    {
        r.track.path = juce::String::fromUTF8(reinterpret_cast<const char*>(b.d + t.start), static_cast<int>(t.size()));
        return;
    }
    r.track.path = decodedAsFarAsItGoes(b.d + t.start, t.size());
    r.track.pathBytes.replaceAll(b.d + t.start, t.size());
    // (Held, the record goes back with them.) In a file whose check holds
    // they are as the writer wrote them back: what the file holds, no
    // damage of it.
    if (b.sound)
        return;
    r.altered = true;
    r.damage.add("names its file by bytes that are not all UTF-8 (\"" + r.track.path +
                 "\"): they are kept as they were");
}

juce::String readName(const Bytes& b, const Text& t, Record& r)
{
    if (textIsUtf8(b, t))
        return juce::String::fromUTF8(reinterpret_cast<const char*>(b.d + t.start), static_cast<int>(t.size()));
    const auto name = decodedAsFarAsItGoes(b.d + t.start, t.size());
    r.damage.add("had bytes in its name that are not UTF-8: it reads \"" + name + "\" now");
    r.altered = true;
    return name;
}

void readMix(const Bytes& b, size_t at, Record& r)
{
    r.levelRead = b.floatAt(at);
    r.track.levelDb = session::saneLevel(r.levelRead);
    r.track.quiet = b.d[at + 4] != 0;
}

Record recordOf(const Bytes& b, const Fields& f, int32_t version)
{
    Record r;
    readPath(b, f.path, r);
    r.track.state.replaceAll(b.d + f.stateAt, f.stateSize);
    if (version >= 2)
    {
        r.track.name = readName(b, f.name, r);
        readMix(b, f.levelAt, r);
    }
    r.next = f.next;
    return r;
}

std::optional<Record> recordAt(const Bytes& b, size_t p, int32_t version)
{
    if (const auto f = fieldsAt(b, p, version, false))
        return recordOf(b, *f, version);
    return std::nullopt;
}

/** A record cut before its notes (inside its path or its size), as a held
    cut record is written back: the end of a file. With `namedFile`, only
    one whose path is whole and names a file. */
bool cutBeforeItsNotes(const Bytes& b, size_t p, bool namedFile)
{
    const auto path = textAt(b, p);
    if (namedFile)
        return namesAFile(b, path) && b.n - path.next < 4;
    return !path.ended || b.n - path.next < 4;
}

/** The session's bytes with what was found of them: how many records read
    as written from an offset to the end is asked again and again (for each
    size a damaged field might have had, for each record of every version
    tried), so each answer is kept, and reading stays in proportion to the
    bytes. */
class Scan
{
public:
    explicit Scan(const Bytes& bytes) : b(bytes) {}

    const Bytes b;

    /** The number of records from `p` read as written exactly to the end of
        the bytes (each naming its file when `namedFiles`), the last of them
        perhaps cut before its notes; -1 when they do not end there. */
    int recordsToTheEnd(size_t p, int32_t version, bool namedFiles)
    {
        return toTheEnd(p, version, namedFiles).records;
    }

    /** Of the records from `p` read as written to the end of the bytes, the
        number whose path names a file; -1 when they do not end there. */
    int namingRecordsToTheEnd(size_t p, int32_t version) { return toTheEnd(p, version, false).naming; }

private:
    struct Count
    {
        int records = 0, naming = 0;
    };

    Count toTheEnd(size_t p, int32_t version, bool namedFiles)
    {
        std::vector<std::pair<size_t, bool>> passed; // (where, naming a file)
        Count n;
        for (;;)
        {
            if (p >= b.n)
                break;
            if (const auto known = found.find(key(p, version, namedFiles)); known != found.end())
            {
                n = known->second;
                break;
            }
            const auto f = fieldsAt(b, p, version, namedFiles);
            if (!f)
            {
                if (cutBeforeItsNotes(b, p, namedFiles))
                    n = { 1, namedFiles || namesAFile(b, textAt(b, p)) ? 1 : 0 };
                else
                    n = { -1, -1 };
                found[key(p, version, namedFiles)] = n;
                break;
            }
            passed.emplace_back(p, namedFiles || namesAFile(b, f->path));
            p = f->next;
        }
        for (auto at = passed.rbegin(); at != passed.rend(); ++at)
        {
            if (n.records >= 0)
                n = { n.records + 1, n.naming + (at->second ? 1 : 0) };
            found[key(at->first, version, namedFiles)] = n;
        }
        return n;
    }

    static uint64_t key(size_t p, int32_t version, bool namedFiles)
    {
        return (static_cast<uint64_t>(p) << 2) | (version >= 2 ? 2u : 0u) | (namedFiles ? 1u : 0u);
    }
    std::unordered_map<uint64_t, Count> found;
};

constexpr char kStateMark[] = "TVST";
constexpr char kIndexMark[] = "TVIX";

/** A record whose size field does not fit: its size is taken as one byte of
    the field changed, the one after which the rest of the file reads whole
    (its name and mix, then the next records, each naming its file, or the
    end). Of the sizes that fit, the one after which most records follow is
    taken (an end taken too late swallows records), then one where the state
    ends with its index's mark (a state of ours does), then the smallest. */
std::optional<Record> resizedRecordAt(Scan& scan, size_t p, int32_t version, bool markedOnly = false)
{
    const auto& b = scan.b;
    const auto path = textAt(b, p);
    if (!path.ended || b.n - path.next < 4)
        return std::nullopt;
    const size_t stateStart = path.next + 4;
    std::optional<Fields> best;
    int bestAfter = -1;
    bool bestMarked = false;
    // Sizes one changed byte away from the one the field holds. A state of
    // ours ends with its index's mark: it must end so.
    const auto declared = static_cast<uint32_t>(b.int32At(path.next));
    markedOnly = markedOnly || b.marked(stateStart, kStateMark);
    for (int k = 0; k < 4; ++k)
        for (uint32_t v = 0; v < 256; ++v)
        {
            const uint32_t size = (declared & ~(0xffu << (8 * k))) | (v << (8 * k));
            if (size == declared || size > b.n - stateStart)
                continue;
            const bool marked = size >= 4 && b.marked(stateStart + size - 4, kIndexMark);
            if (markedOnly && !marked)
                continue;
            const auto f = fieldsWith(b, path, size, version);
            if (!f)
                continue;
            const int after = scan.recordsToTheEnd(f->next, version, true);
            if (after < 0)
                continue;
            if (!best || after > bestAfter || (after == bestAfter && marked && !bestMarked))
            {
                best = f;
                bestAfter = after;
                bestMarked = marked;
            }
        }
    if (!best)
        return std::nullopt;
    auto r = recordOf(b, *best, version);
    r.after = bestAfter;
    return r;
}

/** A record whose name does not end where it should (its NUL changed, or a
    byte of it made a NUL): the record is found by its state's size and where
    the next record begins (a full path from which the rest reads whole, each
    naming its file), or the end of the bytes; its name is what lies between,
    up to the byte its NUL should be, and its mix the five bytes before the
    next record. One changed byte leaves no NUL in the name and another byte
    where its NUL was, or one NUL in the name and its NUL where it was. */
std::optional<Record> renamedRecordAt(Scan& scan, size_t p, int32_t version)
{
    const auto& b = scan.b;
    if (version < 2)
        return std::nullopt;
    const auto path = textAt(b, p);
    if (!path.ended || b.n - path.next < 4)
        return std::nullopt;
    const size_t stateAt = path.next + 4;
    const auto size = static_cast<uint32_t>(b.int32At(path.next));
    if (size > b.n - stateAt)
        return std::nullopt;
    const size_t nameAt = stateAt + size;
    const auto nulFrom = [&](size_t from) {
        const auto* z = from < b.n ? static_cast<const uint8_t*>(std::memchr(b.d + from, 0, b.n - from)) : nullptr;
        return z != nullptr ? static_cast<size_t>(z - b.d) : b.n;
    };

    size_t best = 0;
    int bestAfter = -1;
    const auto consider = [&](size_t next) {
        // (A name is written up to 16 MiB long.)
        if (next > b.n || next < nameAt + 6 || next - 6 - nameAt > ByteReader::maxStringBytes)
            return;
        int after = 0;
        if (next < b.n)
        {
            if (b.d[next] != '/')
                return;
            after = scan.recordsToTheEnd(next, version, true);
        }
        if (after > bestAfter)
        {
            best = next;
            bestAfter = after;
        }
    };
    // No NUL in the name, another byte where its NUL was.
    const size_t first = nulFrom(nameAt);
    for (size_t next = nameAt + 6; next <= std::min(b.n, first + 5); ++next)
        consider(next);
    // One NUL in the name, its own NUL where it was.
    if (first < b.n)
        if (const size_t second = nulFrom(first + 1); second < b.n)
            consider(second + 6);
    if (bestAfter < 0)
        return std::nullopt;

    Record r;
    readPath(b, path, r);
    r.track.state.replaceAll(b.d + stateAt, size);
    const size_t nameEnd = best - 6;
    const bool utf8 = isUtf8(b.d + nameAt, nameEnd - nameAt);
    r.track.name = utf8 ? juce::String::fromUTF8(reinterpret_cast<const char*>(b.d + nameAt), static_cast<int>(nameEnd - nameAt))
                        : decodedAsFarAsItGoes(b.d + nameAt, nameEnd - nameAt);
    readMix(b, best - 5, r);
    r.next = best;
    r.after = bestAfter;
    r.altered = true;
    r.damage.add("had a damaged name: it was read to where its record ends by its size, and reads \"" +
                 r.track.name + "\" now");
    return r;
}

/** A project state of ours ends with its index's mark; one that begins as
    ours and does not was cut or run on by a size field one byte off. */
bool stateOfOursOffItsEnd(const juce::MemoryBlock& state)
{
    const auto* d = static_cast<const uint8_t*>(state.getData());
    const auto n = state.getSize();
    return n >= 8 && std::memcmp(d, kStateMark, 4) == 0 && std::memcmp(d + n - 4, kIndexMark, 4) != 0;
}

/** What the user is told a record is: its file's name, or where it was. */
juce::String recordName(const SessionTrack& t, size_t index)
{
    if (t.path.isNotEmpty())
    {
        // (Its last part, as juce::File names it, without making one: this is
        // asked of paths that may be anything.)
        if (!isFullPath(t.path))
            return t.path;
        const auto name = t.path.trimCharactersAtEnd("/").fromLastOccurrenceOf("/", false, false);
        return name.isNotEmpty() ? name : t.path;
    }
    return "track " + juce::String(static_cast<int>(index) + 1);
}

juce::String levelText(float db)
{
    return (db > 0.0f ? "+" : "") + juce::String(db, 1) + " dB";
}

struct Parse
{
    std::vector<SessionTrack> records;
    juce::StringArray problems;
    bool clean = true;
    bool altered = false;
};

/** The records from the header's end, repairing what can be repaired.
    Names are looked for by sizes only in a file that shows damage (a
    checksum that fails or is missing): in a sound one each string is as it
    was written, a held path that is not a full one too. */
Parse parseRecords(Scan& scan, int32_t version, bool soundEnding, size_t from = static_cast<size_t>(kHeaderBytes))
{
    const auto& b = scan.b;
    Parse out;
    size_t p = from;
    const auto keep = [&](Record r, const juce::String& damage) {
        const auto index = out.records.size();
        if (damage.isNotEmpty())
            r.damage.insert(0, damage);
        if (!soundEnding && !r.track.cut && r.track.path.isNotEmpty() && !isFullPath(r.track.path))
            r.damage.add("names its file by a path that is not a full one: bytes of it were damaged");
        for (const auto& d : r.damage)
            out.problems.add("The record of " + recordName(r.track, index) + " " + d);
        r.track.damage = r.damage.joinIntoString("; ");
        if (std::memcmp(&r.levelRead, &r.track.levelDb, sizeof(float)) != 0)
            out.problems.add("The level of " + recordName(r.track, index) + " (" +
                             (std::isfinite(r.levelRead) ? levelText(r.levelRead) : juce::String("no number")) +
                             ") lay outside the mix's range: it is " + levelText(r.track.levelDb) + " now");
        out.altered = out.altered || r.altered;
        out.records.push_back(std::move(r.track));
    };
    // A record whose name lost its end reads on into the next record, which
    // then reads from inside its path; a byte of a name made a NUL leaves
    // the rest of the name to read as the next path: a path that is not a
    // full one after the first record (the writer writes full ones; only
    // the app's own track may have none) is where to look. The record is
    // then read to where its size and the next full path put its end, where
    // more records that name a file follow that way than as it was written.
    const auto renamedInstead = [&](const Record& r) -> std::optional<Record> {
        if (soundEnding || r.next >= b.n || namesAFile(b, textAt(b, r.next)))
            return std::nullopt;
        auto fixed = renamedRecordAt(scan, p, version);
        if (fixed && fixed->after > scan.namingRecordsToTheEnd(r.next, version))
            return fixed;
        return std::nullopt;
    };
    // A file that reads whole as written is taken as it is (a record cut
    // before its notes at its end, as a held one is written back, is read
    // below).
    // A state of ours that does not end where it should is taken to its
    // end where one changed byte of its size puts it and the rest still
    // reads whole (a size one larger or smaller reads on into the name).
    if (scan.recordsToTheEnd(p, version, false) >= 0)
    {
        for (auto r = recordAt(b, p, version); r; r = recordAt(b, p, version))
        {
            if (stateOfOursOffItsEnd(r->track.state))
                if (auto fixed = resizedRecordAt(scan, p, version, true))
                {
                    out.clean = false;
                    p = fixed->next;
                    keep(std::move(*fixed), "had a damaged size: it was read to where its notes end");
                    continue;
                }
            if (auto fixed = renamedInstead(*r))
            {
                out.clean = false;
                p = fixed->next;
                keep(std::move(*fixed), {});
                continue;
            }
            p = r->next;
            keep(std::move(*r), {});
        }
        // (A held record cut before its notes is written last as it came,
        // after whole ones.)
        if (p < b.n && (out.records.empty() || !cutBeforeItsNotes(b, p, false)))
            out.clean = false;
    }
    while (p < b.n)
    {
        // (The first record may be the app's own track, kept without a file.)
        auto r = recordAt(b, p, version);
        // (A state of ours whole to its mark: the damage lies further on.)
        const bool wholeOfOurs = r && r->track.state.getSize() >= 8 &&
                                 std::memcmp(r->track.state.getData(), kStateMark, 4) == 0 &&
                                 !stateOfOursOffItsEnd(r->track.state);
        if (r && (wholeOfOurs || scan.recordsToTheEnd(r->next, version, false) >= 0))
        {
            if (auto fixed = renamedInstead(*r))
            {
                out.clean = false;
                p = fixed->next;
                keep(std::move(*fixed), {});
                continue;
            }
            p = r->next;
            keep(std::move(*r), {});
            continue;
        }
        // (A record cut before its notes at the end, after whole ones, is
        // what a held one is written back as.)
        if (r || out.records.empty() || !cutBeforeItsNotes(b, p, false))
            out.clean = false;
        // A size or a name one changed byte spoiled: of the two readings
        // that fit, the one after which more records follow (the other took
        // a record into its state or its name).
        auto resized = resizedRecordAt(scan, p, version);
        auto renamed = soundEnding ? std::nullopt : renamedRecordAt(scan, p, version);
        if (renamed && (!resized || renamed->after > resized->after))
        {
            p = renamed->next;
            keep(std::move(*renamed), {});
            continue;
        }
        if (resized)
        {
            p = resized->next;
            keep(std::move(*resized), "had a damaged size: it was read to where its notes end");
            continue;
        }
        if (r)
        {
            // Sound itself: the damage lies further on.
            p = r->next;
            keep(std::move(*r), {});
            continue;
        }

        // Cut short by the end of the file, or damaged past repair: what is
        // there is read up to the end.
        Record cut;
        const auto path = textAt(b, p);
        readPath(b, path, cut);
        const size_t afterPath = path.next;
        if (!path.ended || b.n - afterPath < 4)
        {
            // Nothing of its notes to read: held with every byte after its
            // path, written back last as it came.
            cut.track.cut = true;
            if (afterPath < b.n)
                cut.track.state.replaceAll(b.d + afterPath, b.n - afterPath);
            // (Written back so, last, by the writer: in a file whose check
            // holds it is what the file holds.)
            keep(std::move(cut), soundEnding ? juce::String()
                                 : path.ended ? "was cut short before its notes"
                                              : "was cut short inside its file's name");
            break;
        }
        const auto size = static_cast<uint32_t>(b.int32At(afterPath));
        const size_t stateStart = afterPath + 4;
        const size_t held = std::min<size_t>(size, b.n - stateStart);
        cut.track.state.replaceAll(b.d + stateStart, held);
        juce::String damage;
        if (held < size)
            // What the record keeps after its notes went with the cut: said
            // in so many words, as the track opens with none of it.
            damage = "was cut short inside its notes (" + juce::String(static_cast<juce::int64>(held)) + " of " +
                     juce::String(static_cast<juce::int64>(size)) +
                     " bytes): they were read up to the cut, and its name, level and quiet switch, kept after them, "
                     "were lost with the cut (it opens without a name of its own, at 0 dB, not quiet)";
        else
        {
            // Its notes whole, its name or mix cut.
            const auto name = textAt(b, stateStart + held);
            cut.track.name = readName(b, name, cut);
            if (version >= 2 && name.ended && b.n - name.next >= 4)
            {
                cut.levelRead = b.floatAt(name.next);
                cut.track.levelDb = session::saneLevel(cut.levelRead);
            }
            damage = "was cut short after its notes: its name or mix may be missing";
        }
        keep(std::move(cut), damage);
        break;
    }
    return out;
}

int bytesOff(const uint8_t* a, const char* b)
{
    int off = 0;
    for (size_t i = 0; i < 4; ++i)
        off += a[i] != static_cast<uint8_t>(b[i]) ? 1 : 0;
    return off;
}

int bytesOff(int32_t a, int32_t b)
{
    int off = 0;
    for (int i = 0; i < 4; ++i)
        off += ((static_cast<uint32_t>(a) ^ static_cast<uint32_t>(b)) >> (8 * i)) & 0xffu ? 1 : 0;
    return off;
}
} // namespace

float session::saneLevel(float db) noexcept
{
    if (!std::isfinite(db))
        return 0.0f;
    // At or below the silent level a track plays nothing, as it was kept.
    if (db <= silentLevelDb)
        return db;
    return std::clamp(db, minLevelDb, maxLevelDb);
}

SessionContents readSessionContents(juce::InputStream& in)
{
    juce::MemoryBlock all;
    in.readIntoMemoryBlock(all);
    return readSessionContents(all.getData(), all.getSize());
}

SessionContents readSessionContents(const void* data, size_t size)
{
    SessionContents c;
    const Bytes whole { static_cast<const uint8_t*>(data), size };
    static constexpr char magicBytes[] = { 'S', 'V', 'S', 'N' };
    // One byte off the magic is a session's file all the same (a "TVST"
    // project state is two off).
    if (whole.n < 4 || bytesOff(whole.d, magicBytes) > 1)
        return c;
    c.session = true;
    if (whole.n < static_cast<size_t>(kHeaderBytes))
    {
        c.cutHeader = true;
        return c;
    }
    const bool magicDamaged = bytesOff(whole.d, magicBytes) == 1;
    // The check ending (files of earlier versions have none): a change
    // anywhere is said, even one that reads as something else. Its mark
    // with one byte changed is the ending all the same, never a record.
    bool checkFailed = false, markDamaged = false, soundEnding = false, endingFound = false;
    Bytes b = whole;
    if (whole.n >= static_cast<size_t>(kHeaderBytes) + kCheckBytes &&
        bytesOff(whole.d + whole.n - kCheckBytes, session::checkMark) <= 1)
    {
        endingFound = true;
        b.n -= kCheckBytes;
        markDamaged = bytesOff(whole.d + b.n, session::checkMark) == 1;
        checkFailed = stateindex::crc32(b.d, b.n) != static_cast<uint32_t>(whole.int32At(whole.n - 4));
        soundEnding = !markDamaged && !checkFailed;
    }
    // A file cut inside its ending (an in-place write killed in its last
    // bytes) ends with the first bytes of the mark after its last record:
    // that is the ending cut short, never a record (as one it would be a
    // track of the mark's bytes, written back at every quit).
    bool endingCut = false;
    if (b.n == whole.n)
        for (size_t k = 1; k < kCheckBytes && !endingCut && static_cast<size_t>(kHeaderBytes) + k < whole.n; ++k)
        {
            if (std::memcmp(whole.d + whole.n - k, session::checkMark, std::min<size_t>(k, 4)) != 0)
                continue;
            Bytes before = whole;
            before.n -= k;
            Scan records(before);
            if (records.recordsToTheEnd(static_cast<size_t>(kHeaderBytes), 2, false) > 0 ||
                records.recordsToTheEnd(static_cast<size_t>(kHeaderBytes), 1, false) > 0)
            {
                b = before;
                endingCut = true;
            }
        }
    b.sound = soundEnding;
    c.soundEnding = soundEnding;
    c.endingCut = endingCut;
    c.checkFailed = checkFailed || markDamaged;
    const auto declared = b.int32At(4);
    c.count = b.int32At(8);

    // A version above ours is a newer Sorvane Voriz's file, whose records
    // this one cannot know, even where they read as ours: only a file that
    // shows damage, its version field one byte off one of ours, may have
    // had its version damaged.
    const bool mayBeDamagedVersion =
        !soundEnding && (bytesOff(declared, session::version) == 1 || bytesOff(declared, 1) == 1);
    if (declared > session::version && !mayBeDamagedVersion)
    {
        c.newer = true;
        c.version = declared;
        return c;
    }

    // The version the records fit: the one the file says when they read
    // whole, else one they read whole as.
    Scan scan(b);
    std::optional<Parse> chosen;
    int32_t version = 0;
    if (declared == 1 || declared == 2)
    {
        chosen = parseRecords(scan, declared, soundEnding);
        version = declared;
    }
    if (!chosen || !chosen->clean)
        for (const int32_t v : { 2, 1 })
            if (v != declared)
                if (auto other = parseRecords(scan, v, soundEnding); other.clean && !other.records.empty())
                {
                    chosen = std::move(other);
                    version = v;
                    break;
                }
    if (!chosen)
    {
        if (declared > session::version && !magicDamaged)
        {
            c.newer = true; // a newer layout, kept whole
            c.version = declared;
            return c;
        }
        chosen = parseRecords(scan, session::version, soundEnding);
        version = session::version;
    }

    c.valid = true;
    c.version = version;
    c.records = std::move(chosen->records);
    c.headerDamaged = magicDamaged || version != declared;
    c.keepAsItCame = c.headerDamaged || chosen->altered || endingCut;
    if (checkFailed)
        c.problems.add("Bytes of it were changed since it was saved: a track's name, level or file may not be "
                       "what was saved");
    if (markDamaged)
        c.problems.add("Its last bytes, which tell whether it was changed since it was saved, were damaged: it "
                       "was read all the same");
    if (endingCut)
        c.problems.add("Its last bytes, which tell whether it was changed since it was saved, were cut short: it "
                       "was read all the same, and nothing tells whether other bytes of it changed");
    if (magicDamaged)
        c.problems.add("Its first bytes were damaged; its tracks were read all the same");
    if (version != declared)
        c.problems.add("Its version field was damaged (it read " + juce::String(declared) +
                       "); its tracks were read as version " + juce::String(version) + "'s");
    const auto held = static_cast<int64_t>(c.records.size());
    const auto says = "It says it holds " + juce::String(c.count) + (c.count == 1 ? " track" : " tracks") +
                      " and holds " + juce::String(held);
    // Its end gone (no ending, nor the first bytes of one), the tracks it
    // says it held past what is read went with the cut.
    if (!endingFound && !endingCut && c.count > held)
    {
        const auto lost = static_cast<int64_t>(c.count) - held;
        c.problems.add(says + ": its end is gone, and with it " +
                       (lost == 1 ? juce::String("1 track") : juce::String(lost) + " tracks") +
                       " (each with its file's path, notes, edits, name and level) unless its count was damaged; "
                       "every one read is kept");
    }
    else if (held != c.count)
        c.problems.add(says + ": every one is kept");
    c.problems.addArray(chosen->problems);
    return c;
}

SessionContents readDamagedSessionContents(const void* data, size_t size)
{
    auto c = readSessionContents(data, size);
    if (c.valid)
        return c;
    const Bytes whole { static_cast<const uint8_t*>(data), size };
    // A check ending that holds says the file is as it was written: a newer
    // version's, or no session at all, and nothing of it is repaired.
    Bytes b = whole;
    bool checkFailed = false;
    if (whole.n >= kCheckBytes && bytesOff(whole.d + whole.n - kCheckBytes, session::checkMark) <= 1)
    {
        b.n -= kCheckBytes;
        checkFailed = bytesOff(whole.d + b.n, session::checkMark) == 1 ||
                      stateindex::crc32(b.d, b.n) != static_cast<uint32_t>(whole.int32At(whole.n - 4));
        if (!checkFailed)
            return c;
    }
    // The records are where they begin: the first full path from which
    // records naming their files read whole to the end, of either version.
    // Every record before it, and the header, lay in bytes damaged past
    // reading.
    Scan scan(b);
    std::optional<Parse> chosen;
    size_t start = b.n;
    int32_t version = 0;
    for (const int32_t v : { 2, 1 })
        for (size_t p = 0; p < start; ++p)
        {
            const auto* slash = static_cast<const uint8_t*>(std::memchr(b.d + p, '/', start - p));
            if (slash == nullptr)
                break;
            p = static_cast<size_t>(slash - b.d);
            if (scan.recordsToTheEnd(p, v, true) > 0)
            {
                start = p;
                version = v;
                break;
            }
        }
    if (version == 0)
        return c;
    auto parse = parseRecords(scan, version, false, start);
    if (parse.records.empty())
        return c;
    SessionContents found;
    found.valid = true;
    found.session = c.session;
    found.version = version;
    found.count = static_cast<int32_t>(parse.records.size());
    found.records = std::move(parse.records);
    found.headerDamaged = true;
    found.keepAsItCame = true;
    found.checkFailed = checkFailed;
    const auto tracks = [](size_t n) { return juce::String(static_cast<int>(n)) + (n == 1 ? " track" : " tracks"); };
    if (start <= static_cast<size_t>(kHeaderBytes))
        found.problems.add("Its first bytes were damaged: it did not read as a session. Its " +
                           tracks(found.records.size()) + " were read all the same");
    else
        found.problems.add("Its first " + juce::String(static_cast<juce::int64>(start)) +
                           " bytes were damaged past reading: a track that lay there (its file, notes and edits), or "
                           "the beginning of the first track's file name, is lost. The " +
                           tracks(found.records.size()) + " after them were read");
    if (checkFailed)
        found.problems.add("Bytes of it were changed since it was saved: a track's name, level or file may not be "
                           "what was saved");
    found.problems.addArray(parse.problems);
    return found;
}

void writeSessionContents(juce::OutputStream& out, const std::vector<SessionTrack>& open,
                          const std::vector<SessionTrack>& held)
{
    std::vector<const SessionTrack*> records;
    const SessionTrack* cut = nullptr;
    for (const auto& t : open)
        records.push_back(&t);
    for (const auto& t : held)
    {
        if (isOpenPath(open, t.path))
            continue;
        if (t.cut)
            cut = &t;
        else
            records.push_back(&t);
    }
    if (cut != nullptr)
        records.push_back(cut);

    // Written whole first: the file ends with a checksum of all of it.
    juce::MemoryOutputStream all;
    all.writeInt(session::magic);
    all.writeInt(session::version);
    all.writeInt(static_cast<int>(records.size()));
    for (const auto* t : records)
        writeRecord(all, *t);
    const auto crc = stateindex::crc32(static_cast<const uint8_t*>(all.getData()), all.getDataSize());
    out.write(all.getData(), all.getDataSize());
    out.write(session::checkMark, 4);
    out.writeInt(static_cast<int>(crc));
}

int openSessionTracks(const SessionContents& contents,
                      const std::function<bool(const SessionTrack& track, bool first)>& open,
                      std::vector<SessionTrack>& held)
{
    int opened = 0;
    for (size_t i = 0; i < contents.records.size(); ++i)
    {
        const auto& t = contents.records[i];
        const bool tried = i < static_cast<size_t>(session::maxOpened) && !t.cut &&
                           t.state.getSize() <= session::maxOpenedState && fileIsThere(t.path);
        if (tried && open(t, opened == 0))
            ++opened;
        else
            held.push_back(t);
    }
    return opened;
}

int openableTracks(const SessionContents& contents)
{
    int n = 0;
    for (size_t i = 0; i < contents.records.size() && i < static_cast<size_t>(session::maxOpened); ++i)
    {
        const auto& t = contents.records[i];
        if (!t.cut && t.state.getSize() <= session::maxOpenedState && fileIsThere(t.path))
            ++n;
    }
    return n;
}

juce::Result writeSessionFile(const juce::File& target, const std::function<void(juce::OutputStream&)>& write)
{
    const auto temporary = target.getSiblingFile(target.getFileNameWithoutExtension() + ".saving");
    return replaceFile(
        target, temporary,
        [&](juce::OutputStream& out) {
        write(out);
        return true;
        },
        kHeaderBytes - 1);
}
