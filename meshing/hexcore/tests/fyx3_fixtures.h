// Fixtures of the interior-core tests and benchmark: box surfaces with an
// inner cube or sphere, split-cube tetrahedral grids standing in for the
// tetrahedral mesher's search and background grids, and a run of
// fyx3_mesh_generator that owns every array it hands over.
//
// All arrays are 1-based like the library's.
#ifndef FYX3_FIXTURES_H
#define FYX3_FIXTURES_H

#include "dftr3.h"
#include "fyx3.h"
#include "ru3.h"
#include "ru3_vgrid.h"
#include "tet_grid_fixtures.h"
#include "ug.h"
#include "ug_param.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace fyx3_fix
{

// A tria surface; normals of the trias point into the domain.
struct Surface {
  std::vector<double> x{0, 0, 0};
  std::vector<INT_> tri{0, 0, 0};
  std::vector<INT_> id{0};
  INT_ nnode = 0, ntri = 0;
  std::map<std::array<long long, 3>, INT_> index;

  INT_ node(double a, double b, double c)
  {
    const std::array<long long, 3> key{std::llround(a * 1e6), std::llround(b * 1e6), std::llround(c * 1e6)};
    auto it = index.find(key);
    if (it != index.end())
      return it->second;
    x.insert(x.end(), {a, b, c});
    index[key] = ++nnode;
    return nnode;
  }
  void add(INT_ a, INT_ b, INT_ c, INT_ surf_id)
  {
    tri.insert(tri.end(), {a, b, c});
    id.push_back(surf_id);
    ++ntri;
  }
  // The six faces of the axis box [lo, hi]^3 in m x m squares, normals
  // pointing inward (inward = true) or outward.
  void add_box(double lo, double hi, int m, bool inward, INT_ first_id)
  {
    const double h = (hi - lo) / m;
    for (int axis = 0; axis < 3; ++axis)
      for (int side = 0; side < 2; ++side) {
        const double w = side == 0 ? lo : hi;
        const int a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
        // (a1, a2, axis) is right-handed: the normal u x v points along +axis.
        const bool along_plus = (side == 0) == inward;
        for (int i = 0; i < m; ++i)
          for (int j = 0; j < m; ++j) {
            INT_ c[4];
            const int di[4] = {0, 1, 1, 0}, dj[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; ++k) {
              double p[3];
              p[axis] = w;
              p[a1] = lo + (i + di[k]) * h;
              p[a2] = lo + (j + dj[k]) * h;
              c[k] = node(p[0], p[1], p[2]);
            }
            const INT_ sid = first_id + axis * 2 + side;
            if (along_plus) {
              add(c[0], c[1], c[2], sid);
              add(c[0], c[2], c[3], sid);
            } else {
              add(c[0], c[2], c[1], sid);
              add(c[0], c[3], c[2], sid);
            }
          }
      }
  }
  // A sphere of radius R at c from a refined octahedron, normals outward
  // (away from its centre: into the domain around it).
  void add_sphere(double cx, double cy, double cz, double R, int refine, INT_ sid)
  {
    std::vector<std::array<double, 3>> v{{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<std::array<int, 3>> f{{0, 2, 4}, {2, 1, 4}, {1, 3, 4}, {3, 0, 4},
                                      {2, 0, 5}, {1, 2, 5}, {3, 1, 5}, {0, 3, 5}};
    for (int r = 0; r < refine; ++r) {
      std::map<std::pair<int, int>, int> mid;
      auto midpoint = [&](int a, int b) {
        const auto key = std::minmax(a, b);
        auto it = mid.find(key);
        if (it != mid.end())
          return it->second;
        std::array<double, 3> p;
        for (int d = 0; d < 3; ++d)
          p[d] = 0.5 * (v[a][d] + v[b][d]);
        const double n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (double &c : p)
          c /= n;
        v.push_back(p);
        mid[key] = static_cast<int>(v.size()) - 1;
        return static_cast<int>(v.size()) - 1;
      };
      std::vector<std::array<int, 3>> g;
      for (const auto &t : f) {
        const int a = midpoint(t[0], t[1]), b = midpoint(t[1], t[2]), c = midpoint(t[2], t[0]);
        g.push_back({t[0], a, c});
        g.push_back({t[1], b, a});
        g.push_back({t[2], c, b});
        g.push_back({a, b, c});
      }
      f = g;
    }
    std::vector<INT_> id(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
      id[i] = node(cx + R * v[i][0], cy + R * v[i][1], cz + R * v[i][2]);
    for (const auto &t : f)
      add(id[t[0]], id[t[1]], id[t[2]], sid);
  }
};

// The box [0, L]^3 cut into n^3 cubes of 6 tetrahedra, the tetrahedra of the
// cells inside [lo, hi]^3 numbered last; *ndomain gets how many come first.
inline fixtures::TetGrid split_cube_with_hole(int n, double L, double lo, double hi, INT_ *ndomain)
{
  fixtures::TetGrid g = fixtures::kuhn_cube(n, L);
  std::vector<INT_> inside, outside;
  for (INT_ e = 1; e <= g.ntet; ++e) {
    double c[3] = {0, 0, 0};
    for (int k = 0; k < 4; ++k)
      for (int d = 0; d < 3; ++d)
        c[d] += 0.25 * g.xyz[3 * g.tet[4 * e + k] + d];
    const bool in = c[0] > lo && c[0] < hi && c[1] > lo && c[1] < hi && c[2] > lo && c[2] < hi;
    (in ? inside : outside).push_back(e);
  }
  std::vector<INT_> tet{0, 0, 0, 0};
  for (const auto *list : {&outside, &inside})
    for (const INT_ e : *list)
      for (int k = 0; k < 4; ++k)
        tet.push_back(g.tet[4 * e + k]);
  g.tet = tet;
  *ndomain = static_cast<INT_>(outside.size());
  return g;
}

// A background spacing field over a tetrahedral grid, active while alive.
class Background
{
public:
  Background(const fixtures::TetGrid &grid, const std::function<double(double, double, double)> &spacing)
      : g_(grid)
  {
    df_.assign(static_cast<std::size_t>(g_.nnode) + 1, 0.0);
    for (INT_ i = 1; i <= g_.nnode; ++i)
      df_[i] = spacing(g_.xyz[3 * i], g_.xyz[3 * i + 1], g_.xyz[3 * i + 2]);
    dftr3_eval_free();
    INT_ m = 0, a = 0, b = 0;
    status_ = dftr3_eval_inl(0, DFTR3_MODE_BG, &m, &a, &b, g_.ntet, g_.nnode, 0, 0, &nbr_, g_.tet.data(),
                             df_.data(), nullptr, nullptr, nullptr, g_.xyz.data(), nullptr, nullptr, 0, 0,
                             nullptr, 0, 0, 0, 0, 1e-10, 1e-12);
  }
  ~Background()
  {
    dftr3_eval_free();
    ug_free(nbr_);
  }
  Background(const Background &) = delete;
  Background &operator=(const Background &) = delete;
  int status() const { return status_; }

private:
  fixtures::TetGrid g_;
  std::vector<double> df_;
  INT_ *nbr_ = nullptr;
  int status_ = 0;
};

template <class T> T *copy_array(const std::vector<T> &v)
{
  INT_ err = 0;
  T *p = ug_alloc_array<T>(&err, v.size());
  std::memcpy(p, v.data(), sizeof(T) * v.size());
  return p;
}

// One run of fyx3_mesh_generator on a surface and a search grid; owns every
// array before and after the call.
struct CoreRun {
  INT_ nbface = 0, ngroup = 0, nnode = 0, nquad = 0, nelem_srch = 0, nelem_srch_dom = 0;
  INT_ nbface_core = 0, nhex = 0, nnode_core = 0, nquad_core = 0;
  INT_ *ibcibf = nullptr, *idibf = nullptr, *iwrkbf = nullptr, *igrpbf = nullptr, *inibf = nullptr,
       *iniq = nullptr, *iqibf = nullptr, *irfibf = nullptr, *ieliel = nullptr, *iniel = nullptr,
       *idq = nullptr, *idt = nullptr, *iqt = nullptr, *inibfc = nullptr, *inielc8 = nullptr,
       *iniqc = nullptr;
  double *rnode = nullptr, *x = nullptr, *x_srch = nullptr, *xc = nullptr;
  INT_ nbface_in = 0, nnode_in = 0;

  CoreRun(const Surface &s, const fixtures::TetGrid &srch, INT_ ndomain)
  {
    nbface = nbface_in = s.ntri;
    nnode_in = s.nnode;
    ibcibf = copy_array(std::vector<INT_>(static_cast<std::size_t>(s.ntri) + 1, 1));
    idibf = copy_array(s.id);
    iwrkbf = copy_array(std::vector<INT_>(static_cast<std::size_t>(s.ntri) + 1, 0));
    inibf = copy_array(s.tri);
    iqibf = copy_array(std::vector<INT_>(static_cast<std::size_t>(s.ntri) + 1, 0));
    irfibf = copy_array(std::vector<INT_>(static_cast<std::size_t>(s.ntri) + 1, 0));
    x = copy_array(s.x);
    nelem_srch = srch.ntet;
    nelem_srch_dom = ndomain;
    iniel = copy_array(srch.tet);
    x_srch = copy_array(srch.xyz);
  }
  ~CoreRun()
  {
    for (INT_ *p : {ibcibf, idibf, iwrkbf, igrpbf, inibf, iniq, iqibf, irfibf, ieliel, iniel, idq, idt, iqt,
                    inibfc, inielc8, iniqc})
      ug_free(p);
    for (double *p : {rnode, x, x_srch, xc})
      ug_free(p);
    ru3_free_split_data();
  }
  CoreRun(const CoreRun &) = delete;
  CoreRun &operator=(const CoreRun &) = delete;

  int run(INT_ mmsg, UG_Param_Struct *param)
  {
    return fyx3_mesh_generator(mmsg, &nbface, &ngroup, &nnode, &nquad, &nelem_srch, &nelem_srch_dom,
                               &nbface_core, &nhex, &nnode_core, &nquad_core, &ibcibf, &idibf, &iwrkbf,
                               &igrpbf, &inibf, &iniq, &iqibf, &irfibf, &ieliel, &iniel, &idq, &idt, &iqt,
                               &inibfc, &inielc8, &iniqc, &rnode, &x, &x_srch, &xc, param);
  }
};

// A registry with the core's table and the given settings.
struct Params {
  UG_Param_Struct *p = nullptr;
  Params()
  {
    if (ug_malloc_param(&p) == 0)
      (void)fyx3_initialize_param(p); // checked by the table's own test
  }
  ~Params() { ug_free_param(p); }
  Params(const Params &) = delete;
  Params &operator=(const Params &) = delete;
  void set_int(const char *name, INT_ v) { (void)ug_set_int_param(name, v, p); }
  void set_double(const char *name, double v) { (void)ug_set_double_param(name, v, p); }
};

} // namespace fyx3_fix

#endif
