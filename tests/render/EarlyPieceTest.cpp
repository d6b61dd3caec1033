// The early piece of an edit on the real Retuner: a long segment of corrected
// notes, one note edited again; its neighbourhood must be heard before the
// segment's own piece, and the finished render must be the same to the bit as
// one without early pieces, whatever edits land meanwhile.
#include "render/Retuner.h"

#include "tests/render/RenderTestTake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>

namespace earlytest
{
// Long enough for any render here, even under a sanitizer; a test fails on
// it only when an event never comes.
constexpr auto patience = std::chrono::seconds(120);

using Edits = std::map<int, NoteEdit>;
using PiecePtr = std::shared_ptr<Retuned::Piece>;

struct Recorder
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::shared_ptr<const Retuned>> snapshots;
    std::vector<bool> finals;
    // Runs on the render thread after each snapshot went out; returns true
    // once it has done its work (it is then dropped).
    std::function<bool(const Retuned&, bool)> hook;

    std::shared_ptr<const Retuner::Watcher> watcher()
    {
        auto w = std::make_shared<Retuner::Watcher>();
        w->published = [this](const std::shared_ptr<const Retuned>& s, bool final) {
            std::function<bool(const Retuned&, bool)> h;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                snapshots.push_back(s);
                finals.push_back(final);
                h = hook;
            }
            changed.notify_all();
            if (h && h(*s, final))
            {
                const std::lock_guard<std::mutex> lock(mutex);
                hook = nullptr;
            }
        };
        return w;
    }

    static constexpr size_t none = ~size_t(0);

    /** Waits for the first snapshot from index `from` on that passes `test`;
        its index, or `none`. */
    size_t waitFor(size_t from, const std::function<bool(const Retuned&, bool)>& test)
    {
        std::unique_lock<std::mutex> lock(mutex);
        size_t found = none;
        changed.wait_for(lock, patience, [&] {
            for (size_t i = from; i < snapshots.size(); ++i)
                if (test(*snapshots[i], finals[i]))
                {
                    found = i;
                    return true;
                }
            return false;
        });
        return found;
    }

    /** The index of the final snapshot made with `edits`, from `from` on. */
    size_t waitForFinal(const Edits& edits, size_t from = 0)
    {
        return waitFor(from, [&](const Retuned& s, bool final) { return final && s.edits == edits; });
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return snapshots.size();
    }

    std::shared_ptr<const Retuned> at(size_t i)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        return i < snapshots.size() ? snapshots[i] : nullptr;
    }
};

/** Twelve notes with short pauses: one segment of about 5.6 s once every
    note is corrected. */
class EarlyPieces : public ::testing::Test
{
protected:
    using Recorder = earlytest::Recorder;
    using Edits = earlytest::Edits;
    using PiecePtr = earlytest::PiecePtr;

    static PiecePtr pieceAt(const Retuned& s, int64_t sample)
    {
        for (const auto& p : s.pieces)
            if (p->start <= sample && sample < p->start + (int64_t)p->samples.size())
                return p;
        return nullptr;
    }

    static bool holds(const Retuned& s, const PiecePtr& piece)
    {
        return std::find(s.pieces.begin(), s.pieces.end(), piece) != s.pieces.end();
    }

    // Bit for bit (a NaN equals itself, -0 differs from 0); an empty vector
    // may hold no buffer at all, which memcmp must not be handed.
    static bool sameBits(const std::vector<float>& x, const std::vector<float>& y)
    {
        return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(float)) == 0);
    }

    static bool samePieces(const Retuned& a, const Retuned& b)
    {
        if (a.pieces.size() != b.pieces.size())
            return false;
        for (size_t i = 0; i < a.pieces.size(); ++i)
        {
            const auto& x = *a.pieces[i];
            const auto& y = *b.pieces[i];
            if (x.start != y.start || !sameBits(x.samples, y.samples) || !sameBits(x.other, y.other))
                return false;
        }
        return true;
    }

    static void SetUpTestSuite()
    {
        take = new rendertest::Take(rendertest::makeTake(rendertest::noteRun(12, 0.3, 0.35, 0.12)));
    }
    static void TearDownTestSuite()
    {
        delete take;
        take = nullptr;
    }

    struct Voice
    {
        Recorder recorder;
        std::unique_ptr<Retuner> retuner;
    };

    /** A Retuner over the take with every note corrected (`base`) and
        rendered; `early` turns early pieces on or off. */
    std::unique_ptr<Voice> voice(bool early)
    {
        auto v = std::make_unique<Voice>();
        v->retuner = std::make_unique<Retuner>();
        v->retuner->setEarlyPieces(early);
        v->retuner->setWatcher(v->recorder.watcher());
        v->retuner->setTake(take->result, take->audio, {}, take->sampleRate);
        v->retuner->setPlayPosition(note().start);
        v->retuner->setEdits(base());
        EXPECT_NE(v->recorder.waitForFinal(base()), Recorder::none);
        return v;
    }

    static Edits base()
    {
        Edits edits;
        for (size_t i = 0; i < take->result->notes.size(); ++i)
        {
            NoteEdit e;
            e.cents = 40.0;
            e.correction = 1.0;
            edits[(int)i] = e;
        }
        return edits;
    }

    /** `base` with the edited note moved by `cents`. */
    static Edits moved(double cents)
    {
        Edits edits = base();
        edits[edited].cents = cents;
        return edits;
    }

    static const voice::Note& note() { return take->result->notes[(size_t)edited]; }
    static int64_t sampleOf(double seconds) { return (int64_t)(seconds * take->sampleRate); }
    static int64_t noteMiddle() { return sampleOf(note().start + note().length / 2); }

    static constexpr int edited = 8;
    static inline rendertest::Take* take = nullptr;
};
} // namespace earlytest

using earlytest::EarlyPieces;

// The edited note is heard from an early piece before the segment's own
// piece arrives; outside its neighbourhood the early piece plays what played
// before; the finished render equals, bit for bit, one made without early
// pieces (and that one never published an early piece).
TEST_F(EarlyPieces, NeighbourhoodIsHeardFirstAndTheEndIsTheSame)
{
    const Edits next = moved(150.0);
    std::shared_ptr<const Retuned> finals[2];
    for (const bool early : { true, false })
    {
        SCOPED_TRACE(early ? "early pieces" : "without early pieces");
        auto v = voice(early);
        const auto before = v->recorder.at(v->recorder.waitForFinal(base()));
        const size_t from = v->recorder.count();
        v->retuner->setEdits(next);
        const size_t last = v->recorder.waitForFinal(next, from);
        ASSERT_NE(last, Recorder::none);
        const auto done = v->recorder.at(last);
        finals[early ? 0 : 1] = done;
        const PiecePtr own = pieceAt(*done, noteMiddle());
        ASSERT_NE(own, nullptr);

        // The first snapshot with a new sound under the note, and the first
        // with the segment's own piece.
        size_t firstNew = last + 1, firstOwn = last + 1;
        for (size_t i = from; i <= last; ++i)
        {
            const auto s = v->recorder.at(i);
            if (s->edits != next)
                continue;
            const PiecePtr p = pieceAt(*s, noteMiddle());
            if (firstNew > last && p != nullptr && !holds(*before, p))
                firstNew = i;
            if (firstOwn > last && holds(*s, own))
                firstOwn = i;
        }
        ASSERT_LE(firstNew, last);
        if (!early)
        {
            EXPECT_EQ(firstNew, firstOwn) << "no early piece without early pieces";
            continue;
        }
        ASSERT_LT(firstNew, firstOwn) << "the neighbourhood is heard before the whole piece";

        // The early piece: the new sound under the note, the sound of the
        // last render two notes away.
        const auto s = v->recorder.at(firstNew);
        const PiecePtr earlyPiece = pieceAt(*s, noteMiddle());
        const PiecePtr heard = pieceAt(*before, noteMiddle());
        ASSERT_NE(heard, nullptr);
        EXPECT_FALSE(s->pending.empty());
        const auto sampleIn = [](const Retuned::Piece& p, int64_t n) { return p.samples[(size_t)(n - p.start)]; };
        int differing = 0;
        for (int64_t n = noteMiddle() - 200; n < noteMiddle() + 200; ++n)
            differing += sampleIn(*earlyPiece, n) != sampleIn(*heard, n) ? 1 : 0;
        EXPECT_GT(differing, 300);
        const auto& away = take->result->notes[(size_t)edited - 3];
        for (int64_t n = sampleOf(away.start); n < sampleOf(away.start + away.length); ++n)
            ASSERT_EQ(sampleIn(*earlyPiece, n), sampleIn(*heard, n)) << "sample " << n;
    }
    ASSERT_NE(finals[0], nullptr);
    ASSERT_NE(finals[1], nullptr);
    EXPECT_TRUE(finals[0]->complete);
    EXPECT_TRUE(samePieces(*finals[0], *finals[1]));
}

// Edits that land while an early piece is still to come or the whole piece
// is still to come, and an undo: the newest edits are heard early, and their
// finished render equals that of a render without early pieces (after the
// undo: the render of the edits undone to, as it was).
TEST_F(EarlyPieces, LaterEditsAndUndoLeaveNoStaleSound)
{
    const Edits first = moved(150.0), second = moved(-120.0);
    enum When
    {
        atPlan,      // the first edit's plan is out, its early piece not yet
        atEarly,     // the first edit's early piece is out, its whole piece not yet
        afterFinish, // an undo once the first edit is rendered
    };
    struct Case
    {
        const char* name;
        When when;
    };
    const Case cases[] = { { "at the plan", atPlan }, { "at the early piece", atEarly }, { "undo", afterFinish } };
    std::shared_ptr<const Retuned> expected; // the second edit rendered without early pieces

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto v = voice(true);
        const auto before = v->recorder.at(v->recorder.waitForFinal(base()));
        const Edits newest = c.when == afterFinish ? base() : second;
        Retuner* const retuner = v->retuner.get();
        if (c.when != afterFinish)
        {
            const std::lock_guard<std::mutex> lock(v->recorder.mutex);
            v->recorder.hook = [&, retuner, when = c.when](const Retuned& s, bool final) {
                if (final || s.edits != first)
                    return false;
                const PiecePtr p = pieceAt(s, noteMiddle());
                const bool earlyOut = p != nullptr && !holds(*before, p);
                if (when == atEarly && !earlyOut)
                    return false;
                retuner->setEdits(second);
                return true;
            };
        }
        size_t mark = v->recorder.count();
        v->retuner->setEdits(first);
        if (c.when == afterFinish)
        {
            ASSERT_NE(v->recorder.waitForFinal(first, mark), Recorder::none);
            mark = v->recorder.count();
            v->retuner->setEdits(base());
        }
        // The first snapshot of the newest request's render, and its final.
        const size_t from = v->recorder.waitFor(mark, [&](const Retuned& s, bool) { return s.edits == newest; });
        ASSERT_NE(from, Recorder::none);
        ASSERT_GT(from, 0u);
        const size_t last = v->recorder.waitForFinal(newest, from);
        ASSERT_NE(last, Recorder::none);
        const auto done = v->recorder.at(last);
        EXPECT_TRUE(done->complete);

        // The newest edits were heard early: a piece made in their render
        // covers the note before their segment's own piece.
        const PiecePtr own = pieceAt(*done, noteMiddle());
        const auto heardBefore = v->recorder.at(from - 1);
        bool earlyHeard = false;
        for (size_t i = from; i < last && !earlyHeard; ++i)
        {
            const auto s = v->recorder.at(i);
            const PiecePtr p = pieceAt(*s, noteMiddle());
            earlyHeard = p != nullptr && p != own && !holds(*heardBefore, p) && !holds(*before, p);
        }
        EXPECT_TRUE(earlyHeard);

        // The end: the same as without early pieces; after the undo, the
        // very render undone to.
        if (c.when == afterFinish)
            EXPECT_TRUE(samePieces(*done, *before));
        else
        {
            if (expected == nullptr)
            {
                auto reference = voice(false);
                const size_t since = reference->recorder.count();
                reference->retuner->setEdits(second);
                expected = reference->recorder.at(reference->recorder.waitForFinal(second, since));
            }
            ASSERT_NE(expected, nullptr);
            EXPECT_TRUE(samePieces(*done, *expected));
        }
        const std::lock_guard<std::mutex> lock(v->recorder.mutex);
        v->recorder.hook = nullptr;
    }
}

// A bounce waits until no Retuner is busy and then plays what each published
// last: that must be the finished render of the newest edits, never a
// snapshot that still holds an early piece, whichever snapshot of a render a
// new edit lands on (the plan's, the early piece's, one while the whole piece
// renders; its final when the render is done before). So every snapshot goes
// out while the Retuner reads as busy, and what it shows once idle equals the
// render made without early pieces.
TEST_F(EarlyPieces, OnceIdleWhatItShowsIsTheFinishedRenderOfTheNewestEdits)
{
    const Edits first = moved(150.0), second = moved(-120.0);
    std::shared_ptr<const Retuned> expected;
    {
        auto reference = voice(false);
        const size_t since = reference->recorder.count();
        reference->retuner->setEdits(second);
        expected = reference->recorder.at(reference->recorder.waitForFinal(second, since));
    }
    ASSERT_NE(expected, nullptr);

    struct Seen
    {
        std::mutex mutex;
        std::condition_variable changed;
        int landAt = 0;        // the snapshot of the first edit's render the second edit lands on
        int firstSeen = 0;     // snapshots of the first edit's render so far
        bool landed = false;
        int publishedIdle = 0; // snapshots that went out while busy() read false
        bool secondFinal = false;
        std::shared_ptr<const Retuned> idleAfter; // rendered() at the first idle after that
    };
    for (const int landAt : { 1, 2, 3 })
    {
        SCOPED_TRACE("the second edit lands on snapshot " + std::to_string(landAt));
        Seen seen; // outlives the Retuner, whose thread calls into it
        seen.landAt = landAt;
        auto v = voice(true);
        Retuner* const retuner = v->retuner.get();
        auto w = std::make_shared<Retuner::Watcher>();
        w->published = [&seen, retuner, &first, &second](const std::shared_ptr<const Retuned>& s, bool final) {
            const bool busy = retuner->busy();
            bool land = false;
            {
                const std::lock_guard<std::mutex> lock(seen.mutex);
                seen.publishedIdle += busy ? 0 : 1;
                if (s->edits == first && !seen.landed && (final || ++seen.firstSeen == seen.landAt))
                    land = seen.landed = true;
                seen.secondFinal = seen.secondFinal || (final && s->edits == second);
            }
            if (land)
                retuner->setEdits(second);
        };
        w->idle = [&seen, retuner] {
            const std::lock_guard<std::mutex> lock(seen.mutex);
            if (seen.secondFinal && seen.idleAfter == nullptr)
            {
                seen.idleAfter = retuner->rendered();
                seen.changed.notify_all();
            }
        };
        retuner->setWatcher(w);
        retuner->setEdits(first);
        std::unique_lock<std::mutex> lock(seen.mutex);
        ASSERT_TRUE(seen.changed.wait_for(lock, earlytest::patience, [&] { return seen.idleAfter != nullptr; }));
        EXPECT_EQ(seen.publishedIdle, 0);
        EXPECT_TRUE(seen.idleAfter->complete);
        EXPECT_TRUE(seen.idleAfter->edits == second);
        EXPECT_TRUE(samePieces(*seen.idleAfter, *expected));
    }
}
