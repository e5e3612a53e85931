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
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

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
