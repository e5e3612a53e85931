// Planar mesher demonstration: meshes three domains given as plain text
// boundary files, with triangles and with quads, writes each grid as a
// planar UGRID file and prints counts and a quality summary.
//
// Usage: planar_demo [data folder]   (default: demo/data below the working
// folder's parent, as scripts/main.sh runs it in out/). It first writes
// naca0012_box.txt into the working folder (a NACA 0012 section of chord 1
// in the box [-5, 6] x [-5, 5]), then reads square_hole.txt and l_shape.txt
// from the data folder and naca0012_box.txt from the working folder.
//
// Boundary file (planar_boundary_file.h): '#' lines are comments; "nodes
// N", then N lines "x y"; then one line per boundary loop "loop ID k i1 ...
// ik" (1-based node numbers, the closing edge implied, either orientation).
#include "molv2.h"
#include "planar_boundary_file.h"
#include "planar_oracle.h"
#include "ru3_file.h"
#include "ug.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug_atomic_file.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using Boundary = planar_fixtures::Domain;

// NACA 00xx section (chord 1, closed trailing edge, cosine clustering) in
// the box [-5, 6] x [-5, 5], written whole or not at all (errno holds the
// reason of a failure).
bool write_naca_box(const std::string &name, double thickness, int n_half, int per_side)
{
  std::ostringstream out;
  auto t = [&](double x) {
    return 5.0 * thickness *
           (0.2969 * std::sqrt(x) - 0.1260 * x - 0.3516 * x * x + 0.2843 * x * x * x -
            0.1036 * x * x * x * x);
  };
  std::vector<std::pair<double, double>> box, section;
  const double corner[4][2] = {{-5, -5}, {6, -5}, {6, 5}, {-5, 5}};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < per_side; ++k) {
      const double s = static_cast<double>(k) / per_side;
      box.emplace_back(corner[c][0] + s * (corner[(c + 1) % 4][0] - corner[c][0]),
                       corner[c][1] + s * (corner[(c + 1) % 4][1] - corner[c][1]));
    }
  // Trailing edge, upper surface forward, leading edge, lower surface back;
  // the closed trailing edge makes the thickness there exactly 0.
  const double closing = t(1.0);
  for (int k = 0; k < 2 * n_half; ++k) {
    const bool upper = k < n_half;
    const int j = upper ? k : k - n_half;
    const double x =
        upper ? 0.5 * (1.0 + std::cos(M_PI * j / n_half)) : 0.5 * (1.0 - std::cos(M_PI * j / n_half));
    const double y = t(x) - closing * x;
    section.emplace_back(x, upper ? y : -y);
  }
  out << "# NACA 0012 section (chord 1, closed trailing edge, " << 2 * n_half
      << " cosine-clustered points) in the box [-5, 6] x [-5, 5] (" << per_side << " points per side).\n";
  out << "nodes " << box.size() + section.size() << "\n";
  out.precision(17);
  for (const auto &p : box)
    out << p.first << " " << p.second << "\n";
  for (const auto &p : section)
    out << p.first << " " << p.second << "\n";
  out << "loop 1 " << box.size();
  for (std::size_t i = 1; i <= box.size(); ++i)
    out << " " << i;
  out << "\nloop 2 " << section.size();
  for (std::size_t i = 1; i <= section.size(); ++i)
    out << " " << box.size() + i;
  out << "\n";
  const std::string text = out.str();
  return ug_write_file_atomic(name, text.data(), text.size());
}

template <class T> T *counted(const std::vector<T> &v)
{
  INT_ error = 0;
  T *p = ug_alloc_array<T>(&error, v.size());
  if (p)
    std::copy(v.begin(), v.end(), p);
  return p;
}

// One run of the mesher on the boundary; the caller frees the arrays.
struct Grid {
  INT_ nbe = 0, nnode = 0, nquad = 0, ntria = 0;
  INT_ *bc = nullptr, *id = nullptr, *err = nullptr, *edge = nullptr, *quad = nullptr, *tria = nullptr;
  double *xy = nullptr;
  Grid() = default;
  Grid(const Grid &) = delete;
  Grid &operator=(const Grid &) = delete;
  ~Grid()
  {
    for (INT_ *p : {bc, id, err, edge, quad, tria})
      ug_free(p);
    ug_free(xy);
  }
};

int mesh(const Boundary &b, std::vector<std::string> words, Grid &g)
{
  g.nbe = b.nbedge, g.nnode = b.nnode;
  g.bc = counted(std::vector<INT_>(static_cast<std::size_t>(b.nbedge) + 1, 0));
  g.id = counted(b.id);
  g.edge = counted(b.edge);
  g.xy = counted(b.xy);
  words.insert(words.begin(), "");
  std::vector<char *> argv;
  for (std::string &w : words)
    argv.push_back(w.data());
  INT_ nbg_be = 0, nbg_node = 0, nbg_tria = 0, nsrc = 0;
  INT_ *bg_id = nullptr, *bg_edge = nullptr, *bg_tria = nullptr;
  double *bg_df = nullptr, *bg_met = nullptr, *bg_xy = nullptr, *src_df = nullptr, *src_met = nullptr,
         *src_xy = nullptr;
  return molv2_grid_generator(static_cast<INT_>(argv.size()), argv.data(), 0, &g.nbe, &g.nnode, &g.nquad,
                              &g.ntria, &nbg_be, &nbg_node, &nbg_tria, &nsrc, &g.bc, &g.id, &g.err, &g.edge,
                              &g.quad, &g.tria, &bg_id, &bg_edge, &bg_tria, nullptr, &g.xy, &bg_df, &bg_met,
                              &bg_xy, &src_df, &src_met, &src_xy);
}

int demonstrate(const std::string &name, const Boundary &b)
{
  // The target spacing: the boundary spacing spread over the boundary
  // triangulation, as the mesher starts from it.
  Grid coarse;
  if (const int st = mesh(b, {"mmsg=0", "ngen=0", "nqual=0"}, coarse); st != 0)
    return st;
  std::vector<INT_> work(static_cast<std::size_t>(coarse.nnode) + 1);
  std::vector<double> h0(static_cast<std::size_t>(coarse.nnode) + 1);
  ug2_df(coarse.nbe, coarse.nnode, coarse.edge, work.data(), coarse.xy, h0.data(), 1.0);
  const INT_ estimate = ug2_nelem_est(0, coarse.ntria, coarse.tria, h0.data(), coarse.xy);
  const planar_oracle::Triangulation c{coarse.ntria, coarse.nnode, coarse.tria, coarse.xy};

  for (int quad = 0; quad < 2; ++quad) {
    Grid g;
    std::vector<std::string> words{"mmsg=0"};
    if (quad)
      words.push_back("-quad");
    if (const int st = mesh(b, words, g); st != 0)
      return st;
    const std::string file = name + (quad ? "_quad" : "") + ".b8.ugrid";
    if (const int st = ug2_write_grid_file(file, 0, g.nbe, g.nnode, g.nquad, g.ntria, g.edge, nullptr, g.id,
                                           g.quad, g.tria, g.xy, nullptr, nullptr);
        st != 0)
      return st;
    std::vector<double> h(static_cast<std::size_t>(g.nnode) + 1);
    for (INT_ v = 1; v <= g.nnode; ++v)
      h[v] = planar_oracle::target_spacing(c, h0, g.xy[2 * v], g.xy[2 * v + 1]);
    const planar_oracle::Triangulation t{g.ntria, g.nnode, g.tria, g.xy};
    double lo = 0.0, hi = 0.0;
    planar_oracle::angles(t, &lo, &hi);
    const planar_oracle::Summary s = planar_oracle::summarize(t, g.nquad, g.quad, h);
    std::printf("PLANAR DEMO: %-16s %-5s nodes %7d trias %7d quads %7d -> %s\n", name.c_str(),
                quad ? "quad" : "tria", static_cast<int>(g.nnode), static_cast<int>(g.ntria),
                static_cast<int>(g.nquad), file.c_str());
    if (g.ntria > 0)
      std::printf(
          "PLANAR DEMO:   triangle angles %.1f .. %.1f degrees, %.2f %% of triangles with all >= 30\n", lo,
          hi, 100.0 * s.share_30);
    std::printf("PLANAR DEMO:   edge / spacing mean %.2f min %.2f max %.2f, elements / estimate %.2f\n",
                s.edge_mean, s.edge_min, s.edge_max,
                estimate > 0 ? (g.ntria + 2.0 * g.nquad) / static_cast<double>(estimate) : 0.0);
    if (g.nquad > 0)
      std::printf("PLANAR DEMO:   quad angles %.1f .. %.1f degrees, quads cover %.1f %% of the area\n",
                  s.quad_min, s.quad_max, 100.0 * s.quad_area);
  }
  return 0;
}

} // namespace

int main(int argc, char **argv)
{
  // A write past a file-size limit (ulimit -f) then fails with EFBIG and is
  // reported with the file and the reason, instead of ending the program
  // without a word and leaving its temporary file.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::filesystem::path data = argc > 1
                                         ? std::filesystem::path(argv[1])
                                         : std::filesystem::current_path().parent_path() / "demo" / "data";
  ug_set_case_name("planar_demo");
  std::printf("PLANAR DEMO: planar triangle and quad meshing of three domains\n");
  if (!write_naca_box("naca0012_box.txt", 0.12, 100, 40)) {
    std::fprintf(stderr, "planar_demo: cannot write naca0012_box.txt: %s\n", std::strerror(errno));
    return 1;
  }
  const std::pair<std::string, std::string> inputs[] = {{"square_hole", (data / "square_hole.txt").string()},
                                                        {"l_shape", (data / "l_shape.txt").string()},
                                                        {"naca0012_box", "naca0012_box.txt"}};
  for (const auto &[name, file] : inputs) {
    Boundary b;
    if (const std::string bad = planar_boundary_file::read(file, b); !bad.empty()) {
      std::fprintf(stderr, "planar_demo: %s\n", bad.c_str());
      return 1;
    }
    if (const int st = demonstrate(name, b); st != 0) {
      std::fprintf(stderr, "planar_demo: %s: %s failed with status %d\n", file.c_str(), name.c_str(), st);
      return 1;
    }
  }
  std::printf("PLANAR DEMO: all grids written\n");
  return 0;
}
