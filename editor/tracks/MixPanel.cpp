#include "editor/tracks/MixPanel.h"

#include "editor/tracks/TrackRules.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>

MixPanel::Row::Row(const Track& t) : track(t.track)
{
    name.setText(t.name, juce::dontSendNotification);
    name.setFont(mediumFont(12.0f));
    name.setColour(juce::Label::textColourId, palette::colour(palette::inkSoft));
    name.setInterceptsMouseClicks(false, false);

    gain.setSliderStyle(juce::Slider::LinearHorizontal);
    gain.setTextBoxStyle(juce::Slider::TextBoxRight, false, 64, 18);
    gain.setRange(-30.0, 6.0, 0.5);
    gain.setDoubleClickReturnValue(true, 0.0);
    // A typed number is taken in decibels, whatever sign or unit it carries.
    gain.textFromValueFunction = [](double v) { return mixLevelText(v); };
    gain.valueFromTextFunction = [](const juce::String& text) {
        return text.replace(juce::String::fromUTF8("\xe2\x88\x92"), "-")
            .retainCharacters("+-.0123456789")
            .getDoubleValue();
    };
    gain.setValue(track->trackMix().levelDb, juce::dontSendNotification);
    gain.updateText();
    gain.setWantsKeyboardFocus(false);
    gain.setColour(juce::Slider::thumbColourId, palette::colour(palette::accent));
    gain.setColour(juce::Slider::trackColourId, palette::colour(palette::mixTrack));
    gain.setColour(juce::Slider::backgroundColourId, palette::colour(palette::raisedHot));
    gain.setColour(juce::Slider::textBoxTextColourId, palette::colour(palette::inkSoft));
    gain.setColour(juce::Slider::textBoxOutlineColourId, palette::colour(palette::clear));
    gain.setColour(juce::Slider::textBoxBackgroundColourId, palette::colour(palette::clear));
    // Every report moves the track's level, final or not: the mix follows the
    // drag as it is heard.
    gain.onValueChange = [this] {
        auto mix = track->trackMix();
        mix.levelDb = static_cast<float>(gain.getValue());
        track->setTrackMix(mix);
    };

    mute.setClickingTogglesState(true);
    mute.setToggleState(track->trackMix().quiet, juce::dontSendNotification);
    mute.setTooltip("This track quiet in the app (the session keeps it)");
    mute.setWantsKeyboardFocus(false);
    mute.setMouseClickGrabsKeyboardFocus(false);
    mute.onClick = [this] {
        auto mix = track->trackMix();
        mix.quiet = mute.getToggleState();
        track->setTrackMix(mix);
    };

    addAndMakeVisible(name);
    addAndMakeVisible(gain);
    addAndMakeVisible(mute);
}

MixPanel::Row::~Row() = default;

void MixPanel::Row::resized()
{
    const int w = getWidth(), h = getHeight();
    const int m = std::min(w, 56);
    mute.setBounds(w - m - (56 - m) / 2, (h - 26) / 2 + 6, 56, 26);
    const int gainWidth = (w - m) - std::min(w - m, 8);
    name.setBounds(0, 0, gainWidth, 18);
    gain.setBounds(0, 18, gainWidth, 22);
}

MixPanel::MixPanel(std::vector<Track> tracksToShow) : tracks(std::move(tracksToShow))
{
    for (const auto& t : tracks)
    {
        rows.push_back(std::make_unique<Row>(t));
        addAndMakeVisible(*rows.back());
    }
    setSize(width, static_cast<int>(rows.size()) * rowHeight + 20);
}

MixPanel::~MixPanel() = default;

void MixPanel::paint(juce::Graphics& g)
{
    g.fillAll(palette::colour(palette::raised));
}

void MixPanel::resized()
{
    auto area = getLocalBounds().reduced(std::min(10, getWidth() / 2), std::min(10, getHeight() / 2));
    for (auto& row : rows)
        row->setBounds(area.removeFromTop(std::min(rowHeight, area.getHeight())));
}
