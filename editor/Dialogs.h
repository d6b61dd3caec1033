#pragma once

// The questions, messages and file choosers the window's commands show
// (saving and opening sessions, saving exports, naming a track). The
// commands speak to this interface, so that what they decide is tested with
// a scripted stand-in and the window gives them JuceDialogs, which shows
// JUCE's own alert windows and file chooser, asynchronously, one chooser at
// a time, in the window's look (ui/DialogLook), inside the window (see
// editor/DialogLayer): the desktop's own file chooser where it has one, else
// JUCE's, which would otherwise show in JUCE's stock look.
//
// Threads: [[ message_thread ]]; every answer arrives later on the message
// thread (a dialog still open when the window closes answers as cancelled).

#include "editor/DialogLayer.h"
#include "ui/DialogLook.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class Dialogs
{
public:
    enum class Choose
    {
        fileToSave, ///< a new or existing file, with a warning before overwriting
        fileToOpen, ///< one existing file
        folder      ///< one folder
    };

    virtual ~Dialogs() = default;

    /** A message with an "OK" button; `warning` shows the warning icon. */
    virtual void tell(const juce::String& title, const juce::String& message, bool warning) = 0;

    /** A question with `buttons` in order. `answer` receives 1 for the
        first, 2 for the second, ..., and 0 for the last (also Escape). */
    virtual void ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
                     std::function<void(int)> answer) = 0;

    /** A file chooser starting at `start` (a file or a folder) with the
        pattern ("*.wav"; empty for none). `chosen` receives the choice, or
        an empty juce::File when the user cancelled. */
    virtual void choose(Choose kind, const juce::String& title, const juce::File& start, const juce::String& pattern,
                        std::function<void(const juce::File&)> chosen) = 0;

    /** A chooser for one or more existing files with the pattern. `chosen`
        receives them in the chooser's order, none when the user cancelled.
        Unless overridden, a chooser for one file. */
    virtual void chooseFiles(const juce::String& title, const juce::String& pattern,
                             std::function<void(const juce::Array<juce::File>&)> chosen);

    /** A question with a text field holding `text` (selected, with the
        keyboard focus) and `buttons`, answered as ask() with the field's
        text. Unless overridden, answered at once as cancelled. */
    virtual void askText(const juce::String& title, const juce::String& message, const juce::String& text,
                         const juce::StringArray& buttons, std::function<void(int, const juce::String&)> answer);
};

/** JUCE's alert windows and file choosers in the dialogs' look, inside
    `parent` (null: on the desktop, each a window of its own). A new chooser
    replaces the one still open. */
class JuceDialogs : public Dialogs
{
public:
    explicit JuceDialogs(juce::Component* parent = nullptr);
    ~JuceDialogs() override;

    /** The look its dialogs wear. */
    DialogLook& look() { return *dialogLook; }

    void tell(const juce::String& title, const juce::String& message, bool warning) override;
    void ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
             std::function<void(int)> answer) override;
    void choose(Choose kind, const juce::String& title, const juce::File& start, const juce::String& pattern,
                std::function<void(const juce::File&)> chosen) override;
    void chooseFiles(const juce::String& title, const juce::String& pattern,
                     std::function<void(const juce::Array<juce::File>&)> chosen) override;
    void askText(const juce::String& title, const juce::String& message, const juce::String& text,
                 const juce::StringArray& buttons, std::function<void(int, const juce::String&)> answer) override;

    /** The chooser open now (JUCE's own, in the look), else null. */
    juce::FileChooserDialogBox* openChooser() const;

private:
    class OwnChooser;
    /** A question or message with `buttons` (1 to 3), answered as ask();
        `field`: a text field holding that text, whose text the answer
        receives too. */
    void show(const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
              const juce::StringArray& buttons, const juce::String* field,
              std::function<void(int, const juce::String&)> answer);
    /** `dialog` made modal inside the parent window (on a layer of its
        own), or on the desktop without one. */
    /** A question whether to replace `file`, as ask() with "Replace" and
        "Cancel": `answer` receives true for Replace. */
    void askReplace(const juce::File& file, std::function<void(bool)> answer);
    /** A chooser of `flags`: the desktop's own, else JUCE's in the look. */
    void launch(int flags, const juce::String& title, const juce::File& start, const juce::String& pattern,
                std::function<void(const juce::Array<juce::File>&)> chosen);

    juce::Component::SafePointer<juce::Component> parent;
    /** Shared with the open alerts, which may outlive these dialogs (the
        window closed under them): a look must outlive what wears it. */
    std::shared_ptr<DialogLook> dialogLook;
    std::unique_ptr<juce::FileChooser> chooser;
    std::unique_ptr<OwnChooser> ownChooser;
    /** The layers of the messages and questions open in the window. */
    std::vector<std::unique_ptr<DialogLayer>> layers;
};

/** Passes everything to the dialogs `current` names at the time (none: the
    message is dropped and a chooser answers "cancelled"), so that commands
    made once keep speaking to the window's dialogs after they are replaced. */
class ForwardedDialogs : public Dialogs
{
public:
    explicit ForwardedDialogs(std::function<Dialogs*()> current) : current(std::move(current)) {}

    void tell(const juce::String& title, const juce::String& message, bool warning) override
    {
        if (auto* d = current())
            d->tell(title, message, warning);
    }
    void ask(const juce::String& title, const juce::String& message, const juce::StringArray& buttons,
             std::function<void(int)> answer) override
    {
        if (auto* d = current())
            d->ask(title, message, buttons, std::move(answer));
        else if (answer)
            answer(0);
    }
    void choose(Choose kind, const juce::String& title, const juce::File& start, const juce::String& pattern,
                std::function<void(const juce::File&)> chosen) override
    {
        if (auto* d = current())
            d->choose(kind, title, start, pattern, std::move(chosen));
        else if (chosen)
            chosen({});
    }

private:
    std::function<Dialogs*()> current;
};
