// The whole game end to end in the test's X display: the real zk joins the
// real zkserver with bots, plays by binds pressed through X events, records
// a demo, chats, changes the map by vote and quits with status 0; a second
// zk plays the recorded demo back. Screenshots along the way are checked for
// the world, the HUD and the console; one is kept as <build>/e2e_play.png.
//
// Xlib is opened at run time, so the test needs no link to it; without a
// display or without libX11 it is skipped.

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PngWriter.h"
#include "connection/DemoProtocol.h"
#include "tests/server/ServerProcess.h"

// Last: Xlib's macros (None, Status, ...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#undef None

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The test's windows have a size of their own: other tests may run zk in the
// same display at the same time.
constexpr int kWidth = 672, kHeight = 504;
constexpr const char* kTitle = "zk-e2e";

std::string clientBinary() { return std::string(ZK_BINARY_DIR) + "/app/main/zk"; }

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The few Xlib calls the test makes, looked up in libX11 at run time.
struct Xlib {
  void* lib = nullptr;
  Display* (*OpenDisplay)(const char*) = nullptr;
  int (*CloseDisplay)(Display*) = nullptr;
  Window (*RootWindow_)(Display*) = nullptr;
  Status (*QueryTree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
  Status (*FetchName)(Display*, Window, char**) = nullptr;
  int (*Free)(void*) = nullptr;
  Status (*GetWindowAttributes)(Display*, Window, XWindowAttributes*) = nullptr;
  XImage* (*GetImage)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int) = nullptr;
  Status (*SendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
  KeyCode (*KeysymToKeycode)(Display*, KeySym) = nullptr;
  int (*Flush)(Display*) = nullptr;
  int (*RaiseWindow)(Display*, Window) = nullptr;
  int (*Sync)(Display*, Bool) = nullptr;
  XErrorHandler (*SetErrorHandler)(XErrorHandler) = nullptr;

  Xlib() {
    lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return;
    auto get = [this](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name)); };
    get(OpenDisplay, "XOpenDisplay");
    get(CloseDisplay, "XCloseDisplay");
    get(RootWindow_, "XDefaultRootWindow");
    get(QueryTree, "XQueryTree");
    get(FetchName, "XFetchName");
    get(Free, "XFree");
    get(GetWindowAttributes, "XGetWindowAttributes");
    get(GetImage, "XGetImage");
    get(SendEvent, "XSendEvent");
    get(KeysymToKeycode, "XKeysymToKeycode");
    get(Flush, "XFlush");
    get(RaiseWindow, "XRaiseWindow");
    get(Sync, "XSync");
    get(SetErrorHandler, "XSetErrorHandler");
    // A window that has gone (the client quit or died) is no reason to abort.
    if (SetErrorHandler) SetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }
  ~Xlib() {
    if (lib) dlclose(lib);
  }
  bool ok() const {
    return OpenDisplay && CloseDisplay && RootWindow_ && QueryTree && FetchName && Free &&
           GetWindowAttributes && GetImage && SendEvent && KeysymToKeycode && Flush && RaiseWindow && Sync && SetErrorHandler;
  }
};

struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The test's zk window on the display, driven by synthetic X events.
class Window_ {
 public:
  explicit Window_(Xlib& x) : x_(x), dpy_(x.OpenDisplay(nullptr)) {}
  ~Window_() {
    if (dpy_) x_.CloseDisplay(dpy_);
  }
  bool open() const { return dpy_ != nullptr; }

  // Looks for the test's mapped top-level window until the deadline.
  bool find(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
      Window root = x_.RootWindow_(dpy_), parent = 0, *children = nullptr;
      unsigned n = 0;
      if (x_.QueryTree(dpy_, root, &root, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
          char* name = nullptr;
          XWindowAttributes a;
          if (x_.FetchName(dpy_, children[i], &name) && name) {
            const bool zk = std::string(name) == kTitle;
            x_.Free(name);
            if (zk && x_.GetWindowAttributes(dpy_, children[i], &a) && a.map_state == IsViewable &&
                a.width == kWidth && a.height == kHeight) {
              win_ = children[i];
              root_ = root;
              width_ = a.width;
              height_ = a.height;
            }
          }
        }
        if (children) x_.Free(children);
      }
      if (win_) return true;
      pause(100);
    }
    return false;
  }

  void key(KeySym sym, bool down) {
    XEvent e{};
    e.xkey.type = down ? KeyPress : KeyRelease;
    e.xkey.display = dpy_;
    e.xkey.window = win_;
    e.xkey.root = root_;
    e.xkey.x = width_ / 2;
    e.xkey.y = height_ / 2;
    e.xkey.same_screen = True;
    e.xkey.keycode = x_.KeysymToKeycode(dpy_, sym);
    x_.SendEvent(dpy_, win_, True, down ? KeyPressMask : KeyReleaseMask, &e);
    x_.Flush(dpy_);
  }
  void tap(KeySym sym, int holdMs = 80) {
    key(sym, true);
    pause(holdMs);
    key(sym, false);
    pause(150);
  }
  void button(unsigned b, bool down) {
    XEvent e{};
    e.xbutton.type = down ? ButtonPress : ButtonRelease;
    e.xbutton.display = dpy_;
    e.xbutton.window = win_;
    e.xbutton.root = root_;
    e.xbutton.x = width_ / 2;
    e.xbutton.y = height_ / 2;
    e.xbutton.same_screen = True;
    e.xbutton.button = b;
    x_.SendEvent(dpy_, win_, True, down ? ButtonPressMask : ButtonReleaseMask, &e);
    x_.Flush(dpy_);
  }

  std::optional<Picture> shot() {
    // Windows of other tests may overlap ours; on top, ours is what is read.
    x_.RaiseWindow(dpy_, win_);
    x_.Sync(dpy_, False);
    XImage* img = x_.GetImage(dpy_, win_, 0, 0, unsigned(width_), unsigned(height_), AllPlanes, ZPixmap);
    if (!img) return std::nullopt;
    Picture p;
    p.width = width_;
    p.height = height_;
    p.rgb.resize(size_t(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        const unsigned long px = img->f.get_pixel(img, x, y);
        uint8_t* o = &p.rgb[(size_t(y) * width_ + x) * 3];
        o[0] = uint8_t((px & img->red_mask) >> __builtin_ctzl(img->red_mask));
        o[1] = uint8_t((px & img->green_mask) >> __builtin_ctzl(img->green_mask));
        o[2] = uint8_t((px & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
      }
    img->f.destroy_image(img);
    return p;
  }

 private:
  Xlib& x_;
  Display* dpy_;
  Window win_ = 0, root_ = 0;
  int width_ = 0, height_ = 0;
};

// Distinct colours (quantised to 5 bits a channel) in a box of the picture.
size_t colours(const Picture& p, int x0, int y0, int x1, int y1) {
  std::set<uint32_t> seen;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* c = p.at(x, y);
      seen.insert(uint32_t(c[0] >> 3) << 10 | uint32_t(c[1] >> 3) << 5 | uint32_t(c[2] >> 3));
    }
  return seen.size();
}

// Share of the pixels in a box that differ clearly between two pictures.
double changed(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  size_t n = 0, total = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++total) {
      const uint8_t *p = a.at(x, y), *q = b.at(x, y);
      if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 60) ++n;
    }
  return total ? double(n) / double(total) : 0;
}

// Takes screenshots until one satisfies `good` or the deadline passes;
// returns the last one taken.
template <class Pred>
std::optional<Picture> shotUntil(Window_& w, Pred good, int timeoutMs) {
  const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::optional<Picture> p;
  do {
    p = w.shot();
    if (p && good(*p)) break;
    pause(100);
  } while (Clock::now() < end);
  return p;
}

bool worldShown(const Picture& p) {
  return colours(p, p.width / 4, p.height / 4, 3 * p.width / 4, 3 * p.height / 4) > 40;
}

// zk in the current directory, its output in the given log.
class Client {
 public:
  explicit Client(const std::string& log) {
    pid_ = fork();
    if (pid_ == 0) {
      if (std::freopen(log.c_str(), "w", stdout)) dup2(fileno(stdout), 2);
      setenv("ASAN_OPTIONS", "detect_leaks=0", 1);  // Mesa and GLUT keep memory to the end
      unsetenv("ZK_CLIENT_CONNECTED_SCRIPT");
      const std::string w = std::to_string(kWidth), h = std::to_string(kHeight);
      // GLUT names the window after argv[0]: a name of its own, too.
      execl(clientBinary().c_str(), kTitle, w.c_str(), h.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Client() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::optional<int> waitExit(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!status_ && Clock::now() < end) {
      int st = 0;
      if (waitpid(pid_, &st, WNOHANG) == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 1000 + WTERMSIG(st);
      else
        pause(20);
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A working directory like the game's, with links to everything in the run
// directory except the configuration files; removed at the end.
class WorkDir {
 public:
  WorkDir() {
    char tmpl[] = "/tmp/zk_e2e_XXXXXX";
    if (mkdtemp(tmpl)) dir_ = tmpl;
    old_ = fs::current_path();
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ZK_RUN_DIR, ec)) {
      const std::string name = e.path().filename().string();
      if (name != "autoexec.cfg" && name != "zkconfig.cfg") fs::create_symlink(e.path(), fs::path(dir_) / name, ec);
    }
    fs::current_path(dir_);
  }
  ~WorkDir() {
    std::error_code ec;
    fs::current_path(old_, ec);
    fs::remove_all(dir_, ec);
  }

 private:
  std::string dir_;
  fs::path old_;
};

// The shipped defaults, then the test's own binds (function keys that run the
// commands a player would type) and lines.
void writeAutoexec(const std::string& extra) {
  std::ofstream out("autoexec.cfg");
  out << readFile(std::string(ZK_RUN_DIR) + "/autoexec.cfg") << "set ui_autocfg 0\n"
      << "bind f7 record e2e.demo\n"
      << "bind f8 say hello from the end-to-end test\n"
      << "bind f9 vote map zkmap1\n"
      << "bind f10 stop\n"
      << "bind f11 quit\n"
      << extra;
}

}  // namespace

TEST(EndToEnd, PlayRecordChatVoteQuitThenPlayTheDemoBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  if (!fs::exists(clientBinary()) || !fs::exists(zk::servertest::serverBinary())) GTEST_SKIP() << "zk or zkserver not built";
  Xlib x;
  if (!x.ok()) GTEST_SKIP() << "libX11 not found";

  WorkDir dir;
  zk::servertest::ServerProcess server({"--port", "0", "--bots", "3", "--map", "arena.map"});
  ASSERT_NE(server.port(), 0) << "zkserver did not start";

  writeAutoexec("connect 127.0.0.1:" + std::to_string(server.port()) + "\n");
  std::optional<Picture> play, scores, console;
  {
    Client zk("zk.log");
    Window_ w(x);
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.find(30000)) << "no zk window\n" << readFile("zk.log");
    ASSERT_TRUE(server.waitFor("connect ", 20000).has_value()) << readFile("zk.log");
    shotUntil(w, worldShown, 20000);  // map loaded, first states in
    pause(500);

    // Play: the shipped binds move, jump and fire.
    w.tap(XK_F7);  // record
    // Each held long enough to span frames and input messages even on a
    // loaded machine.
    w.key(XK_w, true);
    pause(1000);
    w.key(XK_w, false);
    w.tap(XK_space, 600);
    w.key(XK_d, true);
    pause(1000);
    w.key(XK_d, false);
    w.button(1, true);
    pause(800);
    w.button(1, false);
    w.button(3, true);  // mouse2 (the right button): rocket
    pause(800);
    w.button(3, false);
    pause(1500);
    play = shotUntil(w, worldShown, 10000);
    ASSERT_TRUE(play.has_value());
    const Picture before = *play;
    const auto middleChanged = [&](const Picture& p) {
      return changed(before, p, p.width / 4, p.height / 4, 3 * p.width / 4, 3 * p.height / 4) > 0.02;
    };
    const auto topChanged = [&](const Picture& p) { return changed(before, p, 0, 0, p.width, p.height / 3) > 0.3; };
    w.key(XK_Tab, true);
    scores = shotUntil(w, middleChanged, 10000);
    w.key(XK_Tab, false);
    pause(300);

    w.tap(XK_F8);  // chat
    EXPECT_TRUE(server.waitFor("chat ", 10000).has_value());
    w.tap(XK_grave);  // console down
    console = shotUntil(w, topChanged, 10000);
    w.tap(XK_grave);
    pause(300);

    w.tap(XK_F9);  // vote: the only human decides
    EXPECT_TRUE(server.waitFor("map zkmap1", 10000).has_value()) << readFile("zk.log");
    pause(3000);  // play on the new map
    w.tap(XK_F10);  // stop recording
    pause(300);
    w.tap(XK_F11);  // quit
    EXPECT_EQ(zk.waitExit(20000), std::optional<int>(0)) << readFile("zk.log");
  }

  ASSERT_TRUE(play && scores && console) << "no screenshots";
  const Picture& p = *play;
  zk::testpng::writePng(std::string(ZK_BINARY_DIR) + "/e2e_play.png", p.width, p.height, p.rgb);
  zk::testpng::writePng(std::string(ZK_BINARY_DIR) + "/e2e_console.png", console->width, console->height, console->rgb);
  // The world: a textured, lit view fills the middle of the window.
  EXPECT_GT(colours(p, p.width / 4, p.height / 4, 3 * p.width / 4, 3 * p.height / 4), 40u);
  // The HUD: holding tab draws the scoreboard over the middle.
  EXPECT_GT(changed(p, *scores, p.width / 4, p.height / 4, 3 * p.width / 4, 3 * p.height / 4), 0.02);
  // The console covers the top of the window.
  EXPECT_GT(changed(p, *console, 0, 0, p.width, p.height / 3), 0.3);

  // The demo holds the game from the recording on, across the map change.
  const std::string demo = readFile("e2e.demo");
  ASSERT_GT(demo.size(), 1000u) << readFile("zk.log");
  std::istringstream in(demo);
  namespace dp = zk::demo_protocol;
  dp::readUnit(in, dp::kMaxVersionData);
  const dp::Unit world = dp::readUnit(in, dp::kMaxWorldData);
  EXPECT_EQ(std::string(world.data.begin(), world.data.end()), "arena.map");
  zk::GameState gs = dp::decodeGameState(dp::readUnit(in, dp::kMaxStateData));
  bool mapChange = false, hello = false;
  size_t states = 1;
  // The binds reached the game: the player's applied input shows them.
  const uint32_t me = world.tag2 & 7;
  uint8_t buttons = 0;
  try {
    for (;;) {
      const dp::Unit u = dp::readUnit(in, dp::kMaxUnitData);
      const std::string text(u.data.begin(), u.data.end());
      if (u.tag1 == dp::DEMOH_GSDELTA) {
        gs = dp::decodeGameStateDelta(gs, u);
        buttons |= gs.inputs[me].buttons;
        ++states;
      }
      if (u.tag1 == dp::DEMOH_MAPCHANGE) mapChange = mapChange || text == "zkmap1";
      if (u.tag1 == dp::DEMOH_MSG) hello = hello || text.find("hello from the end-to-end test") != std::string::npos;
    }
  } catch (const dp::EndOfFile&) {
  }
  EXPECT_TRUE(mapChange);
  EXPECT_TRUE(hello);
  namespace gl = zk::gamelogic;
  EXPECT_TRUE(buttons & gl::button_forward) << int(buttons);
  EXPECT_TRUE(buttons & gl::button_right) << int(buttons);
  EXPECT_TRUE(buttons & gl::button_jump) << int(buttons);
  EXPECT_TRUE(buttons & gl::button_rail) << int(buttons);
  EXPECT_TRUE(buttons & gl::button_rocket) << int(buttons);
  EXPECT_GT(states, 100u);

  // The demo plays back in a second zk, without a server.
  writeAutoexec("demo e2e.demo\n");
  {
    Client zk("zk-demo.log");
    Window_ w(x);
    ASSERT_TRUE(w.find(30000)) << readFile("zk-demo.log");
    const std::optional<Picture> back = shotUntil(w, worldShown, 20000);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(worldShown(*back));
    w.tap(XK_F11);
    EXPECT_EQ(zk.waitExit(20000), std::optional<int>(0)) << readFile("zk-demo.log");
  }
}
