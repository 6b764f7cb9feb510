#include "ForkedChild.h"
#include "FullPipe.h"
#include "TestHelpers.h"
#include "look/CvLook.h"

#include <gtest/gtest.h>

#include <string>

#include <unistd.h>

// JUCE rings the terminal's bell on a click outside a dialog with a plain
// write to standard output: the look rings it where the stream takes it, and
// gives it up, rather than hold the window, where the stream is a pipe that
// nobody reads.
TEST (AlertSound, TheBellRingsWhereTheStreamTakesItAndHoldsNothingWhereItDoesNot)
{
    for (const bool full : { false, true })
    {
        SCOPED_TRACE (full ? "standard output a full pipe whose reader reads nothing" : "standard output a pipe with room");
        int out[2];
        ASSERT_EQ (::pipe (out), 0);

        const auto child = testhelpers::runInForkedChild ([&]
        {
            const testhelpers::FullPipe stalled;
            ::dup2 (full ? stalled.writeEnd() : out[1], STDOUT_FILENO);
            cmn::CvLook look;
            look.playAlertSound();
        }, testhelpers::scaledMs (5000));

        ::close (out[1]);
        const auto rung = testhelpers::readToEnd (out[0]);

        ASSERT_TRUE (child.finished) << "the bell held the process";
        EXPECT_EQ (child.exitCode, 0);
        EXPECT_EQ (rung, full ? "" : "\a");
    }
}
