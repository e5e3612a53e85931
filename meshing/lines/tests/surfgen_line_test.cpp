// Point distributions of lines from a background grid, the boundary edges
// of definitions made from them, and the line queries.
#include <cmath>

#include "analytic_lines.h"
#include "edges_test_util.h"
#include "geom_test_util.h"
#include "surfgen_redistribute.h"

namespace
{

class SurfgenLine : public EdgesTest
{
protected:
  void TearDown() override
  {
    surfgen_free_line_bg();
    EdgesTest::TearDown();
  }
  // Background grid over the whole discrete surface with spacing h at every
  // node, its boundary edges the definition segments of every line (ids
  // from the lines); `skip` leaves a line out.
  static void set_bg_from_lines(const DiscSurface &s, double h, int skip = 0)
  {
    std::vector<INT_> ibe{0, 0}, ids{0};
    for (const SurfGen_Line *l : surfgen_lines())
      for (int i = 1; i < l->n_def; ++i)
        if (l->id != skip) {
          ibe.insert(ibe.end(), {l->nodes[i], l->nodes[i + 1]});
          ids.push_back(l->id);
        }
    set_bg(s, h, ibe, ids);
  }
  static void set_bg(const DiscSurface &s, double h, const std::vector<INT_> &ibe,
                     const std::vector<INT_> &ids)
  {
    INT_ err = 0;
    const std::size_t nn = static_cast<std::size_t>(s.nnode()) + 1;
    double *df = ug_alloc_array<double>(&err, nn), *x = ug_alloc_array<double>(&err, 3 * nn);
    INT_ *e = ug_alloc_array<INT_>(&err, ibe.size()), *id = ug_alloc_array<INT_>(&err, ids.size());
    ASSERT_EQ(err, 0);
    for (std::size_t i = 0; i < nn; ++i)
      df[i] = h;
    std::copy(s.x.begin(), s.x.end(), x);
    std::copy(ibe.begin(), ibe.end(), e);
    std::copy(ids.begin(), ids.end(), id);
    surfgen_set_line_bg(s.nnode(), static_cast<int>(ids.size()) - 1, df, nullptr, x, e, id);
  }
  // Loads s, detects its lines and distributes them by type 3 with spacing h.
  static void distribute(const DiscSurface &s, double h, const Registry &reg)
  {
    load(s);
    ASSERT_EQ(surfgen_geom_detect(30.0), 0);
    set_bg_from_lines(s, h);
    ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0);
  }
};

// Straight cube edges of length 1 with spacing 0.25: five even points, end
// points bit-identical to the line's nodes, s_gen the arc length.
TEST_F(SurfgenLine, StandardDistributionFollowsTheBackgroundSpacing)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(4);
  distribute(cube, 0.25, reg);
  ASSERT_EQ(surfgen_lines().size(), 12u);
  for (const SurfGen_Line *l : surfgen_lines()) {
    ASSERT_EQ(l->n_gen, 5) << "line " << l->id;
    for (int i = 1; i <= 5; ++i)
      EXPECT_NEAR(l->s_gen[i], 0.25 * (i - 1), 1e-12);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(l->x_gen[3 + c], cube.node(l->nodes[1])[c]);
      EXPECT_EQ(l->x_gen[15 + c], cube.node(l->nodes[l->n_def])[c]);
      EXPECT_NEAR(l->x_gen[9 + c], cube.node(l->nodes[3])[c], 1e-12);
    }
    EXPECT_EQ(l->u_gen, nullptr);
  }
  int n = 0;
  double *u = nullptr, *xyz = nullptr;
  EXPECT_EQ(surfgen_get_line_tess(3, &n, &u, &xyz), 0);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(xyz, surfgen_find_line_cpp(3)->x_gen); // the line's own array
  EXPECT_EQ(surfgen_get_line_tess_cpp(99, &n, &u, &xyz), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(xyz, nullptr);
}

// A line with m or fewer segments gets m + 1 even points unless it is a
// short line; closed lines use min_nseg_loop.
TEST_F(SurfgenLine, MinimumSegmentRule)
{
  struct Case {
    int min_nseg;
    int short_line;
    double h;
    int n_gen;
  };
  const Case cases[] = {{2, 0, 10.0, 3}, {2, 1, 10.0, 2}, {0, 0, 10.0, 2}, {5, 0, 0.25, 6}, {3, 0, 0.25, 5}};
  for (const Case &c : cases) {
    Registry reg;
    reg.set("min_nseg", c.min_nseg);
    const DiscSurface cube = disc_surface::cube(4);
    load(cube);
    ASSERT_EQ(surfgen_geom_detect(30.0), 0);
    for (SurfGen_Line *l : surfgen_lines())
      l->short_line = c.short_line;
    set_bg_from_lines(cube, c.h);
    ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0);
    const SurfGen_Line *l = surfgen_lines()[0];
    ASSERT_EQ(l->n_gen, c.n_gen) << "min_nseg " << c.min_nseg << " short " << c.short_line << " h " << c.h;
    for (int i = 1; i <= l->n_gen; ++i)
      EXPECT_NEAR(l->s_gen[i], double(i - 1) / (l->n_gen - 1), 1e-12);
  }
  // Closed: the disc border with min_nseg_loop 3 and a spacing longer than it.
  Registry reg;
  load(disc_surface::disc(1.0, 16, 2));
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  set_bg_from_lines(disc_surface::disc(1.0, 16, 2), 100.0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0);
  EXPECT_EQ(surfgen_lines()[0]->n_gen, 4);
  const SurfGen_Line *l = surfgen_lines()[0];
  for (int c = 0; c < 3; ++c)
    EXPECT_EQ(l->x_gen[3 + c], l->x_gen[3 * 4 + c]);
}

// Errors of the standard pass: unknown types change nothing; a line without
// background edges (3109); wrong chain ends (3103); a last node away from
// the line's end (3108).
TEST_F(SurfgenLine, StandardDistributionErrors)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(2);
  distribute(cube, 0.5, reg);
  const double *before = surfgen_lines()[0]->x_gen;
  for (int type : {5, 0, -1}) {
    const std::string text =
        capture_errors([&] { EXPECT_EQ(surfgen_redistribute(reg.get(), type, 1.0), 3117); });
    EXPECT_EQ(text, "*** ERROR 3117 : unknown distribution type ***\n");
  }
  EXPECT_EQ(surfgen_lines()[0]->x_gen, before);

  set_bg_from_lines(cube, 0.5, 4);
  std::string text = capture_errors([&] { EXPECT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 3109); });
  EXPECT_EQ(text, "*** ERROR 3109 : error in background mesh setup ***\n");
  EXPECT_NE(surfgen_find_line_cpp(4)->x_gen, nullptr); // keeps its previous points

  // Open line 1 whose start node carries a second chain edge.
  const SurfGen_Line *l1 = surfgen_find_line_cpp(1);
  std::vector<INT_> ibe{0, 0}, ids{0};
  for (const SurfGen_Line *l : surfgen_lines())
    for (int i = 1; i < l->n_def; ++i) {
      ibe.insert(ibe.end(), {l->nodes[i], l->nodes[i + 1]});
      ids.push_back(l->id);
    }
  const SurfGen_Line *l2 = surfgen_find_line_cpp(2);
  ibe.insert(ibe.end(), {l1->nodes[1], l2->nodes[2]});
  ids.push_back(1);
  set_bg(cube, 0.5, ibe, ids);
  text = capture_errors([&] { EXPECT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 3103); });
  EXPECT_EQ(text, "*** ERROR 3103 : edge connectivity is wrong\n");

  // Closed disc border with one chain edge missing at its start node.
  const DiscSurface d = disc_surface::disc(1.0, 16, 2);
  load(d);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  const SurfGen_Line *border = surfgen_lines()[0];
  ibe.assign({0, 0});
  ids.assign({0});
  for (int i = 2; i < border->n_def; ++i) {
    ibe.insert(ibe.end(), {border->nodes[i], border->nodes[i + 1]});
    ids.push_back(border->id);
  }
  set_bg(d, 0.2, ibe, ids);
  text = capture_errors([&] { EXPECT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 3103); });
  EXPECT_EQ(text, "*** ERROR 3103 : edge connectivity is wrong\n");

  // An open line whose chain stops one node short of its end.
  load(cube);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  const SurfGen_Line *first = surfgen_lines()[0];
  ibe.assign({0, 0, first->nodes[1], first->nodes[2]});
  ids.assign({0, first->id});
  set_bg(cube, 0.5, ibe, ids);
  text = capture_errors([&] { EXPECT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 3108); });
  EXPECT_EQ(text, "*** ERROR 3108 : last node does not match ***\n");
}

// Lines of separate bodies along one curve (open sheets meeting edge to
// edge) share the glued background nodes, and the background edges name
// only one of them: line 4, whose edges carry the id of a line that
// coincides with it, still finds its chain and gets the same points as from
// its own edges.
TEST_F(SurfgenLine, LineTakesTheChainOfACoincidentLine)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(4);
  distribute(cube, 0.25, reg);
  const SurfGen_Line *l4 = surfgen_find_line_cpp(4);
  const std::vector<double> own(l4->x_gen + 3, l4->x_gen + 3 * (l4->n_gen + 1));
  std::vector<INT_> ibe{0, 0}, ids{0};
  for (const SurfGen_Line *l : surfgen_lines())
    for (int i = 1; i < l->n_def; ++i) {
      ibe.insert(ibe.end(), {l->nodes[i], l->nodes[i + 1]});
      ids.push_back(l->id == 4 ? 99 : l->id);
    }
  set_bg(cube, 0.25, ibe, ids);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0);
  l4 = surfgen_find_line_cpp(4);
  ASSERT_EQ(3u * static_cast<std::size_t>(l4->n_gen), own.size());
  for (std::size_t i = 0; i < own.size(); ++i)
    EXPECT_NEAR(l4->x_gen[3 + i], own[i], 1e-12);
}

// Boundary edges of the cube's sides: one closed loop of 4 x 4 edges each,
// line ids signed by the loop's direction, points of reversed entries from
// the line's end, uv from the definitions' own nodes.
TEST_F(SurfgenLine, DiscreteBoundaryEdgesOfEverySide)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(4);
  distribute(cube, 0.25, reg);
  int reversed_seen = 0;
  for (int id = 1; id <= 6; ++id) {
    int nbe = 0;
    INT_ *ids = nullptr, *ends = nullptr;
    double *uv = nullptr, *xyz = nullptr;
    ASSERT_EQ(surfgen_discrete_eval_bedge(id, &nbe, &ids, &ends, &uv, &xyz), 0);
    ug_unique_ptr<INT_> o1(ids), o2(ends);
    ug_unique_ptr<double> o3(uv), o4(xyz);
    ASSERT_EQ(nbe, 16);
    for (int k = 1; k <= nbe; ++k) {
      EXPECT_EQ(ends[2 * k], k);
      EXPECT_EQ(ends[2 * k + 1], k == nbe ? 1 : k + 1);
      EXPECT_NEAR(uv[2 * k], xyz[3 * k], 1e-12); // the loader's u, v
      EXPECT_NEAR(uv[2 * k + 1], xyz[3 * k + 1], 1e-12);
      // Each edge runs along its line, a quarter long.
      const int next = k == nbe ? 1 : k + 1;
      double len2 = 0.0;
      for (int c = 0; c < 3; ++c)
        len2 += (xyz[3 * next + c] - xyz[3 * k + c]) * (xyz[3 * next + c] - xyz[3 * k + c]);
      EXPECT_NEAR(len2, 0.0625, 1e-12);
    }
    // Walk the entries: node of each entry's first edge is the line's start
    // (or end when reversed).
    int k = 1;
    for (const SurfGen_Loop_Entry &e : surfgen_surfs()[static_cast<std::size_t>(id)].loops.at(0)) {
      EXPECT_EQ(ids[k], e.reversed ? -e.line->id : e.line->id);
      const int from = e.reversed ? e.line->n_gen : 1;
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(xyz[3 * k + c], e.line->x_gen[3 * from + c]);
      reversed_seen += e.reversed;
      k += e.line->n_gen - 1;
    }
  }
  EXPECT_GT(reversed_seen, 0);

  // A line point moved off the grid is not found.
  surfgen_find_line_cpp(1)->x_def[3 * 2] += 0.1;
  int nbe = 0;
  INT_ *ids = nullptr, *ends = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  const std::string text =
      capture_errors([&] { EXPECT_EQ(surfgen_discrete_eval_bedge(1, &nbe, &ids, &ends, &uv, &xyz), 3120); });
  EXPECT_EQ(text, "*** ERROR 3120 : unable to find point ***\n");
  ug_free(ids), ug_free(ends), ug_free(uv), ug_free(xyz); // the caller's after a failure too
  const std::string missing =
      capture_errors([&] { EXPECT_EQ(surfgen_discrete_eval_bedge(42, &nbe, &ids, &ends, &uv, &xyz), 1801); });
  EXPECT_EQ(missing, "*** ERROR 1801 : unable to find surface definition ***\n");
}

// A loop of one closed line of n points gives n - 1 edges ending on its
// first node; a closed surface without lines gives none.
TEST_F(SurfgenLine, ClosedLoopsAndSurfacesWithoutBoundary)
{
  Registry reg;
  const DiscSurface d = disc_surface::disc(1.0, 16, 2, 4);
  distribute(d, 0.2, reg);
  const SurfGen_Line *l = surfgen_lines().at(0);
  int nbe = 0;
  INT_ *ids = nullptr, *ends = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  int status = surfgen_discrete_eval_bedge(4, &nbe, &ids, &ends, &uv, &xyz);
  ug_unique_ptr<INT_> o1(ids), o2(ends);
  ug_unique_ptr<double> o3(uv), o4(xyz);
  ASSERT_EQ(status, 0);
  ASSERT_EQ(nbe, l->n_gen - 1);
  EXPECT_EQ(ends[2 * nbe], nbe);
  EXPECT_EQ(ends[2 * nbe + 1], 1);
  for (int k = 1; k <= nbe; ++k)
    EXPECT_EQ(ids[k], l->id);

  load(disc_surface::sphere(1.0, 3));
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0); // no line, nothing to do
  status = surfgen_discrete_eval_bedge_cpp(1, &nbe, &ids, &ends, &uv, &xyz);
  o1.reset(ids), o2.reset(ends), o3.reset(uv), o4.reset(xyz);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(nbe, 0);
  INT_ *idibe = nullptr;
  const INT_ flags[2] = {0, 0}, pair[4] = {0, 0, 1, 1};
  const double x[6] = {0, 0, 0, 0, 0, 0}, h[2] = {1, 1};
  ASSERT_EQ(surfgen_eval_idibe(1, 1, pair, x, h, flags, &idibe), 0);
  EXPECT_EQ(idibe[1], 0);
  ug_free(idibe);
}

// Line ids of background edges from the generated points; a background
// edge between two line ends with no one-segment line there is 3107.
TEST_F(SurfgenLine, LineIdsOfBackgroundEdges)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(4);
  distribute(cube, 0.25, reg);
  // Flags: -1 on line nodes, -3 on line ends; background edges the lines'.
  std::vector<INT_> flags(static_cast<std::size_t>(cube.nnode()) + 1, 0), ibe{0, 0}, want{0};
  for (const SurfGen_Line *l : surfgen_lines())
    for (int i = 1; i <= l->n_def; ++i) {
      flags[l->nodes[i]] = (i == 1 || i == l->n_def) ? -3 : -1;
      if (i < l->n_def) {
        ibe.insert(ibe.end(), {l->nodes[i], l->nodes[i + 1]});
        want.push_back(l->id);
      }
    }
  std::vector<double> h(flags.size(), 0.25);
  INT_ *idibe = nullptr;
  ASSERT_EQ(surfgen_eval_idibe(cube.nnode(), static_cast<int>(want.size()) - 1, ibe.data(), cube.x.data(),
                               h.data(), flags.data(), &idibe),
            0);
  ug_unique_ptr<INT_> owned(idibe);
  EXPECT_EQ(std::vector<INT_>(idibe + 1, idibe + want.size()),
            std::vector<INT_>(want.begin() + 1, want.end()));
  // Those ids drive the next standard pass, at half the spacing.
  set_bg(cube, 0.125, ibe, std::vector<INT_>(idibe, idibe + want.size()));
  ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0);
  for (const SurfGen_Line *l : surfgen_lines())
    EXPECT_EQ(l->n_gen, 9);

  // One segment per cube edge: the edges between corners take the lines'
  // ids; a side's diagonal between two corners has none.
  Registry one;
  one.set("min_nseg", 1);
  const DiscSurface unit = disc_surface::cube(1);
  distribute(unit, 5.0, one);
  std::vector<INT_> f1(9, -3), e1{0, 0}, w1{0};
  for (const SurfGen_Line *l : surfgen_lines()) {
    ASSERT_EQ(l->n_gen, 2);
    e1.insert(e1.end(), {l->nodes[2], l->nodes[1]});
    w1.push_back(l->id);
  }
  std::vector<double> h1(9, 1.0);
  ASSERT_EQ(surfgen_eval_idibe_cpp(8, 12, e1.data(), unit.x.data(), h1.data(), f1.data(), &idibe), 0);
  owned.reset(idibe);
  EXPECT_EQ(std::vector<INT_>(idibe + 1, idibe + 13), std::vector<INT_>(w1.begin() + 1, w1.end()));
  INT_ diagonal[4] = {0, 0, 0, 0};
  for (INT_ g = 1; g <= 8; ++g) {
    const double *p = unit.node(g);
    if (p[2] == 0.0 && p[0] == p[1])
      diagonal[p[0] == 0.0 ? 2 : 3] = g; // (0, 0, 0) and (1, 1, 0)
  }
  const std::string text = capture_errors([&] {
    EXPECT_EQ(surfgen_eval_idibe(8, 1, diagonal, unit.x.data(), h1.data(), f1.data(), &idibe), 3107);
  });
  EXPECT_EQ(text, "*** ERROR 3107 : node not found ***\n");
}

// The database's discrete slot reaches the detected lines without a wrapper.
TEST_F(SurfgenLine, DiscreteXyzAtArcLengthThroughTheDatabaseSlot)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(4);
  distribute(cube, 0.25, reg);
  dgeom_register_discrete_eval_xyz_at_t(surfgen_discrete_eval_xyz_at_t);
  const SurfGen_Line *l = surfgen_find_line_cpp(5);
  const double *a = l->x_def + 3, *b = l->x_def + 3 * l->n_def;
  for (double t : {0.0, 0.3, 0.625, 1.0}) {
    double p[3];
    ASSERT_EQ(dgeom_eval_xyz_at_t(2, 5, t, &p[0], &p[1], &p[2]), 0);
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(p[c], a[c] + t * (b[c] - a[c]), 1e-12);
  }
  double x, y, z;
  const std::string text =
      capture_errors([&] { EXPECT_EQ(surfgen_discrete_eval_xyz_at_t(77, 0.5, &x, &y, &z), 3114); });
  EXPECT_EQ(text, "*** ERROR 3114 : no line found ***\n");
  dgeom_register_discrete_eval_xyz_at_t(nullptr);
}

// Inner lines: the fin's base line (ids 3, 3, 7) with all its points.
TEST_F(SurfgenLine, InnerEdges)
{
  DiscSurface s = disc_surface::crease(90.0, 2, 3, 3);
  const INT_ t1 = s.add_node(0, 0, -1), t2 = s.add_node(1, 0, -1);
  // Fin of id 7 below the crease line y = 0, z = 0 (nodes 7..9 of row j = 0).
  s.add_face(7, 8, t2, 7);
  s.add_face(7, t2, t1, 7);
  s.add_face(8, 9, t2, 7);
  Registry reg;
  distribute(s, 0.25, reg);
  int nnode = 0, nedge = 0;
  INT_ *edges = nullptr;
  double *xyz = nullptr, *ds = nullptr;
  ASSERT_EQ(surfgen_get_inner_edges(&nnode, &nedge, &edges, &xyz, &ds), 0);
  ug_unique_ptr<INT_> o1(edges);
  ug_unique_ptr<double> o2(xyz), o3(ds);
  ASSERT_EQ(nnode, 5);
  ASSERT_EQ(nedge, 4);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_NEAR(xyz[3 * k], 0.25 * (k - 1), 1e-12);
    EXPECT_NEAR(ds[k], 0.25, 1e-12);
  }
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(edges[2 * k], k);
    EXPECT_EQ(edges[2 * k + 1], k + 1);
  }
  load(disc_surface::cube(1));
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(surfgen_get_inner_edges_cpp(&nnode, &nedge, &edges, &xyz, &ds), 0);
  EXPECT_EQ(nnode, 0);
  EXPECT_EQ(edges, nullptr);
}

// High-order evaluation moves the generated points of a sphere's cut line
// onto the curved segments; without segment curves it is 3116.
TEST_F(SurfgenLine, HighOrderPointsFollowTheSurface)
{
  Registry reg;
  reg.set("high_order_eval", 1);
  // A sphere cut into two ids at the equator: one closed line of 4 x 6 nodes.
  DiscSurface s = disc_surface::sphere(1.0, 6);
  for (INT_ f = 1; f <= s.nbface(); ++f) {
    double z = 0.0;
    for (int k = 0; k < 3; ++k)
      z += s.node(s.tri[3 * f + k])[2];
    s.id[static_cast<std::size_t>(f)] = z > 0.0 ? 1 : 2;
  }
  load(s);
  ASSERT_EQ(surfgen_geom_detect(30.0), 0);
  ASSERT_EQ(surfgen_lines().size(), 1u);
  set_bg_from_lines(s, 0.05);
  std::string text = capture_errors([&] { EXPECT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 3116); });
  EXPECT_EQ(text, "*** ERROR 3116 : line geom is not set up yet ***\n");

  ASSERT_EQ(surfgen_set_line_geom(), 0);
  set_bg_from_lines(s, 0.05);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0);
  const SurfGen_Line *l = surfgen_lines()[0];
  ASSERT_GT(l->n_gen, 24);
  double worst = 0.0;
  for (int i = 1; i <= l->n_gen; ++i) {
    const double *p = l->x_gen + 3 * i;
    worst = std::max(worst, std::fabs(std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) - 1.0));
  }
  // The chords of 24 segments sag by 1 - cos(7.5 deg) = 8.6e-3.
  EXPECT_LT(worst, 2e-3);
}

// CAD lines on the analytic bodies: 1000 samples ending exactly at t_max,
// points at parameters, uv through the face evaluator with the entry's
// sense, and the face curvature along a line seen from one or both sides.
int senses_seen = 0;
int uv_at_t_recording(INT_ face, INT_ edge, INT_ sense, void *cad, double t, double *uv)
{
  senses_seen |= sense == 1 ? 1 : sense == -1 ? 2 : 4;
  return analytic_cad::uv_at_t(face, edge, sense, cad, t, uv);
}

TEST_F(SurfgenLine, CadLinesBoundaryEdgesAndFaceCurvature)
{
  Analytic_CAD cad;
  make_analytic_lines(&cad);
  dgeom_register_cad_eval_uv_at_t(uv_at_t_recording);

  SurfGen_Line *l1 = surfgen_find_line_cpp(1);
  ASSERT_EQ(l1->surfgen_set_data(1), 0);
  ASSERT_EQ(l1->n_def, 1000);
  EXPECT_EQ(l1->u_def[1000], 1.0);
  EXPECT_EQ(l1->u_def[1], 0.0);
  EXPECT_NEAR(l1->s_def[1000], 2.0, 1e-12);

  // Background chain along edge 1: nodes x = 0, 0.5, ..., 2 with spacing 0.5.
  Registry reg;
  reg.set("geom_type", 1);
  DiscSurface bg;
  std::vector<INT_> ibe{0, 0}, ids{0};
  for (int i = 0; i <= 4; ++i)
    bg.add_node(0.5 * i, 0, 0);
  for (int i = 1; i <= 4; ++i) {
    ibe.insert(ibe.end(), {i, i + 1});
    ids.push_back(1);
  }
  // Edge 2 on its own nodes 6.. (quarter circle, 8 chords).
  for (int i = 0; i <= 8; ++i)
    bg.add_node(std::cos(i * analytic_cad::half_pi / 8), std::sin(i * analytic_cad::half_pi / 8), 0);
  for (int i = 6; i <= 13; ++i) {
    ibe.insert(ibe.end(), {i, i + 1});
    ids.push_back(2);
  }
  set_bg(bg, 0.5, ibe, ids);
  ASSERT_EQ(surfgen_redistribute(reg.get(), 3, 1.0), 0);
  ASSERT_EQ(l1->n_gen, 5);
  EXPECT_EQ(l1->u_gen[1], 0.0);
  EXPECT_EQ(l1->u_gen[5], 1.0);
  EXPECT_EQ(l1->x_def, nullptr); // samples released after the pass
  for (int i = 1; i <= 5; ++i) {
    EXPECT_NEAR(l1->u_gen[i], 0.25 * (i - 1), 1e-9);
    EXPECT_NEAR(l1->x_gen[3 * i], 0.5 * (i - 1), 1e-9);
  }
  const SurfGen_Line *l2 = surfgen_find_line_cpp(2);
  EXPECT_EQ(l2->x_gen[3 * l2->n_gen + 1], 1.0); // the end node exactly

  // Face 1's loop runs edge 1 forwards then backwards: 8 edges, ids +1 then -1.
  senses_seen = 0;
  int nbe = 0;
  INT_ *bids = nullptr, *ends = nullptr;
  double *uv = nullptr, *xyz = nullptr;
  ASSERT_EQ(surfgen_cad_eval_bedge(1, &nbe, &bids, &ends, &uv, &xyz), 0);
  ug_unique_ptr<INT_> o1(bids), o2(ends);
  ug_unique_ptr<double> o3(uv), o4(xyz);
  ASSERT_EQ(nbe, 8);
  EXPECT_EQ(senses_seen, 3);
  for (int k = 1; k <= 8; ++k) {
    EXPECT_EQ(bids[k], k <= 4 ? 1 : -1);
    const double x = k <= 5 ? 0.5 * (k - 1) : 0.5 * (9 - k);
    EXPECT_NEAR(xyz[3 * k], x, 1e-9);
    EXPECT_NEAR(uv[2 * k], x / 2, 1e-9);
    EXPECT_EQ(ends[2 * k + 1], k == 8 ? 1 : k + 1);
  }
  int n0 = 1;
  const std::string text =
      capture_errors([&] { EXPECT_EQ(surfgen_cad_eval_bedge_cpp(9, &n0, &bids, &ends, &uv, &xyz), 3121); });
  EXPECT_EQ(text, "*** ERROR 3121 : unable to find surface definition ***\n");
  EXPECT_EQ(n0, 0);

  // Edge 2 bounds face 2 on both sides: senses +1 and -1, cylinder curvature 1.
  senses_seen = 0;
  double kmax = -1.0;
  ASSERT_EQ(surfgen_cad_eval_face_curv_at_t_cpp(2, &kmax, 0.3, 1e-3), 0);
  EXPECT_EQ(kmax, 1.0);
  EXPECT_EQ(senses_seen, 3);
  // Edge 1 bounds face 1 once: sense 0, a plane.
  senses_seen = 0;
  ASSERT_EQ(surfgen_cad_eval_face_curv_at_t_cpp(1, &kmax, 0.3, 1e-3), 0);
  EXPECT_EQ(kmax, 0.0);
  EXPECT_EQ(senses_seen, 4);
  EXPECT_EQ(surfgen_cad_eval_face_curv_at_t_cpp(7, &kmax, 0.3, 1e-3), 3113);
  analytic_cad::unregister_all();
}

} // namespace

namespace
{

// Allocation failures of the boundary-edge builders, the inner edges and
// the background line ids: an allocation number, outputs the caller's (and
// freed here), and the call succeeds again without the failure.
TEST_F(SurfgenLine, AllocationFailuresOfTheQueries)
{
  Registry reg;
  const DiscSurface cube = disc_surface::cube(2);
  distribute(cube, 0.5, reg);
  std::vector<INT_> flags(static_cast<std::size_t>(cube.nnode()) + 1, 0), ibe{0, 0};
  for (const SurfGen_Line *l : surfgen_lines())
    for (int i = 1; i <= l->n_def; ++i) {
      flags[l->nodes[i]] = (i == 1 || i == l->n_def) ? -3 : -1;
      if (i < l->n_def)
        ibe.insert(ibe.end(), {l->nodes[i], l->nodes[i + 1]});
    }
  const std::vector<double> h(flags.size(), 0.5);
  const int nbedge = static_cast<int>(ibe.size() / 2) - 1;
  for (int query = 0; query < 2; ++query)
    for (long k = 1;; ++k) {
      ug_fail_allocation_after(k);
      int status = 0, nbe = 0;
      INT_ *ids = nullptr, *ends = nullptr;
      double *uv = nullptr, *xyz = nullptr;
      capture_output([&] {
        status = query == 0 ? surfgen_discrete_eval_bedge(3, &nbe, &ids, &ends, &uv, &xyz)
                            : surfgen_eval_idibe(cube.nnode(), nbedge, ibe.data(), cube.x.data(), h.data(),
                                                 flags.data(), &ids);
      });
      ug_fail_allocation_after(0);
      ug_free(ids), ug_free(ends), ug_free(uv), ug_free(xyz);
      if (status == 0)
        break;
      EXPECT_GE(status, 100000) << "query " << query << " failure " << k;
      ASSERT_LT(k, 1000);
    }
}

} // namespace
