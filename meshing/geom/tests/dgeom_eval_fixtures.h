// Small surfaces for the evaluation and gluing tests: structured grids of
// trias over a u,v square, mapped to x,y,z by a function, installed as
// definitions of the database.
#ifndef DGEOM_EVAL_FIXTURES_H
#define DGEOM_EVAL_FIXTURES_H

#include <functional>
#include <vector>

#include "dgeom_eval.h"
#include "dgeom_test_util.h"

// An n x m grid of cells over [0,1]^2, two trias per cell, counter-clockwise
// in u,v, boundary nodes numbered first (counter-clockwise from (0,0)),
// boundary edges in the same loop order.
struct Grid {
  INT_ nnode = 0, nbface = 0, nbedge = 0;
  std::vector<INT_> inibf{0, 0, 0}, inibe{0, 0}, idibf{0}, idibe{0};
  std::vector<double> u{0, 0}, x{0, 0, 0};

  Grid(INT_ n, INT_ m, const std::function<void(double, double, double *)> &map)
  {
    std::vector<INT_> id((n + 1) * (m + 1), 0);
    auto at = [&](INT_ i, INT_ j) -> INT_ & { return id[j * (n + 1) + i]; };
    auto add = [&](INT_ i, INT_ j) {
      const double uu = double(i) / n, vv = double(j) / m;
      double p[3];
      map(uu, vv, p);
      u.push_back(uu), u.push_back(vv);
      x.insert(x.end(), p, p + 3);
      at(i, j) = ++nnode;
    };
    std::vector<std::pair<INT_, INT_>> loop;
    for (INT_ i = 0; i < n; ++i)
      loop.push_back({i, 0});
    for (INT_ j = 0; j < m; ++j)
      loop.push_back({n, j});
    for (INT_ i = n; i > 0; --i)
      loop.push_back({i, m});
    for (INT_ j = m; j > 0; --j)
      loop.push_back({0, j});
    for (auto [i, j] : loop)
      add(i, j);
    for (INT_ j = 1; j < m; ++j)
      for (INT_ i = 1; i < n; ++i)
        add(i, j);
    for (std::size_t k = 0; k < loop.size(); ++k) {
      auto [i0, j0] = loop[k];
      auto [i1, j1] = loop[(k + 1) % loop.size()];
      inibe.push_back(at(i0, j0)), inibe.push_back(at(i1, j1));
      idibe.push_back(0);
      ++nbedge;
    }
    for (INT_ j = 0; j < m; ++j)
      for (INT_ i = 0; i < n; ++i) {
        const INT_ a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
        for (INT_ t : {a, b, c, a, c, d})
          inibf.push_back(t);
        idibf.push_back(1), idibf.push_back(1);
        nbface += 2;
      }
  }

  template <class T> static T *counted(const std::vector<T> &v)
  {
    INT_ err = 0;
    T *a = ug_alloc_array<T>(&err, v.size());
    std::copy(v.begin(), v.end(), a);
    return a;
  }

  // Installs the grid as the surface of an existing definition.
  void install(INT_ idef, bool edge_ids = false) const
  {
    INT_ index = -1;
    INT_ *e_ids = edge_ids ? counted(idibe) : nullptr, *e = counted(inibe), *f = counted(inibf),
         *f_ids = counted(idibf);
    double *uu = counted(u), *xx = counted(x);
    INT_ itype;
    ASSERT_EQ(dgeom_def_get_itype(idef, &index, &itype), 0);
    if (itype == DGEOM_COMPOSITE || itype == DGEOM_GLUE_ONLY) {
      // Composites fill their own arrays.
      INT_ *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
      double *g = nullptr, *h = nullptr;
      ASSERT_EQ(dgeom_def_reset(idef, &index, nbedge, nbface, nnode, &a, &b, &c, &d, &g, &h), 0);
      std::copy(inibe.begin(), inibe.end(), b);
      std::copy(inibf.begin(), inibf.end(), c);
      std::copy(idibf.begin(), idibf.end(), d);
      std::copy(u.begin(), u.end(), g);
      std::copy(x.begin(), x.end(), h);
      ug_free(e_ids), ug_free(e), ug_free(f), ug_free(f_ids), ug_free(uu), ug_free(xx);
      return;
    }
    ASSERT_EQ(dgeom_def_reset(idef, &index, nbedge, nbface, nnode, edge_ids ? &e_ids : nullptr, &e, &f,
                              &f_ids, &uu, &xx),
              0);
    if (itype == DGEOM_CAD) {
      ASSERT_EQ(dgeom_def_set_gen(idef, &index, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr),
                0);
    }
  }
};

// Creates a definition and installs a grid on it.
inline void make_def(INT_ idef, INT_ idefc, INT_ itype, const Grid &g, bool edge_ids = false)
{
  INT_ index = -1;
  ASSERT_EQ(dgeom_def_set(idef, &index, idefc, itype), 0);
  ASSERT_EQ(dgeom_def_set_ibc(idef, &index, 1), 0); // solid wall
  g.install(idef, edge_ids);
}

#endif
