#include "app/KeptTracksFile.h"

#include "base/Folders.h"
#include "base/OutsideFile.h"
#include "project/StateIndex.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
juce::File asideName(const juce::File& file, int number)
{
    return file.getSiblingFile(number == 1 ? file.getFileName() + ".set-aside"
                                           : file.getFileName() + " (" + juce::String(number) + ").set-aside");
}

/** Writes `bytes` to `target` only where no file is (never over one).
    0, or the errno that refused it (EEXIST: a file is there). */
int writeNew(const juce::File& target, const juce::MemoryBlock& bytes)
{
    const int fd = ::open(target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          0600);
    if (fd < 0)
        return errno;
    const auto* p = static_cast<const char*>(bytes.getData());
    size_t left = bytes.getSize();
    int failure = 0;
    while (left > 0 && failure == 0)
    {
        const auto n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n < 0 ? errno : EIO;
        else
        {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure != 0)
        ::unlink(target.getFullPathName().toRawUTF8());
    return failure;
}
} // namespace

juce::File KeptTracksFile::keepCopyAside(const juce::MemoryBlock& bytes, juce::String& why) const
{
    // A copy of these bytes beside it already (a start before this one
    // that did not reach its quit) is that copy.
    for (const auto& f : file.getParentDirectory().findChildFiles(juce::File::findFiles, false,
                                                                  file.getFileName() + "*.set-aside"))
    {
        if (f.getSize() != static_cast<juce::int64>(bytes.getSize()))
            continue;
        const auto read = readRegularFile(f, static_cast<juce::int64>(bytes.getSize()));
        if (read.outcome == OutsideRead::Outcome::read && read.bytes == bytes)
            return f;
    }
    for (int number = 1; number < 1000; ++number)
    {
        const auto target = asideName(file, number);
        const int failure = writeNew(target, bytes);
        if (failure == 0)
            return target;
        if (failure != EEXIST)
        {
            why = target.getFileName() + " could not be written (" + juce::String(std::strerror(failure)) + ")";
            return {};
        }
    }
    why = "999 copies lie beside it already";
    return {};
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

bool KeptTracksFile::writeIndex(const std::vector<SessionTrack>& kept) const
{
    juce::Array<juce::var> list;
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
    const auto index = file.getSiblingFile(file.getFileName() + ".index");
    return index.replaceWithText(juce::JSON::toString(juce::var(list), true), false, false, "\n");
}

std::vector<KeptTracksFile::Listed> KeptTracksFile::readIndex() const
{
    const auto read = readRegularFile(file.getSiblingFile(file.getFileName() + ".index"), maxIndexBytes);
    if (read.outcome != OutsideRead::Outcome::read)
        return {};
    juce::var parsed;
    const auto text =
        juce::String::fromUTF8(static_cast<const char*>(read.bytes.getData()), static_cast<int>(read.bytes.getSize()));
    if (juce::JSON::parse(text, parsed).failed() || !parsed.isArray())
        return {};
    std::vector<Listed> out;
    for (const auto& v : *parsed.getArray())
    {
        if (!v.isObject() || !v["path"].isString())
            return {};
        Listed l;
        l.path = v["path"].toString();
        l.name = v["name"].toString();
        l.levelDb = static_cast<float>(static_cast<double>(v["level"]));
        l.quiet = static_cast<bool>(v["quiet"]);
        out.push_back(std::move(l));
    }
    return out;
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
    const auto before = unsaidText(unsaid);
    const auto text = before.isEmpty() ? lines : before + "\n" + lines;
    return unsaid.replaceWithText(text, false, false, "\n");
}

juce::String KeptTracksFile::takeUnsaid() const
{
    const auto unsaid = file.getSiblingFile(file.getFileName() + ".unsaid");
    const auto text = unsaidText(unsaid);
    unsaid.deleteFile();
    return text;
}
