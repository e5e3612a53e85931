// Shared fixtures of the kernel tests: a context per test, primitives, and
// checks of loops (chaining, signed area in the face's parameter plane).
#ifndef GEXON_TEST_UTIL_H
#define GEXON_TEST_UTIL_H

#include "gexon.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <vector>

class KernelTest : public testing::Test
{
protected:
  void SetUp() override { ASSERT_EQ(GX_open(&context), GX_SUCCESS); }
  void TearDown() override { EXPECT_EQ(GX_close(context), GX_SUCCESS); }

  ego make(int stype, std::vector<double> data)
  {
    ego body = nullptr;
    EXPECT_EQ(GX_makeSolidBody(context, stype, data.data(), &body), GX_SUCCESS);
    return body;
  }
  ego box() { return make(GX_BOX, {0, 0, 0, 1, 2, 3}); }
  ego sphere() { return make(GX_SPHERE, {1, 2, 3, 2}); }
  ego cylinder() { return make(GX_CYLINDER, {0, 0, 0, 0, 0, 3, 1}); }
  ego cone() { return make(GX_CONE, {0, 0, 2, 0, 0, 0, 1}); }
  ego torus() { return make(GX_TORUS, {0, 0, 0, 0, 0, 1, 3, 1}); }

  ego context = nullptr;
};

// The entities of a class of a body, freed here.
inline std::vector<ego> topos(ego body, int oclass, ego ref = nullptr)
{
  int n = 0;
  ego *list = nullptr;
  EXPECT_EQ(GX_getBodyTopos(body, ref, oclass, &n, &list), GX_SUCCESS);
  std::vector<ego> out(list, list + n);
  GX_free(list);
  return out;
}

struct Children {
  int oclass = 0, mtype = 0;
  double limits[4] = {0, 0, 0, 0};
  std::vector<ego> kids;
  std::vector<int> senses;
};

inline Children topology(ego object)
{
  Children c;
  ego geom = nullptr, *kids = nullptr;
  int n = 0, *senses = nullptr;
  EXPECT_EQ(GX_getTopology(object, &geom, &c.oclass, &c.mtype, c.limits, &n, &kids, &senses), GX_SUCCESS);
  if (kids != nullptr)
    c.kids.assign(kids, kids + n);
  if (senses != nullptr)
    c.senses.assign(senses, senses + n);
  return c;
}

// Start and end node of an edge walked with the sense.
inline std::pair<ego, ego> walk_ends(ego edge, int sense)
{
  const Children e = topology(edge);
  ego a = e.kids.at(0), b = e.kids.size() > 1 ? e.kids[1] : e.kids[0];
  return sense > 0 ? std::make_pair(a, b) : std::make_pair(b, a);
}

// Signed area of a face loop in (u, v), from GX_getEdgeUV samples.
inline double loop_uv_area(ego face, ego loop)
{
  const Children l = topology(loop);
  std::vector<std::array<double, 2>> pts;
  for (size_t i = 0; i < l.kids.size(); ++i) {
    const Children e = topology(l.kids[i]);
    for (int k = 0; k < 16; ++k) {
      const double s = k / 16.0;
      const double t = l.senses[i] > 0 ? e.limits[0] + s * (e.limits[1] - e.limits[0])
                                       : e.limits[1] - s * (e.limits[1] - e.limits[0]);
      double uv[2];
      EXPECT_EQ(GX_getEdgeUV(face, l.kids[i], l.senses[i], t, uv), GX_SUCCESS);
      pts.push_back({uv[0], uv[1]});
    }
  }
  double a = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    const auto &p = pts[i], &q = pts[(i + 1) % pts.size()];
    a += p[0] * q[1] - q[0] * p[1];
  }
  return a / 2;
}

// Every loop of every face chains end to start, has its outer loop
// counter-clockwise and its holes clockwise in (u, v).
inline void expect_sound_loops(ego body)
{
  for (ego face : topos(body, GX_FACE)) {
    const Children f = topology(face);
    ASSERT_FALSE(f.kids.empty());
    for (size_t k = 0; k < f.kids.size(); ++k) {
      const Children l = topology(f.kids[k]);
      EXPECT_EQ(l.oclass, GX_LOOP);
      for (size_t i = 0; i < l.kids.size(); ++i) {
        const auto here = walk_ends(l.kids[i], l.senses[i]);
        const auto next = walk_ends(l.kids[(i + 1) % l.kids.size()], l.senses[(i + 1) % l.kids.size()]);
        EXPECT_EQ(here.second, next.first) << "loop " << k << " use " << i;
      }
      const double area = loop_uv_area(face, f.kids[k]);
      if (f.senses[k] > 0)
        EXPECT_GT(area, 0.0) << "outer loop of face " << GX_indexBodyTopo(body, face);
      else
        EXPECT_LT(area, 0.0) << "hole of face " << GX_indexBodyTopo(body, face);
    }
  }
}

// Global triangles of a complete tessellation, all faces together.
struct Soup {
  int npts = 0;
  std::vector<std::array<int, 3>> tris; // global numbers
  std::vector<std::array<double, 3>> xyz;
};

inline Soup global_triangles(ego tess)
{
  Soup s;
  ego body = nullptr;
  int state = 0;
  EXPECT_EQ(GX_statusTessBody(tess, &body, &state, &s.npts), 0);
  EXPECT_EQ(state, 1);
  s.xyz.resize(s.npts + 1);
  for (int g = 1; g <= s.npts; ++g) {
    int pt = 0, pi = 0;
    EXPECT_EQ(GX_getGlobal(tess, g, &pt, &pi, s.xyz[g].data()), GX_SUCCESS);
  }
  const int nface = static_cast<int>(topos(body, GX_FACE).size());
  for (int f = 1; f <= nface; ++f) {
    int np = 0, nt = 0;
    const double *xyz, *uv;
    const int *pt, *pi, *tris, *tric;
    EXPECT_EQ(GX_getTessFace(tess, f, &np, &xyz, &uv, &pt, &pi, &nt, &tris, &tric), GX_SUCCESS);
    for (int t = 0; t < nt; ++t) {
      std::array<int, 3> g;
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(GX_localToGlobal(tess, f, tris[3 * t + k], &g[k]), GX_SUCCESS);
      s.tris.push_back(g);
    }
  }
  return s;
}

// Every side used by exactly two triangles in opposite directions, no
// repeated corner; answers the enclosed volume (positive when outward).
inline double expect_closed(const Soup &s)
{
  std::map<std::pair<int, int>, int> dir;
  double vol = 0;
  for (const auto &t : s.tris) {
    EXPECT_TRUE(t[0] != t[1] && t[1] != t[2] && t[2] != t[0]);
    for (int k = 0; k < 3; ++k)
      dir[{t[k], t[(k + 1) % 3]}]++;
    const auto &a = s.xyz[t[0]], &b = s.xyz[t[1]], &c = s.xyz[t[2]];
    vol += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
            a[2] * (b[0] * c[1] - b[1] * c[0])) /
           6;
  }
  int bad = 0;
  for (const auto &[side, n] : dir)
    bad += n != 1 || dir.count({side.second, side.first}) == 0;
  EXPECT_EQ(bad, 0);
  // Every global point is used.
  std::set<int> used;
  for (const auto &t : s.tris)
    used.insert(t.begin(), t.end());
  EXPECT_EQ(static_cast<int>(used.size()), s.npts);
  return vol;
}

#endif
