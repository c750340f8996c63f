// A minimal XDND drag source for the end-to-end tests: drops a text/uri-list on a
// window at a point, as a file manager does, and waits for the target to finish.
// Usage: xdnd_drop WINDOW_ID X Y URI...   (X, Y relative to the window)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/select.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Interned once at the start of drop, which fills the fields by position, so the order here must
// match the list of names there.
struct Atoms {
    Atom aware, enter, position, status, drop, finished, selection, actionCopy, uriList;
};

// Format 32 makes the server treat the payload as five 32-bit items, which Xlib takes as longs.
// With NoEventMask the event goes to the client that created the target window, and XFlush sends
// it out at once.
void sendClient(Display* display, Window target, Atom type, long l0, long l1, long l2, long l3,
                long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = display;
    event.xclient.window = target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(display, target, False, NoEventMask, &event);
    XFlush(display);
}

// Waits up to seconds for the next event; false on timeout.
bool nextEvent(Display* display, XEvent& event, double seconds) {
    // An event Xlib has already read from the socket would not wake select, so its own queue is
    // looked at first.
    if (XPending(display) == 0) {
        const int fd = ConnectionNumber(display);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        // Whole seconds and the remainder in microseconds: 2.5 becomes 2 and 500000.
        timeval wait{static_cast<long>(seconds),
                     static_cast<long>((seconds - static_cast<long>(seconds)) * 1e6)};
        // An error from select, such as an interrupting signal, counts as a timeout here too.
        if (select(fd + 1, &set, nullptr, nullptr, &wait) <= 0) {
            return false;
        }
    }
    XNextEvent(display, &event);
    return true;
}

}  // namespace

int drop(Display* display, int argc, char** argv);

// Exits with 0 once the target has finished, 1 when the drop fails and 2 for bad usage or no
// display. Closing the display also destroys the source window, so drop can return early without
// tidying up.
int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: xdnd_drop WINDOW_ID X Y URI...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xdnd_drop: no display\n");
        return 2;
    }
    const int status = drop(display, argc, argv);
    XCloseDisplay(display);
    return status;
}

int drop(Display* display, int argc, char** argv) {
    // Base 0 takes the window id in decimal or, with a leading 0x, in hexadecimal.
    const Window target = std::strtoul(argv[1], nullptr, 0);
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    std::string uris;
    // The text/uri-list format ends every URI with CR LF, the last one included.
    for (int i = 4; i < argc; ++i) {
        uris += argv[i];
        uris += "\r\n";
    }
    Atoms atoms{
        XInternAtom(display, "XdndAware", False),     XInternAtom(display, "XdndEnter", False),
        XInternAtom(display, "XdndPosition", False),  XInternAtom(display, "XdndStatus", False),
        XInternAtom(display, "XdndDrop", False),      XInternAtom(display, "XdndFinished", False),
        XInternAtom(display, "XdndSelection", False), XInternAtom(display, "XdndActionCopy", False),
        XInternAtom(display, "text/uri-list", False)};

    long version = 4;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    // A window without the property still gives Success, but with no items, so the count has to be
    // checked as well.
    if (XGetWindowProperty(display, target, atoms.aware, 0, 1, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) != Success ||
        data == nullptr || count == 0) {
        std::fprintf(stderr, "xdnd_drop: the window takes no drops\n");
        return 1;
    }
    // Xlib hands back 32-bit items as longs, hence the read through Atom. The lower version wins:
    // a target at 3 gets 3, one at 6 gets 5.
    version = std::min(5L, static_cast<long>(*reinterpret_cast<Atom*>(data)));
    XFree(data);

    // Never mapped: it only owns the selection and gives the target an address for its answers.
    const Window source =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    // Ownership comes before the first message, because the target may ask for the data as soon as
    // it hears of the drag.
    XSetSelectionOwner(display, atoms.selection, source, CurrentTime);
    int rootX = 0;
    int rootY = 0;
    Window child;
    XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, &rootX, &rootY,
                          &child);

    // The version sits in the top byte, so 5 is sent as 0x05000000. The low bit stays clear, which
    // says that the three type slots hold the full list.
    sendClient(display, target, atoms.enter, static_cast<long>(source), version << 24,
               static_cast<long>(atoms.uriList), None, None);
    // The position is in root coordinates, x in the upper 16 bits: (300, 200) is sent as
    // 0x012C00C8.
    sendClient(display, target, atoms.position, static_cast<long>(source), 0,
               (static_cast<long>(rootX) << 16) | rootY, CurrentTime,
               static_cast<long>(atoms.actionCopy));

    bool dropped = false;
    XEvent event;
    // The 60 seconds start again with each event; they do not limit the whole drop.
    while (nextEvent(display, event, 60.0)) {
        if (event.type == ClientMessage && event.xclient.message_type == atoms.status) {
            // A target may send its status more than once, but the drop must go out a single time.
            if (dropped) {
                continue;
            }
            if ((event.xclient.data.l[1] & 1) == 0) {
                std::fprintf(stderr, "xdnd_drop: the drop was refused\n");
                return 1;
            }
            // The loop goes on after this, since the target still has to fetch the URIs and report
            // that it is done.
            sendClient(display, target, atoms.drop, static_cast<long>(source), 0, CurrentTime, 0,
                       0);
            dropped = true;
        } else if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.display = display;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None tells the requestor that the conversion was refused; it stays so for any type
            // but the URI list.
            reply.xselection.property = None;
            if (request.target == atoms.uriList) {
                // The data must be in the property before the notify goes out, because the
                // requestor reads it on that signal.
                XChangeProperty(display, request.requestor, request.property, atoms.uriList, 8,
                                PropModeReplace,
                                reinterpret_cast<const unsigned char*>(uris.data()),
                                static_cast<int>(uris.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(display, request.requestor, False, NoEventMask, &reply);
            XFlush(display);
        } else if (event.type == ClientMessage && event.xclient.message_type == atoms.finished) {
            return 0;
        }
    }
    std::fprintf(stderr, "xdnd_drop: no answer from the window\n");
    return 1;
}
