/*
 * Starts a virtual X server for tests, with a window manager if wanted, and looks at its windows
 * through Xlib as a separate client. A test creates the display first, connects by its name, waits
 * for a window by title, and passes the id it gets to the calls that inspect, close or resize it.
 * Requests that expect an up-to-date picture sync with the server first, and those that merely
 * send something flush it out. The X error handler is shared by the whole process, so opening a
 * connection changes it for other Xlib code there too.
 */
#include "support/x_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace ornaway::testing {

namespace {

// Windows come and go while a test walks the tree (the window manager's frames, a toolkit's short-
// lived windows): a request about one that has just gone answers BadWindow, which Xlib's default
// handler turns into the end of the process. Such a window is simply not the one looked for.
int ignore_vanished_windows(Display*, XErrorEvent* error) {
  // Returning lets Xlib carry on, and the failed call tells its caller through its return value,
  // which is how find_named passes over a vanished window. Other errors abort the process.
  if (error->error_code == BadWindow || error->error_code == BadDrawable ||
      error->error_code == BadMatch) {
    return 0;
  }
  char text[256];
  XGetErrorText(error->display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "X error: %s (request %d)\n", text, error->request_code);
  std::abort();
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::filesystem::path& log_folder, WindowManager manager) {
  // -displayfd picks a free display number and writes it once the server accepts clients.
  m_server = std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                               "-nolisten", "tcp"},
      ProcessOptions{.error_file = log_folder / "xvfb.log"});
  // Waiting for this line is also the wait for the server to be ready. If it reads "99", the
  // display's name becomes ":99".
  const auto number = m_server->read_line(std::chrono::seconds(30));
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
  m_name = ":" + *number;
  if (manager == WindowManager::none) return;

  m_window_manager = std::make_unique<Process>(
      std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"},
      ProcessOptions{.environment = environment_with(
                         {"DISPLAY", "XDG_CONFIG_HOME"},
                         {"DISPLAY=" + m_name, "XDG_CONFIG_HOME=" + log_folder.string()}),
                     .error_file = log_folder / "openbox.log"});
  // A started process does not yet manage windows, so this polls for up to 100 pauses of 100 ms,
  // about 10 seconds, before giving up.
  XConnection connection(m_name);
  for (int attempt = 0; attempt < 100 && !connection.has_window_manager(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!connection.has_window_manager()) throw std::runtime_error("openbox did not start");
}

VirtualDisplay::~VirtualDisplay() {
  // The window manager goes first, while its display still exists.
  m_window_manager.reset();
  m_server.reset();
}

// Keeps Xlib's types and macros out of the header, so that tests can include it without them.
struct XConnection::Impl {
  Display* display = nullptr;
};

XConnection::XConnection(const std::string& display_name) : m_impl(std::make_unique<Impl>()) {
  // Set before the display is opened, so that the handler is in place for the connection's first
  // request.
  XSetErrorHandler(&ignore_vanished_windows);
  m_impl->display = XOpenDisplay(display_name.c_str());
  // When a constructor throws, the destructor does not run, so XCloseDisplay is not called with
  // this null pointer.
  if (m_impl->display == nullptr) throw std::runtime_error("cannot open display " + display_name);
}

XConnection::~XConnection() { XCloseDisplay(m_impl->display); }

namespace {

// Searches depth first, a window before its children, for the exact title. Going through the whole
// tree matters because a window manager puts client windows inside frames of its own.
std::optional<Window> find_named(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    const bool same = title == name;
    XFree(name);
    XWindowAttributes attributes{};
    // A window with the right title that is not yet viewable does not end the search; its children
    // are still looked at, and a later poll can find it once it is mapped.
    if (same && XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.map_state == IsViewable) {
      return window;
    }
  }
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return std::nullopt;
  std::optional<Window> found;
  // The loop stops through its condition instead of returning, so that the list of children is
  // freed below in either case.
  for (unsigned int index = 0; index < count && !found; ++index) {
    found = find_named(display, children[index], title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

std::optional<unsigned long> XConnection::wait_for_window(const std::string& title,
                                                          std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The time is checked before a search, so a timeout of zero returns nothing without looking. A
  // search begun just before the deadline is still finished.
  while (std::chrono::steady_clock::now() < deadline) {
    XSync(m_impl->display, False);
    if (auto window = find_named(m_impl->display, DefaultRootWindow(m_impl->display), title)) {
      return *window;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

WindowFacts XConnection::facts(unsigned long window) {
  Display* display = m_impl->display;
  XSync(display, False);
  WindowFacts facts;
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    facts.title = name;
    XFree(name);
  }
  // Zeroed so that a window that has just gone gives a size of 0 × 0 instead of leftover memory.
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  facts.width = attributes.width;
  facts.height = attributes.height;
  Window child = 0;
  // The attributes' own x and y count from the parent, which may be the manager's frame.
  // Translating the window's corner (0, 0) to the root gives its place on the screen.
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &facts.x, &facts.y,
                        &child);

  XSizeHints hints;
  long supplied = 0;
  // The flag must be tested as well: hints can be present without a minimum size, and then these
  // two fields mean nothing.
  if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize)) {
    facts.minimum_size = std::pair{hints.min_width, hints.min_height};
  }

  const Atom icon_atom = XInternAtom(display, "_NET_WM_ICON", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  // The property holds width, height and then the pixels of the first image, so reading two items
  // gets the size without fetching the picture.
  if (XGetWindowProperty(display, window, icon_atom, 0, 2, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 2) {
      // Xlib hands over 32-bit properties as an array of long, even where long has 64 bits;
      // reading them as 32-bit integers would give wrong values there.
      const auto* values = reinterpret_cast<const long*>(data);
      facts.icon_size = std::pair{static_cast<int>(values[0]), static_cast<int>(values[1])};
    }
    XFree(data);
  }

  const Atom active_atom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  // Cleared because the memory it pointed to has been freed, and the null test below must not see
  // the old pointer.
  data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), active_atom, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (count == 1) {
      // The manager names the client window; GTK's window is that one or its child.
      const Window active = *reinterpret_cast<const Window*>(data);
      facts.active = active == window;
    }
    XFree(data);
  }

  const Atom actions_atom = XInternAtom(display, "_NET_WM_ALLOWED_ACTIONS", False);
  data = nullptr;
  if (XGetWindowProperty(display, window, actions_atom, 0, 64, False, XA_ATOM, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long index = 0; index < count; ++index) {
      if (char* name = XGetAtomName(display, atoms[index])) {
        facts.allowed_actions.insert(name);
        XFree(name);
      }
    }
    XFree(data);
  }
  return facts;
}

void XConnection::request_close(unsigned long window) {
  Display* display = m_impl->display;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  // A close request is a WM_PROTOCOLS message whose first value is WM_DELETE_WINDOW. The program
  // that owns the window decides what to do; nothing is destroyed here.
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // Sending only queues the event in Xlib's buffer, so without the flush the program might not get
  // it until some later request.
  XFlush(display);
}

void XConnection::request_size(unsigned long window, int width, int height) {
  XResizeWindow(m_impl->display, window, static_cast<unsigned>(width),
                static_cast<unsigned>(height));
  XFlush(m_impl->display);
}

bool XConnection::has_window_manager() {
  Display* display = m_impl->display;
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const bool present =
      XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      count == 1;
  if (data != nullptr) XFree(data);
  return present;
}

Screenshot XConnection::screenshot() {
  Display* display = m_impl->display;
  XSync(display, False);
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) throw std::runtime_error("cannot read the screen");
  Screenshot shot{attributes.width, attributes.height, {}};
  shot.pixels.reserve(static_cast<std::size_t>(shot.width * shot.height));
  // Rows are the outer loop because Screenshot::at computes y * width + x: on a screen 1280 wide,
  // the pixel (3, 2) is number 2563.
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      shot.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xffffff));
    }
  }
  XDestroyImage(image);
  return shot;
}

void SharedDisplaySuite::SetUpTestSuite() {
  s_logs = std::make_unique<TemporaryFolder>();
  s_display = std::make_unique<VirtualDisplay>(s_logs->path(), WindowManager::openbox);
}

void SharedDisplaySuite::TearDownTestSuite() {
  // The display goes first, since its processes have their log files in the folder that is removed
  // next.
  s_display.reset();
  s_logs.reset();
}

}  // namespace ornaway::testing
