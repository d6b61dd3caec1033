#include "project/SessionFile.h"

#include "base/FileReplace.h"
#include "base/OutsideFile.h"
#include "project/ByteReader.h"
#include "project/StateIndex.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace
{
/** Smallest session file: the magic, the version and the count. */
constexpr int64_t kHeaderBytes = 12;

void writeRecord(juce::OutputStream& out, const SessionTrack& t)
{
    out.writeString(t.path);
    if (t.cut)
    {
        out.write(t.state.getData(), t.state.getSize());
        return;
    }
    out.writeInt(static_cast<int>(t.state.getSize()));
    out.write(t.state.getData(), t.state.getSize());
    out.writeString(t.name);
    out.writeFloat(t.levelDb);
    out.writeBool(t.quiet);
}

bool isOpenPath(const std::vector<SessionTrack>& open, const juce::String& path)
{
    // Paths are compared byte for byte, as they were written.
    return std::any_of(open.begin(), open.end(), [&](const SessionTrack& t) { return t.path == path; });
}

/** Well-formed UTF-8 as the standard defines it: no overlong forms, no
    surrogates, nothing above U+10FFFF, no cut sequence. (JUCE's own check
    lets overlong forms through, which its decoder then changes, so a text
    would not come back as the same bytes.) */
bool isUtf8(const uint8_t* s, size_t n)
{
    for (size_t i = 0; i < n;)
    {
        const uint8_t c = s[i];
        size_t more = 0;
        uint8_t low = 0x80, high = 0xBF;
        if (c < 0x80)
            more = 0;
        else if (c >= 0xC2 && c <= 0xDF)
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
            return false;
        if (i + more >= n)
            return false;
        for (size_t k = 1; k <= more; ++k)
        {
            const uint8_t b = s[i + k];
            if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF))
                return false;
        }
        i += more + 1;
    }
    return true;
}

bool fileIsThere(const juce::String& path)
{
    if (!juce::File::isAbsolutePath(path))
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
};

/** A NUL-ended text at `p`: `ended` when its NUL lies within the bytes and
    the limit, `next` past the NUL (or at the end of what there is). */
struct Text
{
    bool ended = false;
    bool utf8 = true;
    size_t next = 0;
    juce::String text;
};

Text textAt(const Bytes& b, size_t p)
{
    Text t;
    const size_t limit = std::min(b.n, p + ByteReader::maxStringBytes);
    const auto* nul = p < limit ? static_cast<const uint8_t*>(std::memchr(b.d + p, 0, limit - p)) : nullptr;
    const size_t end = nul != nullptr ? static_cast<size_t>(nul - b.d) : limit;
    t.ended = nul != nullptr;
    t.next = t.ended ? end + 1 : end;
    t.utf8 = isUtf8(b.d + p, end - p);
    if (end > p && t.utf8)
        t.text = juce::String::fromUTF8(reinterpret_cast<const char*>(b.d + p), static_cast<int>(end - p));
    return t;
}

/** One record read as it was written; nullopt when it does not fit. */
struct Record
{
    SessionTrack track;
    size_t next = 0;
    float levelRead = 0.0f; ///< the level as the file held it
};

std::optional<Record> recordAt(const Bytes& b, size_t p, int32_t version, bool namedFile)
{
    const auto path = textAt(b, p);
    if (!path.ended || (namedFile && (!path.utf8 || path.text.isEmpty())))
        return std::nullopt;
    size_t q = path.next;
    if (b.n - q < 4)
        return std::nullopt;
    const auto size = static_cast<uint32_t>(b.int32At(q));
    q += 4;
    if (size > b.n - q)
        return std::nullopt;
    Record r;
    r.track.path = path.text;
    r.track.state.replaceAll(b.d + q, size);
    q += size;
    if (version >= 2)
    {
        const auto name = textAt(b, q);
        if (!name.ended || b.n - name.next < 5)
            return std::nullopt;
        r.track.name = name.text;
        r.levelRead = b.floatAt(name.next);
        r.track.levelDb = session::saneLevel(r.levelRead);
        r.track.quiet = b.d[name.next + 4] != 0;
        q = name.next + 5;
    }
    r.next = q;
    return r;
}

/** A record cut before its notes (inside its path or its size), as a held
    cut record is written back: the end of a file. With `namedFile`, only
    one whose path is whole and names a file. */
bool cutBeforeItsNotes(const Bytes& b, size_t p, bool namedFile)
{
    const auto path = textAt(b, p);
    if (namedFile)
        return path.ended && path.utf8 && path.text.isNotEmpty() && b.n - path.next < 4;
    return !path.ended || b.n - path.next < 4;
}

/** The number of records from `p` read as written exactly to the end of
    the bytes (each naming its file when `namedFiles`), the last of them
    perhaps cut before its notes; -1 when they do not end there. */
int recordsToTheEnd(const Bytes& b, size_t p, int32_t version, bool namedFiles)
{
    int n = 0;
    while (p < b.n)
    {
        const auto r = recordAt(b, p, version, namedFiles);
        if (!r)
            return cutBeforeItsNotes(b, p, namedFiles) ? n + 1 : -1;
        p = r->next;
        ++n;
    }
    return n;
}

/** A record whose size field does not fit: its size is taken as one byte of
    the field changed, the one after which the rest of the file reads whole
    (its name and mix, then the next records, each naming its file, or the
    end). Of the sizes that fit, the one after which most records follow is
    taken (an end taken too late swallows records), then one where the state
    ends with its index's mark (a state of ours does), then the smallest. */
std::optional<Record> resizedRecordAt(const Bytes& b, size_t p, int32_t version, bool markedOnly = false)
{
    const auto path = textAt(b, p);
    if (!path.ended || b.n - path.next < 4)
        return std::nullopt;
    const size_t stateStart = path.next + 4;
    struct Fit
    {
        Record record;
        int after = -1;
    };
    const auto fitsAt = [&](size_t e) -> std::optional<Fit> {
        size_t q = e;
        Fit f;
        auto& r = f.record;
        if (version >= 2)
        {
            const auto name = textAt(b, e);
            if (!name.ended || b.n - name.next < 5)
                return std::nullopt;
            q = name.next + 5;
            r.track.name = name.text;
            r.levelRead = b.floatAt(name.next);
            r.track.levelDb = session::saneLevel(r.levelRead);
            r.track.quiet = b.d[name.next + 4] != 0;
        }
        f.after = recordsToTheEnd(b, q, version, true);
        if (f.after < 0)
            return std::nullopt;
        r.track.path = path.text;
        r.track.state.replaceAll(b.d + stateStart, e - stateStart);
        r.next = q;
        return f;
    };
    static constexpr uint8_t indexMark[] = { 'T', 'V', 'I', 'X' };
    std::optional<Fit> best;
    bool bestMarked = false;
    // Sizes one changed byte away from the one the field holds. A state of
    // ours ends with its index's mark: it must end so.
    const auto declared = static_cast<uint32_t>(b.int32At(path.next));
    markedOnly = markedOnly || (b.n - stateStart >= 4 && std::memcmp(b.d + stateStart, "TVST", 4) == 0);
    for (int k = 0; k < 4; ++k)
        for (uint32_t v = 0; v < 256; ++v)
        {
            const uint32_t size = (declared & ~(0xffu << (8 * k))) | (v << (8 * k));
            if (size == declared || size > b.n - stateStart)
                continue;
            const size_t e = stateStart + size;
            auto f = fitsAt(e);
            if (!f)
                continue;
            const bool marked = size >= 4 && std::memcmp(b.d + e - 4, indexMark, 4) == 0;
            if (markedOnly && !marked)
                continue;
            if (!best || f->after > best->after || (f->after == best->after && marked && !bestMarked))
            {
                best = std::move(f);
                bestMarked = marked;
            }
        }
    if (!best)
        return std::nullopt;
    return std::move(best->record);
}

/** A project state of ours ends with its index's mark; one that begins as
    ours and does not was cut or run on by a size field one byte off. */
bool stateOfOursOffItsEnd(const juce::MemoryBlock& state)
{
    const auto* d = static_cast<const uint8_t*>(state.getData());
    const auto n = state.getSize();
    return n >= 8 && std::memcmp(d, "TVST", 4) == 0 && std::memcmp(d + n - 4, "TVIX", 4) != 0;
}

/** What the user is told a record is: its file's name, or where it was. */
juce::String recordName(const SessionTrack& t, size_t index)
{
    if (t.path.isNotEmpty())
        return juce::File::isAbsolutePath(t.path) ? juce::File(t.path).getFileName() : t.path;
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
};

/** The records from the header's end, repairing what can be repaired. */
Parse parseRecords(const Bytes& b, int32_t version)
{
    Parse out;
    size_t p = static_cast<size_t>(kHeaderBytes);
    const auto keep = [&](Record r, const juce::String& damage) {
        const auto index = out.records.size();
        r.track.damage = damage;
        if (damage.isNotEmpty())
            out.problems.add("The record of " + recordName(r.track, index) + " " + damage);
        if (std::memcmp(&r.levelRead, &r.track.levelDb, sizeof(float)) != 0)
            out.problems.add("The level of " + recordName(r.track, index) + " (" +
                             (std::isfinite(r.levelRead) ? levelText(r.levelRead) : juce::String("no number")) +
                             ") lay outside the mix's range: it is " + levelText(r.track.levelDb) + " now");
        out.records.push_back(std::move(r.track));
    };
    // A file that reads whole as written is taken as it is (a record cut
    // before its notes at its end, as a held one is written back, is read
    // below).
    // A state of ours that does not end where it should is taken to its
    // end where one changed byte of its size puts it and the rest still
    // reads whole (a size one larger or smaller reads on into the name).
    if (recordsToTheEnd(b, p, version, false) >= 0)
    {
        for (auto r = recordAt(b, p, version, false); r; r = recordAt(b, p, version, false))
        {
            if (stateOfOursOffItsEnd(r->track.state))
                if (auto fixed = resizedRecordAt(b, p, version, true))
                {
                    out.clean = false;
                    p = fixed->next;
                    keep(std::move(*fixed), "had a damaged size: it was read to where its notes end");
                    continue;
                }
            p = r->next;
            keep(std::move(*r), {});
        }
        if (p < b.n)
            out.clean = false;
    }
    while (p < b.n)
    {
        // (The first record may be the app's own track, kept without a file.)
        auto r = recordAt(b, p, version, false);
        // (A state of ours whole to its mark: the damage lies further on.)
        const bool wholeOfOurs = r && r->track.state.getSize() >= 8 &&
                                 std::memcmp(r->track.state.getData(), "TVST", 4) == 0 &&
                                 !stateOfOursOffItsEnd(r->track.state);
        if (r && (wholeOfOurs || recordsToTheEnd(b, r->next, version, false) >= 0))
        {
            p = r->next;
            keep(std::move(*r), {});
            continue;
        }
        out.clean = false;
        if (auto fixed = resizedRecordAt(b, p, version))
        {
            p = fixed->next;
            keep(std::move(*fixed), "had a damaged size: it was read to where its notes end");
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
        cut.track.path = path.text;
        const size_t afterPath = path.next;
        if (!path.ended || b.n - afterPath < 4)
        {
            // Nothing of its notes to read: held with every byte after its
            // path, written back last as it came.
            cut.track.cut = true;
            if (afterPath < b.n)
                cut.track.state.replaceAll(b.d + afterPath, b.n - afterPath);
            keep(std::move(cut), path.ended ? "was cut short before its notes" : "was cut short inside its file's name");
            break;
        }
        const auto size = static_cast<uint32_t>(b.int32At(afterPath));
        const size_t stateStart = afterPath + 4;
        const size_t held = std::min<size_t>(size, b.n - stateStart);
        cut.track.state.replaceAll(b.d + stateStart, held);
        juce::String damage;
        if (held < size)
            damage = "was cut short inside its notes (" + juce::String(static_cast<juce::int64>(held)) + " of " +
                     juce::String(static_cast<juce::int64>(size)) + " bytes): they were read up to the cut";
        else
        {
            // Its notes whole, its name or mix cut.
            const auto name = textAt(b, stateStart + held);
            cut.track.name = name.text;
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

int bytesOffMagic(const Bytes& b)
{
    static constexpr char magicBytes[] = { 'S', 'V', 'S', 'N' };
    int off = 0;
    for (size_t i = 0; i < 4; ++i)
        off += b.d[i] != static_cast<uint8_t>(magicBytes[i]) ? 1 : 0;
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
    // One byte off the magic is a session's file all the same (a "TVST"
    // project state is two off).
    if (whole.n < 4 || bytesOffMagic(whole) > 1)
        return c;
    c.session = true;
    if (whole.n < static_cast<size_t>(kHeaderBytes))
    {
        c.cutHeader = true;
        return c;
    }
    const bool magicDamaged = bytesOffMagic(whole) == 1;
    // The checksum the file ends with (files of earlier versions have none):
    // a change anywhere is said, even one that reads as something else.
    bool checkFailed = false;
    Bytes b = whole;
    if (whole.n >= static_cast<size_t>(kHeaderBytes) + 8 &&
        std::memcmp(whole.d + whole.n - 8, session::checkMark, 4) == 0)
    {
        b.n -= 8;
        checkFailed = stateindex::crc32(b.d, b.n) != static_cast<uint32_t>(whole.int32At(whole.n - 4));
    }
    const auto declared = b.int32At(4);
    c.count = b.int32At(8);

    // The version the records fit: the one the file says when they read
    // whole, else one they read whole as.
    std::optional<Parse> chosen;
    int32_t version = 0;
    if (declared == 1 || declared == 2)
    {
        chosen = parseRecords(b, declared);
        version = declared;
    }
    if (!chosen || !chosen->clean)
        for (const int32_t v : { 2, 1 })
            if (v != declared)
                if (auto other = parseRecords(b, v); other.clean && !other.records.empty())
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
        chosen = parseRecords(b, session::version);
        version = session::version;
    }

    c.valid = true;
    c.version = version;
    c.records = std::move(chosen->records);
    c.headerDamaged = magicDamaged || version != declared;
    if (checkFailed)
        c.problems.add("Its checksum does not match: bytes of it were changed since it was saved (a name, a "
                       "level or a path may not be what was saved)");
    if (magicDamaged)
        c.problems.add("Its first bytes were damaged; its tracks were read all the same");
    if (version != declared)
        c.problems.add("Its version field was damaged (it read " + juce::String(declared) +
                       "); its tracks were read as version " + juce::String(version) + "'s");
    if (static_cast<int64_t>(c.records.size()) != c.count)
        c.problems.add("It says it holds " + juce::String(c.count) + (c.count == 1 ? " track" : " tracks") +
                       " and holds " + juce::String(static_cast<int>(c.records.size())) + ": every one is kept");
    c.problems.addArray(chosen->problems);
    return c;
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
