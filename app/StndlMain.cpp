#include "app/LibraryMessages.h"
#include "app/QuitSignals.h"
#include "app/StandardStreams.h"
#include "app/StndlPluginApp.h"
#include "processor/CloseOnExec.h"
#include "processor/PluginLogger.h"
#include "processor/StandardError.h"

// The application factory; JUCE's standalone wrapper leaves main to this file.
START_JUCE_APPLICATION (cmn::StndlPluginApp)

int main (int argc, char* argv[])
{
    // Before JUCE or anything else starts, in this order: a signal that asks
    // the program to end waits from here until the program's handlers are back
    // for good; no descriptor the program makes can take the place of a
    // standard stream it was started without; no write of the program can be
    // killed by a limit or a closed pipe, and a signal that asks it to end, at
    // any moment from here on, ends it through its quit path, or ends it once
    // the main thread stood still that long wherever it was held; neither a
    // log line with no log open nor a library's own message (JACK's, at
    // every start without its server) waits on a stream nobody reads, and the
    // run's log takes what was said before it opened.
    cmn::QuitSignals::hold();
    cmn::StandardStreams::openClosedOnes();
    cmn::QuitSignals::prepareProcess();
    cvb::CloseOnExec::markBeforeEveryFork();
    cmn::QuitSignals::watchEveryQuit();
    cmn::StandardError::keepForTheLog();
    juce::Logger::setCurrentLogger (&cmn::PluginLogger::logger());
    cmn::LibraryMessages::routeToStandardError();

    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase*
    {
        // JUCE's message manager, made just before, took SIGINT for itself; a
        // signal held since main began reaches the program's handler here.
        cmn::QuitSignals::prepareProcess();
        cmn::QuitSignals::release();
        return juce_CreateApplication();
    };

    const auto status = juce::JUCEApplicationBase::main (argc, (const char**) argv);

    // What the run had to say, as long as the stream takes it in time.
    cmn::StandardError::flushWithin (cmn::StandardError::endWaitMs);
    return status;
}
