/*
 * Builds the texts of transport commands and instance files and hands them to LinkFolder to
 * replace the files. Commands go out only after the companion's "alive" file passes the age check;
 * instance files are written or deleted without it.
 */
#include "plugin/LinkCommands.h"

bool LinkCommands::companionRunning(LinkFolder& folder, int64_t nowMs)
{
    const auto alive = folder.status("alive");
    // An age of 2999 ms still counts as running and 3000 ms does not; a file time ahead of nowMs
    // gives a negative age and passes.
    return alive.kind == LinkFolder::Kind::file && nowMs - alive.modifiedMs < aliveMs;
}

std::string LinkCommands::commandText(int64_t nowMs, int command, double seconds)
{
    std::string text = std::to_string(nowMs) + " ";
    if (command == 1)
        text += "play";
    else if (command == 0)
        text += "seek " + juce::String(seconds, 6).toStdString();
    else
        text += "stop";
    return text;
}

bool LinkCommands::write(LinkFolder& folder, int pairing, int command, double seconds, int64_t nowMs)
{
    if (pairing < 1 || !companionRunning(folder, nowMs))
        return false;
    return folder.replace(commandFileName(pairing), commandText(nowMs, command, seconds));
}

juce::String LinkCommands::instanceText(const juce::String& name, int scale)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty("name", name);
    object->setProperty("scale", scale);
    // The var takes over the released object and frees it by reference count.
    return juce::JSON::toString(juce::var(object.release()), true);
}

bool LinkCommands::writeInstance(LinkFolder& folder, const juce::String& instanceId, const juce::String& name,
                                 int scale)
{
    auto instances = folder.subfolder("instances");
    const auto file = instanceId.toStdString() + ".json";
    // Tested before create(), so a deletion does not first make the subfolder.
    if (scale < 0)
        return instances.remove(file);
    if (!instances.create())
        return false;
    return instances.replace(file, instanceText(name, scale).toStdString());
}
