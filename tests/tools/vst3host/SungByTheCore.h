#pragma once
// What a project's lead should sound like: the take with the render core's
// render of the project's edits added, as the plug-in plays it. The host's
// bounces are checked against it.
#include "project/ProjectState.h"
#include "render/RetunerCore.h"

#include <memory>
#include <vector>

namespace svtest
{

/** The take `samples` at `sampleRate` as the render core sings `state`'s
    edits over it; empty when the render does not complete. The render
    itself (its targets) goes to `renderOut` when given. */
inline std::vector<float> sungByTheCore(const ProjectState& state, const std::vector<float>& samples, double sampleRate,
                                        std::shared_ptr<const Retuned>* renderOut = nullptr)
{
    RetunerCore::Request request;
    request.result = state.result;
    request.audio = std::make_shared<std::vector<float>>(samples);
    request.sampleRate = sampleRate;
    request.edits = state.edits;
    request.noisePhones = state.phones.noise;
    RetunerCore core;
    core.renderRequest(request);
    const auto render = core.rendered();
    if (render == nullptr || !render->complete)
        return {};
    if (renderOut != nullptr)
        *renderOut = render;
    std::vector<float> sung = samples;
    for (const auto& piece : render->pieces)
        for (size_t k = 0; k < piece->samples.size(); ++k)
            sung[static_cast<size_t>(piece->start) + k] += piece->samples[k];
    return sung;
}

} // namespace svtest
