/* Times how long a window does not answer, from outside its process: every few milliseconds it sends the
 * window the window manager's ping (_NET_WM_PING), which the application answers from its main thread's
 * event loop, and notes how long each answer took. A ping is sent only once the one before was answered,
 * so a stall shows as one long answer. Prints each answer slower than the threshold as it comes, and on
 * SIGINT / SIGTERM or at the end of the run the longest one and the count of slow ones.
 * The answer goes to whoever redirects the root window's substructure, the window manager: the probe is
 * meant for a display without one (Xvfb), where it takes that part and grants every map and configure
 * request unchanged. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <time.h>

static volatile sig_atomic_t stopping = 0;
static void onSignal(int sig) {
    (void)sig;
    stopping = 1;
}

static int refused = 0;
static int onError(Display* display, XErrorEvent* error) {
    (void)display;
    if (error->error_code == BadAccess) refused = 1;
    return 0;
}

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static Window findByName(Display* display, Window window, const char* name) {
    char* title = NULL;
    if (XFetchName(display, window, &title) && title) {
        int same = strcmp(title, name) == 0;
        XFree(title);
        if (same) return window;
    }
    Window root, parent, *children = NULL;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) found = findByName(display, children[i], name);
        if (children) XFree(children);
    }
    return found;
}

int main(int argc, char** argv) {
    const char* name = "Pixqua Pro";
    double seconds = 0, intervalMs = 10, thresholdMs = 50;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "--name") && i + 1 < argc) name = argv[++i];
        else if (!strcmp(argv[i], "--seconds") && i + 1 < argc) seconds = atof(argv[++i]);
        else if (!strcmp(argv[i], "--interval-ms") && i + 1 < argc) intervalMs = atof(argv[++i]);
        else if (!strcmp(argv[i], "--threshold-ms") && i + 1 < argc) thresholdMs = atof(argv[++i]);
        else {
            fprintf(stderr,
                    "usage: %s [--name TITLE] [--seconds N] [--interval-ms N] [--threshold-ms N]\n",
                    argv[0]);
            return 2;
        }
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "freeze-probe: no X display\n");
        return 1;
    }
    Window root = DefaultRootWindow(display);
    Window window = findByName(display, root, name);
    if (!window) {
        fprintf(stderr, "freeze-probe: no window titled \"%s\"\n", name);
        return 1;
    }
    XSetErrorHandler(onError);
    XSelectInput(display, root, SubstructureNotifyMask | SubstructureRedirectMask);
    XSync(display, False);
    if (refused) {
        fprintf(stderr, "freeze-probe: the display has a window manager; run the probe on one without\n");
        return 1;
    }
    XSelectInput(display, window, StructureNotifyMask);
    Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);

    const double start = now();
    double longest = 0, longestAt = 0, sentAt = 0;
    long serial = 0, slow = 0, answered = 0;
    int waiting = 0;
    const int fd = ConnectionNumber(display);
    printf("freeze-probe: window 0x%lx, threshold %.0f ms\n", window, thresholdMs);
    fflush(stdout);
    while (!stopping && (seconds <= 0 || now() - start < seconds)) {
        if (!waiting && now() - sentAt >= intervalMs / 1000.0) {
            XEvent event;
            memset(&event, 0, sizeof event);
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = (long)ping;
            event.xclient.data.l[1] = ++serial; /* answered back unchanged: names the ping */
            event.xclient.data.l[2] = (long)window;
            XSendEvent(display, window, False, NoEventMask, &event);
            XFlush(display);
            sentAt = now();
            waiting = 1;
        }
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == DestroyNotify && event.xdestroywindow.window == window) stopping = 1;
            if (event.type == MapRequest) XMapWindow(display, event.xmaprequest.window);
            if (event.type == ConfigureRequest) {
                XWindowChanges changes = {event.xconfigurerequest.x,      event.xconfigurerequest.y,
                                          event.xconfigurerequest.width,  event.xconfigurerequest.height,
                                          event.xconfigurerequest.border_width, event.xconfigurerequest.above,
                                          event.xconfigurerequest.detail};
                XConfigureWindow(display, event.xconfigurerequest.window,
                                 (unsigned)event.xconfigurerequest.value_mask, &changes);
            }
            if (event.type == CirculateRequest) {
                if (event.xcirculaterequest.place == PlaceOnTop)
                    XRaiseWindow(display, event.xcirculaterequest.window);
                else
                    XLowerWindow(display, event.xcirculaterequest.window);
            }
            if (event.type != ClientMessage || event.xclient.message_type != protocols ||
                (Atom)event.xclient.data.l[0] != ping || event.xclient.data.l[1] != serial || !waiting)
                continue;
            waiting = 0;
            ++answered;
            const double took = (now() - sentAt) * 1000;
            if (took > longest) {
                longest = took;
                longestAt = sentAt - start;
            }
            if (took >= thresholdMs) {
                ++slow;
                printf("%8.3f s  no answer for %6.0f ms\n", sentAt - start, took);
                fflush(stdout);
            }
        }
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(fd, &fds);
        struct timeval wait = {0, waiting ? 2000 : (long)(intervalMs * 1000)};
        if (select(fd + 1, &fds, NULL, NULL, &wait) < 0 && errno != EINTR) break;
    }
    if (waiting) {
        const double took = (now() - sentAt) * 1000;
        if (took > longest) {
            longest = took;
            longestAt = sentAt - start;
        }
        printf("%8.3f s  still no answer after %6.0f ms\n", sentAt - start, took);
    }
    printf("freeze-probe: %ld answers, %ld of %.0f ms or more; longest %.0f ms at %.3f s\n", answered, slow,
           thresholdMs, longest, longestAt);
    XCloseDisplay(display);
    return 0;
}
