/*
 * Turns the updater's state into the header's notice: the overload taking an Updater reads the
 * values and hands them to the other.
 */
#include "editor/update/UpdateNotice.h"

UpdateNotice updateNoticeFor(int state, const juce::String& version, const juce::String& error)
{
    UpdateNotice notice;
    switch (state)
    {
    case Updater::releaseKnown:
    case Updater::downloadFailed: notice.text = "Update " + version; break;
    case Updater::downloading: notice.text = "Downloading update"; break;
    case Updater::handedOver: notice.text = "Install " + version; break;
    // The text stays empty, which hides the notice, though the tooltip is still filled in below.
    default: break;
    }
    notice.tooltip =
        state == Updater::downloadFailed ? error : "Sorvane Voriz " + version + " is out: what's new, and install it";
    return notice;
}

UpdateNotice updateNoticeFor(const Updater& updater)
{
    const int state = updater.state();
    return updateNoticeFor(state, updater.getRelease().version, updater.getError());
}
