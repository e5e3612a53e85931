// Fixtures shared by the plotting tests: a scratch folder per test (the
// library writes plot files and its log file into the working directory),
// a fresh library state, and a recording device that stands in for the
// screen so that what reaches a device can be checked exactly.
#ifndef PLOT_TEST_UTIL_H
#define PLOT_TEST_UTIL_H

#include "plot.h"
#include "plot_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace plot_test
{

// One call that reached the recording device.
struct DeviceCall {
  std::string op;           // "line", "poly", "pen", "pat", "color", "init", "end", ...
  std::vector<double> x, y; // end points or vertices
  int arg = 0;              // pen, mask, colour, fill flag
};

inline std::vector<DeviceCall> &recorded()
{
  static std::vector<DeviceCall> calls;
  return calls;
}

// Cursor answers the recording device hands out, one per call (zoomed
// absolute position and key code); none left means no window.
struct CursorAnswer {
  double x, y;
  int key;
};
inline std::vector<CursorAnswer> &cursor_answers()
{
  static std::vector<CursorAnswer> answers;
  return answers;
}

inline const PlotDeviceOps *recording_device()
{
  static const PlotDeviceOps ops = {
      .name = "recorder",
      .setup = nullptr,
      .init =
          [] {
            recorded().push_back({"init", {}, {}, 0});
          },
      .endpage =
          [] {
            recorded().push_back({"end", {}, {}, 0});
          },
      .flush = nullptr,
      .close = nullptr,
      .line =
          [](double x1, double y1, double x2, double y2) {
            recorded().push_back({"line", {x1, x2}, {y1, y2}, 0});
          },
      .polyline =
          [](const double *x, const double *y, int n, int ifill) {
            recorded().push_back(
                {"poly", std::vector<double>(x, x + n), std::vector<double>(y, y + n), ifill});
          },
      .pen =
          [](int p) {
            recorded().push_back({"pen", {}, {}, p});
          },
      .linepattern =
          [](int m) {
            recorded().push_back({"pat", {}, {}, m});
          },
      .color =
          [](int c) {
            recorded().push_back({"color", {}, {}, c});
          },
      .curs =
          [](double *x, double *y, int *key) {
            if (cursor_answers().empty())
              return 1;
            const CursorAnswer a = cursor_answers().front();
            cursor_answers().erase(cursor_answers().begin());
            *x = a.x;
            *y = a.y;
            *key = a.key;
            return 0;
          },
      .cursc = nullptr,
      .clear = nullptr,
      .drawtobuffer = nullptr,
      .drawtoscreen = nullptr,
      .showbuffer = nullptr,
      .newcmap =
          [] {
            recorded().push_back({"newcmap", {}, {}, 0});
          },
      // Resolves any name that begins with "x11" (in any case) to 1, 2, 3.
      .cname2rgb =
          [](const char *name, int len, int *ir, int *ig, int *ib) {
            const std::string n(name, len);
            recorded().push_back({"cname:" + n, {}, {}, len});
            *ir = -1;
            if (n.size() >= 3 && (n[0] == 'x' || n[0] == 'X') && n[1] == '1' && n[2] == '1') {
              *ir = 1;
              *ig = 2;
              *ib = 3;
            }
          },
      .revflag = nullptr,
  };
  return &ops;
}

inline std::vector<DeviceCall> recorded_ops(const std::string &op)
{
  std::vector<DeviceCall> out;
  for (const DeviceCall &c : recorded())
    if (c.op == op)
      out.push_back(c);
  return out;
}

inline std::string read_file(const std::string &name)
{
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> read_lines(const std::string &name)
{
  std::vector<std::string> lines;
  std::ifstream in(name);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// Runs "gs -q -dSAFER -dBATCH -dNOPAUSE" with args, its standard output
// and error into the file `log`; the exit status, or -1 when ghostscript is
// not installed.
inline int ghostscript_run(const std::vector<std::string> &args, const std::string &log)
{
  std::vector<std::string> a = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE"};
  a.insert(a.end(), args.begin(), args.end());
  std::vector<char *> argv;
  for (std::string &s : a)
    argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&fa, 1, 2);
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, "gs", &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  return status;
}

// The ghostscript arguments that render a file's pages upright on the
// letter sheet the writer lays out.  A landscape file ("%%Orientation:
// Landscape") draws turned onto a portrait sheet; ghostscript takes no
// orientation from the comments, so it is told to turn the sheet.
inline std::vector<std::string> ghostscript_page_args(const std::string &file)
{
  std::vector<std::string> a = {"-sPAPERSIZE=letter"};
  for (const std::string &l : read_lines(file))
    if (l == "%%Orientation: Landscape") {
      a.insert(a.end(), {"-c", "<< /Orientation 3 >> setpagedevice", "-f"});
      break;
    }
  a.push_back(file);
  return a;
}

// A page rendered as grey levels, row 0 at the top.
struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> grey;
  bool ink(int x, int y) const { return grey[static_cast<std::size_t>(y) * width + x] < 128; }
};

// Renders page `page` (1-based) of a PostScript file upright at res dots
// per inch; status as ghostscript_run, 98 when the image cannot be read.
inline int ghostscript_render(const std::string &file, int page, int res, Raster &r)
{
  std::vector<std::string> args = {"-sDEVICE=pgmraw", "-r" + std::to_string(res),
                                   "-sOutputFile=" + file + ".%d.pgm"};
  for (const std::string &a : ghostscript_page_args(file))
    args.push_back(a);
  const int rc = ghostscript_run(args, file + ".gslog");
  if (rc != 0)
    return rc;
  std::ifstream in(file + "." + std::to_string(page) + ".pgm", std::ios::binary);
  // "P5", width, height, maximum grey, each after any "#" comment lines.
  int head[3] = {0, 0, 0};
  std::string magic;
  in >> magic;
  for (int &v : head) {
    while (in >> std::ws && in.peek() == '#')
      in.ignore(1 << 20, '\n');
    in >> v;
  }
  r.width = head[0];
  r.height = head[1];
  if (!in || magic != "P5" || head[2] != 255 || r.width <= 0 || r.height <= 0)
    return 98;
  in.get();
  r.grey.resize(static_cast<std::size_t>(r.width) * r.height);
  in.read(reinterpret_cast<char *>(r.grey.data()), static_cast<std::streamsize>(r.grey.size()));
  return in ? 0 : 98;
}

// What ghostscript's bbox device finds drawn on each page of a file (on the
// letter sheet; it leaves out what falls beyond), in
// default user space (x0, y0, x1, y1 points); status as ghostscript_run.
inline int ghostscript_drawn_extents(const std::string &file, std::vector<std::vector<double>> &boxes)
{
  const std::string log = file + ".bbox";
  const int rc = ghostscript_run({"-sPAPERSIZE=letter", "-sDEVICE=bbox", file}, log);
  if (rc != 0)
    return rc;
  for (const std::string &l : read_lines(log)) {
    double b[4];
    if (std::sscanf(l.c_str(), "%%%%HiResBoundingBox: %lf %lf %lf %lf", &b[0], &b[1], &b[2], &b[3]) == 4)
      boxes.push_back({b[0], b[1], b[2], b[3]});
  }
  return 0;
}

// The bounding boxes a PostScript file declares for its pages (those before
// its trailer).
inline std::vector<std::vector<double>> declared_page_boxes(const std::string &file)
{
  std::vector<std::vector<double>> boxes;
  for (const std::string &l : read_lines(file)) {
    if (l == "%%Trailer")
      break;
    int b[4];
    if (std::sscanf(l.c_str(), "%%%%BoundingBox: %d %d %d %d", &b[0], &b[1], &b[2], &b[3]) == 4)
      boxes.push_back({double(b[0]), double(b[1]), double(b[2]), double(b[3])});
  }
  return boxes;
}

// Every test runs in its own scratch folder with the library as at program
// start, standard output captured where the test asks for it.
class PlotTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    old_ = std::filesystem::current_path();
    char tmpl[] = "plot_scratch_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = old_ / tmpl;
    std::filesystem::current_path(dir_);
    ::unsetenv("VISMARK_BACKGROUND");
    pl_register_screen_device(nullptr);
    pl_set_input(&empty_input_);
    pl_reset_state();
    recorded().clear();
    cursor_answers().clear();
  }
  void TearDown() override
  {
    pl_reset_state();
    pl_register_screen_device(nullptr);
    pl_set_input(nullptr);
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Uses the recording device as the screen.
  void use_recorder() { pl_register_screen_device(recording_device()); }

  std::filesystem::path old_, dir_;
  std::istringstream empty_input_;
};

} // namespace plot_test

#endif
