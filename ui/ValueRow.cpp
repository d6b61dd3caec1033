#include "ui/ValueRow.h"

#include "ui/Fonts.h"
#include "ui/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr float trackInset = 6.0f;      // the track runs from x = 6 to W - 6
constexpr int trackZone = 16;           // presses in the bottom 16 px take the pointer's position
constexpr int labelGap = 14;            // the label line is the top H - 14 px
constexpr float moveThreshold = 2.0f;   // px of horizontal travel before a press counts as a drag
constexpr double snapShare = 0.03;      // a press within 3 % of the range lands on the default
constexpr double fineFactor = 0.2;      // Shift drags at a fifth of the speed
constexpr double defaultSnap = 1e-9;    // values this close to the default are the default
constexpr int singleClickDelayMs = 420; // a second click within this makes a double-click
constexpr juce::uint8 dimAlpha = 0x73;

juce::String minusSign()
{
    return juce::String::charToString(static_cast<juce::juce_wchar>(0x2212));
}
} // namespace

ValueRow::ValueRow()
{
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);
}

ValueRow::~ValueRow() = default;

void ValueRow::OneShot::timerCallback()
{
    stopTimer();
    // Taken out first: the action may start the timer again.
    const auto action = std::move(done);
    done = nullptr;
    if (action)
        action();
}

juce::String ValueRow::valueText() const
{
    if (mixed)
        return "mixed";
    if (textAtDefault.isNotEmpty() && value == defaultValue)
        return textAtDefault;
    if (formatter)
        return formatter(value);
    return juce::String(juce::roundToInt(value * 100.0)) + "%";
}

juce::Rectangle<float> ValueRow::valueTextArea() const
{
    const float w = static_cast<float>(getWidth());
    const float tw = monoFont(11.5f).getStringWidthFloat(valueText());
    const float width = std::max(tw + 12.0f, 36.0f);
    return { w - width, 0.0f, width, static_cast<float>(std::max(getHeight() - labelGap, 0)) };
}

void ValueRow::showValue(double newValue, bool isMixed)
{
    if (newValue == value && isMixed == mixed)
        return;
    value = newValue;
    mixed = isMixed;
    repaint();
}

void ValueRow::setDimmed(bool shouldBeDimmed)
{
    if (dimmed == shouldBeDimmed)
        return;
    dimmed = shouldBeDimmed;
    repaint();
}

float ValueRow::trackWidth() const
{
    // A row too narrow for a track still maps the pointer into the range.
    return std::max(static_cast<float>(getWidth()) - 2.0f * trackInset, 1.0f);
}

float ValueRow::xOf(double v) const
{
    const double range = maximum - minimum;
    const double f = range != 0.0 ? (v - minimum) / range : 0.0;
    return trackInset + static_cast<float>(f) * (static_cast<float>(getWidth()) - 2.0f * trackInset);
}

bool ValueRow::settle(double candidate)
{
    if (!std::isfinite(candidate))
        return false;
    double v = candidate;
    if (step > 0.0)
        v = step * std::round(v / step); // std::round: halves away from zero
    v = std::clamp(v, std::min(minimum, maximum), std::max(minimum, maximum));
    if (std::abs(v - defaultValue) < defaultSnap)
        v = defaultValue;
    if (v == value && !mixed)
        return false;
    value = v;
    mixed = false;
    repaint();
    return true;
}

bool ValueRow::settleAbsolute(float x)
{
    const double f = std::clamp(static_cast<double>((x - trackInset) / trackWidth()), 0.0, 1.0);
    const double range = maximum - minimum;
    double v = minimum + f * range;
    if (std::abs(v - defaultValue) < snapShare * range)
        v = defaultValue;
    return settle(v);
}

void ValueRow::finish()
{
    if (onChange)
        onChange(value, true);
    repaint();
}

void ValueRow::mouseDown(const juce::MouseEvent& e)
{
    dragStartValue = value;
    dragStartX = e.position.x;
    moved = false;
    if (valueTextArea().contains(e.position))
    {
        pressOnValueText = true;
        relativeDrag = true;
        return;
    }
    pressOnValueText = false;
    if (e.mods.isShiftDown())
    {
        relativeDrag = true;
        return;
    }
    relativeDrag = e.position.y < static_cast<float>(getHeight() - trackZone);
    if (relativeDrag)
        return;
    if (settleAbsolute(e.position.x) && onChange)
        onChange(value, false);
}

void ValueRow::mouseDrag(const juce::MouseEvent& e)
{
    const float dx = e.position.x - dragStartX;
    if (std::abs(dx) > moveThreshold)
        moved = true;
    const double range = maximum - minimum;
    const auto relative = [&](double k) { return dragStartValue + range * dx / trackWidth() * k; };
    bool stored = false;
    if (relativeDrag)
    {
        if (!moved)
            return;
        stored = settle(relative(e.mods.isShiftDown() ? fineFactor : 1.0));
    }
    else if (e.mods.isShiftDown())
        stored = settle(relative(fineFactor));
    else
        stored = settleAbsolute(e.position.x);
    if (stored && onChange)
        onChange(value, false);
}

void ValueRow::mouseUp(const juce::MouseEvent&)
{
    if (!pressOnValueText)
    {
        if (!relativeDrag || moved)
            finish();
        return;
    }
    if (moved)
    {
        finish();
        return;
    }
    const int pending = ++clickCount;
    auto run = [row = juce::WeakReference<ValueRow>(this), pending] {
        if (auto* r = row.get(); r != nullptr && r->clickCount == pending && r->getWidth() > 0)
            r->beginTyping();
    };
    if (schedule)
        schedule(singleClickDelayMs, std::move(run));
    else
    {
        // The row's own timer, not a process-wide delayed call: a row closed
        // inside the delay takes its pending click with it (a delayed call
        // would outlive the row, and leak when the program ends first).
        clickTimer.done = std::move(run);
        clickTimer.startTimer(singleClickDelayMs);
    }
}

void ValueRow::mouseDoubleClick(const juce::MouseEvent&)
{
    ++clickCount;
    clickTimer.stopTimer();
    clickTimer.done = nullptr;
    settle(defaultValue);
    if (onChange)
        onChange(value, true);
}

void ValueRow::mouseEnter(const juce::MouseEvent&)
{
    repaint();
}

void ValueRow::mouseExit(const juce::MouseEvent&)
{
    repaint();
}

void ValueRow::beginTyping()
{
    if (textField == nullptr)
    {
        textField = std::make_unique<juce::TextEditor>("value field");
        auto& f = *textField;
        f.setFont(monoFont(11.5f));
        f.setJustification(juce::Justification::centredRight);
        f.setIndents(4, 0);
        f.setBorder(juce::BorderSize<int>(0));
        f.setColour(juce::TextEditor::backgroundColourId, palette::colour(palette::chip));
        f.setColour(juce::TextEditor::outlineColourId, palette::colour(palette::line));
        f.setColour(juce::TextEditor::focusedOutlineColourId, palette::colour(palette::inkMuted));
        f.setColour(juce::TextEditor::textColourId, palette::colour(palette::ink));
        f.setColour(juce::TextEditor::highlightColourId, palette::colour(palette::raisedHot));
        f.setColour(juce::TextEditor::highlightedTextColourId, palette::colour(palette::ink));
        f.setColour(juce::CaretComponent::caretColourId, palette::colour(palette::ink));
        f.onReturnKey = [this] { parseTyped(true); };
        f.onEscapeKey = [this] { parseTyped(false); };
        // The field reports a loss of focus as a message: one that arrives
        // after the field was closed and opened again (and has the keys
        // again) is stale and must not close the new entry.
        f.onFocusLost = [this] {
            if (!textField->hasKeyboardFocus(true))
                parseTyped(true);
        };
        addChildComponent(f);
    }
    juce::String text;
    if (!mixed)
    {
        const double n = value * typingScale;
        text = typingScale * step >= 0.999999999 ? juce::String(juce::roundToInt(n)) : juce::String(n, 1);
    }
    textField->setText(text, juce::dontSendNotification);

    const auto r = valueTextArea();
    const float right = r.getRight();
    const float width = std::max(r.getWidth() + 16.0f, 84.0f);
    textField->setBounds(juce::roundToInt(right - width), juce::roundToInt(r.getY() + 2.0f), juce::roundToInt(width),
                         juce::roundToInt(std::max(r.getHeight() - 4.0f, 0.0f)));
    textField->setVisible(true);
    textField->grabKeyboardFocus();
    textField->selectAll();
    repaint();
}

void ValueRow::parseTyped(bool accept)
{
    if (textField == nullptr || !textField->isVisible())
        return;
    const auto t = textField->getText().trim().toLowerCase();
    // Hidden first: the focus change below reports a loss of focus, which
    // must find the field closed.
    textField->setVisible(false);
    repaint();
    juce::Component* keysGoTo = getParentComponent();
    while (keysGoTo != nullptr && !(keysGoTo->getWantsKeyboardFocus() && keysGoTo->isEnabled()))
        keysGoTo = keysGoTo->getParentComponent();
    if (keysGoTo != nullptr && keysGoTo->isShowing())
        keysGoTo->grabKeyboardFocus();
    else if (textField->hasKeyboardFocus(true))
        textField->giveAwayKeyboardFocus();

    if (!accept || t.isEmpty())
        return;
    double v = 0.0;
    if (!(t.contains("instant") || t.contains("none") || t.contains("off")))
    {
        const auto kept = t.replace(minusSign(), "-").replace(",", ".").retainCharacters("-+0123456789.");
        if (kept.isEmpty() || !kept.containsAnyOf("0123456789"))
            return;
        v = std::strtod(kept.toRawUTF8(), nullptr) / typingScale;
        if (formatter && formatter(-1.0).startsWith("left") && (t.startsWith("l") || t.contains("left")))
            v = -std::abs(v);
    }
    settle(v);
    if (onChange)
        onChange(value, true);
}

void ValueRow::paint(juce::Graphics& g)
{
    const bool hover = isMouseOverOrDragging();
    const bool faint = dimmed && !hover;
    const auto c = [faint](juce::uint32 argb) {
        const juce::Colour colour(argb);
        return faint ? colour.withAlpha(dimAlpha) : colour;
    };
    const float w = static_cast<float>(getWidth());
    const float h = static_cast<float>(getHeight());
    const float labelH = std::max(h - static_cast<float>(labelGap), 0.0f);

    // 1. Label.
    g.setFont(sansFont(12.5f));
    g.setColour(c(hover ? palette::ink : palette::inkSoft));
    g.drawText(label, juce::Rectangle<float>(0.0f, 0.0f, w, labelH), juce::Justification::centredLeft, true);

    // 2. Value text (the field, while open, stands in its place).
    if (textField == nullptr || !textField->isVisible())
    {
        const auto area = valueTextArea();
        if (hover && !dimmed && area.contains(getMouseXYRelative().toFloat()))
        {
            g.setColour(c(palette::chipHover));
            g.fillRoundedRectangle(area.getX() + 4.0f, area.getY() + 3.0f, w - (area.getX() + 4.0f),
                                   std::max(area.getHeight() - 6.0f, 0.0f), 3.0f);
        }
        g.setFont(monoFont(11.5f));
        g.setColour(c(mixed ? palette::inkDim : palette::ink));
        g.drawText(mixed ? juce::String::charToString(static_cast<juce::juce_wchar>(0x2013)) : valueText(),
                   juce::Rectangle<float>(0.0f, 0.0f, w, labelH), juce::Justification::centredRight, false);
    }

    // 3. Track.
    g.setColour(c(palette::line));
    g.fillRoundedRectangle(trackInset, h - 9.0f, std::max(w - 2.0f * trackInset, 0.0f), 2.0f, 1.0f);

    // 4. Default tick.
    const float dx = xOf(defaultValue);
    g.setColour(c(palette::inkDim));
    g.fillRect(dx - 0.5f, h - 12.0f, 1.0f, 8.0f);

    // 5. Fill, from the default to the value.
    const float vx = xOf(value);
    g.setColour(c(hover ? palette::inkSoft : palette::inkMuted));
    g.fillRoundedRectangle(std::min(dx, vx), h - 9.0f, std::abs(vx - dx), 2.0f, 1.0f);

    // 6. Knob: hollow while mixed (its fill stays opaque so the track does
    //    not show through).
    const float d = hover ? 11.0f : 9.0f;
    const juce::Rectangle<float> knob(vx - d / 2.0f, h - 8.0f - d / 2.0f, d, d);
    if (mixed)
    {
        g.setColour(palette::colour(palette::gutter));
        g.fillEllipse(knob);
        g.setColour(c(palette::ink));
        g.drawEllipse(knob.reduced(0.75f), 1.5f);
    }
    else
    {
        g.setColour(c(hover ? palette::inkHot : palette::ink));
        g.fillEllipse(knob);
    }
}
