// A tetrahedral grid held in the volume mesher's records, for the tests and
// benchmarks of node insertion and reconnection (no GoogleTest here).
//
// KernelGrid takes a tet grid (nodes, positive tetrahedra), builds its
// neighbours, creates the grid record with molv3_malloc_gg and a work record
// of the insertion phase, and frees everything at the end. Settings are given
// as option words ("nmnrealloc=100").
#ifndef MOLV3_KERNEL_FIXTURES_H
#define MOLV3_KERNEL_FIXTURES_H

#include "molv3_gg.h"
#include "molv3_internal.h"
#include "tet_grid_fixtures.h"
#include "ug_param.h"
#include "volume_oracle.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace kernel_fixtures
{

// Neighbours across faces (entry k across the face opposite node k, 0 none).
// False when a face has more than two elements.
inline bool build_neighbours(INT_ ntet, const INT_ *tet, INT_ *ieliel)
{
  std::map<std::array<INT_, 3>, std::pair<INT_, int>> open;
  for (INT_ e = 1; e <= ntet; ++e)
    for (int k = 0; k < 4; ++k) {
      ieliel[4 * e + k] = 0;
      std::array<INT_, 3> key;
      int m = 0;
      for (int i = 0; i < 4; ++i)
        if (i != k)
          key[m++] = tet[4 * e + i];
      std::sort(key.begin(), key.end());
      auto it = open.find(key);
      if (it == open.end()) {
        open.emplace(key, std::make_pair(e, k));
        continue;
      }
      const auto [f, j] = it->second;
      if (f < 0)
        return false;
      ieliel[4 * e + k] = f;
      ieliel[4 * f + j] = e;
      it->second = {-1, 0};
    }
  return true;
}

struct KernelGrid {
  UG_Param_Struct *param = nullptr;
  MOLV3_GG_Struct *gg = nullptr;
  MOLV3_Work_Struct *w = nullptr;
  int status = 0;

  // Room for extra_nodes more nodes is made in both records (nodes appended
  // by the caller).
  KernelGrid(const fixtures::TetGrid &g, const std::string &words, INT_ extra_nodes = 0,
             INT_ type = MOLV3_WORK_INSERT)
  {
    INT_ argc = 0;
    char **argv = nullptr;
    status = static_cast<int>(ug_add_list_arg(words.c_str(), &argc, &argv));
    if (!status)
      status = molv3_setup_param(0, argc, argv, &param);
    ug_free_argv(argv);
    if (status)
      return;
    INT_ e = 0;
    INT_ *ierribf = nullptr, *iniel = ug_alloc_array<INT_>(&e, ug_entries(g.ntet + 1, 4));
    double *df = ug_alloc_array<double>(&e, ug_entries(g.nnode + 1)), *df2 = nullptr, *met = nullptr;
    double *x = ug_alloc_array<double>(&e, ug_entries(g.nnode + 1, 3));
    std::copy(g.tet.begin(), g.tet.end(), iniel);
    std::copy(g.xyz.begin(), g.xyz.end(), x);
    std::fill(df, df + g.nnode + 1, 1.0);
    status = molv3_malloc_gg(1, 0, 0, g.ntet, g.nnode, 0, 0, 0, nullptr, nullptr, &ierribf, nullptr, &iniel,
                             nullptr, nullptr, nullptr, nullptr, &df, &df2, &met, &x, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr, &gg, param);
    if (status) {
      for (void *p : {static_cast<void *>(ierribf), static_cast<void *>(iniel), static_cast<void *>(df),
                      static_cast<void *>(df2), static_cast<void *>(met), static_cast<void *>(x)})
        ug_free(p);
      return;
    }
    build_neighbours(g.ntet, gg->iniel, gg->ieliel);
    if (extra_nodes > 0)
      status = molv3_realloc_gg(0, 0, 0, g.nnode + extra_nodes, gg);
    if (!status)
      status = molv3_malloc_work(0, type, gg, &w, param);
  }
  ~KernelGrid()
  {
    molv3_free_work(1, w);
    if (gg) {
      ug_free(gg->x);
      ug_free(gg->iniel);
      ug_free(gg->ierribf);
      molv3_free_gg(1, 1, 0, 1, 1, gg);
    }
    ug_free_param(param);
  }
  KernelGrid(const KernelGrid &) = delete;
  KernelGrid &operator=(const KernelGrid &) = delete;

  volume_oracle::Grid view() const
  {
    volume_oracle::Grid v;
    v.nnode = gg->nnode;
    v.x = gg->x;
    v.ntet = gg->nelem;
    v.tet = gg->iniel;
    return v;
  }
  // Appends a node (coordinates, spacing 1) and returns its number; the
  // records must have room (extra_nodes).
  INT_ add_node(double a, double b, double c)
  {
    const INT_ n = ++gg->nnode;
    gg->x[3 * n] = a, gg->x[3 * n + 1] = b, gg->x[3 * n + 2] = c;
    gg->df[n] = 1.0;
    return n;
  }
};

// Deterministic uniform numbers in [0, 1) (a 64-bit linear congruential
// generator), the same on every platform.
struct KernelRandom {
  std::uint64_t s;
  explicit KernelRandom(std::uint64_t seed) : s(seed) {}
  double next()
  {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
};

} // namespace kernel_fixtures

#endif
