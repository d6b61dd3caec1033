/*
 * Keeps a linear undo history: a list of steps and the index of the one in place. Pushing cuts off
 * the steps ahead of that index and appends, while undo and redo only move the index. The steps
 * share their analysis results by pointer, and the remaining methods swap those results or their
 * syllables inside stored steps without moving the index.
 */
#include "editing/EditHistory.h"

#include <algorithm>

namespace
{
bool sameVoice(const HarmonyVoice& a, const HarmonyVoice& b)
{
    return a.interval == b.interval && a.level == b.level && a.character == b.character && a.mute == b.mute &&
           a.solo == b.solo && a.pan == b.pan && a.formant == b.formant && a.spans == b.spans &&
           a.noteIntervals == b.noteIntervals && a.takenOut == b.takenOut;
}

bool sameEdits(const std::map<int, NoteEdit>& a, const std::map<int, NoteEdit>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& x, const auto& y) {
               return x.first == y.first && x.second == y.second;
           });
}

// A step without a result matches any take, so pushing one does not restart the history.
bool sameTake(const UndoStep& a, const UndoStep& b)
{
    return a.result == nullptr || b.result == nullptr || a.result->id == b.result->id;
}
} // namespace

bool sameVoices(const std::vector<HarmonyVoice>& a, const std::vector<HarmonyVoice>& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), sameVoice);
}

EditHistory::Pushed EditHistory::push(UndoStep&& step)
{
    if (steps.empty())
    {
        steps.push_back(std::move(step));
        current = 0;
        return Pushed::first;
    }

    const auto& now = steps[current];
    if (!sameTake(now, step))
    {
        // Must run before the move below, which would leave step.result empty. It also clears the
        // list that `now` refers into, so `now` is not to be read afterwards.
        restart(step.result);
        steps.push_back(std::move(step));
        return Pushed::restarted;
    }
    // Results are compared by object, so a new object with the same id still adds a step.
    // Syllables are not compared: a step that differs only there is dropped as unchanged.
    if (now.result == step.result && sameEdits(now.edits, step.edits) && sameVoices(now.voices, step.voices) &&
        now.scale == step.scale)
        return Pushed::unchanged;

    // With five steps and current at 2, steps 3 and 4 go and the new one becomes step 3.
    steps.erase(steps.begin() + static_cast<std::ptrdiff_t>(current) + 1, steps.end());
    steps.push_back(std::move(step));
    current = steps.size() - 1;
    if (steps.size() > kMaxSteps)
    {
        steps.erase(steps.begin());
        --current;
    }
    return Pushed::added;
}

UndoStep* EditHistory::step(bool redo)
{
    if (steps.empty() || (redo && current + 1 >= steps.size()) || (!redo && current == 0))
        return nullptr;
    // The pointer returned leads into the list itself, so use it before the next push or restart.
    current = redo ? current + 1 : current - 1;
    return &steps[current];
}

void EditHistory::restart(std::shared_ptr<const AnalysisResult> base)
{
    steps.clear();
    current = 0;
    baseResult = std::move(base);
}

void EditHistory::replaceResult(const std::shared_ptr<const AnalysisResult>& old,
                                std::shared_ptr<const AnalysisResult> now)
{
    if (old == nullptr || now == nullptr || old == now)
        return;
    for (auto& step : steps)
    {
        if (step.result != old)
            continue;
        step.result = now;
        // Syllables name their result by raw pointer, so they must follow the swap. They are
        // shared and const, hence the changed copy.
        if (step.syllables != nullptr && step.syllables->result == old.get())
        {
            auto moved = std::make_shared<Syllables>(*step.syllables);
            moved->result = now.get();
            step.syllables = std::move(moved);
        }
    }
    if (baseResult == old)
        baseResult = std::move(now);
}

void EditHistory::takeSyllables(const std::shared_ptr<const Syllables>& syllables)
{
    if (syllables == nullptr || syllables->result == nullptr)
        return;
    for (auto& step : steps)
        if (step.result.get() == syllables->result)
            step.syllables = syllables;
}

void EditHistory::takeBackAs(const std::shared_ptr<const AnalysisResult>& now)
{
    if (now == nullptr || steps.empty())
        return;
    const auto& inPlace = steps[current].result;
    if (inPlace == nullptr || inPlace->id == now->id)
        return;

    // One copy per result object, so steps that shared a result still do
    // (an unchanged push compares result objects).
    std::map<const AnalysisResult*, std::shared_ptr<const AnalysisResult>> moved;
    // Seeds the map so that steps sharing the current result get `now` itself; other results get
    // copies that carry its id, which lets a later push of that take continue this history.
    moved[inPlace.get()] = now;
    const auto movedOf = [&](const std::shared_ptr<const AnalysisResult>& r) -> std::shared_ptr<const AnalysisResult> {
        if (r == nullptr)
            return nullptr;
        auto& m = moved[r.get()];
        if (m == nullptr)
        {
            auto copy = std::make_shared<AnalysisResult>(*r);
            copy->id = now->id;
            m = std::move(copy);
        }
        return m;
    };
    for (auto& step : steps)
    {
        auto to = movedOf(step.result);
        // Compares with the step's old result, so this has to come before step.result is replaced.
        if (step.syllables != nullptr && step.syllables->result == step.result.get())
        {
            auto s = std::make_shared<Syllables>(*step.syllables);
            s->result = to.get();
            step.syllables = std::move(s);
        }
        step.result = std::move(to);
    }
    baseResult = movedOf(baseResult);
}
