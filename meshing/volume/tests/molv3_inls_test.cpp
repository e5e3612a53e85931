// Sub-grid recovery: cavity surfaces filled by the front, the front's
// operations and limits, and the recovery of a whole surface through
// molv3_inls with its debug and failure files.
#include "molv3_initial_fixtures.h"
#include "molv3_inls_internal.h"
#include "molv3_internal.h"
#include "ru3.h"
#include "ru3_surf.h"
#include "ug_param_test_util.h"
#include "ug_test_util.h"
#include "volume_fixtures.h"
#include "volume_oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{

namespace vf = volume_fixtures;
namespace vo = volume_oracle;

double inls_eps(double power)
{
  double eps = 0.0;
  ug_round_off_error(&eps);
  return std::pow(eps, power);
}

// A surface given straight to the front, as molv3_inls sets it up: every
// face unrecovered, no element.
struct InlsFront {
  vf::Surface s;
  MOLV3_Front fr;
  INT_ ngroup = 0;
  int status = 0;
  std::vector<INT_> ibfel, ierribf, mark;

  explicit InlsFront(const vf::Surface &surface, INT_ extra_faces = 64, INT_ extra_nodes = 64,
                     INT_ elements = 256)
      : s(surface)
  {
    status = molv3_front_alloc(s.nbface * 2 + extra_faces, s.nnode + extra_nodes, elements, &fr);
    if (status)
      return;
    ibfel.assign(s.nbface + 1, 0);
    ierribf.assign(s.nbface + 1, 0);
    mark.assign(s.nnode + 2, 0);
    status = molv3_iexf(s.nbface, 0, s.nnode, s.ibcibf.data(), ibfel.data(), nullptr, s.inibf.data(), nullptr,
                        mark.data(), s.x.data(), &fr);
    if (status)
      return;
    INT_ length = 0;
    status = ru3_ibfin(fr.nface, &fr.nfl_max, fr.nnode, &length, fr.inf, &fr.nfl, fr.nfi);
    if (status)
      return;
    std::vector<INT_> work_flag(fr.nface + 1, 0);
    const int st = ru3_ibfibf(1, 0, 1, 0, fr.nface, fr.flag, fr.nfl, fr.inf, nullptr, nullptr, fr.nfi,
                              fr.work, work_flag.data(), fr.nbr, fr.mark, fr.x);
    (void)st; // a surface with open edges is for the operations' own tests
  }
  ~InlsFront() { molv3_front_free(&fr); }
  InlsFront(const InlsFront &) = delete;
  InlsFront &operator=(const InlsFront &) = delete;

  int prepare()
  {
    if (const int st = molv3_ifif(s.nbface, ierribf.data(), &fr); st != 0)
      return st;
    ru3_iboibf(0, fr.nface, &ngroup, fr.nbr, fr.work, fr.flag);
    return 0;
  }
  int fill(INT_ mrecrbf = 1, INT_ mmsg = 0)
  {
    return molv3_igen(22, 1, mmsg, mrecrbf, s.nbface, 0, s.nnode, 150, 120, 140, inls_eps(0.75),
                      inls_eps(0.75), inls_eps(0.5), &ngroup, ibfel.data(), ierribf.data(), s.irfibf.data(),
                      s.inibf.data(), &fr);
  }
  vo::Grid grid() const
  {
    vo::Grid g;
    g.nnode = fr.nnode;
    g.x = fr.x;
    g.ntet = fr.nelem;
    g.tet = fr.el;
    return g;
  }
};

// Winding number of the closed surface around p (1 inside, 0 outside).
double inls_winding(const vf::Surface &s, const double *p)
{
  double total = 0.0;
  for (INT_ f = 1; f <= s.nbface; ++f) {
    double a[3][3];
    for (int k = 0; k < 3; ++k)
      for (int j = 0; j < 3; ++j)
        a[k][j] = s.x[3 * s.inibf[3 * f + k] + j] - p[j];
    auto len = [](const double *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); };
    auto dot = [](const double *u, const double *v) { return u[0] * v[0] + u[1] * v[1] + u[2] * v[2]; };
    const double la = len(a[0]), lb = len(a[1]), lc = len(a[2]);
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    const double den = la * lb * lc + dot(a[0], a[1]) * lc + dot(a[1], a[2]) * la + dot(a[2], a[0]) * lb;
    total += 2.0 * std::atan2(det, den);
  }
  // Normals into the cavity: the solid angles add up to -4 pi inside.
  return -total / (4.0 * std::acos(-1.0));
}

// The cube-like surfaces of voxel_surface with each tria turned so that its
// first node faces the diagonal of its square (the edge swaps look at).
vf::Surface inls_diagonal_first(vf::Surface s)
{
  for (INT_ f = 1; f + 1 <= s.nbface; f += 2) {
    INT_ *pair[2] = {&s.inibf[3 * f], &s.inibf[3 * f + 3]};
    for (int side = 0; side < 2; ++side) {
      INT_ *c = pair[side];
      const INT_ *o = pair[1 - side];
      for (int k = 0; k < 3; ++k)
        if (std::find(o, o + 3, c[k]) == o + 3) {
          std::rotate(c, c + k, c + 3);
          break;
        }
    }
  }
  return s;
}

struct CavityCase {
  const char *name;
  vf::Surface (*make)();
  INT_ elements;  // exact count, or -1
  INT_ new_nodes; // exact count, or -1 for at least one
};

} // namespace

TEST(SubGridFront, CavitiesCloseIntoValidElements)
{
  const CavityCase cases[] = {
      {"tetrahedron", vf::cavity_tetrahedron, 1, 0},
      {"cap", vf::cavity_cap, -1, 0},
      {"octahedron", vf::cavity_octahedron, -1, 0},
      {"twisted prism", vf::twisted_prism, -1, -1},
  };
  for (const CavityCase &c : cases) {
    SCOPED_TRACE(c.name);
    InlsFront t(c.make());
    ASSERT_EQ(t.status, 0);
    ASSERT_EQ(vf::open_or_misoriented_edges(t.s), 0);
    ASSERT_EQ(t.prepare(), 0);
    EXPECT_EQ(t.ngroup, 1);
    ASSERT_EQ(t.fill(), 0);
    EXPECT_EQ(t.ngroup, 0);
    const vo::Grid g = t.grid();
    if (c.elements >= 0) {
      EXPECT_EQ(t.fr.nelem, c.elements);
    }
    const INT_ added = t.fr.nnode - t.fr.nnode_grid;
    if (c.new_nodes >= 0)
      EXPECT_EQ(added, c.new_nodes);
    else
      EXPECT_GE(added, 1);
    EXPECT_EQ(vo::nonpositive_elements(g, 1e-12), 0);
    const double want = vf::enclosed_volume(t.s);
    EXPECT_NEAR(vo::grid_volume(g), want, 1e-12 * want);
    vo::Surface in;
    in.nbface = t.s.nbface;
    in.inibf = t.s.inibf.data();
    const vo::FaceReport rep = vo::match_faces(g, &in);
    EXPECT_TRUE(rep.ok()) << rep.open << " open, " << rep.input_unmatched << " unmatched, " << rep.overused
                          << " overused";
    for (INT_ n = t.fr.nnode_grid + 1; n <= t.fr.nnode; ++n)
      EXPECT_NEAR(inls_winding(t.s, t.fr.x + 3 * n), 1.0, 1e-9) << "new node " << n;
  }
}

TEST(SubGridFront, TetrahedronClosesWithOneMove)
{
  InlsFront t(vf::cavity_tetrahedron());
  ASSERT_EQ(t.prepare(), 0);
  molv3_iinl(0, 1, &t.fr);
  EXPECT_EQ(molv3_i4f(1, 1, &t.fr), 1);
  EXPECT_EQ(t.fr.nelem, 1);
  for (INT_ f = 1; f <= 4; ++f)
    EXPECT_EQ(t.fr.flag[f], 0);
  for (INT_ n = 1; n <= 4; ++n)
    EXPECT_EQ(t.fr.count[n], 0);
  EXPECT_GT(ru3_tet_vol(t.fr.el[4], t.fr.el[5], t.fr.el[6], t.fr.el[7], t.fr.x), 0.0);
}

TEST(SubGridFront, CapClosesAroundItsApexWithoutEdgeCheck)
{
  InlsFront t(vf::cavity_cap());
  ASSERT_EQ(t.prepare(), 0);
  molv3_iinl(0, 1, &t.fr);
  ASSERT_EQ(t.fr.count[4], 3);
  const INT_ stamp = t.fr.stamp_last;
  EXPECT_EQ(molv3_i3f(1, 2, 3, 4, 1, 0.1, inls_eps(0.75), &t.fr), 1);
  EXPECT_EQ(t.fr.stamp_last, stamp); // no edge check was made
  EXPECT_EQ(t.fr.count[4], 0);
  // Left: the equator face (pointing down) and the bottom faces, a
  // tetrahedron.
  EXPECT_EQ(t.fr.flag[2] + t.fr.flag[3], 0);
  EXPECT_EQ(molv3_i4f(1, 1, &t.fr), 1);
  EXPECT_EQ(t.fr.nelem, 2);
  EXPECT_EQ(vo::nonpositive_elements(t.grid(), 1e-12), 0);
  EXPECT_NEAR(vo::grid_volume(t.grid()), vf::enclosed_volume(t.s), 1e-13);
}

// A column of two unit voxels whose middle square is an embedded sheet of
// the given code (faces 21 and 22).
vf::Surface inls_split_column(INT_ code)
{
  vf::Surface s = vf::voxel_surface({{0, 0, 0}, {0, 0, 1}}, 1.0, {0, 0, 0}, 1);
  const vf::Surface top = vf::voxel_surface({{0, 0, 0}}, 1.0, {0, 0, 0}, 2);
  // The lower voxel's top side: the faces whose nodes all have z = 1.
  auto node_of = [&](const double *p) {
    for (INT_ n = 1; n <= s.nnode; ++n)
      if (s.x[3 * n] == p[0] && s.x[3 * n + 1] == p[1] && s.x[3 * n + 2] == p[2])
        return n;
    return INT_{0};
  };
  for (INT_ f = 1; f <= top.nbface; ++f) {
    bool up = true;
    for (int k = 0; k < 3; ++k)
      up = up && top.x[3 * top.inibf[3 * f + k] + 2] == 1.0;
    if (!up)
      continue;
    s.add_tria(node_of(&top.x[3 * top.inibf[3 * f]]), node_of(&top.x[3 * top.inibf[3 * f + 1]]),
               node_of(&top.x[3 * top.inibf[3 * f + 2]]), 2);
    s.ibcibf.back() = code;
  }
  return s;
}

TEST(SubGridFront, EmbeddedFacesAreDoubled)
{
  for (const INT_ code : {5, -5, 2}) {
    SCOPED_TRACE(code);
    InlsFront t(inls_split_column(code));
    ASSERT_EQ(t.status, 0);
    ASSERT_EQ(t.fr.nface, 22);
    ASSERT_EQ(molv3_ifif(t.s.nbface, t.ierribf.data(), &t.fr), 0);
    if (code == 2) {
      EXPECT_EQ(t.fr.nface, 22);
      EXPECT_EQ(t.fr.flag[21], 2);
      continue;
    }
    ASSERT_EQ(t.fr.nface, 24);
    for (const INT_ f : {21, 22}) {
      EXPECT_EQ(t.fr.flag[f], 1);
      const INT_ copy = f + 2;
      EXPECT_EQ(t.fr.ibf[copy], -f);
      EXPECT_EQ(t.fr.inf[3 * copy], t.fr.inf[3 * f]);
      EXPECT_EQ(t.fr.inf[3 * copy + 1], t.fr.inf[3 * f + 2]);
    }
    // Every link is mutual and runs along the same edge.
    for (INT_ f = 1; f <= t.fr.nface; ++f)
      for (int j = 0; j < 3; ++j) {
        const INT_ h = t.fr.nbr[3 * f + j];
        ASSERT_GT(h, 0) << f;
        EXPECT_EQ(std::count(t.fr.nbr + 3 * h, t.fr.nbr + 3 * h + 3, f), 1) << f << " " << h;
      }
    // The two voxels are two cavities now, and both fill.
    t.ngroup = molv3_ifgif(&t.fr);
    EXPECT_EQ(t.ngroup, 2);
    ASSERT_EQ(t.fill(), 0);
    EXPECT_NEAR(vo::grid_volume(t.grid()), 2.0, 1e-12);
    EXPECT_EQ(vo::nonpositive_elements(t.grid(), 1e-12), 0);
  }
}

TEST(SubGridFront, EmbeddedFaceWithoutPartnerIsReported)
{
  vf::Surface s;
  s.add_node(0, 0, 0);
  s.add_node(1, 0, 0);
  s.add_node(1, 1, 0);
  s.add_node(0, 1, 0);
  s.add_tria(1, 2, 3, 1);
  s.add_tria(1, 3, 4, 1);
  s.ibcibf[1] = s.ibcibf[2] = 5;
  InlsFront t(s);
  ASSERT_EQ(t.status, 0);
  int st = 0;
  const CapturedOutput c = capture_output([&] { st = molv3_ifif(s.nbface, t.ierribf.data(), &t.fr); });
  EXPECT_EQ(st, 200105);
  EXPECT_NE(c.err.find("*** ERROR 200105 : boundary recovery failed at start of sub-grid recovery ***\n"
                       "*** there are unrecoverd embedded/transparent faces ***"),
            std::string::npos)
      << c.err;
  EXPECT_EQ(t.ierribf[1], -1);
  EXPECT_EQ(t.ierribf[2], -1);
}

TEST(SubGridFront, GroupsStartAtTheHighestFace)
{
  vf::Surface two = vf::cavity_tetrahedron();
  vf::Surface other = vf::cavity_tetrahedron();
  for (double &v : other.x)
    v += 3.0;
  other.x[0] = other.x[1] = other.x[2] = 0.0;
  two.append(other);
  InlsFront t(two);
  ASSERT_EQ(t.status, 0);
  EXPECT_EQ(molv3_ifgif(&t.fr), 2);
  EXPECT_EQ(t.fr.flag[8], 1);
  EXPECT_EQ(t.fr.flag[5], 1);
  EXPECT_EQ(t.fr.flag[1], 2);
  for (INT_ f = 1; f <= t.fr.nface; ++f)
    t.fr.flag[f] = 0;
  EXPECT_EQ(molv3_ifgif(&t.fr), 0);
}

TEST(SubGridFront, CrowdedEdgeIsAnError)
{
  MOLV3_Front fr;
  ASSERT_EQ(molv3_front_alloc(110, 110, 1, &fr), 0);
  fr.nnode = 103;
  for (INT_ n = 1; n <= fr.nnode; ++n) {
    fr.x[3 * n] = std::cos(0.05 * n);
    fr.x[3 * n + 1] = std::sin(0.05 * n);
    fr.x[3 * n + 2] = n <= 2 ? (n == 1 ? -1.0 : 1.0) : 0.0;
    if (n <= 2)
      fr.x[3 * n] = fr.x[3 * n + 1] = 0.0;
  }
  fr.nface = 101;
  for (INT_ f = 1; f <= fr.nface; ++f) {
    fr.inf[3 * f] = 1;
    fr.inf[3 * f + 1] = 2;
    fr.inf[3 * f + 2] = f + 2;
    fr.flag[f] = 1;
  }
  INT_ nb = 0, slot = 0;
  int st = 0;
  const CapturedOutput c = capture_output([&] { st = molv3_ifif1(1, 1, 1, 2, 3, &nb, &slot, &fr); });
  EXPECT_EQ(st, 0); // 100 other faces at the edge: still chosen among
  fr.nface = 102;
  fr.inf[3 * 102] = 2;
  fr.inf[3 * 102 + 1] = 1;
  fr.inf[3 * 102 + 2] = 103;
  fr.flag[102] = 1;
  const CapturedOutput c2 = capture_output([&] { st = molv3_ifif1(1, 1, 1, 2, 3, &nb, &slot, &fr); });
  EXPECT_EQ(st, 110);
  EXPECT_NE(c2.err.find("*** ERROR 110 : too many faces attached to an edge ***"), std::string::npos)
      << c2.err;
  molv3_front_free(&fr);
}

TEST(SubGridFront, LimitsReportTheirNumbers)
{
  const std::string faces = " : not enough faces allocated for direct boundary recovery ***";
  const std::string elems = " : not enough elements allocated for direct boundary recovery ***";
  const std::string nodes = " : not enough nodes allocated for direct boundary recovery ***";
  struct Limit {
    int number;
    std::string text;
    std::function<int()> run;
  };
  // One tetrahedron element with all four faces open, and one unrecovered
  // boundary face: extraction stops at the face that does not fit.
  const vf::Surface tet = vf::cavity_tetrahedron();
  const std::vector<INT_> iniel{0, 0, 0, 0, 1, 2, 3, 4}, ieliel(8, 0);
  const std::vector<INT_> ibfel{0, 0};
  auto extract = [&](INT_ mface, INT_ mnode) {
    MOLV3_Front fr;
    if (molv3_front_alloc(mface, mnode, 1, &fr) != 0)
      return -1;
    std::vector<INT_> mark(6, 0);
    const int st = molv3_iexf(1, 1, 4, tet.ibcibf.data(), ibfel.data(), ieliel.data(), tet.inibf.data(),
                              iniel.data(), mark.data(), tet.x.data(), &fr);
    molv3_front_free(&fr);
    return st;
  };
  std::vector<Limit> limits;
  limits.push_back({117, faces, [&] { return extract(0, 8); }});
  for (int k = 0; k < 4; ++k)
    limits.push_back({118 + k, faces, [&, k] { return extract(1 + k, 8); }});
  // Moves on the tetrahedron's cavity with no room for what they make.
  auto move = [&](INT_ extra_faces, INT_ extra_nodes, INT_ elements,
                  const std::function<int(InlsFront &)> &m) {
    InlsFront t(vf::cavity_tetrahedron(), extra_faces, extra_nodes, elements);
    if (t.status || t.prepare())
      return -1;
    t.fr.mface = t.fr.nface + (extra_faces < 0 ? extra_faces : 0);
    molv3_iinl(0, 1, &t.fr);
    return m(t);
  };
  limits.push_back(
      {116, elems, [&] { return move(0, 0, 0, [](InlsFront &t) { return molv3_i4f(1, 1, &t.fr); }); }});
  limits.push_back({115, elems, [&] {
                      return move(0, 0, 0,
                                  [](InlsFront &t) { return molv3_i3f(1, 2, 3, 1, 1, 0.1, 1e-12, &t.fr); });
                    }});
  limits.push_back(
      {114, elems,
       [&] { return move(0, 0, 0, [](InlsFront &t) { return molv3_i2f(1, 0, 1, 0.1, 1e-12, &t.fr); }); }});
  auto centre_move = [](InlsFront &t) {
    const INT_ p = ++t.fr.nnode;
    t.fr.x[3 * p] = t.fr.x[3 * p + 1] = t.fr.x[3 * p + 2] = 0.2;
    return molv3_i1f(1, p, 1, 1e-12, 1e-12, &t.fr);
  };
  limits.push_back({113, elems, [&] { return move(0, 4, 0, centre_move); }});
  limits.push_back({111, faces, [&] { return move(0, 4, 4, centre_move); }});
  limits.push_back({112, faces, [&] {
                      return move(0, 4, 4, [&](InlsFront &t) {
                        t.fr.mface = t.fr.nface + 1;
                        return centre_move(t);
                      });
                    }});
  limits.push_back({106, nodes, [&] {
                      return move(0, 0, 4, [](InlsFront &t) {
                        INT_ added = 0;
                        t.fr.mnode = t.fr.nnode;
                        return molv3_iins(1e-12, 1e-12, 1, &added, &t.fr);
                      });
                    }});
  limits.push_back({122, faces, [&] {
                      InlsFront t(inls_split_column(5), 0, 0, 1);
                      t.fr.mface = t.fr.nface + 1;
                      return molv3_ifif(t.s.nbface, t.ierribf.data(), &t.fr);
                    }});
  for (const Limit &l : limits) {
    SCOPED_TRACE(l.number);
    int st = 0;
    const CapturedOutput c = capture_output([&] { st = l.run(); });
    EXPECT_EQ(st, l.number);
    EXPECT_NE(c.err.find("*** ERROR " + std::to_string(l.number) + l.text), std::string::npos) << c.err;
  }
}

TEST(SubGridFront, SwapIsNotUndoneByTheNextAndRestoredExactly)
{
  InlsFront t(inls_diagonal_first(vf::cube()));
  ASSERT_EQ(t.prepare(), 0);
  const std::vector<INT_> inf(t.fr.inf, t.fr.inf + 3 * (t.fr.nface + 1));
  const std::vector<INT_> nbr(t.fr.nbr, t.fr.nbr + 3 * (t.fr.nface + 1));
  const std::vector<INT_> inibf = t.s.inibf, irfibf = t.s.irfibf;
  ASSERT_EQ(molv3_irec(1, 1, 150, 140, t.s.irfibf.data(), t.s.inibf.data(), &t.fr), 1);
  const INT_ f = t.fr.rec_f, g = t.fr.rec_g;
  // The boundary faces follow the swap.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(t.s.inibf[3 * f + k], t.fr.inf[3 * f + k]);
  EXPECT_NE(t.s.inibf, inibf);
  const std::vector<INT_> swapped(t.fr.inf, t.fr.inf + 3 * (t.fr.nface + 1));
  molv3_iurec(1, t.s.irfibf.data(), t.s.inibf.data(), &t.fr);
  EXPECT_EQ(std::vector<INT_>(t.fr.inf, t.fr.inf + 3 * (t.fr.nface + 1)), inf);
  EXPECT_EQ(std::vector<INT_>(t.fr.nbr, t.fr.nbr + 3 * (t.fr.nface + 1)), nbr);
  EXPECT_EQ(t.s.inibf, inibf);
  EXPECT_EQ(t.s.irfibf, irfibf);
  // The next call leaves that pair alone.
  if (molv3_irec(1, 1, 150, 140, t.s.irfibf.data(), t.s.inibf.data(), &t.fr) == 1) {
    EXPECT_FALSE((t.fr.rec_f == f && t.fr.rec_g == g) || (t.fr.rec_f == g && t.fr.rec_g == f));
  }
  // A frozen edge is never swapped.
  InlsFront frozen(inls_diagonal_first(vf::cube()));
  ASSERT_EQ(frozen.prepare(), 0);
  std::fill(frozen.s.irfibf.begin(), frozen.s.irfibf.end(), 7);
  EXPECT_EQ(molv3_irec(1, 1, 150, 140, frozen.s.irfibf.data(), frozen.s.inibf.data(), &frozen.fr), 0);
  (void)swapped;
}

// ---------------------------------------------------------------------------
// A whole surface recovered by molv3_inls (no element to start from)
// ---------------------------------------------------------------------------

namespace
{

struct InlsRun {
  initial_fixtures::HullRun r;
  int status = 0;
  INT_ nunrec = 0;
  CapturedOutput out;
  InlsRun(const vf::Surface &s, const std::string &words, INT_ mmsg) : r(s, words)
  {
    if (r.status) {
      status = r.status;
      return;
    }
    nunrec = s.nbface;
    out = capture_output([&] { status = molv3_inls(22, mmsg, &nunrec, r.gg, r.w, r.param); });
  }
};

std::vector<std::string> inls_lines(const std::string &file)
{
  std::vector<std::string> lines;
  std::istringstream in(read_file(file));
  for (std::string l; std::getline(in, l);)
    lines.push_back(l);
  return lines;
}

INT_ inls_count(const std::string &text, const std::string &what)
{
  INT_ n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return n;
}

} // namespace

TEST(SubGridRecovery, TwistedPrismIsFilledWithAnInnerNode)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("prism").c_str());
    const vf::Surface s = vf::twisted_prism();
    InlsRun run(s, "", 2);
    ASSERT_EQ(run.status, 0) << run.out.err;
    const MOLV3_GG_Struct &g = *run.r.gg;
    EXPECT_GT(g.nnode, s.nnode);
    const vo::Grid grid = run.r.view();
    EXPECT_EQ(vo::nonpositive_elements(grid, 1e-12), 0);
    const vo::Surface in = run.r.surface();
    EXPECT_TRUE(vo::match_faces(grid, &in).ok());
    EXPECT_TRUE(vo::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf, s.nnode,
                                   s.x.data(), g.x));
    EXPECT_NEAR(vo::grid_volume(grid), vf::enclosed_volume(s), 1e-12 * vf::enclosed_volume(s));
    EXPECT_EQ(vo::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
    const std::string &o = run.out.out;
    EXPECT_NE(o.find("Sub-Grid Creation  : Nodes, Faces      =         6         8"), std::string::npos) << o;
    EXPECT_NE(o.find("MOLV3 : Write FAIL File = "), std::string::npos) << o;
    EXPECT_NE(o.find("Write Debug File   : Subgrid Vol Grid  = prism.SUBGRID.ugrid"), std::string::npos) << o;
    EXPECT_NE(o.find("Write Debug File   : Subgrid Surf Grid =prism.SUBGRID.1.surf"), std::string::npos) << o;
    EXPECT_NE(o.find("Sub-Grid Generation: Nodes, Elements   ="), std::string::npos) << o;
    EXPECT_NE(o.find("Remove Debug File  : Subgrid Surf Grid = prism.SUBGRID.1.surf"), std::string::npos)
        << o;
    EXPECT_NE(o.find("Remove Debug File  : Subgrid Vol Grid  = prism.SUBGRID.ugrid"), std::string::npos) << o;
    EXPECT_NE(o.find("MOLV3    : Remove FAIL File  = " + dir.file("prism.SUBGRID.FAIL.surf")),
              std::string::npos)
        << o;
    EXPECT_TRUE(dir.empty()) << testing::PrintToString(dir.entries());
    // The new node is an extra node with spacing 0.
    EXPECT_EQ(run.nunrec, 0);
    // The progress line of the normal transcript.
    InlsRun normal(s, "mw_fail=0", 1);
    ASSERT_EQ(normal.status, 0);
    EXPECT_NE(normal.out.out.find("MOLV3 IGb: Nodes, Elements   ="), std::string::npos) << normal.out.out;
    EXPECT_GE(run.r.w->ncarried, 1);
    EXPECT_EQ(run.r.w->cand[0][run.r.w->ncarried], g.nnode);
  });
}

TEST(SubGridRecovery, NearlyFlatSlabKeepsItsBoundary)
{
  const vf::Surface s = vf::thin_slab();
  // Without swaps of its faces (they may change the boundary).
  InlsRun run(s, "mw_fail=0 mrecrbf=0", 0);
  ASSERT_EQ(run.status, 0) << run.out.err;
  const vo::Grid grid = run.r.view();
  EXPECT_EQ(vo::nonpositive_elements(grid, 0.0), 0);
  const vo::Surface in = run.r.surface();
  EXPECT_TRUE(vo::match_faces(grid, &in).ok());
  const MOLV3_GG_Struct &g = *run.r.gg;
  EXPECT_TRUE(vo::boundary_equal(s.nbface, s.inibf.data(), s.idibf.data(), g.inibf, g.idibf, s.nnode,
                                 s.x.data(), g.x));
  EXPECT_NEAR(vo::grid_volume(grid), vf::enclosed_volume(s), 1e-12 * vf::enclosed_volume(s));
}

// A cavity whose every closing element is a needle (its far node 1e8 times
// its short edges away, as between a finely graded corner and the far
// field): by the cube of their extent such elements are flat, and the fill
// could not close it (200102); a second fill judges them by their own
// edges, as the initial grid's elements are judged (field points break
// them up later).
TEST(SubGridRecovery, ANeedleCavityIsClosedByItsElementsOwnEdges)
{
  vf::Surface s = vf::cavity_tetrahedron();
  for (int k = 3; k < 12; ++k)
    s.x[k] *= 1e-4;
  s.x[14] = 1e4;
  InlsRun run(s, "mw_fail=0", 0);
  ASSERT_EQ(run.status, 0) << run.out.err;
  EXPECT_TRUE(run.out.err.empty()) << run.out.err;
  const vo::Grid grid = run.r.view();
  ASSERT_GT(grid.ntet, 0);
  for (INT_ e = 1; e <= grid.ntet; ++e) {
    const INT_ *n = grid.tet + 4 * e;
    const double *p[4] = {grid.x + 3 * n[0], grid.x + 3 * n[1], grid.x + 3 * n[2], grid.x + 3 * n[3]};
    EXPECT_TRUE(molv3_vol_resolved(p[0], p[1], p[2], p[3], MOLV3_VOL_RESOLVED)) << "element " << e;
  }
  const vo::Surface in = run.r.surface();
  EXPECT_TRUE(vo::match_faces(grid, &in).ok());
  const double v = vf::enclosed_volume(s);
  EXPECT_NEAR(vo::grid_volume(grid), v, 1e-9 * v);
}

TEST(SubGridRecovery, ReconnectionLevels)
{
  // The crossing cubes cannot be filled, so every level is tried; the cube
  // sides' diagonals can be swapped.
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("levels").c_str());
    const vf::Surface s = inls_diagonal_first(vf::two_overlapping_cubes_in_a_box());
    auto lines = [&](const std::string &words) {
      InlsRun run(s, "mw_fail=0 " + words, 2);
      EXPECT_NE(run.status, 0);
      return inls_count(run.out.out, "Sub-Grid Generation: Reconnection ");
    };
    const INT_ none = lines("mrecrbf=0"), one = lines("angrbfdd=130 angrbfdd2=130"), two = lines("");
    EXPECT_EQ(none, 0);
    EXPECT_GT(one, 0);
    EXPECT_GT(two, one);
  });
}

TEST(SubGridRecovery, CrossingCubesAreReportedWithTheirFaces)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("cubes").c_str());
    const vf::Surface s = vf::two_overlapping_cubes_in_a_box();
    InlsRun run(s, "", 2);
    const int st = run.status;
    EXPECT_TRUE((st >= 200100 && st <= 200103) || (st >= 200106 && st <= 200108)) << st << run.out.err;
    EXPECT_NE(run.out.err.find("*** there may be boundary faces that intersect each other ***"),
              std::string::npos)
        << run.out.err;
    const INT_ *ierr = run.r.gg->ierribf;
    bool cube1 = false, cube3 = false, box = false;
    for (INT_ f = 1; f <= s.nbface; ++f) {
      if (ierr[f] != -1)
        continue;
      cube1 = cube1 || s.idibf[f] == 1;
      cube3 = cube3 || s.idibf[f] == 3;
      box = box || s.idibf[f] == 2;
    }
    EXPECT_TRUE(cube1);
    EXPECT_TRUE(cube3);
    // The box's faces are part of the cavity here too (no element to start
    // from), and the cubes inside keep it from being filled.
    (void)box;

    // The FAIL surface stays, every face unrecovered (ID -1).
    const auto fail = inls_lines(dir.file("cubes.SUBGRID.FAIL.surf"));
    ASSERT_GT(fail.size(), 1u);
    std::istringstream head(fail[0]);
    INT_ ntri = 0, nquad = 0, nn = 0;
    head >> ntri >> nquad >> nn;
    ASSERT_EQ(ntri, s.nbface);
    for (INT_ f = 1; f <= ntri; ++f) {
      std::istringstream row(fail[nn + f]);
      INT_ a = 0, b = 0, c = 0, id = 0;
      row >> a >> b >> c >> id;
      EXPECT_EQ(id, -1) << f;
    }
    // The sub-grid file: no element yet, every boundary face unrecovered.
    const auto sub = inls_lines(dir.file("cubes.SUBGRID.ugrid"));
    ASSERT_GT(sub.size(), 0u);
    EXPECT_EQ(sub[0],
              ug_sprintf("%i %i 0 %i 0 0 0", static_cast<int>(s.nnode), static_cast<int>(s.nbface), 0));
    for (INT_ f = 1; f <= s.nbface; ++f)
      EXPECT_EQ(sub[s.nnode + s.nbface + f], "-1");
    // The groups left open under their FAIL names.
    const auto files = dir.entries();
    EXPECT_NE(std::find(files.begin(), files.end(), "cubes.SUBGRID.FAIL.1.surf"), files.end())
        << testing::PrintToString(files);
    EXPECT_NE(std::find(files.begin(), files.end(), "cubes.SUBGRID.1.surf"), files.end());
  });
}

TEST(SubGridRecovery, FilesByMessageLevel)
{
  for (const INT_ mw_fail : {1, 0}) {
    SCOPED_TRACE(mw_fail);
    run_in_child([mw_fail] {
      ScratchDir dir;
      ug_set_case_name(dir.file("cubes").c_str());
      InlsRun run(vf::two_overlapping_cubes_in_a_box(), "mw_fail=" + std::to_string(mw_fail), 1);
      EXPECT_NE(run.status, 0);
      const std::vector<std::string> want =
          mw_fail == 1 ? std::vector<std::string>{"cubes.SUBGRID.FAIL.surf"} : std::vector<std::string>{};
      EXPECT_EQ(dir.entries(), want);
    });
  }
}

TEST(SubGridRecovery, DebugFilesOfTheWalls)
{
  run_in_child([] {
    ScratchDir dir;
    ug_set_case_name(dir.file("walls").c_str());
    // One element and one boundary face, recovered, and one more that is
    // not: the element's three open faces are walls.
    const vf::Surface s = vf::cavity_tetrahedron();
    const std::vector<INT_> iniel{0, 0, 0, 0, 1, 2, 3, 4}, ieliel{0, 0, 0, 0, 0, 0, 0, -2};
    const std::vector<INT_> ibfel{0, 0, 1}, idibf{0, 7, 8};
    // Face 2 of the surface is the element's face opposite node 4, (1, 3, 2).
    const std::vector<INT_> faces{0, 0, 0, 1, 4, 2, 1, 3, 2};
    capture_output([&] {
      EXPECT_EQ(molv3_write_debug_subgrid_file(1, 2, 1, 4, idibf.data(), ibfel.data(), ieliel.data(),
                                               faces.data(), iniel.data(), s.x.data()),
                0);
    });
    const auto lines = inls_lines(dir.file("walls.SUBGRID.ugrid"));
    ASSERT_EQ(lines.size(), 1u + 4 + 5 + 5 + 1);
    EXPECT_EQ(lines[0], "4 5 0 1 0 0 0");
    EXPECT_EQ(lines[5], "1 4 2");
    EXPECT_EQ(lines[7], "2 3 4"); // opposite node 1
    EXPECT_EQ(lines[8], "1 4 3");
    EXPECT_EQ(lines[9], "1 2 4");
    EXPECT_EQ(lines[10], "-1");
    EXPECT_EQ(lines[11], "8");
    EXPECT_EQ(lines[12], "999");
    EXPECT_EQ(lines[15], "1 2 3 4");
    // Removal: reported, also for a file that is not there.
    const CapturedOutput c = capture_output([&] {
      EXPECT_EQ(molv3_write_debug_subgrid_file(0, 2, 1, 4, idibf.data(), ibfel.data(), ieliel.data(),
                                               faces.data(), iniel.data(), s.x.data()),
                0);
      EXPECT_EQ(molv3_write_debug_subgrid_file(0, 2, 1, 4, idibf.data(), ibfel.data(), ieliel.data(),
                                               faces.data(), iniel.data(), s.x.data()),
                0);
    });
    EXPECT_NE(c.out.find("Remove Debug File  : Subgrid Vol Grid  = walls.SUBGRID.ugrid\n"
                         "Remove Debug File  : Subgrid Vol Grid  = UNABLE TO REMOVE FILE\n"),
              std::string::npos)
        << c.out;
    // A group without faces writes nothing.
    InlsFront t(vf::cavity_tetrahedron());
    ASSERT_EQ(t.prepare(), 0);
    for (INT_ f = 1; f <= t.fr.nface; ++f)
      t.fr.flag[f] = 2;
    std::vector<INT_> work(t.fr.mnode + 1, 0);
    const CapturedOutput g =
        capture_output([&] { molv3_write_debug_subsurf_file(1, 2, nullptr, work.data(), &t.fr); });
    EXPECT_EQ(inls_count(g.out, "Subgrid Surf Grid"), 1) << g.out;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"walls.SUBGRID.2.surf"});
    const auto surf = inls_lines(dir.file("walls.SUBGRID.2.surf"));
    ASSERT_EQ(surf.size(), 1u + 4 + 4);
    EXPECT_EQ(surf[0], "4 0 4");
    EXPECT_EQ(surf[1], "0 0 0 0.0 0.0");
    EXPECT_EQ(surf[5], "1 2 3 -1 0 0");
  });
}

TEST(SubGridRecovery, AllocationFailuresAreReportedAndLeaveNothing)
{
  const vf::Surface s = vf::twisted_prism();
  for (long n = 1; n < 200; ++n) {
    SCOPED_TRACE(n);
    initial_fixtures::HullRun r(s, "mw_fail=0");
    ASSERT_EQ(r.status, 0);
    const long before = ug_injected_failure_count();
    ug_fail_allocation_after(n);
    int st = 0;
    INT_ nunrec = s.nbface;
    const CapturedOutput c = capture_output([&] { st = molv3_inls(22, 0, &nunrec, r.gg, r.w, r.param); });
    ug_fail_allocation_after(0);
    if (ug_injected_failure_count() == before) {
      EXPECT_EQ(st, 0) << c.err;
      InlsRun again(s, "mw_fail=0", 0);
      EXPECT_EQ(again.status, 0);
      return;
    }
    EXPECT_NE(st, 0);
    EXPECT_NE(c.err.find("*** ERROR " + std::to_string(st) + " : "), std::string::npos) << st << c.err;
  }
  ADD_FAILURE() << "the allocations never ran out";
}

TEST(SubGridHole, ElementsCutByUnrecoveredFacesGo)
{
  // The crossing cubes in their box triangulated inside the hull: the
  // crossing faces stay unrecovered; exterior removal cuts the hole.
  initial_fixtures::HullRun r(vf::two_overlapping_cubes_in_a_box(), "");
  ASSERT_EQ(r.status, 0);
  ASSERT_EQ(r.triangulate(), 0);
  const INT_ nunrec = r.find_faces();
  ASSERT_GT(nunrec, 0);
  MOLV3_GG_Struct &g = *r.gg;
  std::vector<INT_> extra(1, 0), emb(1, 0);
  const INT_ nelem = g.nelem;
  ASSERT_EQ(molv3_dxel(1e-15, 1e-8, 0, 0, 0, g.nbface, nunrec, &g.nelem, &g.nnode, g.nnodeb, 0,
                       r.ibfel.data(), g.ieliel, g.ierribf, g.inibf, extra.data(), g.iniel, emb.data(), g.x),
            0);
  ASSERT_GT(g.nelem, 0);
  ASSERT_LT(g.nelem, nelem);
  EXPECT_EQ(vo::neighbour_faults(g.nelem, g.iniel, g.ieliel), 0);
  const double *x = g.x;
  INT_ open = 0;
  for (INT_ e = 1; e <= g.nelem; ++e) {
    const INT_ *c = g.iniel + 4 * e;
    for (int k = 0; k < 4; ++k)
      open += g.ieliel[4 * e + k] == 0;
    // No unrecovered face crosses a kept element.
    for (INT_ f = 1; f <= g.nbface; ++f) {
      if (r.ibfel[f] != 0)
        continue;
      const INT_ *t = g.inibf + 3 * f;
      auto shared = [&](INT_ a) { return a == t[0] || a == t[1] || a == t[2]; };
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
          if (!shared(c[i]) && !shared(c[j])) {
            EXPECT_FALSE(molv3_inls_pierces(x + 3 * c[i], x + 3 * c[j], x + 3 * t[0], x + 3 * t[1],
                                            x + 3 * t[2], 1e-15, 1e-8))
                << "element " << e << " face " << f;
          }
        }
    }
  }
  EXPECT_GT(open, 0); // the walls of the hole
}

namespace
{

// The checks as a look at every face of the front gives them.
bool every_face_pierced_by(const MOLV3_Front &fr, INT_ group, INT_ a, INT_ b, double t1, double t2)
{
  for (INT_ f = 1; f <= fr.nface; ++f) {
    const INT_ *c = fr.inf + 3 * f;
    if (fr.flag[f] != group || c[0] == a || c[1] == a || c[2] == a || c[0] == b || c[1] == b || c[2] == b)
      continue;
    if (molv3_inls_pierces(fr.x + 3 * a, fr.x + 3 * b, fr.x + 3 * c[0], fr.x + 3 * c[1], fr.x + 3 * c[2], t1,
                           t2))
      return true;
  }
  return false;
}

bool every_edge_pierces(const MOLV3_Front &fr, INT_ group, INT_ a, INT_ b, INT_ c, double t1, double t2)
{
  for (INT_ f = 1; f <= fr.nface; ++f) {
    if (fr.flag[f] != group)
      continue;
    for (int j = 0; j < 3; ++j) {
      const INT_ u = fr.inf[3 * f + (j + 1) % 3], v = fr.inf[3 * f + (j + 2) % 3];
      if (u == a || u == b || u == c || v == a || v == b || v == c)
        continue;
      if (molv3_inls_pierces(fr.x + 3 * u, fr.x + 3 * v, fr.x + 3 * a, fr.x + 3 * b, fr.x + 3 * c, t1, t2))
        return true;
    }
  }
  return false;
}

bool every_node_inside(const MOLV3_Front &fr, const INT_ (&t)[4], double t1)
{
  const auto P = [&](INT_ n) { return fr.x + 3 * n; };
  const auto vol6 = [](const double *a, const double *b, const double *c, const double *d) {
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                 v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]},
                 w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    return w[0] * (u[1] * v[2] - u[2] * v[1]) + w[1] * (u[2] * v[0] - u[0] * v[2]) +
           w[2] * (u[0] * v[1] - u[1] * v[0]);
  };
  double vol = 0.0, lo[3], hi[3];
  (void)ru3_chk_tet_vol(t[0], t[1], t[2], t[3], &vol, fr.x, 1e-12);
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::min({P(t[0])[k], P(t[1])[k], P(t[2])[k], P(t[3])[k]});
    hi[k] = std::max({P(t[0])[k], P(t[1])[k], P(t[2])[k], P(t[3])[k]});
  }
  for (INT_ f = 1; f <= fr.nface; ++f) {
    if (fr.flag[f] <= 0)
      continue;
    for (int j = 0; j < 3; ++j) {
      const INT_ m = fr.inf[3 * f + j];
      if (m == t[0] || m == t[1] || m == t[2] || m == t[3])
        continue;
      bool inside = true;
      for (int k = 0; k < 3; ++k)
        inside = inside && P(m)[k] >= lo[k] && P(m)[k] <= hi[k];
      for (int i = 0; i < 4 && inside; ++i) {
        const double *Q[4] = {P(t[0]), P(t[1]), P(t[2]), P(t[3])};
        Q[i] = P(m);
        inside = vol6(Q[0], Q[1], Q[2], Q[3]) > -t1 * vol;
      }
      if (inside)
        return true;
    }
  }
  return false;
}

} // namespace

// The checks of a new element look only at the faces near it: on fronts of
// faces of every size, from a thousandth of the cavity to the cavity itself,
// they answer as a look at every face does, at both tolerances the sweeps
// use and for elements and segments of every size.
TEST(SubGridFront, ChecksNearAnElementAnswerAsALookAtEveryFace)
{
  std::mt19937 rng(12345);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 4; ++trial) {
    SCOPED_TRACE(trial);
    const INT_ nnode = 400, nface = 700;
    MOLV3_Front fr;
    ASSERT_EQ(molv3_front_alloc(nface + 8, nnode + 8, 8, &fr), 0);
    fr.nnode = nnode;
    for (INT_ n = 1; n <= nnode; ++n)
      for (int k = 0; k < 3; ++k)
        fr.x[3 * n + k] = unit(rng);
    // Faces near a node of their own, at sizes 1e-3 to 1 of the cavity.
    for (INT_ f = 1; f <= nface; ++f) {
      const INT_ a = 1 + static_cast<INT_>(unit(rng) * nnode) % nnode;
      const double size = std::pow(10.0, -3.0 * unit(rng));
      INT_ best[2] = {0, 0};
      double dist[2] = {1e300, 1e300};
      const double target = size * size;
      for (INT_ n = 1; n <= nnode; ++n) {
        if (n == a)
          continue;
        double d = 0.0;
        for (int k = 0; k < 3; ++k)
          d += std::pow(fr.x[3 * n + k] - fr.x[3 * a + k], 2);
        const double off = std::fabs(d - target);
        if (off < dist[0]) {
          dist[1] = dist[0], best[1] = best[0];
          dist[0] = off, best[0] = n;
        } else if (off < dist[1]) {
          dist[1] = off, best[1] = n;
        }
      }
      fr.inf[3 * f] = a, fr.inf[3 * f + 1] = best[0], fr.inf[3 * f + 2] = best[1];
      fr.flag[f] = 1 + static_cast<INT_>(unit(rng) * 3.0) % 2; // groups 1 and 2
    }
    fr.nface = nface;
    int checked = 0, failed[3] = {0, 0, 0};
    for (int q = 0; q < 600; ++q) {
      INT_ t[4];
      for (INT_ &n : t)
        n = 1 + static_cast<INT_>(unit(rng) * nnode) % nnode;
      if (t[0] == t[1] || t[0] == t[2] || t[0] == t[3] || t[1] == t[2] || t[1] == t[3] || t[2] == t[3])
        continue;
      for (const double t1 : {0.1, 1e-8}) {
        const INT_ group = 1 + q % 2;
        const bool f_any = every_face_pierced_by(fr, group, t[0], t[1], t1, 1e-12);
        const bool e_any = every_edge_pierces(fr, group, t[0], t[1], t[2], t1, 1e-12);
        EXPECT_EQ(molv3_ichkf(group, t[0], t[1], t1, 1e-12, &fr), f_any ? 1 : 0) << q;
        EXPECT_EQ(molv3_ichke(group, t[0], t[1], t[2], t1, 1e-12, &fr), e_any ? 1 : 0) << q;
        if (q % 50 == 0) {
          // A front made without its lattices looks at every face.
          MOLV3_FrontIndex *index = fr.index;
          fr.index = nullptr;
          EXPECT_EQ(molv3_ichkf(group, t[0], t[1], t1, 1e-12, &fr), f_any ? 1 : 0) << q;
          EXPECT_EQ(molv3_ichke(group, t[0], t[1], t[2], t1, 1e-12, &fr), e_any ? 1 : 0) << q;
          fr.index = index;
        }
        failed[0] += f_any, failed[1] += e_any;
        double vol = 0.0;
        if (ru3_chk_tet_vol(t[0], t[1], t[2], t[3], &vol, fr.x, 1e-12) == 0) {
          const bool n_any = every_node_inside(fr, t, t1);
          EXPECT_EQ(molv3_ichkn(t[0], t[1], t[2], t[3], t1, 1e-12, &fr), n_any ? 1 : 0) << q;
          failed[2] += n_any;
        }
        ++checked;
      }
    }
    // Near misses: a segment through a face's plane just outside it, and a
    // small tria just past the end of a front edge, both within the first
    // tolerance; spare nodes carry them.
    fr.nnode = nnode + 3;
    const INT_ A = nnode + 1, B = nnode + 2, C = nnode + 3;
    for (int q = 0; q < 400; ++q) {
      const INT_ f = 1 + static_cast<INT_>(unit(rng) * nface) % nface;
      const INT_ group = fr.flag[f];
      const double *p0 = fr.x + 3 * fr.inf[3 * f], *p1 = fr.x + 3 * fr.inf[3 * f + 1],
                   *p2 = fr.x + 3 * fr.inf[3 * f + 2];
      const double u[3] = {p1[0] - p0[0], p1[1] - p0[1], p1[2] - p0[2]},
                   v[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
      double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const double nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), size = std::sqrt(nl);
      if (!(nl > 0.0))
        continue;
      for (double &c : n)
        c /= nl;
      const double l0 = -0.09 * unit(rng), l1 = unit(rng) * (1.0 - l0), l2 = 1.0 - l0 - l1;
      for (int k = 0; k < 3; ++k) {
        const double X = l0 * p0[k] + l1 * p1[k] + l2 * p2[k];
        fr.x[3 * A + k] = X + 0.3 * size * n[k];
        fr.x[3 * B + k] = X - 0.3 * size * (0.5 + unit(rng)) * n[k];
      }
      const bool f_any = every_face_pierced_by(fr, group, A, B, 0.1, 1e-12);
      EXPECT_EQ(molv3_ichkf(group, A, B, 0.1, 1e-12, &fr), f_any ? 1 : 0) << q;
      failed[0] += f_any;
      // Past the end of the edge from node 0 to node 1, across it.
      const double e[3] = {u[0], u[1], u[2]};
      const double s1 = 1.0 + 0.09 * unit(rng);
      const double w[3] = {e[1] * n[2] - e[2] * n[1], e[2] * n[0] - e[0] * n[2], e[0] * n[1] - e[1] * n[0]};
      for (int k = 0; k < 3; ++k) {
        const double X = p0[k] + s1 * e[k], r = 0.01 * size;
        fr.x[3 * A + k] = X + r * n[k];
        fr.x[3 * B + k] = X - r * n[k] + r * w[k] / size;
        fr.x[3 * C + k] = X - r * n[k] - r * w[k] / size;
      }
      const bool e_any = every_edge_pierces(fr, group, A, B, C, 0.1, 1e-12);
      EXPECT_EQ(molv3_ichke(group, A, B, C, 0.1, 1e-12, &fr), e_any ? 1 : 0) << q;
      failed[1] += e_any;
      checked += 1;
    }
    // Both answers came up for every check.
    for (int c = 0; c < 3; ++c) {
      EXPECT_GT(failed[c], 0) << c;
      EXPECT_LT(failed[c], checked) << c;
    }
    molv3_front_free(&fr);
  }
}

namespace
{

// A front of one face, (4, 5, 6) of group 1, over the nodes x[0..nnode-1]
// (nodes 1 to nnode).
void inls_standing_face(MOLV3_Front &fr, const double (*x)[3], INT_ nnode)
{
  fr.nnode = nnode;
  for (INT_ n = 1; n <= nnode; ++n)
    std::copy(x[n - 1], x[n - 1] + 3, fr.x + 3 * n);
  fr.inf[3] = 4, fr.inf[4] = 5, fr.inf[5] = 6;
  fr.flag[1] = 1;
  fr.nface = 1;
}

} // namespace

// A front face standing on the plane of a new element's tria, its lowest
// node at height h above or below it: its slanted edges, stretched by t1 of
// their unit length, reach the tria when h is under t1, and only then.
TEST(SubGridFront, EdgeCheckRefusesAFaceWhoseStretchedEdgeJustReachesTheTria)
{
  struct Row {
    const char *name;
    double h, t1;
    INT_ refused;
  };
  const Row rows[] = {
      {"well within", 0.05, 0.1, 1},
      {"just within", 0.1 * (1.0 - 1e-7), 0.1, 1},
      {"just beyond", 0.1 * (1.0 + 1e-7), 0.1, 0},
      {"well beyond", 0.2, 0.1, 0},
      {"just within, below", -0.1 * (1.0 - 1e-7), 0.1, 1},
      {"just beyond, below", -0.1 * (1.0 + 1e-7), 0.1, 0},
      {"just within, small margin", 1e-8 * (1.0 - 1e-5), 1e-8, 1},
      {"just beyond, small margin", 1e-8 * (1.0 + 1e-5), 1e-8, 0},
      {"touching, no margin", 0.0, 0.0, 1},
      {"just beyond, no margin", 1e-12, 0.0, 0},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    MOLV3_Front fr;
    ASSERT_EQ(molv3_front_alloc(4, 8, 4, &fr), 0);
    // The tria (1, 2, 3) in z = 0; the face (4, 5, 6) rises (or sinks) by
    // one from h over the tria's middle.
    const double up = r.h < 0.0 ? -1.0 : 1.0;
    const double x[6][3] = {{0, 0, 0},       {1, 0, 0},       {0, 1, 0},
                            {0.2, 0.2, r.h}, {0.3, 0.2, r.h}, {0.2, 0.2, r.h + up}};
    inls_standing_face(fr, x, 6);
    EXPECT_EQ(molv3_ichke(1, 1, 2, 3, r.t1, 1e-12, &fr), r.refused);
    // Either way round, and without the lattices.
    EXPECT_EQ(molv3_ichke(1, 1, 3, 2, r.t1, 1e-12, &fr), r.refused);
    MOLV3_FrontIndex *index = fr.index;
    fr.index = nullptr;
    EXPECT_EQ(molv3_ichke(1, 1, 2, 3, r.t1, 1e-12, &fr), r.refused);
    fr.index = index;
    molv3_front_free(&fr);
  }
}

// A second fill of a cavity takes the first fill's answers to the checks it
// asks in the same order, up to the first check whose answer its rule on
// flat elements may change: answers come from the record even where the
// front now says otherwise, a check asked otherwise ends the replay, and a
// needle met by the first fill is where the second starts checking.
TEST(SubGridFront, ASecondFillTakesTheFirstFillsAnswersUpToItsFirstNeedle)
{
  MOLV3_Front fr;
  ASSERT_EQ(molv3_front_alloc(4, 12, 4, &fr), 0);
  // The tria (1, 2, 3) in z = 0 with the face (4, 5, 6) standing on it; a
  // needle (7, 8, 9, 10): a tria 1e-4 across and a node 1e4 above it.
  const double x[10][3] = {{0, 0, 0},     {1, 0, 0}, {0, 1, 0},      {0.2, 0.2, 0.05}, {0.3, 0.2, 0.05},
                           {0.2, 0.2, 1}, {5, 5, 0}, {5.0001, 5, 0}, {5, 5.0001, 0},   {5, 5, 1e4}};
  inls_standing_face(fr, x, 10);
  const auto lift_face = [&](double dz) {
    for (INT_ n = 4; n <= 6; ++n)
      fr.x[3 * n + 2] += dz;
  };
  const auto needle = [&] { return molv3_ichkn(7, 8, 9, 10, 0.1, 1e-12, &fr); };

  // The first fill: a crossing, then the needle, which it refuses as flat.
  MOLV3_FillReplay replay;
  fr.replay = &replay;
  replay.recording = true;
  EXPECT_EQ(molv3_ichke(1, 1, 2, 3, 0.1, 1e-12, &fr), 1);
  EXPECT_EQ(molv3_ichke(1, 1, 3, 2, 0.1, 1e-12, &fr), 1);
  EXPECT_EQ(needle(), 1);
  EXPECT_EQ(replay.until, 2u);
  EXPECT_FALSE(replay.recording);

  // The second fill, the face lifted away: the two checks come from the
  // record, and the needle, let in, is checked (nothing lies in it).
  lift_face(10.0);
  fr.needles = true;
  replay.replaying = true;
  replay.next = 0;
  EXPECT_EQ(molv3_ichke(1, 1, 2, 3, 0.1, 1e-12, &fr), 1);
  EXPECT_EQ(molv3_ichke(1, 1, 3, 2, 0.1, 1e-12, &fr), 1);
  EXPECT_EQ(needle(), 0);
  EXPECT_FALSE(replay.replaying);

  // A check asked otherwise than recorded ends the replay at once.
  replay.replaying = true;
  replay.next = 0;
  EXPECT_EQ(molv3_ichke(1, 1, 3, 2, 0.1, 1e-12, &fr), 0);
  EXPECT_FALSE(replay.replaying);
  EXPECT_EQ(molv3_ichke(1, 1, 2, 3, 0.1, 1e-12, &fr), 0);

  // Without a record the checks answer as the front stands.
  fr.replay = nullptr;
  lift_face(-10.0);
  EXPECT_EQ(molv3_ichke(1, 1, 2, 3, 0.1, 1e-12, &fr), 1);
  molv3_front_free(&fr);
}
