#include "app/StndlPluginApp.h"

START_JUCE_APPLICATION (cmn::StndlPluginApp)
