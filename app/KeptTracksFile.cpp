#include "app/KeptTracksFile.h"

#include "base/FileReplace.h"
#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "project/StateIndex.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace
{
juce::File asideName(const juce::File& file, int number)
{
    return file.getSiblingFile(number == 1 ? file.getFileName() + ".set-aside"
                                           : file.getFileName() + " (" + juce::String(number) + ").set-aside");
}

/** The copy of `bytes` beside `file` already, or juce::File(). */
juce::File copyBeside(const juce::File& file, const juce::MemoryBlock& bytes)
{
    for (const auto& f : file.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                  file.getFileName() + "*.set-aside"))
    {
        if (f.getSize() != static_cast<juce::int64>(bytes.getSize()))
            continue;
        const auto read = readRegularFile(f, static_cast<juce::int64>(bytes.getSize()));
        if (read.outcome == OutsideRead::Outcome::read && read.bytes == bytes)
            return f;
    }
    return {};
}

/** Moves `file` to the first of its set-aside names where no file is
    (never over one). */
juce::File moveToFreeName(const juce::File& file)
{
    const auto from = file.getFullPathName();
    for (int number = 1; number < 1000; ++number)
    {
        const auto target = asideName(file, number);
        // A link made only where no file is, then the old name removed; a
        // file system without links gets a rename where none was seen.
        if (::link(from.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        {
            ::unlink(from.toRawUTF8());
            return target;
        }
        if (errno == EEXIST)
            continue;
        if (target.exists())
            continue;
        if (::rename(from.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return target;
        return {};
    }
    return {};
}

} // namespace

juce::File KeptTracksFile::keepCopyAside(const juce::MemoryBlock& bytes, juce::String& why) const
{
    // A copy of these bytes beside it already (a start before this one
    // that did not reach its quit) is that copy.
    if (const auto copy = copyBeside(file, bytes); copy != juce::File())
        return copy;
    return writeNumberedCopy([&](int number) { return asideName(file, number); }, bytes, why);
}

juce::String KeptTracksFile::folderRefusal() const
{
    const auto folder = file.getParentDirectory();
    if (!createFolder(folder))
        return "it could not be made";
    auto pattern = folder.getChildFile("." + file.getFileName() + "-XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        return juce::String(std::strerror(errno));
    ::close(fd);
    ::unlink(pattern.c_str());
    return {};
}

namespace
{
/** Two project states hold the same work: the same bytes, or the same in
    every part but the pictures, which a track draws again from its take
    (at the rate its output runs at) without anyone changing anything. */
bool sameWork(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    if (a == b)
        return true;
    const auto* da = static_cast<const uint8_t*>(a.getData());
    const auto* db = static_cast<const uint8_t*>(b.getData());
    const auto ia = stateindex::findIndex(da, a.getSize());
    const auto ib = stateindex::findIndex(db, b.getSize());
    if (!ia.present || !ib.present || ia.starts.size() != ib.starts.size() || ia.starts.empty() ||
        ia.starts[0] != ib.starts[0] || std::memcmp(da, db, ia.starts[0]) != 0)
        return false;
    for (size_t i = 0; i < ia.starts.size(); ++i)
    {
        if (static_cast<int>(i) == stateindex::pictures)
            continue;
        const size_t endA = i + 1 < ia.starts.size() ? ia.starts[i + 1] : ia.stateEnd;
        const size_t endB = i + 1 < ib.starts.size() ? ib.starts[i + 1] : ib.stateEnd;
        if (endA - ia.starts[i] != endB - ib.starts[i] ||
            std::memcmp(da + ia.starts[i], db + ib.starts[i], endA - ia.starts[i]) != 0)
            return false;
    }
    return true;
}

bool same(const SessionTrack& a, const SessionTrack& b)
{
    return a.path == b.path && a.cut == b.cut && a.name == b.name &&
           std::memcmp(&a.levelDb, &b.levelDb, sizeof(float)) == 0 && a.quiet == b.quiet &&
           (a.cut ? a.state == b.state : sameWork(a.state, b.state));
}

const SessionTrack* find(const std::vector<SessionTrack>& in, const SessionTrack& t)
{
    for (const auto& r : in)
        if (r.path == t.path && r.cut == t.cut)
            return &r;
    return nullptr;
}
} // namespace

KeptTracksFile::Merged KeptTracksFile::merge(const std::vector<SessionTrack>& before,
                                             const std::vector<SessionTrack>& mine,
                                             const std::vector<SessionTrack>& theirs)
{
    Merged out;
    for (const auto& m : mine)
    {
        const auto* was = find(before, m);
        const auto* other = find(theirs, m);
        if (was != nullptr && same(*was, m))
        {
            // Left as it was here: the other's copy, or closed as there.
            if (other != nullptr)
                out.records.push_back(*other);
            continue;
        }
        out.records.push_back(m);
        const bool theyChanged = other != nullptr && (was == nullptr || !same(*was, *other));
        if (theyChanged && !same(*other, m))
            out.bothChanged.add(m.path);
    }
    for (const auto& t : theirs)
    {
        if (find(mine, t) != nullptr)
            continue;
        // New there, or changed there while this app closed it: kept. One
        // this app closed that the other left as it was stays closed.
        const auto* was = find(before, t);
        if (was == nullptr || !same(*was, t))
            out.records.push_back(t);
    }
    return out;
}

namespace
{
constexpr size_t kHeaderBytes = 12;
constexpr size_t kCheckBytes = 8;

/** The checksum a session's check ending holds, when it has one (its mark
    one byte off at most). */
std::optional<uint32_t> endingCheck(const juce::MemoryBlock& bytes)
{
    const auto* d = static_cast<const uint8_t*>(bytes.getData());
    const auto n = bytes.getSize();
    if (n < kHeaderBytes + kCheckBytes)
        return std::nullopt;
    int off = 0;
    for (size_t i = 0; i < 4; ++i)
        off += d[n - kCheckBytes + i] != static_cast<uint8_t>(session::checkMark[i]) ? 1 : 0;
    if (off > 1)
        return std::nullopt;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | d[n - 4 + static_cast<size_t>(i)];
    return v;
}

bool isNumber(const juce::var& v)
{
    return v.isInt() || v.isInt64();
}
} // namespace

bool KeptTracksFile::writeIndex(const std::vector<SessionTrack>& kept, const juce::MemoryBlock& written) const
{
    // What identifies the file this index goes with: the checksum its
    // ending holds (of every byte before it), and its count of tracks.
    const auto check = endingCheck(written);
    if (!check)
        return false;
    const auto* d = static_cast<const uint8_t*>(written.getData());
    const auto count = static_cast<int32_t>(static_cast<uint32_t>(d[8]) | static_cast<uint32_t>(d[9]) << 8 |
                                            static_cast<uint32_t>(d[10]) << 16 | static_cast<uint32_t>(d[11]) << 24);
    juce::Array<juce::var> list;
    list.ensureStorageAllocated(static_cast<int>(kept.size()));
    for (const auto& t : kept)
    {
        if (t.cut)
            continue;
        auto* o = new juce::DynamicObject();
        o->setProperty("path", t.path);
        o->setProperty("name", t.name);
        o->setProperty("level", static_cast<double>(t.levelDb));
        o->setProperty("quiet", t.quiet);
        list.add(juce::var(o));
    }
    auto* top = new juce::DynamicObject();
    top->setProperty("check", static_cast<juce::int64>(*check));
    top->setProperty("count", count);
    top->setProperty("tracks", list);
    // Then a line of its own checksum: an index a byte of which changed
    // names nothing.
    const auto body = juce::JSON::toString(juce::var(top), true);
    const auto crc = stateindex::crc32(reinterpret_cast<const uint8_t*>(body.toRawUTF8()), body.getNumBytesAsUTF8());
    const auto index = file.getSiblingFile(file.getFileName() + ".index");
    return index.replaceWithText(body + "\n" + juce::String::toHexString(static_cast<juce::int64>(crc)).paddedLeft('0', 8) +
                                     "\n",
                                 false, false, "\n");
}

KeptTracksFile::IndexRead KeptTracksFile::readIndex() const
{
    IndexRead out;
    const auto indexFile = file.getSiblingFile(file.getFileName() + ".index");
    const auto read = readRegularFile(indexFile, maxIndexBytes);
    if (read.outcome == OutsideRead::Outcome::tooLarge)
    {
        // Not read, and kept: the quit writes a new one in its place.
        out.tooLarge = true;
        out.size = read.size;
        out.setAside = moveToFreeName(indexFile);
        return out;
    }
    if (read.outcome != OutsideRead::Outcome::read)
        return out;
    // Its text, then a line of the checksum of that text.
    const auto* d = static_cast<const char*>(read.bytes.getData());
    size_t n = read.bytes.getSize();
    if (n > 0 && d[n - 1] == '\n')
        --n;
    size_t line = n;
    while (line > 0 && d[line - 1] != '\n')
        --line;
    const auto checkLine = juce::String::fromUTF8(d + line, static_cast<int>(n - line));
    const size_t bodySize = line > 0 ? line - 1 : 0;
    if (line == 0 || checkLine.length() != 8 || !checkLine.containsOnly("0123456789abcdef") ||
        static_cast<uint32_t>(checkLine.getHexValue64()) !=
            stateindex::crc32(reinterpret_cast<const uint8_t*>(d), bodySize))
    {
        out.damaged = true;
        return out;
    }
    juce::var parsed;
    const auto text = juce::String::fromUTF8(d, static_cast<int>(bodySize));
    if (juce::JSON::parse(text, parsed).failed())
    {
        out.damaged = true;
        return out;
    }
    auto& index = out.index;
    juce::var tracks = parsed;
    if (parsed.isObject())
    {
        tracks = parsed["tracks"];
        if (isNumber(parsed["check"]) && isNumber(parsed["count"]))
        {
            index.check = static_cast<uint32_t>(static_cast<juce::int64>(parsed["check"]));
            index.count = static_cast<int32_t>(static_cast<juce::int64>(parsed["count"]));
            index.anonymous = false;
        }
    }
    if (!tracks.isArray())
        return out;
    index.tracks.reserve(static_cast<size_t>(tracks.getArray()->size()));
    for (const auto& v : *tracks.getArray())
    {
        if (!v.isObject() || !v["path"].isString())
        {
            index.tracks.clear();
            return out;
        }
        Listed l;
        l.path = v["path"].toString();
        l.name = v["name"].toString();
        l.levelDb = static_cast<float>(static_cast<double>(v["level"]));
        l.quiet = static_cast<bool>(v["quiet"]);
        index.tracks.push_back(std::move(l));
    }
    return out;
}

KeptTracksFile::Index::Of KeptTracksFile::Index::of(const juce::MemoryBlock& bytes) const
{
    if (anonymous)
        return Of::another;
    // The file's own ending names the bytes it was written as: the index
    // of that write is this file's, any other is not.
    if (const auto ending = endingCheck(bytes))
        return *ending == check ? Of::thisFile : Of::another;
    // Its ending gone (cut short): where what is left of its header agrees
    // (a session of ours, of as many tracks), the index may be its, and
    // nothing can tell.
    juce::MemoryOutputStream header;
    header.writeInt(session::magic);
    header.writeInt(session::version);
    header.writeInt(count);
    const auto n = std::min(bytes.getSize(), kHeaderBytes);
    return n >= 4 && std::memcmp(bytes.getData(), header.getData(), n) == 0 ? Of::perhaps : Of::another;
}

juce::File KeptTracksFile::moveAside() const
{
    const auto read = readRegularFile(file, 256 * 1024 * 1024);
    if (read.outcome == OutsideRead::Outcome::read)
        if (const auto copy = copyBeside(file, read.bytes); copy != juce::File())
            if (::unlink(file.getFullPathName().toRawUTF8()) == 0)
                return copy;
    return moveToFreeName(file);
}

namespace
{
juce::String unsaidText(const juce::File& unsaid)
{
    const auto read = readRegularFile(unsaid, KeptTracksFile::maxUnsaidBytes);
    if (read.outcome != OutsideRead::Outcome::read)
        return {};
    return juce::String::fromUTF8(static_cast<const char*>(read.bytes.getData()),
                                  static_cast<int>(read.bytes.getSize()))
        .trim();
}
} // namespace

bool KeptTracksFile::addUnsaid(const juce::String& lines) const
{
    const auto unsaid = file.getSiblingFile(file.getFileName() + ".unsaid");
    // (One over its limit is kept as it is, not written over.)
    if (readRegularFile(unsaid, maxUnsaidBytes).outcome == OutsideRead::Outcome::tooLarge)
        moveToFreeName(unsaid);
    const auto before = unsaidText(unsaid);
    const auto text = before.isEmpty() ? lines : before + "\n" + lines;
    return unsaid.replaceWithText(text, false, false, "\n");
}

juce::String KeptTracksFile::takeUnsaid(bool* tooLarge) const
{
    const auto unsaid = file.getSiblingFile(file.getFileName() + ".unsaid");
    const auto read = readRegularFile(unsaid, maxUnsaidBytes);
    if (read.outcome == OutsideRead::Outcome::tooLarge)
    {
        if (tooLarge != nullptr)
            *tooLarge = true;
        // Not this app's to cut short or to drop: kept where a user finds it.
        const auto aside = moveToFreeName(unsaid);
        return "What an earlier window left to be said here, " + unsaid.getFullPathName() + ", is " +
               juce::String(read.size) + " bytes, more than is read (" + juce::String(maxUnsaidBytes) + "): " +
               (aside != juce::File() ? "it is kept as it is, as " + aside.getFileName()
                                      : juce::String("it is left as it is"));
    }
    const auto text = unsaidText(unsaid);
    unsaid.deleteFile();
    return text;
}
