#pragma once

/*
    The host's transport as an ARA document offers it to the plug-in: the
    plug-in may ask the host to play, stop or move its play position. The
    host does with a request what it likes; nothing comes back. A host may
    offer no playback controller at all.

    Threads: the plug-in asks on the message thread.
*/
class ARAHostPlaybackController
{
public:
    virtual ~ARAHostPlaybackController() = default;

    virtual void requestStartPlayback() = 0;
    virtual void requestStopPlayback() = 0;
    /** `timePosition` in seconds of playback time. */
    virtual void requestSetPlaybackPosition(double timePosition) = 0;
};
