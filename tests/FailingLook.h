#pragma once

#include <sys/stat.h>

namespace testhelpers
{

/**
    For the life of the object, every fstat() in this process of a descriptor
    of one file (known by its device and inode) fails with error, as a network
    home's server answers for a folder removed there (ESTALE), or a FUSE file
    system passes on from a server whose device went away (ENODEV): the test
    binary puts its own fstat() before the system's, which passes every other
    call straight on.
*/
class FailingLook final
{
public:
    FailingLook (const struct stat& file, int error);
    ~FailingLook();

    FailingLook (const FailingLook&) = delete;
    FailingLook& operator= (const FailingLook&) = delete;
};

} // namespace testhelpers
