// Discrete models for the automatic-spacing tests: kernel bodies (a sampled
// sphere, the kernel's box tessellation) scaled, moved and put together as
// one discrete input, each body keeping its own surface ids. Runs of the
// whole mesher on them and the measures the tests read from the result.
#ifndef AUTO_MODELS_H
#define AUTO_MODELS_H

#include "dgeom.h"
#include "kernel_surface.h"
#include "molv4.h"
#include "molv4_geom.h"
#include "surface_run.h"
#include "ug_param.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

struct AutoModel {
  std::vector<double> x{0.0, 0.0, 0.0};
  std::vector<INT_> tri{0, 0, 0}, id{0};
  INT_ nid = 0;

  // Appends s with its coordinates scaled per axis and shifted, its ids
  // following the ids already taken.
  void add(const KernelSurface &s, const double scale[3], const double shift[3])
  {
    const INT_ base = static_cast<INT_>(x.size() / 3) - 1;
    for (INT_ n = 1; n <= s.nnode(); ++n)
      for (int c = 0; c < 3; ++c)
        x.push_back(s.x[3 * static_cast<std::size_t>(n) + c] * scale[c] + shift[c]);
    for (INT_ t = 1; t <= s.ntria(); ++t) {
      for (int c = 0; c < 3; ++c)
        tri.push_back(base + s.tri[3 * static_cast<std::size_t>(t) + c]);
      id.push_back(nid + s.id[static_cast<std::size_t>(t)]);
    }
    nid += s.nid();
  }
  int load() const { return load_disc_def(x, tri, id); }
};

namespace auto_models
{

// A sphere of the radius about the centre, sampled 32 x 16, 8 ids.
inline bool add_sphere(AutoModel &m, double r, const double centre[3])
{
  KernelSurface s;
  if (!kernel_surface::sampled(s, kernel_surface::Shape::Sphere, 32, 16, 4, 2, false))
    return false;
  const double scale[3] = {r, r, r};
  m.add(s, scale, centre);
  return true;
}

// The box [lo, lo + size] from the kernel's tessellation of a 2 x 1 x 0.5
// box, 6 ids.
inline bool add_box(AutoModel &m, const double lo[3], const double size[3], double maxlen)
{
  KernelSurface s;
  if (!kernel_surface::box_tess(s, maxlen))
    return false;
  const double scale[3] = {size[0] / 2.0, size[1] / 1.0, size[2] / 0.5};
  m.add(s, scale, lo);
  return true;
}

struct Run {
  int status = -1;
  std::string out;
  UG_Param_Struct *param = nullptr;
  Run() = default;
  Run(const Run &) = delete;
  Run &operator=(const Run &) = delete;
  ~Run()
  {
    ug_free_param(param);
    free_all_and_input();
  }
};

// Sets up the parameters and meshes the model (everything before the
// generation stays for the caller to inspect until the Run ends).
inline void run(Run &r, const AutoModel &m, std::vector<std::string> words)
{
  if (dgeom_get_data_struct()) {
    EXPECT_EQ(dgeom_data_free(1), 0);
  }
  words.insert(words.begin(), "geom_type=2");
  Argv a(words);
  ASSERT_EQ(molv4_setup_param(0, 0, a.argc, a.get(), &r.param), 0);
  ASSERT_EQ(m.load(), 0);
  const CapturedOutput c = capture_output([&] { r.status = molv4_setup_and_grid_gen(1, r.param); });
  r.out = c.out + c.err;
}

// Mean edge length of the generated grids of the definitions whose ids the
// predicate accepts, over their trias' edges (each shared edge once per
// definition).
template <class Pred> double mean_edge(Pred accept, INT_ *count = nullptr)
{
  double sum = 0.0;
  INT_ n = 0;
  for (INT_ k = 1; k < dgeom_get_ndef(); ++k) {
    INT_ idef, idefc, itype, st, index = k, ne, nf, nn, *idefibf, *idibe, *inibe, *inibf, *qmap;
    double *u, *x;
    dgeom_def_get_info(k, &idef, &idefc, &itype, &st);
    if (!accept(idef))
      continue;
    EXPECT_EQ(dgeom_def_get_gen(idef, &index, &ne, &nf, &nn, &idefibf, &idibe, &inibe, &inibf, &qmap, &u, &x),
              0);
    for (INT_ t = 1; t <= nf; ++t)
      for (int c = 0; c < 3; ++c) {
        const INT_ a = inibf[3 * t + c], b = inibf[3 * t + (c + 1) % 3];
        if (a > b)
          continue; // each interior edge once (its other tria has b, a)
        const double *p = x + 3 * a, *q = x + 3 * b;
        sum += std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                         (p[2] - q[2]) * (p[2] - q[2]));
        ++n;
      }
  }
  if (count)
    *count = n;
  return n ? sum / static_cast<double>(n) : 0.0;
}

} // namespace auto_models

#endif
