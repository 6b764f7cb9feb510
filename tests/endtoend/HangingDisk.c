/* Preloaded into the application by the end-to-end tests: a disk that stops
   answering in the middle of a save. Once the file that
   MUDHOWL_DISK_HANGS_WHEN names exists, every fsync of a regular file (or, with
   MUDHOWL_DISK_HANGS_ON=folders, of a folder: after a save's rename) never
   returns, as on a hard-mounted network home whose server went away; with
   MUDHOWL_DISK_HANGS_ON=log, every write to the log of the run does not either
   (a plain write, whichever thread makes it), and every fsync returns; with
   MUDHOWL_DISK_HANGS_ON=slowfiles, every fsync of a regular file returns, but
   only after MUDHOWL_DISK_SLOW_MS milliseconds, as on a slow network home. The
   first call that hangs, and every slowed call, creates the file
   MUDHOWL_DISK_HUNG_NOTE names, so that the test knows a save is stuck. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static int hangsNow (void)
{
    const char* marker = getenv ("MUDHOWL_DISK_HANGS_WHEN");
    return marker != NULL && access (marker, F_OK) == 0;
}

static int hangsOnLog (void)
{
    const char* on = getenv ("MUDHOWL_DISK_HANGS_ON");
    return on != NULL && strcmp (on, "log") == 0;
}

static int slowsFiles (void)
{
    const char* on = getenv ("MUDHOWL_DISK_HANGS_ON");
    return on != NULL && strcmp (on, "slowfiles") == 0;
}

/* True for an fsync that hangs, or, with slowfiles, is slowed. */
static int hangsOn (int fd)
{
    const char* on = getenv ("MUDHOWL_DISK_HANGS_ON");
    struct stat info;

    if (hangsOnLog() || ! hangsNow() || fstat (fd, &info) != 0)
        return 0;

    return (on != NULL && strcmp (on, "folders") == 0) ? S_ISDIR (info.st_mode) : S_ISREG (info.st_mode);
}

/* The log of a run: logs/<product>_log_<time>.log, also once its folder went. */
static int isTheRunsLog (int fd)
{
    char link[64], path[4096];
    snprintf (link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink (link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return strstr (path, "/logs/") != NULL && strstr (path, "_log_") != NULL;
}

static void noteTheHang (void)
{
    const char* note = getenv ("MUDHOWL_DISK_HUNG_NOTE");
    if (note != NULL)
    {
        const int fd = open (note, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close (fd);
    }
}

/* Never returns, or, with slowfiles, returns once the time has passed. */
static void hang (void)
{
    noteTheHang();

    if (slowsFiles())
    {
        const char* ms = getenv ("MUDHOWL_DISK_SLOW_MS");
        const long slow = ms != NULL ? atol (ms) : 3000;
        struct timespec left = { slow / 1000, (slow % 1000) * 1000000L };
        while (nanosleep (&left, &left) != 0)
            ;
        return;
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

ssize_t write (int fd, const void* data, size_t size)
{
    if (fd > STDERR_FILENO && hangsOnLog() && hangsNow() && isTheRunsLog (fd))
        hang();

    ssize_t (*real) (int, const void*, size_t) = (ssize_t (*) (int, const void*, size_t)) dlsym (RTLD_NEXT, "write");
    return real (fd, data, size);
}
