// The whole volume mesher on the unit sphere inside the box [-5, 5]^3: the
// sphere an icosphere whose edges are about h long, the box sides split into
// 2 n^2 trias (n = 10 / h), both at one spacing h. The default case gives
// about 1e6 tetrahedra (h = 0.146); the cases at h 10^(1/3) and h / 10^(1/3)
// give about 1e5 and 1e7 (the latter only with MemAvailable of at least
// 12 GB, else "1e7 skipped: MemAvailable N GB"). Two further cases grade the
// spacing strongly: the sphere at about 0.033, the box at spacing 1 and 2.
//
// Without arguments each case runs in a process of its own (this program
// started again with a filter), so that its peak resident size is its own.
// Timed: molv3_grid_generator from call to return (the surface is built
// outside). Counters: tets_per_s, us_per_tet, rss_bytes_per_tet, the
// smallest and largest dihedral angle and the mean radius ratio
// 3 r_in / r_circ after the quality phases; the counts of elements below 5,
// 10 and 15 degrees; then the histograms (5 degree
// and 0.05 bins) and, from a second run with "cpu_timer=1", the phases'
// CPU lines. --molv3_words="csmth=0.2" adds mesher words to every case.
#include "molv3_internal.h"
#include "molv3_kernel_fixtures.h" // also brings <algorithm> ahead of volume_fixtures.h
#include "ru3_quality.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <benchmark/benchmark.h>
#include <csignal>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <new>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace
{

constexpr double bench_h = 0.146; // about 1e6 tetrahedra

double bench_seconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double bench_peak_rss_bytes()
{
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) * 1024.0;
}

double bench_mem_available_gb()
{
  std::ifstream in("/proc/meminfo");
  std::string key;
  double kb = 0;
  std::string unit;
  while (in >> key >> kb >> unit)
    if (key == "MemAvailable:")
      return kb / (1024.0 * 1024.0);
  return 0;
}

// FNV-1a over the grid's node count, coordinates and element nodes: equal
// hashes before and after a change of the mesher's speed show that the
// change kept the grid.
std::uint64_t bench_grid_hash(INT_ nnode, const double *x, INT_ nelem, const INT_ *iniel)
{
  std::uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const void *p, std::size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    for (std::size_t i = 0; i < n; ++i)
      h = (h ^ b[i]) * 1099511628211ull;
  };
  mix(&nnode, sizeof nnode);
  mix(x + 3, sizeof(double) * 3 * static_cast<std::size_t>(nnode));
  mix(&nelem, sizeof nelem);
  mix(iniel + 4, sizeof(INT_) * 4 * static_cast<std::size_t>(nelem));
  return h;
}

// Mesher words given on the command line (--molv3_words="a=1 b=2"), added to
// every case's own words: the same case run with a parameter changed.
std::vector<std::string> &bench_extra_words()
{
  static std::vector<std::string> words;
  return words;
}

// The message lines of the timed run, kept (and printed) for the shares.
std::vector<std::string> &bench_lines()
{
  static std::vector<std::string> lines;
  return lines;
}

INT_ bench_hook(FILE *, INT_, const char *text)
{
  bench_lines().emplace_back(text);
  std::printf("%s\n", text);
  return 0;
}

// Each phase's share of the timed CPU total (its summary block: initial
// grid "IG", field points "GG", quality "QI"; long times come in minutes or
// hours), the routines above 1 % of it,
// the mean walk lengths of the located points (boundary nodes, field
// points) and the boundary nodes' cavity sizes when the run reported them.
void bench_shares(const std::vector<std::string> &lines)
{
  struct Entry {
    std::string phase, name;
    double seconds;
  };
  std::vector<Entry> entries;
  std::string phase;
  double walk = -1.0, fwalk = -1.0, cavity = -1.0;
  for (const std::string &l : lines) {
    char name[64] = {}, unit[16] = {};
    double v = 0.0, points = 0.0;
    if (l.rfind("MOLV3 ", 0) == 0 && l.find("CPU USAGE SUMMARY") != std::string::npos)
      phase = l.find("OVERALL") != std::string::npos ? "" : l.substr(6, 2);
    else if (!phase.empty() && std::sscanf(l.c_str(), "%63s CPU Time= %lf %15s", name, &v, unit) == 3)
      entries.push_back({phase, name, v * (unit[0] == 'h' ? 3600.0 : unit[0] == 'm' ? 60.0 : 1.0)});
    else if (std::sscanf(l.c_str(), "molv3_walk Points= %lf Steps/Point= %lf", &points, &v) == 2)
      walk = v;
    else if (std::sscanf(l.c_str(), "molv3_fwalk Points= %lf Steps/Point= %lf", &points, &v) == 2)
      fwalk = v;
    else if (std::sscanf(l.c_str(), "molv3_cavity Nodes= %lf Elements/Node= %lf", &points, &v) == 2)
      cavity = v;
  }
  double total = 0.0;
  for (const Entry &e : entries)
    total += e.seconds;
  if (total <= 0.0)
    return;
  for (const char *ph : {"IG", "GG", "QI"}) {
    double sum = 0.0;
    for (const Entry &e : entries)
      sum += e.phase == ph ? e.seconds : 0.0;
    std::printf("phase %s: %5.1f %% of %.2f s", ph, 100.0 * sum / total, total);
    for (const Entry &e : entries)
      if (e.phase == ph && e.seconds > 0.01 * total)
        std::printf(", %s %.1f %%", e.name.c_str(), 100.0 * e.seconds / total);
    std::printf("\n");
  }
  if (walk >= 0.0)
    std::printf("walk length per located point: %.2f steps\n", walk);
  if (fwalk >= 0.0)
    std::printf("field-point walk length per located point: %.2f steps\n", fwalk);
  if (cavity >= 0.0)
    std::printf("boundary-node cavity elements per inserted node (refused tries too): %.2f\n", cavity);
}

volume_fixtures::Surface bench_surface(double h)
{
  const int level = std::max(0, static_cast<int>(std::lround(std::log2(1.05 / h))));
  const int n = std::max(1, static_cast<int>(std::lround(10.0 / h)));
  return volume_fixtures::sphere_in_box(level, n);
}

// The grid arrays of one run (freed with whatever the run left in them).
struct BenchGrid {
  INT_ nbl = 0, nnodebg = 0, nelembg = 0, nnode = 0, nnodesrc = 0, nquad = 0, nbface = 0, nelemc8 = 0,
       nelemc5 = 0, nelemc6 = 0, nelem = 0;
  INT_ *ierribf = nullptr, *ibcibf = nullptr, *idibf = nullptr, *irfibf = nullptr, *iniq = nullptr,
       *inibf = nullptr, *inielc8 = nullptr, *inielc5 = nullptr, *inielc6 = nullptr, *iniel = nullptr,
       *ielielbg = nullptr, *inielbg = nullptr;
  double *x = nullptr, *ds = nullptr, *del = nullptr, *xbg = nullptr, *dfbg = nullptr, *metbg = nullptr,
         *xsrc = nullptr, *dfsrc = nullptr, *metsrc = nullptr;
  template <class T> static T *copy(const std::vector<T> &v)
  {
    INT_ e = 0;
    T *a = ug_alloc_array<T>(&e, v.size());
    std::copy(v.begin(), v.end(), a);
    return a;
  }
  explicit BenchGrid(const volume_fixtures::Surface &s)
  {
    nnode = s.nnode;
    nbface = s.nbface;
    x = copy(s.x);
    inibf = copy(s.inibf);
    ibcibf = copy(s.ibcibf);
    idibf = copy(s.idibf);
    irfibf = copy(s.irfibf);
  }
  ~BenchGrid()
  {
    for (INT_ *a :
         {ierribf, ibcibf, idibf, irfibf, iniq, inibf, inielc8, inielc5, inielc6, iniel, ielielbg, inielbg})
      ug_free(a);
    for (double *a : {x, ds, del, xbg, dfbg, metbg, xsrc, dfsrc, metsrc})
      ug_free(a);
  }
  BenchGrid(const BenchGrid &) = delete;
  BenchGrid &operator=(const BenchGrid &) = delete;
  int run(std::vector<std::string> words)
  {
    std::vector<char *> argv;
    std::string name = "molv3_bench";
    argv.push_back(name.data());
    for (std::string &w : words)
      argv.push_back(w.data());
    argv.push_back(nullptr);
    return molv3_grid_generator(static_cast<INT_>(argv.size() - 1), argv.data(), &nbl, &nnodebg, &nelembg,
                                &nnode, &nnodesrc, &nquad, &nbface, &nelemc8, &nelemc5, &nelemc6, &nelem,
                                &ierribf, &ibcibf, &idibf, &irfibf, &iniq, &inibf, &inielc8, &inielc5,
                                &inielc6, &iniel, &ielielbg, &inielbg, &x, &ds, &del, &xbg, &dfbg, &metbg,
                                &xsrc, &dfsrc, &metsrc);
  }
};

// Counts of elements whose smallest dihedral angle is below 5, 10 and 15
// degrees or whose largest is above 165; of those below 15, the ones whose
// four nodes all lie on the input surface (no mesher can mend them without
// changing the surface).
struct BenchSlivers {
  long below[3] = {0, 0, 0};
  long above165 = 0;
  long on_surface = 0;
};

// Set when a mesher run of a case failed: the program then ends with status 1.
bool &bench_run_failed()
{
  static bool failed = false;
  return failed;
}

// Runs the mesher once on `s` and reports its speed, its quality, the
// histograms and the phases' CPU lines.
void bench_case(benchmark::State &state, const volume_fixtures::Surface &s, double h,
                const std::vector<std::string> &words = {})
{
  double seconds = 0;
  INT_ nelem = 0;
  volume_oracle::Quality q;
  BenchSlivers slivers;
  std::uint64_t hash = 0;
  std::vector<long> angle_bins(36, 0), ratio_bins(20, 0);
  for (auto _ : state) {
    BenchGrid g(s);
    const double t0 = bench_seconds();
    std::vector<std::string> args{"mmsg=0"};
    args.insert(args.end(), words.begin(), words.end());
    args.insert(args.end(), bench_extra_words().begin(), bench_extra_words().end());
    const int status = g.run(args);
    seconds = bench_seconds() - t0;
    if (status != 0) {
      // The mesher's own message names the failure; the program's status
      // says there was one.
      bench_run_failed() = true;
      state.SkipWithError("the run failed");
      return;
    }
    nelem = g.nelem;
    hash = bench_grid_hash(g.nnode, g.x, g.nelem, g.iniel);
    q = volume_oracle::tet_quality(g.nelem, g.iniel, g.x);
    slivers = BenchSlivers();
    for (INT_ e = 1; e <= g.nelem; ++e) {
      const INT_ *n = g.iniel + 4 * e;
      double c[6];
      ru3_tet_dh_ang_w(n[0], n[1], n[2], n[3], c, g.x);
      double lo = 180, hi = 0;
      for (const double ci : c) {
        const double a = std::acos(std::clamp(ci, -1.0, 1.0)) * 180.0 / M_PI;
        lo = std::min(lo, a);
        hi = std::max(hi, a);
        ++angle_bins[std::min(35, static_cast<int>(a / 5.0))];
      }
      for (int k = 0; k < 3; ++k)
        slivers.below[k] += lo < 5.0 * (k + 1);
      slivers.above165 += hi > 165.0;
      if (lo < 15.0 && std::max({n[0], n[1], n[2], n[3]}) <= s.nnode)
        ++slivers.on_surface;
      const double r =
          volume_oracle::ora_radius_ratio(volume_oracle::ora_pt(g.x, n[0]), volume_oracle::ora_pt(g.x, n[1]),
                                          volume_oracle::ora_pt(g.x, n[2]), volume_oracle::ora_pt(g.x, n[3]));
      ++ratio_bins[std::clamp(static_cast<int>(r / 0.05), 0, 19)];
    }
  }
  state.counters["h"] = h;
  state.counters["tets"] = static_cast<double>(nelem);
  state.counters["tets_per_s"] = static_cast<double>(nelem) / seconds;
  state.counters["us_per_tet"] = 1e6 * seconds / static_cast<double>(nelem);
  state.counters["rss_bytes_per_tet"] = bench_peak_rss_bytes() / static_cast<double>(nelem);
  state.counters["dihedral_min"] = q.dihedral_min;
  state.counters["dihedral_max"] = q.dihedral_max;
  state.counters["ratio_mean"] = q.ratio_mean;
  std::printf("h %.4f: %d tetrahedra in %.2f s, grid hash %016llx\n", h, static_cast<int>(nelem), seconds,
              static_cast<unsigned long long>(hash));
  std::printf("dihedral angle min %.2f max %.2f, radius ratio mean %.4f\n", q.dihedral_min, q.dihedral_max,
              q.ratio_mean);
  std::printf("elements below 5, 10, 15 degrees: %ld %ld %ld (above 165: %ld; below 15 with all nodes on "
              "the input surface: %ld)\n",
              slivers.below[0], slivers.below[1], slivers.below[2], slivers.above165, slivers.on_surface);
  std::printf("dihedral angle histogram (5 degree bins):");
  for (const long c : angle_bins)
    std::printf(" %ld", c);
  std::printf("\nradius ratio histogram (0.05 bins):");
  for (const long c : ratio_bins)
    std::printf(" %ld", c);
  std::printf("\n");
  // The phases' shares: a second run with the routine timers on.
  BenchGrid g(s);
  bench_lines().clear();
  ug_register_message(&bench_hook);
  std::vector<std::string> timed{"mmsg=0", "cpu_timer=1"};
  timed.insert(timed.end(), words.begin(), words.end());
  timed.insert(timed.end(), bench_extra_words().begin(), bench_extra_words().end());
  (void)g.run(timed); // prints the timer lines; its status was seen above
  ug_register_message(nullptr);
  bench_shares(bench_lines());
}

void BM_SphereInBox(benchmark::State &state)
{
  const double h = bench_h * std::pow(10.0, -static_cast<double>(state.range(0)) / 3.0);
  if (state.range(0) > 0 && bench_mem_available_gb() < 12.0) {
    const std::string why = ug_sprintf("1e7 skipped: MemAvailable %.0f GB", bench_mem_available_gb());
    std::printf("%s\n", why.c_str());
    state.SkipWithError(why.c_str());
    return;
  }
  bench_case(state, bench_surface(h), h);
}
BENCHMARK(BM_SphereInBox)->DenseRange(-1, 1)->Iterations(1)->Unit(benchmark::kSecond);

// Strongly graded spacing: the sphere's trias about 0.033 long (an icosphere
// refined five times), the box's sides split into n x n squares of two trias
// (spacing 10 / n: 1 and 2), the field graded between (about 20,000 boundary
// trias).
void BM_GradedSphereInBox(benchmark::State &state)
{
  const int n = static_cast<int>(state.range(0));
  bench_case(state, volume_fixtures::sphere_in_box(5, n), 10.0 / n);
}
BENCHMARK(BM_GradedSphereInBox)->Arg(10)->Arg(5)->Iterations(1)->Unit(benchmark::kSecond);

// The inside of a sphere of radius 1 at uniform spacing 0.0123 (argument 99:
// the geodesic sphere of frequency 99, 196,020 trias; 25 and 50 the same
// sphere at a quarter and a half of the frequency), no box, meshed without
// field points ("ngen=0": the initial grid, then the quality phases). All
// its nodes lie on one sphere: the Delaunay test of a boundary node against
// an element of four others is a tie; once the tolerance is fine enough the
// rounding of those ties floods a node's cavity, and the insertion then
// makes the cavity again with the ties kept out (the timer summary gives
// the cavity elements and the walk steps per node). At frequency 50 the
// time goes about a third to the initial grid, two fifths to the
// reconnection of the quality passes (elements of four boundary nodes,
// flat by the thousand; the same code is half of BM_SphereInBox/-1) and the
// rest to the closing step for the flat elements left (relocation of their
// nodes, the apex rounds). Filter "BM_SphereInside/99" to run frequency 99;
// a bare start runs frequency 50.
void BM_SphereInside(benchmark::State &state)
{
  const int n = static_cast<int>(state.range(0));
  bench_case(state, volume_fixtures::geodesic_sphere(n), 0.0123 * 99.0 / n, {"ngen=0"});
}
BENCHMARK(BM_SphereInside)->Arg(25)->Arg(50)->Arg(99)->Iterations(1)->Unit(benchmark::kSecond);

// The program proper (main adds the signal and the memory handling).
int bench_main(int argc, char **argv)
{
  // --molv3_words="..." is taken out first (its words split at blanks); any
  // other argument goes to the benchmark library as given (a filter, a
  // listing, an output format): only a start without them spawns the cases,
  // each with the same mesher words.
  const std::string flag = "--molv3_words=";
  std::string words_arg;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind(flag, 0) == 0) {
      words_arg = a;
      for (std::size_t at = flag.size(); at < a.size();) {
        const std::size_t end = std::min(a.find(' ', at), a.size());
        if (end > at)
          bench_extra_words().push_back(a.substr(at, end - at));
        at = end + 1;
      }
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  argv[argc] = nullptr;
  if (argc > 1) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return bench_run_failed() ? 1 : 0;
  }
  // Each case in a fresh process: this program again, with a filter. A case
  // whose run failed makes the whole benchmark fail.
  bool failed = false;
  for (const char *which : {"BM_GradedSphereInBox/10/", "BM_GradedSphereInBox/5/", "BM_SphereInBox/-1/",
                            "BM_SphereInBox/0/", "BM_SphereInBox/1/", "BM_SphereInside/50/"}) {
    std::string self = "/proc/self/exe", filter = std::string("--benchmark_filter=") + which;
    char *child_argv[] = {self.data(), filter.data(), words_arg.empty() ? nullptr : words_arg.data(),
                          nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, child_argv, environ) != 0)
      return 1;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0)
      failed = true;
  }
  return failed ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  // Memory the run cannot get (a tight ulimit -v) ends it with a word and
  // status 1, not an abort.
  try {
    return bench_main(argc, argv);
  } catch (const std::bad_alloc &) {
    std::fflush(stdout);
    std::fprintf(stderr, "molv3_bench: out of memory\n");
  }
  return 1;
}
