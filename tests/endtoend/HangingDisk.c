/* Preloaded into the application by the end-to-end tests: a disk that stops
   answering in the middle of a save. Once the file that
   MUDHOWL_DISK_HANGS_WHEN names exists, every fsync of a regular file (or, with
   MUDHOWL_DISK_HANGS_ON=folders, of a folder: after a save's rename) never
   returns, as on a hard-mounted network home whose server went away. The first
   call that hangs creates the file MUDHOWL_DISK_HUNG_NOTE names, so that the
   test knows a save is stuck. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int hangsOn (int fd)
{
    const char* marker = getenv ("MUDHOWL_DISK_HANGS_WHEN");
    const char* on = getenv ("MUDHOWL_DISK_HANGS_ON");
    struct stat info;

    if (marker == NULL || access (marker, F_OK) != 0 || fstat (fd, &info) != 0)
        return 0;

    return (on != NULL && strcmp (on, "folders") == 0) ? S_ISDIR (info.st_mode) : S_ISREG (info.st_mode);
}

static void hang (void)
{
    const char* note = getenv ("MUDHOWL_DISK_HUNG_NOTE");
    if (note != NULL)
    {
        const int fd = open (note, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close (fd);
    }

    for (;;)
        pause();
}

int fsync (int fd)
{
    if (hangsOn (fd))
        hang();

    int (*real) (int) = (int (*) (int)) dlsym (RTLD_NEXT, "fsync");
    return real (fd);
}

int fdatasync (int fd)
{
    if (hangsOn (fd))
        hang();

    int (*real) (int) = (int (*) (int)) dlsym (RTLD_NEXT, "fdatasync");
    return real (fd);
}
