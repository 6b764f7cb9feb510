#include "app/QuitSignals.h"
#include "app/StndlPluginApp.h"
#include "processor/CloseOnExec.h"

// The application factory; JUCE's standalone wrapper leaves main to this file.
START_JUCE_APPLICATION (cmn::StndlPluginApp)

int main (int argc, char* argv[])
{
    // Before JUCE or anything else starts, so that no write of the program can be killed by a limit.
    cmn::QuitSignals::prepareProcess();
    cvb::CloseOnExec::markBeforeEveryFork();

    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
