/* The number of threads of the calling process, from /proc/self/task; -1
 * when it cannot be read.  Shared by the caller programs that count the
 * threads the library starts. */
#ifndef VELQUOR_TESTS_PROCESS_THREADS_H
#define VELQUOR_TESTS_PROCESS_THREADS_H

#include <dirent.h>

static int process_threads(void) {
  int count = 0;
  DIR *d = opendir("/proc/self/task");
  struct dirent *e;
  if (d == NULL) return -1;
  while ((e = readdir(d)) != NULL)
    if (e->d_name[0] != '.') ++count;
  closedir(d);
  return count;
}

#endif
