// The scale menu as data (its items, ticks and what each id does), the other
// instances' scales as the window reads them from the link folder (hostile
// files skipped), and a scale chosen in the window: the host hears of it and
// it undoes on its own.
#include "editor/ScaleEditor.h"
#include "editor/ScaleMenu.h"
#include "editor/SorvaneVorizEditor.h"
#include "plugin/LinkCommands.h"
#include "plugin/SorvaneVorizProcessor.h"
#include "tests/plugin/FileModeTestSupport.h"
#include "tests/support/juce/MenuItems.h"
#include "tests/support/juce/TestHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The caller owns the window. A failed cast gives null, so each test asserts on the pointer before
// using it. Held as a local in the test, the window goes before the fixture's processor does.
std::unique_ptr<SorvaneVorizEditor> openWindow(SorvaneVorizProcessor& p)
{
    return std::unique_ptr<SorvaneVorizEditor>(dynamic_cast<SorvaneVorizEditor*>(p.createEditor()));
}
} // namespace

TEST(ScaleMenu, ItemsTicksAndChoices)
{
    ScaleMenu::Source source;
    // Built-in codes are the root counted from C, plus 12 for minor: A is 9, so A minor is 9 + 12
    // = 21.
    source.trackScale = 21; // A minor
    source.takeKey = 21;
    // Bit 24 marks a custom scale, and its low twelve bits are the notes in, from C up: 0b101
    // holds C and D. The empty name has to come out as "another track".
    source.others = { { "Lead", 2 }, { "", (1 << 24) | 0b101 } };
    const auto all = menus::items(ScaleMenu::build(source));
    // Chromatic and the take's key, the two other tracks, the editor's item, then 12 major and 12
    // minor scales.
    ASSERT_EQ(all.size(), 2u + 2u + 1u + 24u);
    EXPECT_EQ(all[0].text, "Every semitone (chromatic)");
    EXPECT_FALSE(all[0].ticked);
    EXPECT_EQ(all[1].text, "The take's key: A minor");
    EXPECT_TRUE(all[1].ticked);
    EXPECT_EQ(all[2].id, 300);
    EXPECT_EQ(all[2].text, "Like Lead: D major");
    EXPECT_EQ(all[3].text, "Like another track: Custom");
    EXPECT_EQ(all[4].id, 3);
    EXPECT_EQ(all[4].text, juce::String::fromUTF8("Edit the scale\xe2\x80\xa6  (notes in, out, left as sung)"));
    EXPECT_EQ(all[5].id, 100);
    EXPECT_EQ(all[5].text, "C major");
    EXPECT_EQ(all[28].id, 123);
    EXPECT_EQ(all[28].text, "B minor");
    // Two ticks at once are right here: the track's scale 21 is both the take's key (id 2) and the
    // listed A minor (100 + 21).
    for (const auto& i : all)
        EXPECT_EQ(i.ticked, i.id == 2 || i.id == 121) << i.id;

    // Without a key found, there is no key item and its id does nothing.
    ScaleMenu::Source noKey;
    noKey.trackScale = -1;
    EXPECT_TRUE(menus::items(ScaleMenu::build(noKey))[0].ticked);
    // With no key and no other tracks, the editor's item moves up to directly follow chromatic.
    EXPECT_EQ(menus::items(ScaleMenu::build(noKey))[1].id, 3);

    using Kind = ScaleMenu::Choice::Kind;
    // Ids from 100 carry a built-in code and ids from 300 an index into the other tracks, so 124
    // and 302 are each one past the end and must do nothing.
    const struct
    {
        const ScaleMenu::Source& from;
        int id;
        Kind kind;
        int32_t scale;
    } cases[] = {
        { source, 1, Kind::setScale, -1 },
        { source, 2, Kind::setScale, 21 },
        { noKey, 2, Kind::nothing, -1 },
        { source, 300, Kind::setScale, 2 },
        { source, 301, Kind::setScale, (1 << 24) | 0b101 },
        { source, 302, Kind::nothing, -1 },
        { source, 105, Kind::setScale, 5 },
        { source, 123, Kind::setScale, 23 },
        { source, 124, Kind::nothing, -1 },
        { source, 3, Kind::openEditor, -1 },
        { source, 0, Kind::nothing, -1 },
    };
    for (const auto& c : cases)
    {
        const auto choice = ScaleMenu::choose(c.from, c.id);
        EXPECT_EQ(choice.kind, c.kind) << c.id;
        // The scale counts only for setScale; the -1 in the other rows is a filler that is not
        // compared.
        if (c.kind == Kind::setScale)
        {
            EXPECT_EQ(choice.scale, c.scale) << c.id;
        }
    }
}

// A processor with a two-note take in A minor, its link folder inside the test's temporary home,
// and a listener standing in for the host. Each test opens its own window on it.
class ScaleInTheWindow : public TemporaryHomeTest
{
protected:
    void SetUp() override
    {
        TemporaryHomeTest::SetUp();
        link = home.getChildFile("tavro-link");
        p.setLinkFolder(LinkFolder(link.getFullPathName().toStdString()));
        auto r = std::make_shared<AnalysisResult>();
        r->id = AnalysisResult::nextId();
        r->length = 1.0;
        r->notes = { { 0.1, 0.3, 60, 90, 60.0 }, { 0.5, 0.3, 64, 90, 64.0 } };
        // Root 9 and minor: the tests read this key back as scale code 21.
        r->key = { 9, true };
        r->keyFound = true;
        p.setResult(r, nullptr, {});
        p.adoptResult();
        // Listening starts last, so calls made directly by the set-up above are not counted.
        p.addListener(&host);
    }
    void TearDown() override
    {
        // The listener is declared after the processor and so is destroyed before it; it has to be
        // detached while both still exist.
        p.removeListener(&host);
        TemporaryHomeTest::TearDown();
    }

    // Runs the message loop briefly so that queued notifications arrive first. The count is a
    // running total, so compare it with an earlier reading.
    int hostChanges()
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        return host.changes;
    }

    /** Writes an instance file as another instance's processor does. */
    void announce(const juce::String& id, const juce::String& name, int scale)
    {
        LinkFolder folder(link.getFullPathName().toStdString());
        // A failed assertion here leaves only this helper; the calling test carries on.
        ASSERT_TRUE(LinkCommands::writeInstance(folder, id, name, scale));
    }

    juce::File link;
    SorvaneVorizProcessor p { filemodetest::noModels() };
    filemodetest::HostListener host;
};

TEST_F(ScaleInTheWindow, TheMenuListsOtherInstancesAndSkipsHostileFiles)
{
    auto w = openWindow(p);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->scaleMenuSource().others.empty()) << "no link folder";

    announce("aaa", "Lead", 4);
    // This instance's own file is not another instance.
    announce(p.instanceId, "Self", 7);
    const auto instances = link.getChildFile("instances");
    // A link to a file of the user's elsewhere, a pipe, an invalid code and
    // a file of JSON that is no object.
    const auto elsewhere = home.getChildFile("planted.json");
    // The content is a valid instance in itself, so only the file being a link can keep it out of
    // the list.
    ASSERT_TRUE(elsewhere.replaceWithText(R"({"name":"Planted","scale":9})"));
    ASSERT_EQ(::symlink(elsewhere.getFullPathName().toRawUTF8(),
                        instances.getChildFile("bbb.json").getFullPathName().toRawUTF8()),
              0);
    // Opening a pipe to read normally blocks until something writes to it, so a reader that tried
    // would hang the window.
    ASSERT_EQ(::mkfifo(instances.getChildFile("ccc.json").getFullPathName().toRawUTF8(), 0600), 0);
    // 50331648 is 3 << 24: the custom bit together with the one above it.
    ASSERT_TRUE(instances.getChildFile("ddd.json").replaceWithText(R"({"name":"Bad","scale":50331648})"));
    ASSERT_TRUE(instances.getChildFile("eee.json").replaceWithText(R"(["scale", 9])"));

    const auto source = w->scaleMenuSource();
    ASSERT_EQ(source.others.size(), 1u);
    EXPECT_EQ(source.others[0].name, "Lead");
    EXPECT_EQ(source.others[0].scale, 4);
    EXPECT_EQ(source.takeKey, 21);
    const auto all = menus::items(ScaleMenu::build(source));
    EXPECT_EQ(all[2].text, "Like Lead: E major");
}

TEST_F(ScaleInTheWindow, AChosenScaleReachesTheHostAndUndoesOnItsOwn)
{
    auto w = openWindow(p);
    ASSERT_NE(w, nullptr);
    // Taken after the window opens, so that anything opening it reports is already in the count.
    const int before = hostChanges();
    EXPECT_TRUE(w->scaleChip().getButtonText().startsWith("Chromatic")) << w->scaleChip().getButtonText();

    w->useTakeKey();
    EXPECT_EQ(p.currentValues().scale, 21);
    EXPECT_EQ(hostChanges(), before + 1) << "the project is marked changed, so a save keeps the scale";
    EXPECT_TRUE(w->scaleChip().getButtonText().startsWith("A minor")) << w->scaleChip().getButtonText();

    // The built-in codes end at 23, so 24 must change neither the scale nor the host's count.
    w->setScale(24); // no scale
    EXPECT_EQ(p.currentValues().scale, 21);
    EXPECT_EQ(hostChanges(), before + 1);

    w->edits().stepHistory(false);
    EXPECT_EQ(p.currentValues().scale, -1) << "the scale change is a step of its own";
    w->edits().stepHistory(true);
    EXPECT_EQ(p.currentValues().scale, 21);
}

TEST_F(ScaleInTheWindow, TheScaleEditorAppliesEachChangeAtOnceWhileTheWindowLives)
{
    auto w = openWindow(p);
    ASSERT_NE(w, nullptr);
    w->setScale(0); // C major
    w->showScaleEditor();
    // Safe pointers turn null when their component is deleted, which lets the checks after the
    // window has closed ask whether the box and editor still exist.
    juce::Component::SafePointer<juce::Component> box(w->scaleEditorBox());
    ASSERT_NE(box, nullptr);
    juce::Component::SafePointer<ScaleEditor> editor;
    for (auto* c : box->getChildren())
        if (auto* e = dynamic_cast<ScaleEditor*>(c))
            editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->code(), (1 << 24) | 0xAB5) << "starts from C major's notes";

    // C# (Out) becomes Left as sung: reported at once.
    const auto sharp = editor->keyBounds(1).getCentre();
    // The event keeps plain pointers to the editor, so it may be sent only while the editor
    // exists; hence the null check before its second use.
    const juce::MouseEvent click(juce::Desktop::getInstance().getMainMouseSource(), sharp.toFloat(), {}, 0.0f, 0.0f,
                                 0.0f, 0.0f, 0.0f, editor.getComponent(), editor.getComponent(), juce::Time(),
                                 sharp.toFloat(), juce::Time(), 1, false);
    editor->mouseDown(click);
    // C major's mask 0xAB5 stays as it was, since C# (bit 1) was not in it; the click sets bit 1
    // of the left-as-sung mask, twelve bits higher.
    EXPECT_EQ(p.currentValues().scale, (1 << 24) | (0x002 << 12) | 0xAB5);

    // The window goes: a change after that reaches nothing, and the box
    // goes with it.
    EXPECT_TRUE(box->isCurrentlyModal(false));
    w.reset();
    // Closing the window ends the modal state at once, but the box itself is deleted later, from
    // the message loop.
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isCurrentlyModal(false)) << "no box left modal with nothing to show it in";
    if (editor != nullptr)
        editor->mouseDown(click);
    EXPECT_EQ(p.currentValues().scale, (1 << 24) | (0x002 << 12) | 0xAB5);
    // Waits up to 100 turns of 5 ms for that deletion and stops as soon as the box is gone.
    for (int turn = 0; turn < 100 && box != nullptr; ++turn)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    EXPECT_EQ(box, nullptr);
}

TEST_F(ScaleInTheWindow, TheNotesCardSplitsAtThePlayheadAndShowsTheWords)
{
    auto w = openWindow(p);
    ASSERT_NE(w, nullptr);
    // The cut turns 0.1 .. 0.4 into notes starting at 0.1 and 0.25; the note at 0.5 moves to index
    // 2, making three.
    p.playPosition = 0.25; // inside the first note (0.1 .. 0.4)
    w->splitAtPlayhead();
    ASSERT_EQ(w->edits().shownResult()->notes.size(), 3u);
    EXPECT_NEAR(w->edits().shownResult()->notes[1].start, 0.25, 1e-9);

    w->showWordsFromCard();
    EXPECT_EQ(w->sidePanel(), 2);
    EXPECT_FALSE(w->stepPanelComponent().isVisible());
    EXPECT_FALSE(w->scaleChip().isVisible() && w->stepPanelComponent().isVisible())
        << "the chip goes with the step panel";
}
