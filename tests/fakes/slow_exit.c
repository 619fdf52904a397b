/* A Linux library for the end-to-end tests to preload into qv.exe under
   Wine: its destructor makes the C library's exit() take 600 ms, as a busy
   machine sometimes does. A program that ends through exit() there is
   killed by wineserver (SIGKILL) before it gets to its exit status. */
#include <time.h>

__attribute__((destructor)) static void slowExit(void) {
  struct timespec pause = {0, 600 * 1000 * 1000};
  nanosleep(&pause, 0);
}
