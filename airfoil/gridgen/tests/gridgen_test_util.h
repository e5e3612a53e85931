// Fixtures of the grid-generator tests: the blade sections written from
// their formulas, the panel solution of a section set up in-process, and a
// run of the real kadi program with its standard input from a file.
#pragma once

#include "kadi.h"
#include "panel.h"
#include "plot_test_util.h"
#include "ug_test_util.h"

#include "af_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace kadi_test
{

constexpr double kPi = 3.14159265358979323846;

using Points = std::vector<std::pair<double, double>>;

inline std::string points_text(const Points &p)
{
  std::string s;
  char buf[80];
  for (const auto &[x, y] : p) {
    std::snprintf(buf, sizeof buf, "%11.8f %11.8f\n", x, y);
    s += buf;
  }
  return s;
}

// NACA 0012 with the blunt 4-digit thickness form (last coefficient
// -0.1015), per_side points per side with cosine spacing, counter-clockwise
// from the trailing edge over the upper side; the leading edge (0, 0) once.
inline Points naca0012(int per_side = 61)
{
  Points p;
  const int m = per_side - 1;
  auto thick = [](double x) {
    return 0.6 * (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x -
                  0.1015 * x * x * x * x);
  };
  for (int i = m; i >= 0; --i) {
    const double x = 0.5 * (1.0 - std::cos(kPi * i / m));
    p.emplace_back(x, thick(x));
  }
  for (int i = 1; i <= m; ++i) {
    const double x = 0.5 * (1.0 - std::cos(kPi * i / m));
    p.emplace_back(x, -thick(x));
  }
  return p;
}

// An RAE 2822-like section: the 4-digit thickness form with t/c = 0.121
// around the 4-digit mean line of 1.26 % camber at 75.7 % chord, per_side
// points per side with cosine spacing, counter-clockwise from the trailing
// edge over the upper side; the leading edge once.
inline Points rae_like(int per_side = 65)
{
  const double t = 0.121, m = 0.0126, pc = 0.757;
  auto thick = [t](double x) {
    return 5.0 * t *
           (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x -
            0.1015 * x * x * x * x);
  };
  auto camber = [=](double x, double &yc, double &dyc) {
    if (x < pc) {
      yc = m / (pc * pc) * (2 * pc * x - x * x);
      dyc = 2 * m / (pc * pc) * (pc - x);
    } else {
      yc = m / ((1 - pc) * (1 - pc)) * (1 - 2 * pc + 2 * pc * x - x * x);
      dyc = 2 * m / ((1 - pc) * (1 - pc)) * (pc - x);
    }
  };
  auto point = [&](double x, double sign) {
    double yc, dyc;
    camber(x, yc, dyc);
    const double th = std::atan(dyc), yt = thick(x);
    return std::make_pair(x - sign * yt * std::sin(th), yc + sign * yt * std::cos(th));
  };
  Points p;
  const int n = per_side - 1;
  for (int i = n; i >= 0; --i)
    p.push_back(point(0.5 * (1.0 - std::cos(kPi * i / n)), 1.0));
  for (int i = 1; i <= n; ++i)
    p.push_back(point(0.5 * (1.0 - std::cos(kPi * i / n)), -1.0));
  return p;
}

// Joukowski section: the circle of centre (-0.1, 0) and radius 1.1 mapped
// by z = zeta + 1/zeta, scaled to chord 1 with the leading edge at x = 0;
// cusped trailing edge, n + 1 points counter-clockwise from it.  Exact
// lift: CL = 8 pi a sin(alpha) / chord_z = 6.854 sin(alpha).
constexpr double kJoukowskiA = 1.1;
inline double joukowski_chord()
{
  return 2.0 + (1.2 + 1.0 / 1.2);
}
inline Points joukowski(int n = 240)
{
  Points p;
  const double c = joukowski_chord(), xle = -(1.2 + 1.0 / 1.2);
  for (int k = 0; k <= n; ++k) {
    const double th = 2.0 * kPi * k / n;
    const std::complex<double> zeta = std::complex<double>(-0.1, 0.0) + kJoukowskiA * std::polar(1.0, th);
    const std::complex<double> z = zeta + 1.0 / zeta;
    p.emplace_back((z.real() - xle) / c, z.imag() / c);
  }
  return p;
}

// The terminal reads `input` for the life of the object; output stays on
// standard output (capture it with capture_output).
class TerminalInput
{
public:
  explicit TerminalInput(const std::string &input = "")
  {
    in_ = std::tmpfile();
    std::fputs(input.c_str(), in_);
    std::rewind(in_);
    af_set_terminal(in_, nullptr);
  }
  ~TerminalInput()
  {
    af_set_terminal(nullptr, nullptr);
    std::fclose(in_);
  }
  TerminalInput(const TerminalInput &) = delete;
  TerminalInput &operator=(const TerminalInput &) = delete;

private:
  FILE *in_;
};

// Reads the blade text as kadi does at start-up and solves the unit panel
// solutions (60 nodes); returns the start-up status.  Output is discarded.
inline int solve_section(const ScratchDir &dir, const std::string &blade_text, int npanel = 60)
{
  kadi_reset();
  write_file(dir.file("blade.fix"), "section under test\n" + blade_text);
  comc.ARGOUT = dir.file("blade.fix");
  int status = AF_OK;
  capture_output([&] {
    TerminalInput term;
    status = readai();
    if (status != AF_OK)
      return;
    int nelem = 0;
    status = pangen(IBX, statr.XPT.col(1), statr.XPTS.col(1), statr.YPT.col(1), statr.YPTS.col(1),
                    statr.SPT.col(1), stati.NPT(1), nelem, npanel, 1.5, 0.2);
    if (status == AF_OK)
      status = pansol(0.0, 2);
  });
  return status;
}

// Lift of the current unit solutions at alpha (radians).
inline double lift(double alpha)
{
  alset(alpha);
  double cl, cla, cm, clel[NBX], cdel[NBX], cmel[NBX];
  clcalc(cl, cla, cm, 0.0, clel, cdel, cmel);
  return cl;
}

struct RunResult {
  int status = -1;
  std::string out, err;
};

// kadi's command line with args, as strings.
inline std::vector<std::string> kadi_command(const std::vector<std::string> &args)
{
  std::vector<std::string> argv = {KADI_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// The argument vector of a command line for exec or spawn: pointers into
// the strings (which must outlive it) and a null at the end.
inline std::vector<char *> argument_vector(std::vector<std::string> &args)
{
  std::vector<char *> argv;
  for (std::string &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs the program argv_s[0] (searched on PATH) in dir, standard input from
// `input` (or /dev/null when input_from_null); status -1 when it cannot be
// started.
inline RunResult run_program(const ScratchDir &dir, std::vector<std::string> argv_s, const std::string &input,
                             bool input_from_null = false)
{
  const std::string in_path = input_from_null ? "/dev/null" : dir.file(".answers");
  if (!input_from_null)
    write_file(in_path, input);
  const std::string out_path = dir.file(".stdout"), err_path = dir.file(".stderr");
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, in_path.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
  std::vector<char *> argv = argument_vector(argv_s);
  RunResult r;
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) == 0) {
    int st = 0;
    waitpid(pid, &st, 0);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  posix_spawn_file_actions_destroy(&fa);
  r.out = read_file(out_path);
  r.err = read_file(err_path);
  std::error_code ec;
  for (const std::string &p : {out_path, err_path, dir.file(".answers")})
    std::filesystem::remove(p, ec);
  return r;
}

// Runs kadi with args in dir (see run_program).
inline RunResult run_kadi(const ScratchDir &dir, const std::vector<std::string> &args,
                          const std::string &input, bool input_from_null = false)
{
  return run_program(dir, kadi_command(args), input, input_from_null);
}

// kadi started in dir with its standard input and output on pipes, for a
// test that answers as the session goes and ends it from outside; standard
// error goes to the file .stderr of dir.  env: "NAME=value" entries that
// replace or add to the test's environment.  The termination signals have their default action
// in the program, whatever the test process inherited.  A session still
// running when the object goes is killed.
class KadiSession
{
public:
  KadiSession(const ScratchDir &dir, const std::vector<std::string> &args,
              const std::vector<std::string> &env = {})
  {
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (pipe(in) != 0 || pipe(out) != 0)
      return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    for (int fd : {in[0], in[1], out[0], out[1]})
      posix_spawn_file_actions_addclose(&fa, fd);
    const std::string err_path = dir.file(".stderr");
    posix_spawn_file_actions_addopen(&fa, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.path().c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE})
      sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<std::string> argv_s = kadi_command(args);
    std::vector<char *> argv = argument_vector(argv_s);
    std::vector<std::string> env_s = env;
    for (char **e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string &own : env)
        replaced = replaced || entry.compare(0, own.find('=') + 1, own, 0, own.find('=') + 1) == 0;
      if (!replaced)
        env_s.push_back(entry);
    }
    std::vector<char *> envp = argument_vector(env_s);
    if (posix_spawnp(&pid_, argv[0], &fa, &attr, argv.data(), envp.data()) != 0)
      pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~KadiSession()
  {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      (void)wait();
    }
    for (int fd : {in_, out_})
      if (fd >= 0)
        close(fd);
  }
  KadiSession(const KadiSession &) = delete;
  KadiSession &operator=(const KadiSession &) = delete;

  bool started() const { return pid_ > 0; }
  // What the program has printed so far (as far as wait_for has read).
  const std::string &out() const { return text_; }
  bool send(const std::string &answers)
  {
    return write(in_, answers.data(), answers.size()) == static_cast<ssize_t>(answers.size());
  }
  // Reads the program's output until `what` has appeared `count` times in
  // all; false when the output ends first or after `seconds` without.
  bool wait_for(const std::string &what, int count, int seconds = 60)
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      int n = 0;
      for (std::size_t p = text_.find(what); p != std::string::npos; p = text_.find(what, p + 1))
        ++n;
      if (n >= count)
        return true;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0)
        return false;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
        continue;
      char buf[4096];
      const ssize_t got = read(out_, buf, sizeof buf);
      if (got <= 0)
        return false;
      text_.append(buf, static_cast<std::size_t>(got));
    }
  }
  void signal(int sig)
  {
    if (pid_ > 0)
      kill(pid_, sig);
  }
  // Waits for the program's end: its exit status, or 128 + the signal that
  // ended it.
  int wait()
  {
    int st = 0;
    if (pid_ <= 0 || waitpid(pid_, &st, 0) != pid_)
      return -1;
    pid_ = -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }

private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  std::string text_;
};

// Pages of a PostScript file ("%%Page:" comments).
inline int count_pages(const std::string &ps)
{
  int n = 0;
  for (std::size_t p = ps.find("%%Page:"); p != std::string::npos; p = ps.find("%%Page:", p + 1))
    ++n;
  return n;
}

// A plot file a reader takes whole: the header, `pages` pages each ended
// with its showpage, then the trailer that counts them; and ghostscript
// draws every page (without it a skip, or under CI a failure).
inline void expect_whole_plot_file(const std::string &path, int pages)
{
  const std::string ps = read_file(path);
  EXPECT_EQ(ps.rfind("%!PS-Adobe-2.0\n", 0), 0u);
  EXPECT_EQ(count_pages(ps), pages);
  int shown = 0;
  for (std::size_t p = ps.find("showpage"); p != std::string::npos; p = ps.find("showpage", p + 1))
    ++shown;
  EXPECT_EQ(shown, pages);
  char count[32];
  std::snprintf(count, sizeof count, "%%%%Pages: %4d\n", pages);
  const std::size_t trailer = ps.rfind("%%Trailer\n");
  ASSERT_NE(trailer, std::string::npos);
  EXPECT_EQ(ps.size() - std::string(count).size(), ps.rfind(count)) << ps.substr(trailer);
  std::vector<std::vector<double>> drawn;
  const int rc = plot_test::ghostscript_drawn_extents(path, drawn);
  if (rc < 0)
    UG_SKIP_WITHOUT_TOOL("ghostscript (gs) is not installed: the pages were not read");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(drawn.size(), static_cast<std::size_t>(pages));
}

inline std::vector<std::string> lines_of(const std::string &text)
{
  std::vector<std::string> v;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos)
      e = text.size();
    v.push_back(text.substr(p, e - p));
    p = e + 1;
  }
  return v;
}

inline bool has_line(const std::string &text, const std::string &line)
{
  for (const std::string &l : lines_of(text))
    if (l == line)
      return true;
  return false;
}

} // namespace kadi_test
