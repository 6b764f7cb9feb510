#pragma once

// Files in a settings file's place that the program must refuse without
// blocking or reading for ever, and files of an exact size.

#include <juce_core/juce_core.h>

#include <string>
#include <sys/stat.h>

namespace testhelpers
{

/** What a settings path may hold that is not a regular file: a FIFO without a
    writer (opening it to read blocks), a link to /dev/zero (reading it never
    ends), a folder. */
enum class NotARegularFile
{
    fifo,
    linkToDevZero,
    folder
};

inline constexpr NotARegularFile everyNotARegularFile[] { NotARegularFile::fifo, NotARegularFile::linkToDevZero,
                                                          NotARegularFile::folder };

inline const char* describe (NotARegularFile kind)
{
    switch (kind)
    {
        case NotARegularFile::fifo: return "a FIFO";
        case NotARegularFile::linkToDevZero: return "a link to /dev/zero";
        case NotARegularFile::folder: return "a folder";
    }
    return "";
}

/** Makes one at file, in a folder made when missing; false when that failed. */
inline bool make (NotARegularFile kind, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    switch (kind)
    {
        case NotARegularFile::fifo: return ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0;
        case NotARegularFile::linkToDevZero: return juce::File ("/dev/zero").createSymbolicLink (file, false);
        case NotARegularFile::folder: return file.createDirectory().wasOk();
    }
    return false;
}

/** The kind of what lies at file (S_IFREG, S_IFIFO, S_IFLNK ...: a link is not
    followed), or 0 for nothing. */
inline unsigned kindAt (const juce::File& file)
{
    struct stat info {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & S_IFMT) : 0u;
}

/** Writes a file of exactly numBytes: the text, spaces up to the size, then the end. */
inline bool writePadded (const juce::File& file, const juce::String& text, const juce::String& end, size_t numBytes)
{
    std::string bytes (text.toRawUTF8());
    const auto endBytes = end.getNumBytesAsUTF8();
    if (bytes.size() + endBytes > numBytes)
        return false;
    bytes.append (numBytes - bytes.size() - endBytes, ' ');
    bytes += end.toRawUTF8();
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (bytes.data(), bytes.size());
}

} // namespace testhelpers
