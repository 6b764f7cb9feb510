/* Preloaded into the application by the end-to-end tests: a disk that stops
   answering in the middle of a save. Once the file that
   MUDHOWL_DISK_HANGS_WHEN names exists, every fsync of a regular file (or, with
   MUDHOWL_DISK_HANGS_ON=folders, of a folder: after a save's rename) never
   returns, as on a hard-mounted network home whose server went away; with
   MUDHOWL_DISK_HANGS_ON=log, every write to the log of the run does not either
   (a plain write, whichever thread makes it), and every fsync returns, but
   for a regular file's once the file MUDHOWL_DISK_SLOW_WHEN names exists,
   which is slowed as below. With MUDHOWL_DISK_SLOW_MS, an fsync that would
   hang returns that many milliseconds late instead: a slow disk. The first
   call that hangs (or is slowed) creates the file MUDHOWL_DISK_HUNG_NOTE
   names, so that the test knows a save is stuck.

   Only what lies in the folder MUDHOWL_DISK_HANGS_UNDER names (or is that
   folder) hangs or slows, nothing when it is unset: the process has other
   files, JACK's library its metadata database among them, which it makes
   anew at a start where a JACK server's exit removed it. Left half made by a
   copy ended in its flush, that database holds up every JACK client of the
   user for over a minute at each open. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>


static int hangsOnLog (void)
{
    const char* on = getenv ("MUDHOWL_DISK_HANGS_ON");
    return on != NULL && strcmp (on, "log") == 0;
}

static int exists (const char* variable)
{
    const char* marker = getenv (variable);
    return marker != NULL && access (marker, F_OK) == 0;
}

static int hangsNow (void)
{
    return exists ("MUDHOWL_DISK_HANGS_WHEN");
}

/* Where the descriptor's file lies now, moved or removed ("... (deleted)"). */
static int pathOf (int fd, char* path, size_t size)
{
    char link[64];
    snprintf (link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink (link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

static int isUnderTheTestsFolder (const char* path)
{
    const char* folder = getenv ("MUDHOWL_DISK_HANGS_UNDER");
    if (folder == NULL || folder[0] != '/')
        return 0;

    size_t length = strlen (folder);
    while (length > 1 && folder[length - 1] == '/')
        --length;

    return strncmp (path, folder, length) == 0 && (path[length] == '\0' || path[length] == '/');
}

static int isTheTestsFile (int fd)
{
    char path[4096];
    return pathOf (fd, path, sizeof path) && isUnderTheTestsFolder (path);
}

static int hangsOn (int fd)
{
    const char* on = getenv ("MUDHOWL_DISK_HANGS_ON");
    struct stat info;

    if (fstat (fd, &info) != 0 || ! isTheTestsFile (fd))
        return 0;
    if (hangsOnLog())
        return S_ISREG (info.st_mode) && exists ("MUDHOWL_DISK_SLOW_WHEN");
    if (! hangsNow())
        return 0;

    return (on != NULL && strcmp (on, "folders") == 0) ? S_ISDIR (info.st_mode) : S_ISREG (info.st_mode);
}

/* The log of a run: logs/<product>_log_<time>.log, also once its folder went. */
static int isTheRunsLog (int fd)
{
    char path[4096];
    if (! pathOf (fd, path, sizeof path) || ! isUnderTheTestsFolder (path))
        return 0;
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

static void hang (void)
{
    noteTheHang();

    for (;;)
        pause();
}

/* For an fsync: hangs, or on a slow disk only waits. */
static void stall (void)
{
    const char* slow = getenv ("MUDHOWL_DISK_SLOW_MS");
    const long ms = slow != NULL ? atol (slow) : 0;
    if (ms <= 0)
        hang();

    noteTheHang();
    struct timespec left = { ms / 1000, (ms % 1000) * 1000000L };
    while (nanosleep (&left, &left) != 0)
    {
    }
}

int fsync (int fd)
{
    if (hangsOn (fd))
        stall();

    int (*real) (int) = (int (*) (int)) dlsym (RTLD_NEXT, "fsync");
    return real (fd);
}

int fdatasync (int fd)
{
    if (hangsOn (fd))
        stall();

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
