// The artwork generators in tools/ hold a few tables of the program's in Python: the fader law
// and where the pedal face's controls stand. These tests read the Python tables through python3
// and compare them with the program's, so that the printed scales and previews cannot drift.

#include "controls/panels/MudHowlCtrlPanel.h"
#include "processor/VolumeFaderParameter.h"
#include "resources/EmbeddedResources.h"

#include <gtest/gtest.h>

namespace
{

/** What python3 prints for a snippet run with tools/art on its path, parsed as JSON. */
juce::var runPython (const juce::String& snippet)
{
    const auto artFolder = juce::File (MUDHOWL_SOURCE_ROOT).getChildFile ("tools/art");
    // Putting the folder first on the path makes its modules win over others of the same name.
    const auto script = "import json, sys\nsys.path.insert(0, " + artFolder.getFullPathName().quoted ('\'')
                      + ")\n" + snippet;
    juce::ChildProcess python;
    // The arguments go as separate strings, so the multi-line script needs no shell quoting. If
    // python3 can't start, the result is a void value, which the callers' isArray assertions turn
    // into a failure.
    if (! python.start (juce::StringArray { "python3", "-c", script }))
        return {};
    // Reading must come before waiting, since a child that fills its output pipe would block until
    // someone reads it. Error output is captured too, so a Python traceback shows up in the
    // failure message.
    const auto output = python.readAllProcessOutput();
    python.waitForProcessToFinish (30000);
    if (python.getExitCode() != 0)
    {
        ADD_FAILURE() << output;
        return {};
    }
    return juce::JSON::parse (output);
}

TEST (PythonTwins, FaderLawPlacesEveryLevelWhereTheProgramDoes)
{
    const std::vector<double> levels { 6.0, 3.0, 0.0, -0.1, -3.0, -6.0, -10.0, -20.0, -40.0, -60.0, -96.0 };
    juce::Array<juce::var> list;
    for (auto db : levels)
        list.add (db);
    // The levels are written as JSON, which is also a valid Python list of numbers. None is
    // appended for minus infinity, so 11 levels bring back 12 positions, with the extra one last.
    const auto positions = runPython ("import fader_law\nprint(json.dumps([fader_law.position(d) for d in "
                                      + juce::JSON::toString (list, true) + "] + [fader_law.position(None)]))");
    ASSERT_TRUE (positions.isArray());
    ASSERT_EQ (positions.size(), (int) levels.size() + 1);

    for (size_t i = 0; i < levels.size(); ++i)
    {
        SCOPED_TRACE (levels[i]);
        // This allows for rounding in the last few bits, not for a different formula.
        EXPECT_DOUBLE_EQ ((double) positions[(int) i], cvb::VolumeFaderParameter::dbToPosition (levels[i]));
    }
    EXPECT_EQ ((double) positions[(int) levels.size()], 0.0) << "minus infinity stands at the bottom";
    EXPECT_EQ (cvb::VolumeFaderParameter::topDb, (double) runPython ("import fader_law\nprint(json.dumps([fader_law.TOP_DB]))")[0]);
}

TEST (PythonTwins, FaceControlsStandWhereThePedalFacePutsThem)
{
    struct Row
    {
        const char* name;
        // A reference to an array keeps its length in the type, so an array without exactly four
        // doubles would not compile here.
        const double (&bounds)[4];
        int strip;
        const int (&frame)[2];
    };
    // Rows are matched with the Python table by index, so both must list the controls in the same
    // order.
    const Row rows[] {
        { "volume knob", MudHowlCtrlPanel::volumeBounds, EmbeddedResourceIds::knobStrip, MudHowlCtrlPanel::knobFrame },
        { "tone knob", MudHowlCtrlPanel::toneBounds, EmbeddedResourceIds::knobStrip, MudHowlCtrlPanel::knobFrame },
        { "sustain knob", MudHowlCtrlPanel::sustainBounds, EmbeddedResourceIds::knobStrip, MudHowlCtrlPanel::knobFrame },
        { "footswitch", MudHowlCtrlPanel::toggleBounds, EmbeddedResourceIds::bypassSwitchStrip, MudHowlCtrlPanel::toggleFrame },
        { "lamp", MudHowlCtrlPanel::lampBounds, EmbeddedResourceIds::lampStrip, MudHowlCtrlPanel::lampFrame },
    };

    const auto table = runPython ("import face_controls\nprint(json.dumps(face_controls.FACE_CONTROLS))");
    ASSERT_TRUE (table.isArray());
    // The loop below runs to the Python table's size while indexing rows, so unequal sizes must
    // stop the test here.
    ASSERT_EQ (table.size(), (int) std::size (rows));

    for (int i = 0; i < table.size(); ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);
        // An entry is a list of three: the four bounds, the strip's resource id and the frame's
        // two numbers.
        const auto& python = table[i];
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ ((double) python[0][k], row.bounds[k]);
        EXPECT_EQ ((int) python[1], row.strip);
        EXPECT_EQ ((int) python[2][0], row.frame[0]);
        EXPECT_EQ ((int) python[2][1], row.frame[1]);
    }
}

} // namespace
