// SPDX-License-Identifier: GPL-2.0-or-later
#include "xwindows.h"

#include <algorithm>

#include <chrono>
#include <poll.h>
#include <X11/Xatom.h>
#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

// Waits up to 10 s for the window to become viewable, but returns it even if that never happens.
Window x_make_window(Display *dpy, int x, int y, int width, int height)
{
  const int screen = DefaultScreen(dpy);
  Window w = XCreateSimpleWindow(dpy, RootWindow(dpy, screen), x, y, width, height, 0,
                                 BlackPixel(dpy, screen), WhitePixel(dpy, screen));
  XClassHint hint = {const_cast<char *>("other"), const_cast<char *>("Other")};
  XSetClassHint(dpy, w, &hint);
  XStoreName(dpy, w, "other");
  XMapWindow(dpy, w);
  XSync(dpy, False);
  wait_until([&] { return x_is_viewable(dpy, w); }, 10.0);
  return w;
}

bool x_has_focus(Display *dpy, Window w)
{
  return x_is_inside(dpy, x_focus_window(dpy), w);
}

bool x_shown_and_focused(Display *dpy, Window w)
{
  return x_is_viewable(dpy, w) && x_has_focus(dpy, w);
}

std::vector<Window> x_popup_windows(Display *dpy)
{
  // Menus and tooltips may go while they are asked about.
  return x_quietly(dpy, [&] {
    std::vector<Window> out;
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    // Only direct children of the root are looked at; a failed query gives an empty list.
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n))
      return out;
    for (unsigned i = 0; i < n; i++) {
      XWindowAttributes a;
      // Not the toolkit's input-only window: GTK maps one to hold a menu's
      // grab before it grabs, and keys sent then would miss the grab.
      if (XGetWindowAttributes(dpy, children[i], &a) && a.override_redirect &&
          a.map_state == IsViewable && a.c_class == InputOutput)
        out.push_back(children[i]);
    }
    if (children)
      XFree(children);
    return out;
  });
}

// Reads one 32-bit CARDINAL; -1 when the property is missing, of another type or not a single
// item.
static long cardinal_property(Display *dpy, Window w, const char *name)
{
  Atom type;
  int format;
  unsigned long n, after;
  unsigned char *data = nullptr;
  long value = -1;
  if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &n, &after, &data) == Success && data) {
    if (n == 1)
      value = static_cast<long>(*reinterpret_cast<unsigned long *>(data) & 0xffffffffUL);
    XFree(data);
  }
  return value;
}

long x_wm_desktop(Display *dpy, Window w)
{
  return cardinal_property(dpy, w, "_NET_WM_DESKTOP");
}

long x_current_desktop(Display *dpy)
{
  return cardinal_property(dpy, DefaultRootWindow(dpy), "_NET_CURRENT_DESKTOP");
}

// Reads `d` until an event satisfies `wanted` or the time runs out.
template <typename Wanted>
static bool x_read_until(Display *d, double timeout_s, Wanted wanted)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  while (std::chrono::steady_clock::now() < deadline) {
    // Drains every queued event before polling, because poll only sees bytes still unread on the
    // socket.
    while (XPending(d)) {
      XEvent r;
      XNextEvent(d, &r);
      if (wanted(r))
        return true;
    }
    pollfd pfd = {ConnectionNumber(d), POLLIN, 0};
    // The 50 ms bound on each poll makes the deadline be checked at least that often.
    poll(&pfd, 1, 50);
  }
  return false;
}

bool x_ping(Display *dpy, Window w, double timeout_s)
{
  // A connection of its own, so the caller's event queue stays untouched.
  Display *d = XOpenDisplay(DisplayString(dpy));
  if (!d)
    return false;
  const Window root = DefaultRootWindow(d);
  const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
  // A client answers a ping by sending it on to the root with this mask, so selecting it is how
  // the answer arrives.
  XSelectInput(d, root, SubstructureNotifyMask);
  static long stamp = 1000;
  // Each ping carries a fresh stamp in data.l[1], so a late answer to an earlier ping is not taken
  // for this one.
  const long mine = ++stamp;
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = mine;
  e.xclient.data.l[2] = static_cast<long>(w);
  // With no event mask the message goes only to the client that created `w`.
  XSendEvent(d, w, False, NoEventMask, &e);
  XFlush(d);
  const bool answered = x_read_until(d, timeout_s, [&](const XEvent &r) {
    return r.type == ClientMessage && r.xclient.message_type == protocols &&
           r.xclient.data.l[0] == static_cast<long>(ping) && r.xclient.data.l[1] == mine;
  });
  // Closing drops every other event this connection read, leaving the caller's connection
  // untouched.
  XCloseDisplay(d);
  return answered;
}

// Whether the running window manager lists `name` in _NET_SUPPORTED.
static bool wm_supports(Display *d, const char *name)
{
  const auto supported = x_atom_names(d, DefaultRootWindow(d), "_NET_SUPPORTED");
  return std::find(supported.begin(), supported.end(), name) != supported.end();
}

bool x_wm_sync(Display *dpy, double timeout_s)
{
  Display *d = XOpenDisplay(DisplayString(dpy));
  if (!d)
    return false;
  if (!wm_supports(d, "_NET_REQUEST_FRAME_EXTENTS")) {
    XCloseDisplay(d);
    return true;
  }
  const Window root = DefaultRootWindow(d);
  const Atom extents = XInternAtom(d, "_NET_FRAME_EXTENTS", False);
  // A 1x1 window that is never mapped; the manager answers the request by setting
  // _NET_FRAME_EXTENTS on it, which the PropertyChange selection reports.
  const Window w = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "_NET_REQUEST_FRAME_EXTENTS", False);
  e.xclient.format = 32;
  // Sent to the root with the redirect and notify masks, as client messages meant for the window
  // manager are.
  XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
  XFlush(d);
  const bool answered = x_read_until(d, timeout_s, [&](const XEvent &r) {
    return r.type == PropertyNotify && r.xproperty.window == w && r.xproperty.atom == extents;
  });
  // Closing the connection also destroys the window made on it.
  XCloseDisplay(d);
  return answered;
}

bool x_settle(Display *dpy, Window w, double timeout_s)
{
  // Starts and ends with a ping, so kavlor has read whatever the manager did last; && stops at the
  // first round trip that times out, and each step has its own full timeout.
  return x_ping(dpy, w, timeout_s) && x_wm_sync(dpy, timeout_s) && x_ping(dpy, w, timeout_s) &&
         x_wm_sync(dpy, timeout_s) && x_ping(dpy, w, timeout_s);
}

bool map_counter_open(MapCounter *c, const char *display, Window w)
{
  c->dpy = XOpenDisplay(display);
  if (!c->dpy)
    return false;
  c->w = w;
  // The XSync makes the selection take effect before the caller goes on, so a map right after
  // opening is not missed.
  XSelectInput(c->dpy, w, StructureNotifyMask);
  XSync(c->dpy, False);
  return true;
}

int map_counter_read(MapCounter *c)
{
  // XSync first brings in every event the server has sent so far, so the count is current and not
  // just what was already buffered.
  XSync(c->dpy, False);
  while (XPending(c->dpy)) {
    XEvent e;
    XNextEvent(c->dpy, &e);
    if (e.type == MapNotify && e.xmap.window == c->w)
      c->maps++;
    else if (e.type == UnmapNotify && e.xunmap.window == c->w && !e.xunmap.send_event)
      c->unmaps++;
  }
  // The sum is returned; the split between maps and unmaps stays in the fields.
  return c->maps + c->unmaps;
}

void map_counter_close(MapCounter *c)
{
  if (c->dpy)
    XCloseDisplay(c->dpy);
  c->dpy = nullptr;
}

bool x_set_monitors(Display *dpy, const std::vector<Monitor> &monitors, int primary)
{
  const Window root = DefaultRootWindow(dpy);
  int n = 0;
  XRRMonitorInfo *current = XRRGetMonitors(dpy, root, False, &n);
  // Only the first existing monitor's first output is used; with no monitor, or one without
  // outputs, nothing is changed and false is returned.
  if (!current || n < 1 || current[0].noutput < 1)
    return false;
  const RROutput output = current[0].outputs[0];
  XRRFreeMonitors(current);
  for (size_t i = 0; i < monitors.size(); i++) {
    // The first takes over the real output, so the whole-screen one goes.
    XRRMonitorInfo *m = XRRAllocateMonitor(dpy, i == 0 ? 1 : 0);
    if (i == 0)
      m->outputs[0] = output;
    const std::string name = "monitor" + std::to_string(i);
    m->name = XInternAtom(dpy, name.c_str(), False);
    m->primary = static_cast<int>(i) == primary;
    m->x = monitors[i].x;
    m->y = monitors[i].y;
    m->width = monitors[i].width;
    m->height = monitors[i].height;
    // The size in millimetres is a quarter of the pixels: 1920 wide gives 480.
    m->mwidth = monitors[i].width / 4;
    m->mheight = monitors[i].height / 4;
    XRRSetMonitor(dpy, root, m);
    XRRFreeMonitors(m);
  }
  // Syncs so the server has applied every monitor before Xinerama is asked.
  XSync(dpy, False);
  XineramaScreenInfo *heads = XineramaQueryScreens(dpy, &n);
  bool same = heads && n == static_cast<int>(monitors.size());
  // The server lists the primary monitor first.
  std::vector<Monitor> order = monitors;
  if (same && primary > 0 && primary < n)
    std::rotate(order.begin(), order.begin() + primary, order.begin() + primary + 1);
  // Passes only when Xinerama reports exactly the given monitors in that order, position and size.
  for (int i = 0; same && i < n; i++)
    same = heads[i].x_org == order[i].x && heads[i].y_org == order[i].y &&
           heads[i].width == order[i].width && heads[i].height == order[i].height;
  if (heads)
    XFree(heads);
  return same;
}

namespace {

// Set by the handler below; one value for the whole process, not one per display.
int grab_error = 0;
int record_error(Display *, XErrorEvent *e)
{
  grab_error = e->error_code;
  // Returning lets the failed request be ignored instead of going to Xlib's default handler, which
  // ends the process.
  return 0;
}

} // namespace

int x_try_grab(Display *dpy, KeyCode code, unsigned mods)
{
  // Syncs first, so an error from an earlier request is not recorded as the grab's.
  XSync(dpy, False);
  grab_error = 0;
  auto old = XSetErrorHandler(record_error);
  const Window root = DefaultRootWindow(dpy);
  // Never keep a key from the program under test, not even for a moment: a
  // grab it asks for while the probe holds the key would be refused. Other
  // clients' requests wait until the probe is over.
  XGrabServer(dpy);
  // A combination another client already grabs fails with BadAccess, which the handler records.
  XGrabKey(dpy, code, mods, root, True, GrabModeAsync, GrabModeAsync);
  // Waits until any error of the grab has reached the handler before the code is read.
  XSync(dpy, False);
  const int result = grab_error;
  XUngrabKey(dpy, code, mods, root);
  XUngrabServer(dpy);
  XSync(dpy, False);
  XSetErrorHandler(old);
  return result;
}

KeyCode x_keycode(Display *dpy, const char *keysym_name)
{
  // An unknown name or a keysym with no key on the keyboard gives keycode 0.
  return XKeysymToKeycode(dpy, XStringToKeysym(keysym_name));
}

unsigned x_locked_mods(Display *dpy)
{
  XkbStateRec state = {};
  if (XkbGetState(dpy, XkbUseCoreKbd, &state) != Success)
    return 0;
  return state.locked_mods;
}

Window key_probe_create(Display *dpy)
{
  XSetWindowAttributes a = {};
  // Override-redirect keeps the window manager from framing or placing it, so it is mapped at 0,0
  // without waiting on the manager.
  a.override_redirect = True;
  a.event_mask = KeyPressMask | StructureNotifyMask;
  const Window w = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 100, 0, CopyFromParent,
                                 InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
  XMapRaised(dpy, w);
  XSync(dpy, False);
  wait_until([&] { return x_is_viewable(dpy, w); }, 10.0);
  return w;
}

bool key_probe_focus(Display *dpy, Window probe, double timeout_s)
{
  return wait_until([&] {
    // Focus is asked for again on each try, so it is regained if something takes it back; XSync
    // makes the query see the request's effect.
    XSetInputFocus(dpy, probe, RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    return x_focus_window(dpy) == probe;
  }, timeout_s, 50);
}

bool key_probe_wait(Display *dpy, Window probe, KeyCode code, double timeout_s)
{
  return wait_until([&] {
    XEvent ev;
    XSync(dpy, False);
    // Presses of other keys are taken off the queue and dropped while looking, so a later call
    // does not see them.
    while (XCheckWindowEvent(dpy, probe, KeyPressMask, &ev))
      if (ev.xkey.keycode == code)
        return true;
    return false;
  }, timeout_s);
}

unsigned long x_user_time(Display *dpy, Window w)
{
  // Reads one 32-bit item of any type; 0 when it is missing or has another format or count.
  auto cardinal_or_window = [&](Window on, const char *name) -> unsigned long {
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char *data = nullptr;
    unsigned long v = 0;
    if (XGetWindowProperty(dpy, on, XInternAtom(dpy, name, False), 0, 1, False, AnyPropertyType,
                           &type, &format, &n, &after, &data) == Success &&
        data && n == 1 && format == 32)
      v = *reinterpret_cast<unsigned long *>(data);
    if (data)
      XFree(data);
    return v;
  };
  // This property's value names a window, so the same reader serves for it; 0 means none.
  const Window holder = cardinal_or_window(w, "_NET_WM_USER_TIME_WINDOW");
  const unsigned long held = holder ? cardinal_or_window(holder, "_NET_WM_USER_TIME") : 0;
  // The user-time window's value wins when it is non-zero; otherwise the client's own property is
  // read.
  return held ? held : cardinal_or_window(w, "_NET_WM_USER_TIME");
}
