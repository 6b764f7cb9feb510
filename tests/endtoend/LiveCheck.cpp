// The end-to-end check's helper: makes and reads saved states, renders a file
// offline through the processor, plays a file into the running application over
// JACK while recording its outputs, and compares the recording with the render.
//
//   LiveCheck state    OUT.b64 ID=NORM...        state with parameters set (normalised)
//   LiveCheck render   STATE.b64 IN.wav OUT.wav  offline render, real-time choices
//   LiveCheck playrec  IN.wav OUT.wav CLIENT     play into CLIENT:in_*, record CLIENT:out_*
//   LiveCheck compare  REF.wav LIVE.wav SINE_START SINE_SECONDS SINE_HZ ACTIVE_START ACTIVE_END
//   LiveCheck saved    SETTINGS [--jack] ID=NORM...
//                      the next start reads the saved file, its state decodes with these
//                      values, and (--jack) the JACK device set-up came back
//   LiveCheck value    SETTINGS ID               the parameter's value (normalised) in the
//                      stored state, as the next start would restore it
//
// Each prints what it measured and ends with 0 when the check passed.

#include "app/StndlProperties.h"
#include "effects/product/MudHowlProcessor.h"
#include "presets/Preset.h"
#include "processor/plugin/PluginProcessor.h"
#include "processor/XmlText.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <iostream>
#include <thread>
#include <vector>

namespace
{
// The one rate of all files and runs here: readWav refuses other files and playRecord refuses a
// JACK server at another rate, because nothing resamples.
constexpr double sampleRate = 48000.0;
// Used by the offline render only; while playing, JACK sets the number of frames in each callback.
constexpr int blockSize = 256;

// Returns the exit code 1, so a command can end with "return fail (...)". Checks that should go on
// and report further problems write "ok = ! fail (...)" instead, which sets ok to false.
int fail (const juce::String& message)
{
    std::cerr << "FAIL: " << message << std::endl;
    return 1;
}

//==============================================================================
std::unique_ptr<MudHowlProcessor> makeProcessor()
{
    // As the standalone holder makes it.
    cmn::isStandaloneApp = true;
    // The AudioProcessor constructor reads this setting, so it has to be in place before
    // make_unique and is put back afterwards, lest a processor made later inherit it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<MudHowlProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    return processor;
}

// Matches the ID exactly and skips parameters that carry none. Returns null when nothing matches,
// which the callers must handle; the processor keeps ownership.
juce::AudioProcessorParameterWithID* findParameter (juce::AudioProcessor& processor, const juce::String& id)
{
    for (auto* p : processor.getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId != nullptr && withId->paramID == id)
            return withId;
    return nullptr;
}

/** "ID=value" arguments. */
std::vector<std::pair<juce::String, float>> parseAssignments (int argc, char** argv, int first)
{
    std::vector<std::pair<juce::String, float>> result;
    for (int i = first; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        // Splits at the first "=": "toneParam=0.25" gives toneParam and 0.25. An argument without
        // "=" becomes an ID with the value 0.
        result.emplace_back (arg.upToFirstOccurrenceOf ("=", false, false),
                             arg.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }
    return result;
}

// Delivers queued messages for the given time. No event loop runs in this program, so work that
// the processor posts to the message thread is done only during such calls.
void runMessageLoop (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Hands a Base64 state to the processor. False means the text did not decode or was empty; true
// means only that the bytes were passed on, as setStateInformation reports no result. The message
// loop then runs briefly, so that changes posted while restoring take effect before the caller
// goes on.
bool restoreFromBase64 (juce::AudioProcessor& processor, const juce::String& base64)
{
    juce::MemoryOutputStream bytes;
    if (! juce::Base64::convertFromBase64 (bytes, base64.trim()) || bytes.getDataSize() == 0)
        return false;
    processor.setStateInformation (bytes.getData(), (int) bytes.getDataSize());
    runMessageLoop (50);
    return true;
}

//==============================================================================
bool readWav (const juce::File& file, juce::AudioBuffer<float>& out)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream, hence the release(); the flag makes it delete the stream
    // also when the file is not a WAV.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr || std::abs (reader->sampleRate - sampleRate) > 0.5)
        return false;

    // The result has two channels whatever the file holds, so later code can index 0 and 1. A mono
    // file is read into the left channel and copied to the right.
    out.setSize (2, (int) reader->lengthInSamples);
    reader->read (&out, 0, (int) reader->lengthInSamples, 0, true, reader->numChannels > 1);
    if (reader->numChannels == 1)
        out.copyFrom (1, 0, out, 0, 0, out.getNumSamples());
    return true;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    // An output stream on an existing file appends to it, so the old file has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

//==============================================================================
int makeState (int argc, char** argv)
{
    if (argc < 3)
        return fail ("state OUT.b64 ID=NORM...");

    auto processor = makeProcessor();
    // Lets messages queued during construction run before the parameters are set; the second wait
    // below does the same for the changes before the state is taken.
    runMessageLoop (50);

    for (const auto& [id, value] : parseAssignments (argc, argv, 3))
    {
        auto* parameter = findParameter (*processor, id);
        if (parameter == nullptr)
            return fail ("no parameter " + id);
        // The value is normalised, from 0 to 1, whatever the parameter's own range.
        parameter->setValueNotifyingHost (value);
    }

    runMessageLoop (50);

    juce::MemoryBlock state;
    processor->getStateInformation (state);
    return juce::File (argv[2]).replaceWithText (juce::Base64::toBase64 (state.getData(), state.getSize())) ? 0 : fail ("cannot write the state");
}

int render (int argc, char** argv)
{
    if (argc < 5)
        return fail ("render STATE.b64 IN.wav OUT.wav");

    juce::AudioBuffer<float> input;
    if (! readWav (juce::File (argv[3]), input))
        return fail ("cannot read the input at 48 kHz");

    auto processor = makeProcessor();
    // Set before the state is restored, so that code run by the restore already finds this rate
    // and block size.
    processor->setRateAndBufferSizeDetails (sampleRate, blockSize);
    if (! restoreFromBase64 (*processor, juce::File (argv[2]).loadFileAsString()))
        return fail ("the state does not decode");

    // Live, not offline: the oversampling of the real-time choice.
    processor->setNonRealtime (false);
    // Comes after the state and the real-time choice, so the processor prepares itself for the
    // chain and the mode it will run with.
    processor->prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> output (2, input.getNumSamples());
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, input.getNumSamples() - start);
        // The last block may be shorter: 1000 samples make three blocks of 256 and one of 232. The
        // buffer takes exactly that size, so no stale samples are processed, and its memory is
        // kept.
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, start, n);
        // Works in place: the block holds input before the call and output after it. The output is
        // as long as the input, so latency stays in the file as a delay at its start.
        processor->processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, start, block, ch, 0, n);
    }

    processor->releaseResources();
    return writeWav (juce::File (argv[4]), output) ? 0 : fail ("cannot write the render");
}

//==============================================================================
/** A JACK client that plays a buffer into the application's inputs and records
    its outputs in the same callbacks, so both share one sample clock. */
struct PlayRecord
{
    jack_client_t* client = nullptr;
    jack_port_t* outs[2] {};
    jack_port_t* ins[2] {};
    // Not owned; it must outlive the client, whose callback reads it.
    const juce::AudioBuffer<float>* input = nullptr;
    // Sized and cleared before activation, so the real-time callback only writes into existing
    // memory.
    juce::AudioBuffer<float> recording;
    // The main thread sets armed once the ports are connected; the callback sets done when the
    // recording is full. They are atomic because each is read on the other's thread.
    std::atomic<bool> armed { false }, done { false };
    std::atomic<int> xruns { 0 };
    // The next sample to play and record, touched by the process callback alone and therefore not
    // atomic.
    int position = 0;

    // JACK calls this on its real-time thread for every block. Input and recording are indexed by
    // the same position, so the lag found later is the whole delay through the application and
    // JACK. The position moves on only after both channels are handled; advancing it within the
    // loop would shift the right channel by a block.
    static int process (jack_nframes_t frames, void* arg)
    {
        auto& self = *static_cast<PlayRecord*> (arg);
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* out = static_cast<float*> (jack_port_get_buffer (self.outs[ch], frames));
            const auto* in = static_cast<const float*> (jack_port_get_buffer (self.ins[ch], frames));
            for (jack_nframes_t i = 0; i < frames; ++i)
            {
                const auto at = self.position + (int) i;
                const auto playing = self.armed.load() && ! self.done.load();
                // Silence goes out before the start and after the input's end, since a port buffer
                // that is not filled could hold old samples.
                out[i] = playing && at < self.input->getNumSamples() ? self.input->getSample (ch, at) : 0.0f;
                // Recording goes on past the end of the input. The bound matters in the last
                // block: 72000 samples at 1024 frames end within block 71, and the frames beyond
                // are dropped.
                if (playing && at < self.recording.getNumSamples())
                    self.recording.setSample (ch, at, in[i]);
            }
        }

        if (self.armed.load() && ! self.done.load())
        {
            self.position += (int) frames;
            if (self.position >= self.recording.getNumSamples())
                self.done = true;
        }
        // Any other value would make JACK take the client out of processing.
        return 0;
    }

    // Counts overruns and underruns on a JACK thread. The number is printed for information and
    // does not fail the run.
    static int xrun (void* arg)
    {
        ++static_cast<PlayRecord*> (arg)->xruns;
        return 0;
    }
};

int playRecord (int argc, char** argv)
{
    if (argc < 5)
        return fail ("playrec IN.wav OUT.wav CLIENT");

    juce::AudioBuffer<float> input;
    if (! readWav (juce::File (argv[2]), input))
        return fail ("cannot read the input at 48 kHz");

    const juce::String target (argv[4]);
    PlayRecord pr;
    pr.input = &input;
    // Half a second more than the input, 24000 samples, leaves room for the latency and the end of
    // the sound.
    pr.recording.setSize (2, input.getNumSamples() + (int) sampleRate / 2);
    pr.recording.clear();

    jack_status_t status {};
    // JackNoStartServer makes this fail when no server runs, instead of starting one.
    pr.client = jack_client_open ("mudhowl_live_check", JackNoStartServer, &status);
    if (pr.client == nullptr)
        return fail ("no JACK server");

    if (jack_get_sample_rate (pr.client) != (jack_nframes_t) sampleRate)
        return fail ("the JACK server does not run at 48 kHz");

    for (int ch = 0; ch < 2; ++ch)
    {
        // Ports are numbered from 1, so channel 0 is out_1 and in_1. The temporary string lives
        // until the call returns.
        pr.outs[ch] = jack_port_register (pr.client, ("out_" + juce::String (ch + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        pr.ins[ch] = jack_port_register (pr.client, ("in_" + juce::String (ch + 1)).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    }

    // The callbacks are set before activation, as JACK requires. From jack_activate on, process
    // may run at any moment, so ports, input and recording have to be ready by then.
    jack_set_process_callback (pr.client, &PlayRecord::process, &pr);
    jack_set_xrun_callback (pr.client, &PlayRecord::xrun, &pr);
    if (jack_activate (pr.client) != 0)
        return fail ("cannot activate the JACK client");

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto n = juce::String (ch + 1);
        // Connections need an active client, and the source comes first in each: this client's
        // output into the application's input, then the application's output into this client's
        // input.
        if (jack_connect (pr.client, jack_port_name (pr.outs[ch]), (target + ":in_" + n).toRawUTF8()) != 0
            || jack_connect (pr.client, (target + ":out_" + n).toRawUTF8(), jack_port_name (pr.ins[ch])) != 0)
        {
            // Closing stops the callbacks before pr, which they point to, goes out of scope.
            jack_client_close (pr.client);
            return fail ("cannot connect to " + target + " port " + n);
        }
    }

    // Armed only after all four connections stand, so the first samples are neither lost nor
    // missing from a channel.
    pr.armed = true;
    const auto seconds = pr.recording.getNumSamples() / sampleRate;
    // Three times the playing time plus 5 seconds: a recording of 2.5 s may take 12.5 s. Without a
    // limit, a stalled server would keep the loop waiting for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds * 3 + 5);
    while (! pr.done.load() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    // The client is stopped before the recording is read, so the callback can no longer write to
    // it.
    jack_deactivate (pr.client);
    jack_client_close (pr.client);

    std::cout << "xruns seen by the recording client: " << pr.xruns.load() << std::endl;
    if (! pr.done.load())
        return fail ("the JACK server stopped calling the recording client");
    return writeWav (juce::File (argv[3]), pr.recording) ? 0 : fail ("cannot write the recording");
}

//==============================================================================
double rms (const float* x, int n)
{
    // Summed in double, so that long stretches lose little precision; an empty stretch gives 0
    // instead of a division by zero.
    double sum = 0.0;
    for (int i = 0; i < n; ++i)
        sum += (double) x[i] * x[i];
    return n > 0 ? std::sqrt (sum / n) : 0.0;
}

// The floor of 1e-12 turns silence into -240 dB instead of minus infinity, so differences of
// levels stay finite.
double toDb (double v) { return 20.0 * std::log10 (std::max (v, 1.0e-12)); }

/** Amplitude of the frequency in the samples (Goertzel). */
double toneAmplitude (const float* x, int n, double hz)
{
    const auto w = juce::MathConstants<double>::twoPi * hz / sampleRate;
    const auto coeff = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const auto s0 = x[i] + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // The factor 2 / n scales the result to the amplitude of the sine: one of amplitude 0.5 over
    // whole periods gives 0.5. Rounding can push the power slightly below zero, which max()
    // catches before the root.
    return 2.0 * std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - coeff * s1 * s2)) / n;
}

/** The lag (live behind reference) that lines the two up best, by normalised
    correlation over a stretch of the reference that carries signal. */
int findLag (const float* ref, const float* live, int numSamples, int from, int length, int maxLag)
{
    int best = 0;
    // Below the lowest possible correlation of -1, so lag 0 is taken first. Later lags must score
    // strictly higher, and equal scores keep the shorter one.
    double bestScore = -2.0;
    const auto refEnergy = rms (ref + from, length);

    // numSamples is the length of live, and the loop ends where the shifted stretch would leave
    // it. The caller has to make sure that ref holds length samples from the start point.
    for (int lag = 0; lag <= maxLag && from + lag + length <= numSamples; ++lag)
    {
        double dot = 0.0, liveEnergy = 0.0;
        for (int i = 0; i < length; ++i)
        {
            dot += (double) ref[from + i] * live[from + lag + i];
            liveEnergy += (double) live[from + lag + i] * live[from + lag + i];
        }
        // Dividing by the energy of both stretches keeps a louder passage from winning by level
        // alone. refEnergy is an RMS value, so the root of length turns it into the root of a sum
        // of squares, like liveEnergy's.
        const auto score = dot / std::max (1.0e-12, std::sqrt (liveEnergy) * refEnergy * std::sqrt ((double) length));
        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

int compare (int argc, char** argv)
{
    if (argc < 9)
        return fail ("compare REF.wav LIVE.wav SINE_START SINE_SECONDS SINE_HZ ACTIVE_START ACTIVE_END");

    juce::AudioBuffer<float> ref, live;
    if (! readWav (juce::File (argv[2]), ref) || ! readWav (juce::File (argv[3]), live))
        return fail ("cannot read the two files at 48 kHz");

    // Seconds to the nearest sample: "0.5" becomes 24000.
    const auto at = [] (const char* seconds) { return (int) std::lround (std::atof (seconds) * sampleRate); };
    const auto sineStart = at (argv[4]), sineLength = at (argv[5]);
    const auto sineHz = std::atof (argv[6]);
    // The end is cut to the render's length, so that reading the reference stays within its
    // buffer.
    const auto activeStart = at (argv[7]), activeEnd = std::min (at (argv[8]), ref.getNumSamples());

    // Tolerances: the live run and the render start from the same state but not
    // from the same instant, so a little smoothing and settling may differ.
    constexpr double maxLevelDifferenceDb = 1.0;
    // -20 dB is a tenth of the fundamental's amplitude; a sine that passes through undistorted
    // stays below it and fails.
    constexpr double minHarmonicsDb = -20.0;
    // 16 samples are a third of a millisecond.
    constexpr int maxZeroRun = 16;
    // The longest delay searched, 8192 samples or about 171 ms.
    constexpr int maxLag = 8192;

    bool ok = true;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* r = ref.getReadPointer (ch);
        const auto* l = live.getReadPointer (ch);

        // Checked first and ended at once: comparisons with NaN are false, so a NaN level would
        // slip through the limits below.
        for (int i = 0; i < live.getNumSamples(); ++i)
            if (! std::isfinite (l[i]))
                return fail ("a recorded sample is not finite");
        for (int i = 0; i < ref.getNumSamples(); ++i)
            if (! std::isfinite (r[i]))
                return fail ("a rendered sample is not finite");

        // Found for each channel on its own, over half a second from the start of the active part.
        const auto lag = findLag (r, l, live.getNumSamples(), activeStart, (int) sampleRate / 2, maxLag);
        // Shortened when the recording ends early. With activeStart 4800, activeEnd 96000, 120000
        // live samples and a lag of 1000 it is min (96000, 119000) - 4800 = 91200.
        const auto length = std::min (activeEnd, live.getNumSamples() - lag) - activeStart;
        if (length <= 0)
            return fail ("the recording is shorter than the signal");

        const auto refDb = toDb (rms (r + activeStart, length));
        const auto liveDb = toDb (rms (l + activeStart + lag, length));

        std::vector<float> difference ((size_t) length);
        for (int i = 0; i < length; ++i)
            difference[(size_t) i] = l[activeStart + lag + i] - r[activeStart + i];
        // Relative to the render's level: 0 dB means the difference is as strong as the signal. It
        // is printed only and decides nothing.
        const auto residualDb = toDb (rms (difference.data(), length)) - refDb;

        // A dropout: live samples stuck at exactly zero while the render carries signal.
        int run = 0, longestRun = 0;
        for (int i = 0; i < length; ++i)
        {
            // The run restarts at any live sample that is not zero and wherever the render itself
            // is at -80 dB or below, so real pauses do not count. A run of 16 still passes, 17
            // fails.
            run = (l[activeStart + lag + i] == 0.0f && std::abs (r[activeStart + i]) > 1.0e-4f) ? run + 1 : 0;
            longestRun = std::max (longestRun, run);
        }

        // The middle half of the sine segment, clear of its edges.
        const auto* sine = l + sineStart + lag + sineLength / 4;
        const auto fundamental = toneAmplitude (sine, sineLength / 2, sineHz);
        double harmonics = 0.0;
        for (int k = 2; k <= 7; ++k)
            harmonics += std::pow (toneAmplitude (sine, sineLength / 2, sineHz * k), 2.0);
        const auto harmonicsDb = toDb (std::sqrt (harmonics)) - toDb (fundamental);

        std::cout << "channel " << ch + 1 << ": latency " << lag << " samples, level live " << juce::String (liveDb, 2)
                  << " dB vs render " << juce::String (refDb, 2) << " dB, residual " << juce::String (residualDb, 1)
                  << " dB, harmonics 2-7 " << juce::String (harmonicsDb, 1) << " dB re fundamental, longest zero run "
                  << longestRun << std::endl;

        // Needed besides the comparison of levels, which two silent files would pass.
        if (liveDb < -40.0)
            ok = ! fail ("channel " + juce::String (ch + 1) + " is silent");
        if (std::abs (liveDb - refDb) > maxLevelDifferenceDb)
            ok = ! fail ("channel " + juce::String (ch + 1) + " level differs by more than " + juce::String (maxLevelDifferenceDb) + " dB");
        if (harmonicsDb < minHarmonicsDb)
            ok = ! fail ("channel " + juce::String (ch + 1) + " shows no strong harmonics on the sine");
        if (longestRun > maxZeroRun)
            ok = ! fail ("channel " + juce::String (ch + 1) + " drops out");
    }

    return ok ? 0 : 1;
}

//==============================================================================
int checkSaved (int argc, char** argv)
{
    if (argc < 3)
        return fail ("saved SETTINGS [--jack] ID=NORM...");

    const juce::File file (argv[2]);
    // The option counts only directly after SETTINGS; the assignments then start one argument
    // later.
    const auto wantJack = argc > 3 && juce::String (argv[3]) == "--jack";

    if (! file.existsAsFile())
        return fail ("no settings file");

    juce::PropertySet values;
    if (! cmn::StndlProperties::readFile (file, values))
        return fail ("the next start would not read the settings file");

    const auto filterState = values.getValue ("filterState");
    // Null when the entry is absent or is not XML, which matters only if --jack asks for the
    // device.
    const auto deviceSetup = cvb::XmlText::parse (values.getValue ("audioSetup"), false);

    juce::MemoryOutputStream blob;
    if (! juce::Base64::convertFromBase64 (blob, filterState) || blob.getDataSize() == 0)
        return fail ("\"filterState\" is not Base64");

    const auto stateXml = cvb::XmlText::parse (cvb::Preset::decodeBlob (blob.getMemoryBlock()));
    // The null test comes first, as the tag name may be read only from a parsed document.
    if (stateXml == nullptr || stateXml->getTagName() != "state")
        return fail ("\"filterState\" does not decode to a state");

    bool ok = true;
    const auto assignments = parseAssignments (argc, argv, wantJack ? 4 : 3);

    if (! assignments.empty())
    {
        // A fresh processor restores the state, so the values compared come out of the blob and
        // not out of the settings text.
        auto processor = makeProcessor();
        processor->setStateInformation (blob.getData(), (int) blob.getDataSize());
        runMessageLoop (50);

        for (const auto& [id, value] : assignments)
        {
            auto* parameter = findParameter (*processor, id);
            // A missing parameter counts as -1, outside the normalised range, so it fails the
            // comparison below like a wrong value.
            const auto restored = parameter != nullptr ? parameter->getValue() : -1.0f;
            std::cout << id << " restored as " << restored << " (set " << value << ")" << std::endl;
            // The tolerance allows for rounding on the way through the saved state: 0.5005 passes
            // for 0.5, 0.502 does not.
            if (std::abs (restored - value) > 1.0e-3f)
                ok = ! fail (id + " did not come back");
        }
    }

    // The null test guards the attribute reads after it. "system" is the name JACK usually gives
    // to the hardware ports.
    if (wantJack
        && (deviceSetup == nullptr
            || deviceSetup->getTagName() != "DEVICESETUP"
            || deviceSetup->getStringAttribute ("deviceType") != "JACK"
            || deviceSetup->getStringAttribute ("audioOutputDeviceName") != "system"))
        ok = ! fail ("the JACK device set-up did not come back");

    return ok ? 0 : 1;
}

int printStoredValue (int argc, char** argv)
{
    if (argc < 4)
        return fail ("value SETTINGS ID");

    juce::PropertySet values;
    if (! cmn::StndlProperties::readFile (juce::File (argv[2]), values))
        return fail ("the next start would not read the settings file");

    auto processor = makeProcessor();
    if (! restoreFromBase64 (*processor, values.getValue ("filterState")))
        return fail ("no stored state");

    auto* parameter = findParameter (*processor, argv[3]);
    if (parameter == nullptr)
        return fail ("no parameter " + juce::String (argv[3]));

    // The value goes to standard output and failures to standard error, so a calling script can
    // take the output as the number.
    std::cout << juce::String (parameter->getValue(), 4) << std::endl;
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
        return fail ("usage: LiveCheck state|render|playrec|compare|saved|value ...");

    const juce::String command (argv[1]);
    // These two need files, buffers and JACK only, so they run before JUCE's message system is set
    // up.
    if (command == "playrec")
        return playRecord (argc, argv);
    if (command == "compare")
        return compare (argc, argv);

    // The remaining commands create a processor and run the message loop, which need this. It
    // lives until main returns, after the command has destroyed its processor.
    const juce::ScopedJuceInitialiser_GUI juce;
    if (command == "state")
        return makeState (argc, argv);
    if (command == "render")
        return render (argc, argv);
    if (command == "saved")
        return checkSaved (argc, argv);
    if (command == "value")
        return printStoredValue (argc, argv);
    return fail ("unknown command " + command);
}
