// Test support for the screen tests: a private Xvfb server per test process,
// outside X tools (xdotool, xwd) run with an argument vector, and a reader of
// the XWD screenshots they take.
#ifndef PLOT_TESTS_X_SERVER_H
#define PLOT_TESTS_X_SERVER_H

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace xtest
{

// Runs argv[0] (looked up in PATH) and waits for it; its standard output is
// returned in *out when out is given, its standard error is dropped. -1 when
// the program cannot be started.
inline int run(const std::vector<std::string> &args, std::string *out = nullptr)
{
  std::vector<char *> argv;
  for (const auto &a : args)
    argv.push_back(const_cast<char *>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (pipe(fds) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return -1;
  }
  std::string text;
  char buf[4096];
  ssize_t got = 0;
  while ((got = read(fds[0], buf, sizeof buf)) > 0)
    text.append(buf, static_cast<std::size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (out != nullptr)
    *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts an Xvfb server (1280 x 1024, depth 24) on a display number the
// server picks itself: its process id and display name (":N"), or -1 and
// the reason. Extra arguments go after the screen's.
inline pid_t start_xvfb(std::string &display, std::string &why_not,
                        const std::vector<std::string> &extra = {})
{
  int fds[2] = {-1, -1};
  if (pipe(fds) != 0) {
    why_not = "no pipe";
    return -1;
  }
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd",   fd,          "-screen",
                                   "0",    "1280x1024x24", "-nolisten", "tcp"};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char *> argv;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    why_not = "Xvfb cannot be started (not installed?)";
    return -1;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0)
      continue;
    char c = 0;
    if (read(fds[0], &c, 1) != 1)
      break;
    if (c == '\n')
      break;
    number.push_back(c);
  }
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    why_not = "Xvfb did not report a display";
    return -1;
  }
  display = ":" + number;
  return pid;
}

// One Xvfb server for the whole test process; DISPLAY points at it while it
// runs.
class Server
{
public:
  static Server &instance()
  {
    static Server server;
    return server;
  }
  bool up() const { return pid_ > 0; }
  const std::string &why_not() const { return why_not_; }
  const std::string &display() const { return display_; }

  // Ends the server while a test still waits on it: the waiting X call then
  // fails and ends the test process instead of leaving it hanging.
  void abandon()
  {
    if (pid_ > 0) {
      std::fprintf(stderr, "x_server: no answer to the simulated input, X server stopped\n");
      kill(pid_, SIGTERM);
    }
  }

  ~Server()
  {
    if (keeper_ != nullptr)
      XCloseDisplay(keeper_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

private:
  Server()
  {
    pid_ = start_xvfb(display_, why_not_, {"-terminate", "2"});
    if (pid_ < 0)
      return;
    setenv("DISPLAY", display_.c_str(), 1);
    // The server ends two seconds after its last client goes. This connection
    // stays open for the life of the test process, so the tests can open and
    // close their own, and the server does not outlive a process that dies.
    keeper_ = XOpenDisplay(display_.c_str());
  }

  pid_t pid_ = -1;
  Display *keeper_ = nullptr;
  std::string display_;
  std::string why_not_;
};

// An Xvfb server of one test's own, for a test that takes it away from a
// program drawing on it (a lost display). Ended with the object at the
// latest.
class OwnServer
{
public:
  OwnServer() { pid_ = start_xvfb(display_, why_not_); }
  ~OwnServer() { end(); }
  OwnServer(const OwnServer &) = delete;
  OwnServer &operator=(const OwnServer &) = delete;
  bool up() const { return pid_ > 0; }
  const std::string &why_not() const { return why_not_; }
  const std::string &display() const { return display_; }
  // Kills the server at once, as a display goes away under its clients.
  void end()
  {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

private:
  pid_t pid_ = -1;
  std::string display_;
  std::string why_not_;
};

// Base of every test that needs a screen: skips with the reason when no X
// server can be started.
class ScreenTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Server &server = Server::instance();
    if (!server.up())
      GTEST_SKIP() << "no X server for screen tests: " << server.why_not();
  }
};

// Window id of the window titled exactly "Vismark", 0 when there is none.
inline unsigned long vismark_window()
{
  std::string out;
  if (run({"xdotool", "search", "--name", "^Vismark$"}, &out) != 0)
    return 0;
  return std::strtoul(out.c_str(), nullptr, 10);
}

// Sets or removes an environment variable for one scope.
class EnvVar
{
public:
  EnvVar(const char *name, const char *value) : name_(name)
  {
    const char *old = std::getenv(name);
    had_ = old != nullptr;
    if (had_)
      old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar()
  {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }

private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// A screenshot in XWD form, turned into 0xRRGGBB values.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
  // 0xFFFFFFFF (no colour) outside the image.
  std::uint32_t at(int x, int y) const
  {
    if (x < 0 || y < 0 || x >= width || y >= height)
      return 0xFFFFFFFFu;
    return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
  }
  // Pixels of colour c inside the rectangle [x0, x1) x [y0, y1).
  int count(std::uint32_t c, int x0, int y0, int x1, int y1) const
  {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        n += at(x, y) == c ? 1 : 0;
    return n;
  }
};

inline std::uint32_t be32(const unsigned char *p)
{
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// Component of a true-colour pixel under a channel mask, scaled to 0..255.
inline std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask)
{
  if (mask == 0)
    return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0)
    ++shift;
  const std::uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255u / max;
}

// Reads a ZPixmap XWD file of a true-colour visual; false when it is not one.
inline bool read_xwd(const std::string &path, Image &image)
{
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), {});
  if (data.size() < 100)
    return false;
  const unsigned char *h = data.data();
  const std::uint32_t header_size = be32(h), format = be32(h + 8), width = be32(h + 16),
                      height = be32(h + 20), byte_order = be32(h + 28), bpp = be32(h + 44),
                      line = be32(h + 48), red = be32(h + 56), green = be32(h + 60), blue = be32(h + 64),
                      ncolors = be32(h + 76);
  if (format != 2 || (bpp != 32 && bpp != 24))
    return false;
  const std::size_t start = header_size + 12u * ncolors;
  if (data.size() < start + static_cast<std::size_t>(line) * height)
    return false;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.rgb.assign(static_cast<std::size_t>(width) * height, 0);
  const std::size_t step = bpp / 8;
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char *p = data.data() + start + static_cast<std::size_t>(y) * line + x * step;
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < step; ++k) {
        const std::size_t i = byte_order == 0 ? step - 1 - k : k; // 0: least significant first
        v = (v << 8) | p[i];
      }
      image.rgb[static_cast<std::size_t>(y) * width + x] =
          (channel(v, red) << 16) | (channel(v, green) << 8) | channel(v, blue);
    }
  return true;
}

// Screenshot of the Vismark window's inside (no border). Tests run in
// parallel in one working folder, so the scratch file is named per process.
inline bool screenshot(Image &image)
{
  const std::string path = "screen-" + std::to_string(getpid()) + ".xwd";
  const unsigned long id = vismark_window();
  if (id == 0) {
    ADD_FAILURE() << "xdotool finds no window titled Vismark";
    return false;
  }
  const int status = run({"xwd", "-silent", "-nobdrs", "-id", std::to_string(id), "-out", path});
  if (status != 0) {
    ADD_FAILURE() << "xwd ended with status " << status;
    return false;
  }
  const bool read = read_xwd(path, image);
  unlink(path.c_str());
  if (!read)
    ADD_FAILURE() << "cannot read " << path;
  return read;
}

// Repeats an xdotool action every 100 ms on a helper thread until stopped, so
// that a blocking cursor wait always sees it, however its start is timed.
// After 10 s without being stopped it ends the X server (Server::abandon).
class Repeater
{
public:
  explicit Repeater(std::vector<std::string> args) : args_(std::move(args))
  {
    thread_ = std::thread([this] {
      for (int i = 0; i < 100 && !stop_; ++i) {
        run(args_);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      if (!stop_)
        Server::instance().abandon();
    });
  }
  ~Repeater()
  {
    stop_ = true;
    thread_.join();
  }

private:
  std::vector<std::string> args_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Clicks button 1 at window pixels one after the other, as a user places
// points for a program that reads one cursor position at a time. The pointer
// is parked in the screen's far corner first; the first click comes once the
// program has warped the pointer into its window (it is then waiting), the
// others 150 ms apart, far longer than the program needs between two reads.
// The last point is clicked again until the sequence is stopped, so that a
// program waiting for more clicks always ends; after some 8 s more the X
// server is ended (Server::abandon).
class ClickSequence
{
public:
  ClickSequence(std::string window, std::vector<std::pair<int, int>> points)
      : window_(std::move(window)), points_(std::move(points))
  {
    run({"xdotool", "mousemove", "1279", "1023"});
    thread_ = std::thread([this] { play(); });
  }
  ~ClickSequence()
  {
    stop_ = true;
    thread_.join();
  }

private:
  static bool pointer_parked()
  {
    std::string out;
    if (run({"xdotool", "getmouselocation"}, &out) != 0)
      return false;
    return out.rfind("x:1279 y:1023 ", 0) == 0;
  }
  void click(const std::pair<int, int> &p)
  {
    run({"xdotool", "mousemove", "--window", window_, std::to_string(p.first), std::to_string(p.second),
         "click", "1"});
  }
  void play()
  {
    for (int i = 0; i < 500 && !stop_ && pointer_parked(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const auto &p : points_) {
      if (stop_)
        return;
      click(p);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    for (int i = 0; i < 50 && !stop_ && !points_.empty(); ++i) {
      click(points_.back());
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    if (!stop_)
      Server::instance().abandon();
  }

  std::string window_;
  std::vector<std::pair<int, int>> points_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Lengths of the runs along row y from x0 to x1 (exclusive), starting with a
// run of colour `on`.
inline std::vector<int> runs_along_row(const Image &image, int y, int x0, int x1, std::uint32_t on)
{
  std::vector<int> runs;
  bool state = true;
  int length = 0;
  for (int x = x0; x < x1; ++x) {
    const bool is_on = image.at(x, y) == on;
    if (is_on == state) {
      ++length;
    } else {
      runs.push_back(length);
      state = is_on;
      length = 1;
    }
  }
  runs.push_back(length);
  return runs;
}

} // namespace xtest

#endif
