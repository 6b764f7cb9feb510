/*
 * Runs openbox as a child process on configuration files written beforehand, and judges its start
 * by a change of the window manager selection's owner. The themes and rc.xml must exist before the
 * launch, because openbox reads them as it starts. A later change rewrites rc.xml first and only
 * then signals the running instance.
 */
#include "app/ScopedOpenbox.h"

#include "TestHelpers.h"
#include "app/DesktopProbes.h"

namespace testhelpers
{

namespace
{
/** Waits until a window manager other than the one before holds the screen. */
bool takenOver (unsigned long before)
{
    return runMessageLoopUntil ([before]
    {
        // Zero means nobody holds the selection, as between the old manager's release and the new
        // one's claim. With no manager before, before is 0 and the first owner counts.
        const auto owner = windowManagerSelectionOwner();
        return owner != 0 && owner != before;
    }, 10000);
}
} // namespace

ScopedOpenbox::ScopedOpenbox (const juce::String& theme)
{
    writeTheme (tallTheme, "border.width: 2\npadding.width: 3\npadding.height: 4\nwindow.handle.width: 6\n");
    writeTheme (shortTheme, "border.width: 1\npadding.width: 1\npadding.height: 0\nwindow.handle.width: 0\n");
    useTheme (theme);

    // Read ahead of the launch: read later, it could already be openbox's own window, and the wait
    // would run its full ten seconds.
    const auto before = windowManagerSelectionOwner();
    const juce::StringArray command { "env", "XDG_CONFIG_HOME=" + folder.getFullPathName(), "XDG_DATA_HOME=" + folder.getFullPathName(),
                                      "XDG_CACHE_HOME=" + folder.getFullPathName(), "openbox", "--sm-disable", "--replace" };
    // Flags of 0 capture no output, so no unread pipe can fill up and stall openbox. A failed
    // launch skips the wait.
    started = process.start (command, 0) && takenOver (before);
}

ScopedOpenbox::~ScopedOpenbox()
{
    process.kill();
    // Openbox should be gone before its folder is deleted; the wait gives up after five seconds.
    process.waitForProcessToFinish (5000);
    folder.deleteRecursively();
}

bool ScopedOpenbox::change (const juce::String& theme, const juce::String& how)
{
    useTheme (theme);
    return runCommand ("openbox " + how);
}

void ScopedOpenbox::writeTheme (const juce::String& name, const juce::String& sizes) const
{
    // Openbox looks for themes under XDG_DATA_HOME, so tallTheme lands in
    // themes/MudHowlTallTitle/openbox-3/themerc.
    const auto file = folder.getChildFile ("themes").getChildFile (name).getChildFile ("openbox-3").getChildFile ("themerc");
    file.getParentDirectory().createDirectory();
    // The sizes must end in a newline, or their last entry would merge with the first shared line.
    file.replaceWithText (sizes
                          + "window.*.title.bg: flat solid\nwindow.*.title.bg.color: #6a7a8a\nwindow.*.label.bg: parentrelative\n"
                            "window.*.label.text.color: #ffffff\nwindow.*.handle.bg: flat solid\nwindow.*.handle.bg.color: #6a7a8a\n"
                            "window.*.border.color: #c0c8d0\n");
}

void ScopedOpenbox::useTheme (const juce::String& name) const
{
    const auto file = folder.getChildFile ("openbox").getChildFile ("rc.xml");
    file.getParentDirectory().createDirectory();
    file.replaceWithText ("<?xml version=\"1.0\"?>\n<openbox_config xmlns=\"http://openbox.org/3.4/rc\">"
                          "<theme><name>" + name + "</name></theme></openbox_config>\n");
}

} // namespace testhelpers
