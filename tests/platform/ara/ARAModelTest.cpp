// Our own ARA model, played as a host would: the document's objects and
// what destroying them takes along, content updates and what they do to
// readers, the source reader, the archive streams and filters, binding in
// roles, the host's transport and the document-data-changed notice.

#include "platform/ara/ARAAudioSourceReader.h"
#include "platform/ara/AudioProcessorARAExtension.h"

#include "tests/support/juce/AraScript.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace
{

using arascript::place;
using arascript::sineSamples;

/** A plug-in document controller that keeps no archive. */
class PlainController : public ARADocumentControllerSpecialisation
{
protected:
    // Both overrides report success without touching the stream; the stream and filter tests below
    // use those classes directly.
    bool doRestoreObjectsFromStream(ARAInputStream&, const ARARestoreObjectsFilter*) override { return true; }
    bool doStoreObjectsToStream(ARAOutputStream&, const ARAStoreObjectsFilter*) override { return true; }
};

/** An instance's ARA side that counts its binding notices. */
class Instance : public AudioProcessorARAExtension
{
public:
    // Counts notices, not successful calls, so a refused second bind can be shown to send none.
    int bindNotices = 0;

private:
    void didBindToARA() noexcept override { ++bindNotices; }
};

/** Records what a source's listeners are told, in order. */
class Recorder : public ARAAudioSourceListener
{
public:
    void doUpdateAudioSourceContent(ARAAudioSource* source, ARAContentUpdateScopes scopes) override
    {
        // Both kinds of update leave an entry, so a test can tell an update that spared the
        // samples from no notice at all.
        events.push_back(std::string("content ") + (scopes.affectSamples() ? "samples" : "unchanged"));
        juce::ignoreUnused(source);
    }
    void willDestroyAudioSource(ARAAudioSource* source) override
    {
        // Told while everything of the source is still in place.
        events.push_back("destroy, regions " +
                         std::to_string(source->getAudioModifications()[0]->getPlaybackRegions().size()));
        // Leaving from inside the notice changes the listener list while the source is walking
        // through it.
        if (removeSelf)
            source->removeListener(this);
    }

    std::vector<std::string> events;
    bool removeSelf = false;
};

// The order of the members matters: dc refers to the controller owned by plugin, so plugin must be
// built first and go last.
struct Document
{
    PlainController plugin;
    ARADocumentController& dc = *plugin.getDocumentController();
};

TEST(ARAModel, DestroyingASourceTakesItsRegionsOutOfEveryRoleAfterTellingItsListeners)
{
    Document d;
    auto* a = d.dc.createAudioSource("a", "src-a", sineSamples(48000, 1, 2.0, 440));
    auto* b = d.dc.createAudioSource("b", "src-b", sineSamples(48000, 2, 2.0, 220));
    auto* ma = d.dc.createAudioModification(a, "mod-a");
    auto* mb = d.dc.createAudioModification(b, "mod-b");
    auto* lead = d.dc.createRegionSequence("Lead");
    // Source a gets r1 and r2, source b gets r3, all in one sequence, so destroying a must thin
    // out shared lists rather than empty them.
    auto* r1 = d.dc.createPlaybackRegion(ma, lead, place(0.0, 0.0, 1.0));
    auto* r2 = d.dc.createPlaybackRegion(ma, lead, place(2.0, 1.0, 1.0));
    auto* r3 = d.dc.createPlaybackRegion(mb, lead, place(4.0, 0.0, 1.0));

    Instance instance;
    ASSERT_TRUE(d.dc.bind(instance, araPlaybackRendererRole | araEditorViewRole));
    auto* renderer = instance.getPlaybackRenderer();
    for (auto* r : { r1, r2, r3 })
        renderer->addPlaybackRegion(r);
    // A second entry for r1 would be easy to leave behind; the check of the renderer's list after
    // the source is gone would then find it.
    renderer->addPlaybackRegion(r1); // once only
    // The selection mixes a region that will go (r2) with one that stays (r3), and adds a time
    // range that belongs to neither.
    instance.getEditorView()->notifySelection(ARAViewSelection({ r2, r3 }, { lead }, ARAContentTimeRange { 1.0, 2.0 }));

    Recorder first, second;
    // The first listener is the one that leaves, so a walk that loses its place would miss the
    // second.
    first.removeSelf = true;
    a->addListener(&first);
    a->addListener(&second);
    d.dc.destroyAudioSource(a);

    EXPECT_EQ(first.events, std::vector<std::string>({ "destroy, regions 2" }));
    EXPECT_EQ(second.events, std::vector<std::string>({ "destroy, regions 2" }))
        << "a listener that left does not stop the others";
    ASSERT_EQ(d.dc.getDocument()->getAudioSources().size(), 1u);
    // From here on r1 and r2 are dangling pointers; only r3 may still be compared or used.
    EXPECT_EQ(lead->getPlaybackRegions(), std::vector<ARAPlaybackRegion*>({ r3 }));
    EXPECT_EQ(renderer->getPlaybackRegions(), std::vector<ARAPlaybackRegion*>({ r3 }));
    const auto& selection = instance.getEditorView()->getViewSelection();
    EXPECT_EQ(selection.getPlaybackRegions(), std::vector<ARAPlaybackRegion*>({ r3 }));
    // Only the regions drop out of the selection: the range of 2 s from 1.0 stays as it was.
    ASSERT_NE(selection.getTimeRange(), nullptr);
    EXPECT_DOUBLE_EQ(selection.getTimeRange()->duration, 2.0);

    // Destroying the sequence takes r3 along, from the renderer and from its modification too,
    // though modification mb and source b live on.
    d.dc.destroyRegionSequence(lead);
    EXPECT_TRUE(renderer->getPlaybackRegions().empty());
    EXPECT_TRUE(instance.getEditorView()->getViewSelection().getRegionSequences().empty());
    EXPECT_TRUE(mb->getPlaybackRegions().empty());
}

TEST(ARAModel, RegionTimes)
{
    Document d;
    auto* s = d.dc.createAudioSource("", "s", sineSamples(44100, 1, 10.0, 100));
    auto* m = d.dc.createAudioModification(s, "m");
    auto* seq = d.dc.createRegionSequence("t");
    // The four values are start and length in playback, then start and length in the modification:
    // 3.0 + 2.5 ends at 5.5, and 1.0 + 2.0 ends at 3.0.
    auto* r = d.dc.createPlaybackRegion(m, seq, place(3.0, 2.5, 1.0, 2.0));
    EXPECT_DOUBLE_EQ(r->getEndInPlaybackTime(), 5.5);
    EXPECT_DOUBLE_EQ(r->getEndInAudioModificationTime(), 3.0);
    // With three values, the last is the length and the middle one the start in the modification.
    d.dc.updatePlaybackRegionProperties(r, place(4.0, 1.0, 2.0));
    EXPECT_DOUBLE_EQ(r->getStartInPlaybackTime(), 4.0);
    EXPECT_DOUBLE_EQ(r->getDurationInAudioModificationTime(), 2.0);
    EXPECT_EQ(r->getAudioModification()->getAudioSource(), s);
    EXPECT_TRUE(s->getName().isEmpty()) << "a source without a name";
    d.dc.updateAudioModificationProperties(m, "m2");
    EXPECT_EQ(m->getPersistentID(), "m2");
}

TEST(ARAModel, ContentUpdatesMakeReadersStaleOnlyWhenTheSamplesChange)
{
    struct Case
    {
        const char* name;
        ARAContentUpdateScopes scopes;
        bool readerStaysValid;
    };
    // The last column is what a reader made before the update must report afterwards.
    const Case cases[] = {
        { "names only", ARAContentUpdateScopes::samplesRemainAsTheyWere(), true },
        { "samples", ARAContentUpdateScopes::samplesAreAffected(), false },
        { "everything", ARAContentUpdateScopes::everythingIsAffected(), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Document d;
        auto* s = d.dc.createAudioSource("s", "s", sineSamples(1000, 1, 1.0, 10));
        Recorder recorder;
        s->addListener(&recorder);
        // Made before the update on purpose: this is the reader that may go stale.
        ARAAudioSourceReader before(s);
        ASSERT_TRUE(before.isValid());

        // New samples: twice as long, silent.
        ARAAudioSourceSamples silent;
        silent.sampleRate = 1000;
        silent.sampleCount = 2000;
        silent.read = [](int64_t, int count, float* const* out) {
            std::fill_n(out[0], count, 0.0f);
            return true;
        };
        // The new samples are handed over in each case, but with the scope that leaves samples
        // alone they must be ignored.
        d.dc.updateAudioSourceContent(s, c.scopes, silent);

        // One notice comes even when the samples stay as they were.
        EXPECT_EQ(recorder.events.size(), 1u);
        EXPECT_EQ(before.isValid(), c.readerStaysValid);
        juce::AudioBuffer<float> got(1, 100);
        // A stale reader must refuse to read, not hand out the new samples under the old length.
        EXPECT_EQ(before.read(&got, 0, 100, 0, true, true), c.readerStaysValid);
        // A new reader shows which samples the source now holds: 1000 if the update left them
        // alone, 2000 if it replaced them.
        const ARAAudioSourceReader after(s);
        EXPECT_EQ(after.lengthInSamples, c.readerStaysValid ? 1000 : 2000);
        // The recorder is declared after the document and so is destroyed first; it has to leave
        // the source before that. This source also has no modification, which the recorder's
        // destroy notice would need.
        s->removeListener(&recorder);
    }
}

TEST(ARAModel, ReaderReadsTheSourceAndSilenceAroundIt)
{
    Document d;
    // Half a second at 8000 Hz gives 4000 samples at level 0.25. Each channel is shifted by 0.5
    // radians, so swapped channels would show.
    auto* s = d.dc.createAudioSource("s", "s", sineSamples(8000, 2, 0.5, 100, 0.25f));
    ARAAudioSourceReader reader(s);
    EXPECT_DOUBLE_EQ(reader.sampleRate, 8000.0);
    EXPECT_EQ(reader.numChannels, 2u);
    EXPECT_EQ(reader.lengthInSamples, 4000);
    EXPECT_TRUE(reader.usesFloatingPointData);

    // 100 samples before the start, the whole source, 100 after the end.
    juce::AudioBuffer<float> got(2, 4200);
    got.clear();
    ASSERT_TRUE(reader.read(&got, 0, 4200, -100, true, true));
    // Index 100 of the buffer is source sample 0 and index 4100 is the first one past the end.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4200; ++i)
        {
            const int at = i - 100;
            const float want =
                at < 0 || at >= 4000
                    ? 0.0f
                    : 0.25f * static_cast<float>(
                                  std::sin(2.0 * juce::MathConstants<double>::pi * 100.0 * at / 8000.0 + 0.5 * ch));
            ASSERT_NEAR(got.getSample(ch, i), want, 1e-6f) << "channel " << ch << " sample " << i;
        }
}

TEST(ARAModel, ReaderFailures)
{
    Document d;
    auto* s = d.dc.createAudioSource("s", "s", sineSamples(1000, 1, 10.0, 10));
    ARAAudioSourceReader reader(s);
    juce::AudioBuffer<float> got(1, 10);

    // The host fails from the third read on.
    s->failReadsAfter(2);
    // Each of these short reads costs one host read, so two succeed and the third fails.
    EXPECT_TRUE(reader.read(&got, 0, 10, 0, true, true));
    EXPECT_TRUE(reader.read(&got, 0, 10, 10, true, true));
    // A mark that the failed read has to wipe out; without it, the zero below could be left over
    // from earlier.
    got.setSample(0, 0, 1.0f);
    EXPECT_FALSE(reader.read(&got, 0, 10, 20, true, true));
    EXPECT_EQ(got.getSample(0, 0), 0.0f) << "a failed read leaves silence";
    EXPECT_TRUE(reader.isValid()) << "a failed read does not make the reader stale";
    // A negative count switches the failures off, and the same reader carries on.
    s->failReadsAfter(-1);
    EXPECT_TRUE(reader.read(&got, 0, 10, 20, true, true));

    // Access switched off: not valid, nothing read; back on: valid again.
    d.dc.enableAudioSourceSamplesAccess(s, false);
    EXPECT_FALSE(s->isSampleAccessEnabled());
    EXPECT_FALSE(reader.isValid());
    EXPECT_FALSE(reader.read(&got, 0, 10, 0, true, true));
    d.dc.enableAudioSourceSamplesAccess(s, true);
    EXPECT_TRUE(reader.isValid());

    // A reader outlives its source.
    d.dc.destroyAudioSource(s);
    // The reader has to learn of the destruction from the model, as the source can no longer be
    // asked.
    EXPECT_FALSE(reader.isValid());
    EXPECT_FALSE(reader.read(&got, 0, 10, 0, true, true));
}

TEST(ARAModel, AReaderOnAnotherThreadNeverTouchesASourceThatChangedOrWent)
{
    // The reader thread reads while the host changes the samples and then
    // destroys the source: each read returns either the samples of the
    // source it was made for or false.
    Document d;
    // 100 s at 1000 Hz are 100,000 samples. The worker's positions stay below 90,000, so its
    // 256-sample reads end inside the source and a failure can only come from the host's changes.
    auto* s = d.dc.createAudioSource("s", "s", sineSamples(1000, 2, 100.0, 10));
    auto reader = std::make_shared<ARAAudioSourceReader>(s);
    // Holds the host back until the worker has read once, so that the update meets a reader
    // already in use.
    std::latch firstRead(1);
    std::atomic<bool> sawFailure { false };
    std::thread worker([&] {
        juce::AudioBuffer<float> got(2, 256);
        bool signalled = false;
        // The loop has no other way out than a failed read. The update below makes the reader
        // stale, which is what lets join() return.
        for (int64_t at = 0; !sawFailure.load(); at = (at + 256) % 90000)
        {
            if (!reader->read(&got, 0, 256, at, true, true))
                sawFailure = true;
            // The latch starts at one and may be counted down only once; going below zero is
            // undefined. It is counted down after a failed read as well, so the host side cannot
            // be left waiting.
            if (!signalled)
            {
                firstRead.count_down();
                signalled = true;
            }
        }
    });
    firstRead.wait();
    d.dc.updateAudioSourceContent(s, ARAContentUpdateScopes::samplesAreAffected(), sineSamples(1000, 2, 50.0, 20));
    // The source goes while the worker may still be calling read, before any join.
    d.dc.destroyAudioSource(s);
    worker.join();
    EXPECT_TRUE(sawFailure.load());
    EXPECT_FALSE(reader->isValid());
}

TEST(ARAModel, InputStreamLengthPositionAndFailures)
{
    juce::MemoryBlock bytes("abcdefgh", 8);

    ARAInputStream plain(bytes);
    EXPECT_EQ(plain.getTotalLength(), 8);
    // The stream reads integers with the lowest byte first: 'a' is 0x61 and ends up at the low
    // end.
    EXPECT_EQ(plain.readInt(), 0x64636261);
    EXPECT_EQ(plain.getPosition(), 4);
    EXPECT_TRUE(plain.setPosition(6));
    char two[4] {};
    // From position 6 only two of the eight bytes are left. A short read at the true end is not a
    // failure, as the last check of this stream says.
    EXPECT_EQ(plain.read(two, 4), 2) << "a read stops at the end";
    EXPECT_TRUE(plain.isExhausted());
    EXPECT_FALSE(plain.failed());

    // The host reports more than it can give: the read past what it holds fails.
    ARAInputStream longer(bytes, 100);
    // The length is what the host claims, not the eight bytes really there.
    EXPECT_EQ(longer.getTotalLength(), 100);
    char buffer[16] {};
    // Nothing is handed out, not even the eight bytes that exist: a read succeeds in full or gives
    // 0 once it runs past what the host holds.
    EXPECT_EQ(longer.read(buffer, 16), 0);
    EXPECT_TRUE(longer.failed());

    ARAInputStream injected(bytes);
    injected.failReadsFrom(5);
    // Bytes 0 to 3 lie before the failing byte 5. The next read would cover 4 to 7 and so fails as
    // a whole.
    EXPECT_EQ(injected.read(buffer, 4), 4);
    EXPECT_EQ(injected.read(buffer, 4), 0);
    EXPECT_TRUE(injected.failed());
    EXPECT_EQ(injected.getPosition(), 4) << "a failed read does not move";
}

TEST(ARAModel, OutputStreamFailuresWriteNothing)
{
    ARAOutputStream out;
    out.failWritesFrom(6);
    EXPECT_TRUE(out.writeInt(7));
    EXPECT_FALSE(out.writeInt(8)) << "would reach byte 6";
    // The refused integer would have filled bytes 4 to 7; the two that still fitted are not
    // written either.
    EXPECT_EQ(out.getData().getSize(), 4u);
    // A failure does not close the stream: two bytes go to positions 4 and 5, just short of the
    // limit.
    EXPECT_TRUE(out.writeShort(9));
    EXPECT_EQ(out.getPosition(), 6);
}

TEST(ARAModel, RestoreFilterMapsArchivedIdsOntoCurrentModifications)
{
    Document d;
    auto* s = d.dc.createAudioSource("s", "s", sineSamples(1000, 1, 1.0, 10));
    auto* now = d.dc.createAudioModification(s, "now");
    // Each pair goes from the id in the archive to the id in the current document. The second pair
    // names a modification the document does not have.
    const ARARestoreObjectsFilter filter(*d.dc.getDocument(), { { "then", "now" }, { "gone", "missing" } });
    EXPECT_EQ(filter.getAudioModificationToRestoreStateWithID("then"), now);
    EXPECT_EQ(filter.getAudioModificationToRestoreStateWithID("gone"), nullptr) << "its modification is not there";
    EXPECT_EQ(filter.getAudioModificationToRestoreStateWithID("other"), nullptr) << "not to be restored";

    const ARAStoreObjectsFilter store({ now });
    EXPECT_EQ(store.getAudioModificationsToStore(), std::vector<ARAAudioModification*>({ now }));
}

TEST(ARAModel, BindingInRoles)
{
    // The flags say which role objects the instance must own after binding with these role bits.
    struct Case
    {
        uint32_t roles;
        bool playback, editorRenderer, view;
    };
    const Case cases[] = {
        { 0, false, false, false },
        { araPlaybackRendererRole, true, false, false },
        { araEditorRendererRole | araEditorViewRole, false, true, true },
        { araPlaybackRendererRole | araEditorRendererRole | araEditorViewRole, true, true, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.roles);
        Document d;
        {
            // The inner scope ends the instance before the document, so that the check after it
            // can see the roles leave the controller.
            Instance instance;
            EXPECT_FALSE(instance.isBoundToARA());
            ASSERT_TRUE(d.dc.bind(instance, c.roles));
            EXPECT_TRUE(instance.isBoundToARA()) << "bound even in no role";
            EXPECT_EQ(instance.bindNotices, 1);
            EXPECT_EQ(instance.getPlaybackRenderer() != nullptr, c.playback);
            EXPECT_EQ(instance.getEditorRenderer() != nullptr, c.editorRenderer);
            EXPECT_EQ(instance.getEditorView() != nullptr, c.view);
            // The flags add up as 0 or 1, so the controller must list just the roles asked for.
            EXPECT_EQ(d.dc.getInstanceRoles().size(), size_t(c.playback) + c.editorRenderer + c.view);
            if (auto* renderer = instance.getPlaybackRenderer())
            {
                EXPECT_EQ(renderer->getDocumentController(), &d.dc);
            }

            // A refused bind must leave the instance as it is, without a second notice.
            EXPECT_FALSE(d.dc.bind(instance, araPlaybackRendererRole)) << "bound once only";
            EXPECT_EQ(instance.bindNotices, 1);
        }
        EXPECT_TRUE(d.dc.getInstanceRoles().empty()) << "the roles go with their instance";
    }
}

TEST(ARAModel, HostTransportAndDocumentDataChanged)
{
    Document d;
    EXPECT_EQ(d.dc.getHostPlaybackController(), nullptr) << "a host may offer no transport";
    arascript::RecordingTransport transport;
    d.dc.setHostPlaybackController(&transport);
    d.dc.getHostPlaybackController()->requestSetPlaybackPosition(1.5);
    d.dc.getHostPlaybackController()->requestStartPlayback();
    EXPECT_EQ(transport.requests, std::vector<std::string>({ "go to 1.500", "play" }));

    EXPECT_FALSE(d.dc.notifyModelUpdates());
    d.dc.setDocumentDataChanged();
    // Two changes before the next update merge into one notice. notifyModelUpdates returns true
    // when it had something to tell, and clears it.
    d.dc.setDocumentDataChanged();
    EXPECT_TRUE(d.dc.notifyModelUpdates());
    EXPECT_FALSE(d.dc.notifyModelUpdates()) << "told once";
}

} // namespace
