// Xlib's names (None, Bool, Status) clash with other headers, so these clients live apart.
#include "x_clipboard_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

#include "support/bounded_wait.h"

namespace hostkit::test {

// A second X client reading CLIPBOARD as UTF-8 text, as any other program would.
std::optional<std::string> ReadClipboardAsAnotherClient(const std::string &display, std::atomic<bool> &finished) {
  // A connection of its own makes this a separate client to the server, so the text has to travel
  // through the X selection protocol.
  Display *d = XOpenDisplay(display.c_str());
  if (d == nullptr) return std::nullopt;
  // The window is never mapped. It exists to be named as requestor and to carry the property the
  // owner writes the text into.
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
             property = XInternAtom(d, "HOSTKIT_TEST_PASTE", False);
  // This only asks. The owner stores the text in the property on w, and a SelectionNotify then
  // says that it is there.
  XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
  XFlush(d);
  std::optional<std::string> text;
  const auto deadline = std::chrono::steady_clock::now() + hostkit::test::kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    // Events may already sit in Xlib's own queue, where poll on the socket cannot see them, so
    // XPending is asked first. The 50 ms limit brings the loop back to check the deadline.
    if (XPending(d) == 0) {
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 50);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != SelectionNotify) continue;
    // None means that the conversion was refused or that nobody owns the selection, and text then
    // stays nullopt.
    if (event.xselection.property != None) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char *data = nullptr;
      // The length is counted in 32-bit units, so 1 << 20 allows 4 MiB.
      XGetWindowProperty(d, w, property, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count, &after, &data);
      if (data != nullptr) text = std::string(reinterpret_cast<char *>(data), count);
      XFree(data);
    }
    break;
  }
  XCloseDisplay(d);
  finished = true;
  return text;
}

// A second X client that owns CLIPBOARD with a text and serves requests until told to stop.
void OwnClipboardAsAnotherClient(const std::string &display, const std::string &text, std::atomic<bool> &owned,
                                 std::atomic<bool> &stop) {
  Display *d = XOpenDisplay(display.c_str());
  if (d == nullptr) return;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False),
             targets = XInternAtom(d, "TARGETS", False);
  XSetSelectionOwner(d, clipboard, w, CurrentTime);
  XSync(d, False);
  // Asks the server who the owner is, so owned becomes true only when the claim has taken effect.
  owned = XGetSelectionOwner(d, clipboard) == w;
  while (!stop) {
    if (XPending(d) == 0) {
      // While no events come, a change of stop is noticed within about 20 ms.
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      ::poll(&p, 1, 20);
      continue;
    }
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != SelectionRequest) continue;
    const XSelectionRequestEvent &req = event.xselectionrequest;
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.requestor = req.requestor;
    reply.selection = req.selection;
    reply.target = req.target;
    reply.time = req.time;
    // None is the refusal. It stands unless a branch below has stored data, so a requestor asking
    // for another target still gets a reply and need not wait.
    reply.property = None;
    if (req.target == utf8) {
      // The property must be written before the notification is sent, because the requestor reads
      // it on that event.
      XChangeProperty(d, req.requestor, req.property, utf8, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(text.data()), static_cast<int>(text.size()));
      reply.property = req.property;
    } else if (req.target == targets) {
      // Xlib takes format 32 data as an array of longs, which is what Atom is, and the count of 2
      // is in items, not bytes.
      Atom offered[2] = {utf8, targets};
      XChangeProperty(d, req.requestor, req.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char *>(offered), 2);
      reply.property = req.property;
    }
    // With an event mask of 0 the event goes to the client that created the requestor window.
    XSendEvent(d, req.requestor, False, 0, reinterpret_cast<XEvent *>(&reply));
    XFlush(d);
  }
  XCloseDisplay(d);
}

}  // namespace hostkit::test
