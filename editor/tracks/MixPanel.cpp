/*
 * Lays out one row per track, a level control beside a mute button, in a panel whose height
 * follows the number of rows. A row takes its starting values from the track when built; after
 * that, changes flow only from the controls to the track.
 */
#include "editor/tracks/MixPanel.h"

#include "editor/tracks/TrackRules.h"
#include "ui/Palette.h"

#include <algorithm>

MixPanel::Row::Row(const Track& t) : track(t.track)
{
    gain.label = t.name;
    gain.minimum = -30.0;
    gain.maximum = 6.0;
    gain.defaultValue = 0.0;
    gain.step = 0.5;
    gain.typingScale = 1.0; // a typed number is taken in decibels
    gain.formatter = [](double v) { return mixLevelText(v); };
    gain.showValue(track->trackMix().levelDb, false);
    // Every report moves the track's level, final or not: the mix follows the
    // drag as it is heard, and no undo step is made.
    gain.onChange = [this](double v, bool) {
        // The mix is read again on each report, so only the level changes and a mute set since is
        // kept.
        auto mix = track->trackMix();
        mix.levelDb = static_cast<float>(v);
        track->setTrackMix(mix);
    };

    mute.setClickingTogglesState(true);
    mute.setToggleState(track->trackMix().quiet, juce::dontSendNotification);
    mute.setTooltip("This track quiet in the app (the session keeps it)");
    mute.setWantsKeyboardFocus(false);
    mute.setMouseClickGrabsKeyboardFocus(false);
    mute.onClick = [this] {
        auto mix = track->trackMix();
        // The button has already flipped when the click arrives, so this is the new state.
        mix.quiet = mute.getToggleState();
        track->setTrackMix(mix);
    };

    addAndMakeVisible(gain);
    addAndMakeVisible(mute);
}

MixPanel::Row::~Row() = default;

void MixPanel::Row::resized()
{
    const int w = getWidth(), h = getHeight();
    const int m = std::min(w, 56);
    // At w = 280 the button starts at 224; at w = 40 it starts at -8, its 56 px cut equally on
    // both sides.
    mute.setBounds(w - m - (56 - m) / 2, (h - 26) / 2 + 6, 56, 26);
    gain.setBounds(0, 0, (w - m) - std::min(w - m, 8), 40);
}

MixPanel::MixPanel(std::vector<Track> tracksToShow) : tracks(std::move(tracksToShow))
{
    for (const auto& t : tracks)
    {
        // Each row's callbacks hold its address, which must not move as the vector grows.
        rows.push_back(std::make_unique<Row>(t));
        addAndMakeVisible(*rows.back());
    }
    // Comes after the rows exist, since setSize calls resized(), which places them. Three rows
    // give 3 * 52 + 20 = 176, the 20 being the margins taken off there.
    setSize(width, static_cast<int>(rows.size()) * rowHeight + 20);
}

MixPanel::~MixPanel() = default;

void MixPanel::paint(juce::Graphics& g)
{
    g.fillAll(palette::colour(palette::raised));
}

void MixPanel::resized()
{
    // Margins shrink with a tiny panel, so the area never turns negative; rows that no longer fit
    // get the height left, down to 0.
    auto area = getLocalBounds().reduced(std::min(10, getWidth() / 2), std::min(10, getHeight() / 2));
    for (auto& row : rows)
        row->setBounds(area.removeFromTop(std::min(rowHeight, area.getHeight())));
}
