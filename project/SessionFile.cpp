#include "project/SessionFile.h"

#include "base/FileReplace.h"
#include "base/OutsideFile.h"
#include "project/ByteReader.h"

#include <algorithm>
#include <cstring>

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

SessionContents readSessionContents(juce::InputStream& in)
{
    if (in.getTotalLength() < 0)
    {
        // A stream of unknown length is read whole first, so that every size
        // can be weighed against the bytes there are.
        juce::MemoryBlock all;
        in.readIntoMemoryBlock(all);
        juce::MemoryInputStream whole(all, false);
        return readSessionContents(whole);
    }

    SessionContents c;
    const auto total = in.getTotalLength();
    if (total - in.getPosition() < kHeaderBytes || in.readInt() != session::magic)
        return c;
    c.version = in.readInt();
    if (c.version > session::version)
        return c;
    c.valid = true;
    c.count = in.readInt();

    for (int32_t i = 0; i < c.count && !in.isExhausted(); ++i)
    {
        SessionTrack t;
        t.path = readString(in);
        const auto afterPath = in.getPosition();
        bool cut = total - afterPath < 4;
        uint32_t size = 0;
        if (!cut)
        {
            size = static_cast<uint32_t>(in.readInt());
            cut = static_cast<juce::int64>(size) > total - in.getPosition();
        }
        if (!cut && size > 0 && in.readIntoMemoryBlock(t.state, size) != size)
            cut = true;
        if (cut)
        {
            // Nothing after this record can be told apart: it keeps every
            // byte that follows its path.
            t.cut = true;
            t.state.reset();
            in.setPosition(afterPath);
            in.readIntoMemoryBlock(t.state);
            c.records.push_back(std::move(t));
            break;
        }
        if (c.version >= 2)
        {
            t.name = readString(in);
            t.levelDb = in.readFloat();
            t.quiet = in.readByte() != 0;
        }
        c.records.push_back(std::move(t));
    }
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

    out.writeInt(session::magic);
    out.writeInt(session::version);
    out.writeInt(static_cast<int>(records.size()));
    for (const auto* t : records)
        writeRecord(out, *t);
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
