// The ARA document archive reader: the archive comes out of a DAW project, a
// file from outside, and is read inside the host. Whatever the bytes, the
// restore keeps only usable IDs, a newer version's archive goes back byte for
// byte, and what was restored stores, restores and stores again to the same
// bytes.

#include "base/Folders.h"
#include "fuzz/FuzzTargets.h"

#include "plugin/SorvaneDocumentController.h"

#include <cstdlib>
#include <cstring>

namespace svfuzz
{
namespace
{

/** The IDs the document holds (the seeds use them), so restored tracks are
    carried back by the store. */
const char* const documentIds[] = { "m1", "m2", "m3", "a", "b" };

/** A document controller over a document holding documentIds. */
struct Document
{
    Document()
    {
        ARAAudioSourceSamples silence;
        silence.sampleCount = 1;
        silence.read = [](int64_t, int count, float* const* out) {
            std::fill_n(out[0], count, 0.0f);
            return true;
        };
        auto* source = dc.createAudioSource("take", "source", silence);
        for (const char* id : documentIds)
            dc.createAudioModification(source, id);
    }

    bool restore(const juce::MemoryBlock& bytes, const ARARestoreObjectsFilter* filter = nullptr)
    {
        ARAInputStream in(bytes);
        return dc.restoreObjectsFromStream(in, filter);
    }

    juce::MemoryBlock store(bool& ok)
    {
        ARAOutputStream out;
        ok = dc.storeObjectsToStream(out, nullptr);
        return out.getData();
    }

    SorvaneDocumentController plugin;
    ARADocumentController& dc = *plugin.getDocumentController();
};

/** Same bytes (juce::MemoryBlock's == hands null to memcmp for empty blocks). */
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.getSize() == 0 || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

/** The log lines of the restore go nowhere: HOME points where no folder can
    be made, so a long run does not fill the user's log. */
void keepTheLogQuiet()
{
    static const bool moved = [] {
        useHomeFolder(juce::File("/dev/null/sorvane-fuzz"));
        return true;
    }();
    juce::ignoreUnused(moved);
}

} // namespace

std::string araArchive(const uint8_t* data, size_t size)
{
    keepTheLogQuiet();
    const juce::MemoryBlock input(data, size);

    Document first;
    first.restore(input);
    bool ok = false;
    const juce::MemoryBlock stored = first.store(ok);
    if (!ok)
        return "storing what was restored failed";
    if (first.plugin.keepsNewerArchive())
        return sameBytes(stored, input) ? std::string() : "a newer version's archive did not go back byte for byte";

    // What was restored goes back as a version-1 archive that reads back to
    // itself.
    Document second;
    if (!second.restore(stored))
        return "the stored archive did not restore";
    const juce::MemoryBlock again = second.store(ok);
    if (!ok || !sameBytes(again, stored))
        return "the stored archive did not store again to the same bytes";
    for (const char* id : documentIds)
    {
        const std::string one(id);
        const auto before = first.plugin.stateFor(&one, &one + 1);
        const auto after = second.plugin.stateFor(&one, &one + 1);
        if ((before == nullptr) != (after == nullptr) || (before != nullptr && !sameBytes(*before, *after)))
            return "the state of " + one + " changed on the way";
    }

    // Through a filter: what an archived ID maps to, nothing else.
    Document third;
    const ARARestoreObjectsFilter filter(*third.dc.getDocument(), { { "m1", "m2" } });
    third.restore(input, &filter);
    for (const char* id : documentIds)
    {
        const std::string one(id);
        if (one != "m2" && third.plugin.stateFor(&one, &one + 1) != nullptr)
            return "a filtered restore entered " + one;
    }
    return {};
}

} // namespace svfuzz
