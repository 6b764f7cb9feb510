#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include <sys/stat.h>

namespace cvb
{

/**
    A folder held open, so that whatever is made, replaced or removed in it
    lands in this folder, whatever its path leads to meanwhile.

    Every name given is a plain name of something in the folder (never a path),
    and a symbolic link at that name is never followed: a link is a file of its
    own here, which can be renamed, removed or replaced, but not opened. Only
    open() follows links, for the folder's own path.

    Closes the folder when it goes. Not for the audio thread.
*/
class OpenFolder final
{
public:
    OpenFolder() = default;
    ~OpenFolder();

    OpenFolder (OpenFolder&& other) noexcept;
    OpenFolder& operator= (OpenFolder&& other) noexcept;

    /** Opens the folder at path, following symbolic links on the way, the
        folder's own name included: 0, or the system's error. */
    int open (const juce::File& path);

    /** Opens the folder called name in parent, made with mode 0700 when
        missing and makeWhenMissing is set: 0, or the system's error (ELOOP for a
        symbolic link, which is not followed; ENOTDIR for anything but a folder). */
    int openChild (const OpenFolder& parent, const juce::String& name, bool makeWhenMissing);

    /** Another descriptor of the same folder, which lives on its own. */
    OpenFolder duplicate() const;

    void close() noexcept;

    bool isOpen() const noexcept { return fd >= 0; }
    int getDescriptor() const noexcept { return fd; }

    /** The path of name in the folder, for what the user is told. */
    juce::File getChildFile (const juce::String& name) const { return path.getChildFile (name); }

    /** Where the system says the folder lies now. */
    struct PathNow
    {
        juce::File path;      ///< the path it names the folder by, which follows a move; none where it cannot say
        bool removed = false; ///< the folder was removed since (path is where it lay)
    };

    /** Where the folder lies now (getChildFile keeps the path it was opened
        at); no path where the system cannot give one (a path longer than it
        names, nothing open). A folder is known to be removed by its own link
        count, which is read only for a name the system marks as removed: a
        folder whose own name ends so is not taken for one. Otherwise looks at
        no disk. */
    PathNow getPathNow() const;

    /** What the folder itself is: 0, or the system's error. */
    int getInfo (struct stat& info) const;

    /** What lies at name, without following a link there: 0, or the system's error. */
    int getChildInfo (const juce::String& name, struct stat& info) const;

    /** True when anything lies at name, a link included. */
    bool hasChild (const juce::String& name) const;

    /** Opens what lies at name with the flags given (O_NOFOLLOW, O_NOCTTY and
        O_CLOEXEC are added) and the mode for a new file: the descriptor, or -1
        with errno set. */
    int openChildFile (const juce::String& name, int flags, mode_t mode = 0) const;

    /** Renames from to to, both in this folder, unless something lies at to
        already: 0, or the system's error (EEXIST when to is taken). */
    int moveChild (const juce::String& from, const juce::String& to) const;

    /** Removes the file (or link) at name: 0, or the system's error. */
    int removeChild (const juce::String& name) const;

    /** The names in the folder, "." and ".." left out, as the system gives them. */
    std::vector<std::string> getChildNames() const;

    /** True for a plain name of something in a folder, as every name given here
        must be: not empty, "." or "..", and without a '/', since a path would
        walk through folders, and their links. */
    static bool isPlainName (const juce::String& name);

private:
    int fd = -1;
    juce::File path;

    JUCE_DECLARE_NON_COPYABLE (OpenFolder)
};

} // namespace cvb
