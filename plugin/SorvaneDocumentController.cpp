/*
 * Saves and restores the work of vocal tracks inside the host's ARA document, and hands the host
 * the factory through which it makes the controllers. A restore parses the stream into a table
 * from modification ID to a shared state block, which processors later query through stateFor. A
 * store first collects live states from the bound processors, then adds restored states that no
 * instance claims, and writes both as one archive. An archive with a higher version number takes
 * another path: it is held as raw bytes and returned unparsed by a whole-document store. The table
 * and those raw bytes share one mutex.
 */
#include "plugin/SorvaneDocumentController.h"

#include "plugin/AraControllerMap.h"
#include "plugin/Log.h"
#include "plugin/SorvaneVorizProcessor.h"

#include <algorithm>
#include <new>
#include <set>

namespace
{

/** An ID the archive keeps: not empty and printable ASCII only (which is
    valid UTF-8 too). */
bool usableId(const std::string& id)
{
    // Bytes from 0x80 up fail on either kind of char: where char is signed they are negative and
    // fall below the space, where it is unsigned they lie above the tilde.
    return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) { return c >= ' ' && c <= '~'; });
}

/** The bytes up to a 0 byte (consumed, not kept) or the end of the stream. */
std::string readId(juce::InputStream& input)
{
    // The bytes "a", "1", 0 give "a1" and leave the stream on the byte after the 0. A stream that
    // ends before the 0 gives the cut text without a sign of it, so the caller has to ask the
    // stream whether it failed.
    std::string id;
    while (!input.isExhausted())
    {
        char c = 0;
        if (input.read(&c, 1) != 1 || c == 0)
            break;
        id.push_back(c);
    }
    return id;
}

/** Reads `size` bytes into `block`; false on a short read. The block grows
    with the bytes that arrive, a piece at a time: a size field the stream
    cannot back (a damaged archive, a host reporting more than it holds)
    never reserves more than one piece beyond what was really read. */
bool readBytes(juce::InputStream& input, juce::MemoryBlock& block, int64_t size)
{
    block.reset();
    // One piece is 1 MiB, so a state of 2.5 MiB arrives in three reads of 1, 1 and 0.5 MiB. A size
    // of zero makes no pass and leaves an empty block with a result of true.
    constexpr int64_t piece = 1 << 20;
    for (int64_t done = 0; done < size;)
    {
        const int want = static_cast<int>(std::min(piece, size - done));
        // Growing keeps the bytes already read but may move them, which is why the write address
        // is taken from getData() anew after each resize.
        block.setSize(static_cast<size_t>(done + want));
        if (input.read(static_cast<char*>(block.getData()) + done, want) != want)
            return false;
        done += want;
    }
    return true;
}

void appendInt32(juce::MemoryBlock& block, int32_t value)
{
    // The shifts are done on the unsigned value, so a negative number splits into its two's
    // complement bytes. The lowest byte goes first, the order readInt expects: 2 becomes 2, 0, 0,
    // 0.
    const uint32_t v = static_cast<uint32_t>(value);
    const char bytes[4] = { static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                            static_cast<char>(v >> 24) };
    block.append(bytes, 4);
}

/** Writes the archive; `totalStateBytes` adds up every track's state size
    (also after a failed write). Each write is made only when every earlier
    one succeeded. */
bool writeArchive(juce::OutputStream& output, const std::vector<ArchiveTrack>& tracks, int64_t& totalStateBytes)
{
    bool ok = output.writeInt(SorvaneDocumentController::archiveMagic) &&
              output.writeInt(SorvaneDocumentController::archiveVersion) &&
              output.writeInt(static_cast<int>(tracks.size()));
    totalStateBytes = 0;
    for (const auto& track : tracks)
    {
        // Counted before any write and whatever `ok` says, so the sum covers the tracks after a
        // failure too.
        totalStateBytes += static_cast<int64_t>(track.state.getSize());
        ok = ok && output.writeInt(static_cast<int>(track.ids.size()));
        for (const auto& id : track.ids)
            ok = ok && output.write(id.data(), id.size()) && output.writeByte(0);
        // The size goes ahead of the bytes because a reader has no other way to find where the
        // state ends and the next track begins.
        ok = ok && output.writeInt64(static_cast<juce::int64>(track.state.getSize())) &&
             output.write(track.state.getData(), track.state.getSize());
    }
    return ok;
}

} // namespace

SorvaneDocumentController::~SorvaneDocumentController() = default;

std::shared_ptr<juce::MemoryBlock> SorvaneDocumentController::stateFor(const std::string* first,
                                                                       const std::string* last) const
{
    // The order of the IDs decides, not the order of the table. The returned pointer shares
    // ownership, so the block outlives the lock even if a later restore puts another state under
    // the same ID.
    const std::lock_guard<std::mutex> lock(archiveMutex);
    for (auto* id = first; id != last; ++id)
        if (const auto found = restoredStates.find(*id); found != restoredStates.end())
            return found->second;
    return nullptr;
}

bool SorvaneDocumentController::keepsNewerArchive() const
{
    const std::lock_guard<std::mutex> lock(archiveMutex);
    // A kept archive starts with its magic and version, so it has at least 8 bytes and an empty
    // block can only mean that none is kept.
    return !keptArchive.isEmpty();
}

std::vector<ArchiveClaim> SorvaneDocumentController::chooseTracks(const std::vector<ArchiveClaim>& claims)
{
    std::vector<ArchiveClaim> chosen;
    for (const auto& claim : claims)
    {
        // Lists are compared whole, which works because each is sorted and unique. Claims that
        // merely overlap, such as {a, b} and {b}, count as different tracks and both stay.
        const auto same =
            std::find_if(chosen.begin(), chosen.end(), [&claim](const ArchiveClaim& c) { return c.ids == claim.ids; });
        // Take three claims on the same IDs: request 5 with the window closed, request 3 with it
        // open, request 7 closed. The second replaces the first for its window, and the third
        // loses to it despite the greater number. On a full tie the earlier claim stays. Replacing
        // in place keeps the position of the first claim.
        if (same == chosen.end())
            chosen.push_back(claim);
        else if (same->windowOpen != claim.windowOpen ? claim.windowOpen : claim.requestNumber > same->requestNumber)
            *same = claim;
    }
    return chosen;
}

ARAPlaybackRenderer* SorvaneDocumentController::doCreatePlaybackRenderer()
{
    return new SorvanePlaybackRenderer(*getDocumentController());
}

//==============================================================================
bool SorvaneDocumentController::doRestoreObjectsFromStream(ARAInputStream& input, const ARARestoreObjectsFilter* filter)
{
    // Only an allocation failure is turned into a false result here. Tracks entered into the table
    // before the failure stay there.
    try
    {
        return restoreArchive(input, filter);
    }
    catch (const std::bad_alloc&)
    {
        araLog("ARA: not enough memory to read the project's archive");
        return false;
    }
}

bool SorvaneDocumentController::restoreArchive(ARAInputStream& input, const ARARestoreObjectsFilter* filter)
{
    const int64_t total = input.getTotalLength();
    // An empty stream is a document with nothing stored, and a foreign magic is data this code
    // does not know. Both count as a successful restore of nothing unless the stream itself
    // reports a failure.
    if (total == 0)
        return !input.failed();
    const int32_t magic = input.readInt();
    if (magic != archiveMagic)
        return !input.failed();

    const int32_t version = input.readInt();
    if (version > archiveVersion)
    {
        // A partial restore (an import) cannot take part of an archive this
        // build cannot read.
        if (filter != nullptr)
            return true;
        // The position is already past the magic and the version, so this is the length of what
        // follows those 8 bytes.
        const int64_t remaining = total - input.getPosition();
        if (remaining > maxStateBytes || remaining < 0)
            return false;
        juce::MemoryBlock whole;
        // The two numbers were consumed by the reads above. Appending them again in the same byte
        // order makes the kept copy equal to the stream from its first byte.
        appendInt32(whole, magic);
        appendInt32(whole, version);
        juce::MemoryBlock rest;
        if (!readBytes(input, rest, remaining))
            return false;
        whole.append(rest.getData(), rest.getSize());
        {
            // The member is replaced only once the whole archive has been read, so a short read
            // leaves an earlier kept archive untouched. The lock is not held during the stream
            // reads.
            const std::lock_guard<std::mutex> lock(archiveMutex);
            keptArchive = std::move(whole);
        }
        araLog(juce::String::formatted("ARA: the archive is version %d, this reads %d: kept as it is", version,
                                       archiveVersion));
        return true;
    }

    const int32_t trackCount = input.readInt();
    // A failed read gives a count of 0, which would otherwise pass for an archive without tracks.
    if (input.failed())
        return false;
    int restoredTracks = 0;
    // A negative count makes no pass at all, and the cap bounds the loop whatever number the
    // stream holds.
    for (int32_t track = 0; track < std::min(trackCount, maxTracks); ++track)
    {
        if (input.isExhausted() || input.failed())
            break;
        // A read that failed gives 0 (a count, a size) or a cut ID: each is
        // a failure of the restore, never a track with no IDs or an empty
        // state, which the next store would write over the track's work.
        const int32_t idCount = input.readInt();
        if (input.failed())
            return false;
        std::vector<std::string> ids;
        for (int32_t i = 0; i < std::min(idCount, maxIdsPerTrack); ++i)
        {
            if (input.isExhausted())
                break;
            std::string id = readId(input);
            if (input.failed())
                return false;
            if (usableId(id))
                ids.push_back(std::move(id));
        }

        // A record cut before its state size is a short read, not a track
        // with an empty state.
        if (input.getTotalLength() - input.getPosition() < 8)
            return false;
        const int64_t size = input.readInt64();
        // The unsigned comparison also rejects negative sizes: -1 becomes 2^64 - 1, far above the
        // limit. The last test refuses a size larger than the bytes left in the stream, before any
        // of the state is read.
        if (input.failed() || static_cast<uint64_t>(size) > static_cast<uint64_t>(maxStateBytes) ||
            size > input.getTotalLength() - input.getPosition())
            return false;
        // One block serves all IDs of the track. The store depends on this sharing, since it
        // recognises IDs of the same track by their equal block pointers.
        auto state = std::make_shared<juce::MemoryBlock>();
        if (!readBytes(input, *state, size))
            return false;

        bool entered = false;
        for (auto& id : ids)
        {
            if (filter != nullptr)
            {
                // The archived ID can differ from the one the modification has in this document,
                // for example after an import. The filter translates it, and a null result means
                // the host does not want this one restored. The state's bytes have been read by
                // then, so the stream stands at the next record either way.
                const auto* current = filter->getAudioModificationToRestoreStateWithID(id);
                if (current == nullptr)
                    continue;
                id = current->getPersistentID();
            }
            const std::lock_guard<std::mutex> lock(archiveMutex);
            // A later record with the same ID replaces the earlier state.
            restoredStates[id] = state;
            entered = true;
        }
        // A track counts once however many IDs it has, and not at all when the filter or the ID
        // check left it none.
        if (entered)
            ++restoredTracks;
    }
    araLog(juce::String::formatted("ARA: the project's archive has %d track(s) for this document", restoredTracks));
    return !input.failed();
}

//==============================================================================
std::vector<ArchiveTrack> SorvaneDocumentController::instanceTracks(const std::vector<std::string>* wanted)
{
    // The binary search needs `wanted` sorted, which doStoreObjectsToStream sees to. One matching
    // ID is enough to select the track, which is then stored with all its IDs.
    const auto isWanted = [wanted](const std::vector<std::string>& ids) {
        return wanted == nullptr || std::any_of(ids.begin(), ids.end(), [wanted](const std::string& id) {
                   return std::binary_search(wanted->begin(), wanted->end(), id);
               });
    };
    std::vector<ArchiveTrack> tracks;
    // Under the map's lock: no bound processor can finish its destruction
    // while its state is being written.
    AraControllerMap::instance().visit(getDocumentController(), [&](const AraControllerMap::Processors& processors) {
        std::vector<ArchiveClaim> claims;
        for (size_t i = 0; i < processors.size(); ++i)
            if (auto claim = processors[i]->archiveClaim())
            {
                // The index must be set before chooseTracks, which copies and reorders claims: it
                // is the only way back from a winning claim to its processor. It stays valid
                // because the same list is used throughout this visit.
                claim->instance = i;
                claims.push_back(std::move(*claim));
            }
        for (const auto& claim : chooseTracks(claims))
        {
            if (!isWanted(claim.ids))
                continue;
            ArchiveTrack track;
            track.ids = claim.ids;
            // States are requested only from winning, wanted claims, so losing instances do not
            // serialise theirs for nothing.
            processors[claim.instance]->getStateInformation(track.state);
            tracks.push_back(std::move(track));
        }
    });
    return tracks;
}

bool SorvaneDocumentController::doStoreObjectsToStream(ARAOutputStream& output, const ARAStoreObjectsFilter* filter)
{
    std::vector<std::string> wantedIds;
    if (filter != nullptr)
    {
        for (const auto* modification : filter->getAudioModificationsToStore())
            if (modification != nullptr)
                wantedIds.push_back(modification->getPersistentID());
        std::sort(wantedIds.begin(), wantedIds.end());
    }
    // Null means everything is wanted, while an empty list means nothing is. A filter that names
    // no modification must therefore still give a non-null pointer.
    const auto* wanted = filter != nullptr ? &wantedIds : nullptr;
    // Done before archiveMutex is taken, so the processors write their states without this
    // function holding that mutex, and it does not nest inside the map's lock here.
    std::vector<ArchiveTrack> tracks = instanceTracks(wanted);

    const std::lock_guard<std::mutex> lock(archiveMutex);
    if (!keptArchive.isEmpty() && filter == nullptr)
    {
        // A newer version's archive is never written over by a whole-document
        // save: it holds tracks this build cannot read, and writing this
        // build's archive would drop every one of them.
        if (tracks.empty())
            araLog("ARA: the archive is a newer version's, nothing done here: stored back as it came");
        else
            araLog(juce::String::formatted(
                "ARA: the archive is a newer version's: stored back as it came, so none of its tracks is lost; "
                "this build's work on %d track(s) is kept in the instances' own saved states",
                static_cast<int>(tracks.size())));
        return output.write(keptArchive.getData(), keptArchive.getSize());
    }
    if (!keptArchive.isEmpty() && !tracks.empty())
        araLog("ARA: the newer version's archive replaced by this build's work on the tracks");

    // Restored states that no instance claims go back as they came, while
    // their modifications are still in the document.
    std::set<std::string> documentIds;
    for (const auto& source : getDocumentController()->getDocument()->getAudioSources())
        for (const auto& modification : source->getAudioModifications())
            documentIds.insert(modification->getPersistentID());
    // IDs that a live instance already stores are left out below, so an older restored state
    // cannot appear beside the newer one.
    std::set<std::string> claimed;
    for (const auto& track : tracks)
        claimed.insert(track.ids.begin(), track.ids.end());
    std::vector<std::pair<const juce::MemoryBlock*, std::vector<std::string>>> carried;
    // The table is walked in ID order, so each group's IDs come out sorted and unique, as
    // ArchiveTrack requires.
    for (const auto& [id, state] : restoredStates)
    {
        if (claimed.count(id) != 0 || documentIds.count(id) == 0 ||
            (wanted != nullptr && !std::binary_search(wanted->begin(), wanted->end(), id)))
            continue;
        const juce::MemoryBlock* block = state.get();
        // Puts the tracks back together by block pointer. If a and b share one block and c has
        // another, the result is {a, b} and {c}, and the shared state is written once instead of
        // once per ID.
        auto group = std::find_if(carried.begin(), carried.end(), [block](const auto& g) { return g.first == block; });
        if (group == carried.end())
            carried.push_back({ block, { id } });
        else
            group->second.push_back(id);
    }
    // The IDs are moved but the state is copied, since the table keeps its block for later stores
    // and for stateFor.
    for (auto& [state, ids] : carried)
        tracks.push_back({ std::move(ids), *state });

    int64_t totalStateBytes = 0;
    const bool ok = writeArchive(output, tracks, totalStateBytes);
    araLog(juce::String::formatted("ARA: stored %d track(s) in the project's archive (%d KB)",
                                   static_cast<int>(tracks.size()), static_cast<int>(totalStateBytes >> 10)));
    return ok;
}

//==============================================================================
bool SorvanePlaybackRenderer::processBlock(juce::AudioBuffer<float>& buffer, juce::AudioProcessor::Realtime realtime,
                                           const juce::AudioPlayHead::PositionInfo& position) noexcept
{
    juce::ignoreUnused(buffer, realtime, position);
    return true;
}

//==============================================================================
namespace
{

ARADocumentControllerSpecialisation* createDocumentController()
{
    auto* controller = new SorvaneDocumentController();
    araLog("ARA: the DAW made a document controller");
    return controller;
}

void destroyDocumentController(ARADocumentControllerSpecialisation* controller)
{
    // The deletion goes through the base pointer and still runs the derived destructor, which is
    // declared as an override and hence virtual.
    delete controller;
}

} // namespace

const ARAFactory* createARAFactory()
{
    // A static local is initialised once even when several threads call at the same time, and the
    // returned pointer stays valid after the call.
    static const ARAFactory factory = [] {
        ARAFactory f;
        f.lowestSupportedApiGeneration = ARAAPIGeneration::ara2_0_Final;
        f.highestSupportedApiGeneration = ARAAPIGeneration::ara2_0_Final;
        f.factoryID = "com.sorvaneaudio.voriz.arafactory.1.0.0";
        f.plugInName = "Sorvane Voriz";
        f.manufacturerName = "Sorvane";
        f.informationURL = "";
        f.version = "1.0.0";
        // The host uses this ID to tell which plug-in can read a stored archive, so changing it
        // would cut existing projects off from their data. It is separate from archiveVersion,
        // which is checked inside the stream.
        f.documentArchiveID = "com.sorvaneaudio.voriz.aradocumentarchive.1";
        f.supportedPlaybackTransformationFlags = 0;
        f.supportsStoringAudioFileChunks = false;
        f.createDocumentController = createDocumentController;
        f.destroyDocumentController = destroyDocumentController;
        return f;
    }();
    araLog(juce::String("ARA: the DAW asked for the factory (") + juce::PluginHostType().getHostDescription() + ")");
    return &factory;
}
