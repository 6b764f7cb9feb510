#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace cmn
{

/**
    Hands the lines that libraries write on their own to the program's standard
    error (StandardError), which never waits on the stream.

    A library that writes its messages itself writes them with a plain write on
    the calling thread: to a pipe whose reader stays but reads nothing, or a
    terminal paused with Ctrl-S, that write never returns, and on the message
    thread it holds the window and every end with it.

    JACK's client library writes its errors to standard error and its other
    messages to standard output, unless the program sets functions of its own:
    "Cannot connect to server socket ..." at every start without a JACK server,
    and again at each look for devices that the settings make; and, on its own
    threads, what it meets once a device is open (a server that went away). JUCE
    7.0.5 loads the library at run time, when it first looks for JACK devices
    (dlopen "libjack.so.0"); loaded here before that, it is the same copy, and
    the functions set here are the ones it calls. JUCE sets its own error
    function each time it makes a JACK device, which in a build without
    JUCE_DEBUG writes nothing: DeviceManager sets the program's again at once.

    The run's log does not keep these lines: the log is written by the thread
    that says a line, and libjack says its lines on its own threads and on the
    message thread, neither of which may wait on the disk.

    ALSA's lines are dropped by JUCE itself as long as it uses ALSA
    (snd_lib_error_set_handler). What Mesa, fontconfig and Xlib write
    (a missing driver, a broken font configuration, a missing X extension)
    they write with stdio directly, and cannot be routed.
*/
struct LibraryMessages
{
    /** For main, before JUCE starts, while no other thread uses the libraries.
        Where JACK's library is missing, there is nothing to route. */
    static void routeToStandardError() noexcept;

    /** The audio device manager whose JACK devices leave libjack's messages
        routed: its JACK device type is JUCE's, wrapped so that each device it
        makes sets the program's functions again right after JUCE set its own,
        before the device opens. Message thread, as any device manager. */
    class DeviceManager final : public juce::AudioDeviceManager
    {
    protected:
        void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
    };

    /** Where JACK's client library lies: the name JUCE 7.0.5 loads first. */
    static constexpr const char* jackLibrary = "libjack.so.0";

    LibraryMessages() = delete;
};

} // namespace cmn
