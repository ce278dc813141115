/* Frames a window draws, seen from the X server (X Damage), for benchmarks: a load-independent
 * figure beside CPU time.
 *
 *   window_frames count WINDOW SECONDS
 *     prints "frames N fps F": damage reports grouped into frames (reports less than 8 ms apart
 *     belong to one frame).
 *   window_frames first X Y RRGGBB NAME -- COMMAND ARGS...
 *     starts COMMAND, waits for its top-level window called NAME and prints "first-frame MS pid P":
 *     the time from the start until the window's pixel at (X, Y) first shows colour RRGGBB, i.e.
 *     until the first frame with the page's content reaches the window. COMMAND keeps running;
 *     this tool exits. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}

static void wait_events(Display *d, long usec) {
  fd_set fs;
  FD_ZERO(&fs);
  FD_SET(ConnectionNumber(d), &fs);
  struct timeval tv = {0, usec};
  select(ConnectionNumber(d) + 1, &fs, 0, 0, &tv);
}

static int count(Display *d, int damage_event, Window w, double secs) {
  Damage dmg = XDamageCreate(d, w, XDamageReportRawRectangles);
  XSync(d, False);
  long frames = 0;
  Time last = 0;
  int any = 0;
  double end = now() + secs;
  while (now() < end) {
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != damage_event + XDamageNotify) continue;
      XDamageNotifyEvent *de = (XDamageNotifyEvent *)&e;
      if (!any || de->timestamp - last > 8) frames++;
      any = 1;
      last = de->timestamp;
    }
    wait_events(d, 20000);
  }
  XDamageDestroy(d, dmg);
  printf("frames %ld fps %.1f\n", frames, frames / secs);
  return 0;
}

/* The top-level (client) window called `name`, searched below `w`. */
static Window find_named(Display *d, Window w, const char *name) {
  char *wm_name = NULL;
  if (XFetchName(d, w, &wm_name) && wm_name) {
    int match = strcmp(wm_name, name) == 0;
    XFree(wm_name);
    if (match) return w;
  }
  Window root, parent, *kids = NULL;
  unsigned n = 0;
  if (!XQueryTree(d, w, &root, &parent, &kids, &n)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < n && !found; i++) found = find_named(d, kids[i], name);
  if (kids) XFree(kids);
  return found;
}

static int ignore_errors(Display *d, XErrorEvent *e) { (void)d; (void)e; return 0; }

static int first(Display *d, int x, int y, unsigned long rgb, const char *name,
                 char **argv) {
  double t0 = now();
  pid_t pid = fork();
  if (pid == 0) {
    /* The command's output is not ours: it would hold our output open after we exit. */
    int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) {
      dup2(null_fd, 1);
      dup2(null_fd, 2);
    }
    execvp(argv[0], argv);
    _exit(127);
  }
  XSetErrorHandler(ignore_errors);
  Window root = DefaultRootWindow(d);
  Window w = 0;
  Damage dmg = 0;
  while (now() - t0 < 60) {
    if (!w) {
      w = find_named(d, root, name);
      if (w) {
        dmg = XDamageCreate(d, w, XDamageReportNonEmpty);
        XSync(d, False);
      } else {
        usleep(2000);
        continue;
      }
    }
    XWindowAttributes attrs;
    if (XGetWindowAttributes(d, w, &attrs) && attrs.map_state == IsViewable && x < attrs.width &&
        y < attrs.height) {
      XImage *img = XGetImage(d, w, x, y, 1, 1, AllPlanes, ZPixmap);
      if (img) {
        unsigned long px = XGetPixel(img, 0, 0) & 0xffffff;
        XDestroyImage(img);
        if (px == rgb) {
          printf("first-frame %.1f pid %d\n", (now() - t0) * 1000, (int)pid);
          return 0;
        }
      }
    }
    XDamageSubtract(d, dmg, None, None);
    while (XPending(d)) {
      XEvent e;
      XNextEvent(d, &e);
    }
    wait_events(d, 2000);
  }
  printf("first-frame none pid %d\n", (int)pid);
  return 1;
}

int main(int argc, char **argv) {
  Display *d = XOpenDisplay(NULL);
  if (!d) { fprintf(stderr, "cannot open the display\n"); return 2; }
  int damage_event, damage_error;
  if (!XDamageQueryExtension(d, &damage_event, &damage_error)) { fprintf(stderr, "no X Damage\n"); return 2; }
  if (argc == 4 && strcmp(argv[1], "count") == 0)
    return count(d, damage_event, (Window)strtoul(argv[2], 0, 0), atof(argv[3]));
  if (argc >= 8 && strcmp(argv[1], "first") == 0 && strcmp(argv[6], "--") == 0)
    return first(d, atoi(argv[2]), atoi(argv[3]), strtoul(argv[4], 0, 16), argv[5], argv + 7);
  fprintf(stderr, "usage: window_frames count WINDOW SECONDS | first X Y RRGGBB NAME -- COMMAND...\n");
  return 2;
}
