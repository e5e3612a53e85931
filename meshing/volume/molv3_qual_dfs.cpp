// Field-sliver deletion of quality improvement: a flat interior tetrahedron
// is removed by one new node on one of its two long opposite edges or at its
// centroid, whichever leaves the best elements.
#include "molv3_internal.h"

#include "dftr3_ext.h"
#include "dftr3_met.h"
#include "molv3_qual_internal.h"
#include "ru3_quality.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <new>
#include <vector>

using namespace molv3_qual_detail;

namespace
{

using Tet = std::array<INT_, 4>;

// Candidate elements of one option: the old elements it replaces (in order)
// and the new ones, whose nodes name the new node as 0.
struct DfsOption {
  bool possible = false; // the shells are closed and active
  bool passes = false;
  double score = 0.0;
  double low = 0.0; // the smallest dihedral term of the new elements
  double px[3] = {0, 0, 0};
  double pdf = 0.0;
  std::vector<INT_> old;
  std::vector<Tet> made;

  // As new, the lists keeping their room.
  void reset()
  {
    possible = passes = false;
    score = low = pdf = 0.0;
    std::fill(px, px + 3, 0.0);
    old.clear();
    made.clear();
  }
};

// A new element of an apex option as its search sees it: its corners (the
// new node's at p[kv], taken from the trial place) and the normal of its
// face opposite the new node, which stays while the node moves.
struct DfsCorner {
  const double *p[4];
  int kv = 0;
  QdNormal fixed;
};

// What the options of one sweep keep from call to call, indexed by element
// (sized past nelem) and by node: stamps instead of flags, so that nothing
// is cleared between heights, rounds or balls, and the lists they reuse.
struct DfsScratch {
  struct Mark {
    std::uint32_t cavity = 0; // the cavity, reachable set or ball it last belonged to
    std::uint32_t around = 0; // the elements around the edge of a collapse
    std::uint32_t height = 0; // the height the next three bytes belong to
    unsigned char pass = 0;   // faces (bit k) whose volume test passed at that height
    unsigned char fail = 0;   // faces whose test failed
    unsigned char walk = 0;   // an element of the walk at that height
    // In the last search of an apex cavity: its place in the order, the
    // element it was reached from and how many it reached first.
    std::uint32_t pos = 0, kids = 0;
    INT_ parent = 0;
  };
  // An element's circumsphere, worked out once per option.
  struct Sphere {
    std::uint32_t option = 0;
    double r2 = 0.0, c[3] = {0, 0, 0};
  };
  std::vector<Mark> mark;
  std::vector<Sphere> sphere;
  std::vector<std::uint32_t> node; // the nodes of the cavity's faces at a height
  std::uint32_t gen = 0, height = 0, option = 0;
  std::vector<INT_> cavity, next, pts;
  std::vector<std::size_t> order; // the new elements in the order trials meet them
  std::vector<std::pair<INT_, int>> faces;
  std::vector<std::pair<INT_, INT_>> edges;
  std::vector<DfsCorner> corners;

  void fit(INT_ nelem, INT_ nnode)
  {
    if (mark.size() < static_cast<std::size_t>(nelem) + 1) {
      mark.resize(static_cast<std::size_t>(nelem) + 1);
      sphere.resize(static_cast<std::size_t>(nelem) + 1);
    }
    if (node.size() < static_cast<std::size_t>(nnode) + 1)
      node.resize(static_cast<std::size_t>(nnode) + 1, 0);
    // Far from wrapping (a call takes a few hundred stamps at most), all
    // stamps start again from 0.
    if (gen > 0x7fffffffu || height > 0x7fffffffu || option > 0x7fffffffu) {
      std::fill(mark.begin(), mark.end(), Mark());
      std::fill(sphere.begin(), sphere.end(), Sphere());
      std::fill(node.begin(), node.end(), 0u);
      gen = height = option = 0;
    }
  }
};

// Splits the shell elements (edge a-b) into two copies each, P (node 0) in
// place of a in one and of b in the other; skips element `skip`.
void dfs_split(const std::vector<INT_> &shell, INT_ a, INT_ b, INT_ skip, const INT_ *iniel, DfsOption &o)
{
  for (const INT_ s : shell) {
    if (s == skip)
      continue;
    o.old.push_back(s);
    Tet t1, t2;
    for (int k = 0; k < 4; ++k) {
      const INT_ v = iniel[4 * s + k];
      t1[k] = v == a ? 0 : v;
      t2[k] = v == b ? 0 : v;
    }
    o.made.push_back(t1);
    o.made.push_back(t2);
  }
}

// Tests the new elements: six times the volume at least tol L^3 (L the
// largest extent of the box of the nodes around; tol alone with a metric)
// and every dihedral term below the limit; the score is the largest term.
// The first element that fails ends the test (o.passes false, the score
// and the smallest term then unset: no caller looks at either of a failed
// option).
void dfs_judge(DfsOption &o, INT_ mmet, double tol, double tlim, const double *x)
{
  double lo[3] = {o.px[0], o.px[1], o.px[2]}, hi[3] = {o.px[0], o.px[1], o.px[2]};
  for (const Tet &t : o.made)
    for (const INT_ v : t)
      if (v > 0)
        for (int d = 0; d < 3; ++d) {
          lo[d] = std::min(lo[d], x[3 * v + d]);
          hi[d] = std::max(hi[d], x[3 * v + d]);
        }
  const double L = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  const double vmin = mmet ? tol : tol * L * L * L;
  o.passes = true;
  o.score = -1e300;
  o.low = 1e300;
  for (const Tet &t : o.made) {
    const double *p[4];
    for (int k = 0; k < 4; ++k)
      p[k] = t[k] == 0 ? o.px : x + 3 * t[k];
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double w[3] = {p[3][0] - p[0][0], p[3][1] - p[0][1], p[3][2] - p[0][2]};
    const double vol6 = u[0] * (v[1] * w[2] - v[2] * w[1]) + u[1] * (v[2] * w[0] - v[0] * w[2]) +
                        u[2] * (v[0] * w[1] - v[1] * w[0]);
    if (!(vol6 >= vmin)) {
      o.passes = false;
      return;
    }
    double q[6];
    qd_dh_terms_xyz(p, q);
    const double m = qd_max_term(q);
    o.score = std::max(o.score, m);
    o.low = std::min(o.low, *std::min_element(q, q + 6));
    if (!(m < tlim)) {
      o.passes = false;
      return;
    }
  }
}

// The edge option of edge (a, b) of element e.
void dfs_edge_option(INT_ e, INT_ a, INT_ b, INT_ first, INT_ nelem, INT_ mmet, double tol, double tlim,
                     const INT_ *ieliel, const INT_ *iniel, const double *df, const double *x,
                     std::vector<INT_> &shell, DfsOption &o)
{
  o.reset();
  if (!qd_shell(e, a, b, first, nelem, ieliel, iniel, shell))
    return;
  o.possible = true;
  // P: the mean of the edge's nodes and the shell's other nodes.
  std::vector<INT_> pts = {a, b};
  for (const INT_ s : shell)
    for (int k = 0; k < 4; ++k) {
      const INT_ v = iniel[4 * s + k];
      if (std::find(pts.begin(), pts.end(), v) == pts.end())
        pts.push_back(v);
    }
  for (const INT_ v : pts) {
    for (int d = 0; d < 3; ++d)
      o.px[d] += x[3 * v + d];
    o.pdf += df[v];
  }
  for (int d = 0; d < 3; ++d)
    o.px[d] /= static_cast<double>(pts.size());
  o.pdf /= static_cast<double>(pts.size());
  dfs_split(shell, a, b, 0, iniel, o);
  dfs_judge(o, mmet, tol, tlim, x);
}

// Replaces the elements o.old by o.made (node 0 becomes `node`): the old
// indices are reused in order, the rest appended; neighbours inside the new
// set and toward the elements around are made to match.
void dfs_insert(const DfsOption &o, INT_ node, INT_ *nelem, INT_ *ieliel, INT_ *iniel)
{
  const std::size_t n = o.made.size();
  std::vector<INT_> index(n);
  for (std::size_t i = 0; i < n; ++i)
    index[i] = i < o.old.size() ? o.old[i] : ++*nelem;
  // The outer faces of the cavity: sorted nodes, the element across.
  struct Outer {
    std::array<INT_, 3> key;
    INT_ across;
    int slot; // the entry of `across` that names the cavity (-1 for a boundary face)
  };
  std::vector<Outer> outer;
  auto sorted = [](INT_ p, INT_ q, INT_ r) {
    std::array<INT_, 3> k = {p, q, r};
    std::sort(k.begin(), k.end());
    return k;
  };
  std::vector<INT_> old_sorted(o.old);
  std::sort(old_sorted.begin(), old_sorted.end());
  for (const INT_ c : o.old)
    for (int k = 0; k < 4; ++k) {
      const INT_ m = ieliel[4 * c + k];
      if (m > 0 && std::binary_search(old_sorted.begin(), old_sorted.end(), m))
        continue;
      const INT_ *cn = iniel + 4 * c;
      int slot = -1;
      for (int l = 0; l < 4 && m > 0; ++l)
        if (ieliel[4 * m + l] == c)
          slot = l;
      outer.push_back({sorted(cn[(k + 1) % 4], cn[(k + 2) % 4], cn[(k + 3) % 4]), m, slot});
    }
  std::vector<Tet> nodes(n);
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k)
      nodes[i][k] = o.made[i][k] == 0 ? node : o.made[i][k];
  // Face k of new element i meets the first new element j (j != i, in
  // order, then its first face l) with the same nodes, else the first outer
  // face with them: the faces sorted by their nodes and then by 4 j + l
  // (the outer ones by their place) find both without a search of all.
  struct Face {
    std::array<INT_, 3> key;
    std::size_t at; // 4 j + l (a new element's), or the place in `outer`
    bool operator<(const Face &g) const { return key != g.key ? key < g.key : at < g.at; }
  };
  std::vector<Face> inner(4 * n), sorted_inner, sorted_outer(outer.size());
  for (std::size_t j = 0; j < n; ++j)
    for (int l = 0; l < 4; ++l) {
      const Tet &t = nodes[j];
      inner[4 * j + static_cast<std::size_t>(l)] = {sorted(t[(l + 1) % 4], t[(l + 2) % 4], t[(l + 3) % 4]),
                                                    4 * j + static_cast<std::size_t>(l)};
    }
  sorted_inner = inner;
  std::sort(sorted_inner.begin(), sorted_inner.end());
  for (std::size_t f = 0; f < outer.size(); ++f)
    sorted_outer[f] = {outer[f].key, f};
  std::sort(sorted_outer.begin(), sorted_outer.end());
  std::vector<std::array<INT_, 4>> nb(n, {0, 0, 0, 0});
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) {
      const auto &key = inner[4 * i + static_cast<std::size_t>(k)].key;
      bool found = false;
      for (auto it = std::lower_bound(sorted_inner.begin(), sorted_inner.end(), Face{key, 0});
           it != sorted_inner.end() && it->key == key; ++it)
        if (it->at / 4 != i) {
          nb[i][k] = index[it->at / 4];
          found = true;
          break;
        }
      if (found)
        continue;
      const auto it = std::lower_bound(sorted_outer.begin(), sorted_outer.end(), Face{key, 0});
      if (it != sorted_outer.end() && it->key == key) {
        const Outer &f = outer[it->at];
        // Set by slot: the new indices reuse the old ones, so an entry
        // already rewritten may carry the number being looked for.
        nb[i][k] = f.across;
        if (f.across > 0 && f.slot >= 0)
          ieliel[4 * f.across + f.slot] = index[i];
      }
    }
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 4; ++k) {
      iniel[4 * index[i] + k] = nodes[i][k];
      ieliel[4 * index[i] + k] = nb[i][k];
    }
}

// The elements around node v, reached from e0 across the faces that hold v;
// false when one of them is frozen (below first) or the ball grows past
// `limit` elements. The ball's elements are stamped in s (fitted past
// nelem).
bool dfs_ball(INT_ e0, INT_ v, INT_ first, std::size_t limit, const INT_ *ieliel, const INT_ *iniel,
              std::vector<INT_> &ball, DfsScratch &s)
{
  const std::uint32_t now = ++s.gen;
  ball.assign(1, e0);
  s.mark[static_cast<std::size_t>(e0)].cavity = now;
  for (std::size_t i = 0; i < ball.size(); ++i) {
    const INT_ e = ball[i];
    if (e < first)
      return false;
    for (int k = 0; k < 4; ++k) {
      const INT_ m = ieliel[4 * e + k];
      if (iniel[4 * e + k] == v || m <= 0 || s.mark[static_cast<std::size_t>(m)].cavity == now)
        continue;
      if (ball.size() >= limit)
        return false;
      ball.push_back(m);
      s.mark[static_cast<std::size_t>(m)].cavity = now;
    }
  }
  return true;
}

// Whether the tetrahedron of points p passes the volume test (six times
// its volume at least tol L^3, L the largest extent of its box; tol alone
// with a metric).
bool dfs_volume_ok(const double *const p[4], INT_ mmet, double tol)
{
  return qd_volume_ok(p, tol, mmet == 0);
}

// The collapse of an edge of a flat element: its two nodes merge into one
// (a boundary node stays where it is; two interior nodes meet where the
// elements left are best), the elements around the edge go and the others
// around either node take the merged node.
struct DfsCollapse {
  bool passes = false;
  INT_ keep = 0, drop = 0;
  double low = 0.0, px[3] = {0, 0, 0};
  std::vector<INT_> around, shell; // the elements around either node; those around the edge
};

// The collapse option of edge (a, b) of element e: taken only when every
// element left passes the volume test, its smallest dihedral angle rises
// above the smallest of the elements around either node and no angle grows
// beyond the largest of theirs or the limit (term tlim).
void dfs_collapse_option(INT_ e, INT_ a, INT_ b, INT_ first, INT_ nnodeb, INT_ mmet, double tol, double tlim,
                         const INT_ *ieliel, const INT_ *iniel, const double *x, std::vector<INT_> &ball,
                         DfsScratch &s, DfsCollapse &o)
{
  o.passes = false;
  if (a <= nnodeb && b <= nnodeb)
    return;
  constexpr std::size_t limit = 256;
  o.around.clear();
  o.shell.clear();
  const std::uint32_t around = ++s.gen;
  for (const INT_ v : {a, b}) {
    if (!dfs_ball(e, v, first, limit, ieliel, iniel, ball, s))
      return;
    for (const INT_ m : ball)
      if (std::uint32_t &st = s.mark[static_cast<std::size_t>(m)].around; st != around) {
        st = around;
        o.around.push_back(m);
      }
  }
  // Per element: whether it holds the node that goes, its smallest and
  // largest dihedral terms.
  struct Old {
    bool drop;
    double low, high;
  };
  std::vector<Old> old(o.around.size());
  const INT_ keep = a <= nnodeb ? a : b, drop = keep == a ? b : a;
  for (std::size_t i = 0; i < o.around.size(); ++i) {
    const INT_ *n = iniel + 4 * o.around[i];
    const bool with_keep = std::find(n, n + 4, keep) != n + 4, with_drop = std::find(n, n + 4, drop) != n + 4;
    if (with_keep && with_drop)
      o.shell.push_back(o.around[i]);
    double q[6];
    qd_dh_terms(n, x, q);
    old[i] = {with_drop, *std::min_element(q, q + 6), qd_max_term(q)};
  }
  // The merged node's trial positions: at a boundary node; else at either
  // node, their midpoint, the centroid of the nodes around them and two
  // points between the last two.
  double trials[6][3];
  int ntrial = 0;
  std::copy(x + 3 * keep, x + 3 * keep + 3, trials[ntrial++]);
  if (keep > nnodeb) {
    std::copy(x + 3 * drop, x + 3 * drop + 3, trials[ntrial++]);
    double mid[3], c[3] = {0, 0, 0}, count = 0;
    for (int d = 0; d < 3; ++d)
      mid[d] = 0.5 * (x[3 * keep + d] + x[3 * drop + d]);
    for (const INT_ m : o.around)
      for (int k = 0; k < 4; ++k) {
        const INT_ v = iniel[4 * m + k];
        if (v == a || v == b)
          continue;
        for (int d = 0; d < 3; ++d)
          c[d] += x[3 * v + d];
        count += 1;
      }
    for (const double f : {0.0, 1.0, 0.5, 0.25}) {
      for (int d = 0; d < 3; ++d)
        trials[ntrial][d] = mid[d] + f * (c[d] / std::max(count, 1.0) - mid[d]);
      ++ntrial;
    }
  }
  // Only the elements that change count: those around the node that goes,
  // and those around the one that stays when it moves.
  for (int t = 0; t < ntrial; ++t) {
    const bool moves = !std::equal(trials[t], trials[t] + 3, x + 3 * keep);
    double low = 1e300, high = -1e300, old_low = 1e300, old_high = -1e300;
    bool ok = true;
    for (std::size_t i = 0; i < o.around.size() && ok; ++i) {
      if (!old[i].drop && !moves)
        continue;
      old_low = std::min(old_low, old[i].low);
      old_high = std::max(old_high, old[i].high);
      const INT_ m = o.around[i];
      if (std::find(o.shell.begin(), o.shell.end(), m) != o.shell.end())
        continue;
      const INT_ *n = iniel + 4 * m;
      const double *p[4];
      for (int k = 0; k < 4; ++k)
        p[k] = n[k] == a || n[k] == b ? trials[t] : x + 3 * n[k];
      ok = dfs_volume_ok(p, mmet, tol);
      double q[6];
      qd_dh_terms_xyz(p, q);
      low = std::min(low, *std::min_element(q, q + 6));
      high = std::max(high, qd_max_term(q));
    }
    if (ok && low > old_low && (high <= old_high || high < tlim) && (!o.passes || low > o.low)) {
      o.passes = true;
      o.keep = keep;
      o.drop = drop;
      o.low = low;
      std::copy(trials[t], trials[t] + 3, o.px);
    }
  }
}

// Applies a collapse: the elements around the edge are marked dead and
// their neighbours across the faces opposite either node meet; the merged
// node takes the chosen place.
void dfs_apply_collapse(const DfsCollapse &o, INT_ *ieliel, INT_ *iniel, double *x, double *df,
                        std::vector<char> &dead)
{
  for (const INT_ s : o.shell) {
    const INT_ *n = iniel + 4 * s;
    int ik = 0, id = 0;
    for (int k = 0; k < 4; ++k) {
      if (n[k] == o.keep)
        ik = k;
      if (n[k] == o.drop)
        id = k;
    }
    qd_bridge(ieliel, s, ik, id);
    for (int k = 0; k < 4; ++k)
      ieliel[4 * s + k] = 0;
    dead[static_cast<std::size_t>(s)] = 1;
  }
  for (const INT_ m : o.around)
    if (!dead[static_cast<std::size_t>(m)])
      for (int k = 0; k < 4; ++k)
        if (iniel[4 * m + k] == o.drop)
          iniel[4 * m + k] = o.keep;
  if (std::equal(o.px, o.px + 3, x + 3 * o.keep))
    return;
  df[o.keep] = 0.5 * (df[o.keep] + df[o.drop]);
  std::copy(o.px, o.px + 3, x + 3 * o.keep);
}

// Drops the dead elements and the nodes collapses left unused, renumbering
// the rest in order (so that frozen elements and boundary nodes keep their
// numbers).
void dfs_compact(const std::vector<char> &dead, const std::vector<INT_> &dropped, INT_ mmet, INT_ *nelem,
                 INT_ *nnode, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  std::vector<INT_> emap(static_cast<std::size_t>(*nelem) + 1, 0),
      nmap(static_cast<std::size_t>(*nnode) + 1, 0);
  INT_ kept = 0;
  for (INT_ k = 1; k <= *nelem; ++k)
    emap[k] = dead[static_cast<std::size_t>(k)] ? 0 : ++kept;
  std::vector<char> gone(static_cast<std::size_t>(*nnode) + 1, 0);
  for (const INT_ v : dropped)
    gone[static_cast<std::size_t>(v)] = 1;
  INT_ count = 0;
  for (INT_ j = 1; j <= *nnode; ++j) {
    if (gone[static_cast<std::size_t>(j)])
      continue;
    const INT_ to = nmap[j] = ++count;
    if (to == j)
      continue;
    gg->df[to] = gg->df[j];
    std::copy(gg->x + 3 * j, gg->x + 3 * j + 3, gg->x + 3 * to);
    if (gg->ielem_srch)
      gg->ielem_srch[to] = gg->ielem_srch[j];
    if (work->nodemet)
      std::copy(work->nodemet + 6 * j, work->nodemet + 6 * j + 6, work->nodemet + 6 * to);
    if (mmet && gg->met)
      std::copy(gg->met + 6 * j, gg->met + 6 * j + 6, gg->met + 6 * to);
    if (gg->df2)
      gg->df2[to] = gg->df2[j];
    for (double *t : {gg->trv, gg->trv2})
      if (t)
        std::copy(t + 4 * j, t + 4 * j + 4, t + 4 * to);
  }
  for (INT_ k = 1; k <= *nelem; ++k) {
    const INT_ to = emap[k];
    if (to == 0)
      continue;
    for (int i = 0; i < 4; ++i) {
      gg->iniel[4 * to + i] = nmap[gg->iniel[4 * k + i]];
      const INT_ m = gg->ieliel[4 * k + i];
      gg->ieliel[4 * to + i] = m > 0 ? emap[m] : m;
    }
  }
  *nelem = kept;
  *nnode = count;
  gg->nelem = kept;
  gg->nnode = count;
}

// Trial positions of the pattern search that places the apex node.
constexpr int apex_search_steps = 120;
// Elements an apex cavity may hold.
constexpr std::size_t apex_cavity_limit = 128;
// Steps of the walk to the element that holds an apex node, and rounds of
// the shaping of its cavity.
constexpr int apex_walk_steps = 64, apex_shaping_rounds = 64;
// Height of the regular tetrahedron over its base, per unit edge.
constexpr double apex_regular_height = 0.816496580927726;
// The heights of the apex node tried, per that of the regular element.
constexpr double apex_heights[] = {1.0, 0.7, 0.5, 0.35, 0.25};

// True when point p lies strictly inside the circumsphere of element m (any
// point, for a flat element); the sphere is worked out once per option.
bool dfs_in_sphere(INT_ m, const INT_ *iniel, const double *x, const double *p, DfsScratch &s)
{
  DfsScratch::Sphere &sp = s.sphere[static_cast<std::size_t>(m)];
  if (sp.option != s.option) {
    ru3_dv(0, iniel + 4 * m, &sp.r2, &sp.c[0], &sp.c[1], &sp.c[2], x);
    sp.option = s.option;
  }
  if (sp.r2 == DBL_MAX)
    return true;
  const double q[3] = {p[0] - sp.c[0], p[1] - sp.c[1], p[2] - sp.c[2]};
  return q[0] * q[0] + q[1] * q[1] + q[2] * q[2] < sp.r2;
}

// The smallest and the largest dihedral term of the elements `old`.
void dfs_old_bounds(const std::vector<INT_> &old, const INT_ *iniel, const double *x, double &low,
                    double &high)
{
  low = 1e300;
  high = -1e300;
  for (const INT_ m : old) {
    double q[6];
    qd_dh_terms(iniel + 4 * m, x, q);
    low = std::min(low, *std::min_element(q, q + 6));
    high = std::max(high, qd_max_term(q));
  }
}

// The grid as the apex options read it: the active elements are first to
// nelem; the volume test is that of dfs_volume_ok.
struct DfsApexGrid {
  INT_ first = 0, nelem = 0, mmet = 0;
  double tol = 0;
  const INT_ *ieliel = nullptr, *iniel = nullptr;
  const double *x = nullptr;
};

// The base of an apex option: the frozen boundary face of the flat element,
// opposite its interior node, in the order whose right-hand normal nv (of
// length len) points toward that node, and its mean edge length.
struct DfsApexBase {
  const double *a = nullptr, *b = nullptr, *c = nullptr;
  double nv[3] = {0, 0, 0}, len = 0, edges = 0;
};

// The base of element e whose interior node is its node kv; false when the
// face has no area.
bool dfs_apex_base(INT_ e, int kv, const INT_ *iniel, const double *x, DfsApexBase &base)
{
  const auto f = qd_inward(iniel + 4 * e, kv); // normal toward v
  const double *a = x + 3 * f[0], *b = x + 3 * f[1], *c = x + 3 * f[2];
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  double *nv = base.nv;
  nv[0] = u[1] * w[2] - u[2] * w[1];
  nv[1] = u[2] * w[0] - u[0] * w[2];
  nv[2] = u[0] * w[1] - u[1] * w[0];
  base.len = std::sqrt(nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2]);
  if (base.len <= 0.0)
    return false;
  base.a = a;
  base.b = b;
  base.c = c;
  base.edges = (std::sqrt(qd_dist2(x, f[0], f[1])) + std::sqrt(qd_dist2(x, f[1], f[2])) +
                std::sqrt(qd_dist2(x, f[2], f[0]))) /
               3.0;
  return true;
}

// The cavity of an apex node at one trial height (the point): the elements
// stamped with its generation (s.mark[].cavity), listed in s.cavity, and
// the marks of the height (the volume tests of faces with the point, which
// stays: a face once tested is known; the elements of the walk). All in the
// scratch s, fitted past nelem and the nodes.
class DfsApexCavity
{
public:
  DfsApexCavity(const DfsApexGrid &g, DfsScratch &s, const double *point)
      : g_(g), s_(s), point_(point), height_(++s.height)
  {
  }

  bool in(INT_ m) const { return stamp(m) == now_; }
  // Starts the cavity with the elements walked through from e to the
  // active element that holds the point; returns that element (the host),
  // 0 when the walk leaves the active elements.
  INT_ walk(INT_ e);
  // Grows the cavity by the active neighbours of its elements that share a
  // node with e, have no face on the frozen boundary and whose
  // circumspheres hold the point (a frozen face taken in would get the new
  // node as its apex too: next to a thin face, an element no better than
  // the one it replaced), up to apex_cavity_limit elements.
  void grow(INT_ e);
  // Shapes the cavity until the point sees all its faces: the element of a
  // face the point does not see leaves, but an element of the walk (the
  // first walk_size of the cavity) takes the active element across
  // instead. The elements of the walk stay. True when such a cavity was
  // found: s.cavity then lists its elements in the order of a search from
  // the host.
  bool shape(INT_ host, std::size_t walk_size);
  // The faces of the cavity (element and local face), element by element
  // in its order, into s.faces.
  void list_faces();
  // True when every node of the cavity's elements lies on one of its faces
  // (none would be left inside); the nodes of the faces, in order, into
  // s.pts.
  bool no_node_inside();

private:
  std::uint32_t &stamp(INT_ m) const { return s_.mark[static_cast<std::size_t>(m)].cavity; }
  void take(INT_ m)
  {
    s_.cavity.push_back(m);
    stamp(m) = now_;
  }
  // The marks of element m at this height (cleared when last set at
  // another).
  DfsScratch::Mark &mark(INT_ m) const
  {
    DfsScratch::Mark &k = s_.mark[static_cast<std::size_t>(m)];
    if (k.height != height_) {
      k.height = height_;
      k.pass = k.fail = k.walk = 0;
    }
    return k;
  }
  // The volume test of the element that face k of m makes with the point
  // (the same for a face however often the shaping rounds meet it).
  bool face_ok(INT_ m, int k) const
  {
    DfsScratch::Mark &mk = mark(m);
    const unsigned char bit = static_cast<unsigned char>(1u << k);
    if (mk.pass & bit)
      return true;
    if (mk.fail & bit)
      return false;
    const INT_ *mn = g_.iniel + 4 * m;
    const double *p[4] = {g_.x + 3 * mn[0], g_.x + 3 * mn[1], g_.x + 3 * mn[2], g_.x + 3 * mn[3]};
    p[k] = point_;
    const bool ok = dfs_volume_ok(p, g_.mmet, g_.tol);
    (ok ? mk.pass : mk.fail) |= bit;
    return ok;
  }
  // The first face among `outer` (bit k: face k of cur is on the cavity's
  // surface) whose element with the point fails the volume test, in bad
  // and bad_k; a face known to pass cannot be bad.
  void bad_face(INT_ cur, unsigned outer, INT_ &bad, int &bad_k) const
  {
    if (outer == 0 || (outer & ~static_cast<unsigned>(mark(cur).pass)) == 0)
      return;
    for (int k = 0; k < 4; ++k)
      if ((outer >> k & 1u) && !face_ok(cur, k)) {
        bad = cur;
        bad_k = k;
        return;
      }
  }
  void search_whole(INT_ host, INT_ &bad, int &bad_k);
  void search_after_leaf(INT_ left, std::uint32_t left_pos, INT_ &bad, int &bad_k) const;

  const DfsApexGrid &g_;
  DfsScratch &s_;
  const double *point_;
  std::uint32_t height_, now_ = 0;
};

INT_ DfsApexCavity::walk(INT_ e)
{
  INT_ host = e;
  now_ = ++s_.gen;
  s_.cavity.clear();
  take(e);
  for (int step = 0; step < apex_walk_steps && host > 0; ++step) {
    const INT_ *m = g_.iniel + 4 * host;
    int out = -1;
    for (int k = 0; k < 4 && out < 0; ++k) {
      const double *p[4] = {g_.x + 3 * m[0], g_.x + 3 * m[1], g_.x + 3 * m[2], g_.x + 3 * m[3]};
      p[k] = point_;
      if (qd_vol6(p[0], p[1], p[2], p[3]) < 0.0)
        out = k;
    }
    if (out < 0)
      break;
    const INT_ to = g_.ieliel[4 * host + out];
    host = to >= g_.first && to <= g_.nelem ? to : 0;
    if (host > 0 && !in(host))
      take(host);
  }
  return host;
}

void DfsApexCavity::grow(INT_ e)
{
  const INT_ *n = g_.iniel + 4 * e;
  const INT_ first = g_.first;
  std::vector<INT_> &cavity = s_.cavity;
  for (std::size_t i = 0; i < cavity.size() && cavity.size() < apex_cavity_limit; ++i)
    for (int k = 0; k < 4; ++k) {
      const INT_ m = g_.ieliel[4 * cavity[i] + k];
      if (m >= first && m <= g_.nelem && !in(m) &&
          std::find_first_of(g_.iniel + 4 * m, g_.iniel + 4 * m + 4, n, n + 4) != g_.iniel + 4 * m + 4 &&
          std::all_of(g_.ieliel + 4 * m, g_.ieliel + 4 * m + 4, [first](INT_ a) { return a >= first; }) &&
          dfs_in_sphere(m, g_.iniel, g_.x, point_, s_))
        take(m);
    }
}

// Each round keeps only the elements still reachable from the host, in the
// order a search from the host meets them, and looks at their faces in
// that order: the first whose element with the point fails the volume test
// is the bad one. The search and the faces go in one pass: a neighbour of a
// reachable element lies in the cavity left exactly when it lay in the
// cavity before, so the faces are known as the search meets them.
// A leaf of the search (an element that reached none first) leaves without
// changing the order of the others: the next round then only looks at what
// may have changed (search_after_leaf).
bool DfsApexCavity::shape(INT_ host, std::size_t walk_size)
{
  std::vector<INT_> &cavity = s_.cavity;
  for (std::size_t i = 0; i < walk_size; ++i)
    mark(cavity[i]).walk = 1;
  bool ok = false;
  std::size_t members = cavity.size();
  bool whole = true;          // the next round searches the cavity from the host
  INT_ left = 0;              // else: the leaf that left
  std::uint32_t left_pos = 0; // and its place in the order
  for (int round = 0; round < apex_shaping_rounds && members <= apex_cavity_limit; ++round) {
    INT_ bad = 0;
    int bad_k = 0;
    if (whole) {
      search_whole(host, bad, bad_k);
      members = cavity.size();
    } else {
      search_after_leaf(left, left_pos, bad, bad_k);
    }
    if (bad == 0) {
      ok = true;
      break;
    }
    if (!mark(bad).walk) {
      stamp(bad) = 0;
      --members;
      const DfsScratch::Mark &mb = s_.mark[static_cast<std::size_t>(bad)];
      whole = mb.kids != 0;
      if (!whole) {
        left = bad;
        left_pos = mb.pos;
        if (mb.parent > 0)
          --s_.mark[static_cast<std::size_t>(mb.parent)].kids;
      }
      continue;
    }
    const INT_ across = g_.ieliel[4 * bad + bad_k];
    if (across < g_.first || across > g_.nelem)
      break;
    take(across);
    ++members;
    whole = true;
  }
  if (ok)
    cavity.erase(std::remove_if(cavity.begin(), cavity.end(), [&](INT_ m) { return !in(m); }), cavity.end());
  return ok;
}

// The search of a round from the host: the cavity becomes the elements
// reached (a new generation), each with its place in the order, the
// element it was reached from and how many it reached first.
void DfsApexCavity::search_whole(INT_ host, INT_ &bad, int &bad_k)
{
  std::vector<INT_> &next = s_.next;
  const std::uint32_t before = now_;
  now_ = ++s_.gen;
  next.assign(1, host);
  stamp(host) = now_;
  {
    DfsScratch::Mark &mh = s_.mark[static_cast<std::size_t>(host)];
    mh.pos = mh.kids = 0;
    mh.parent = 0;
  }
  for (std::size_t i = 0; i < next.size(); ++i) {
    const INT_ cur = next[i];
    unsigned outer = 0; // bit k: face k is on the cavity's surface
    for (int k = 0; k < 4; ++k) {
      const INT_ m = g_.ieliel[4 * cur + k];
      if (m > 0) {
        DfsScratch::Mark &mm = s_.mark[static_cast<std::size_t>(m)];
        if (mm.cavity == before) {
          mm.cavity = now_;
          mm.pos = static_cast<std::uint32_t>(next.size());
          mm.parent = cur;
          mm.kids = 0;
          ++s_.mark[static_cast<std::size_t>(cur)].kids;
          next.push_back(m);
          continue;
        }
        if (mm.cavity == now_)
          continue;
      }
      outer |= 1u << k;
    }
    if (bad == 0)
      bad_face(cur, outer, bad, bad_k);
  }
  s_.cavity.swap(next);
}

// The round after the leaf `left` (at left_pos in the order) left: every
// face of the elements before it has passed; its neighbours among them
// have one face more, looked at in their order; then the faces from its
// place on.
void DfsApexCavity::search_after_leaf(INT_ left, std::uint32_t left_pos, INT_ &bad, int &bad_k) const
{
  const std::vector<INT_> &cavity = s_.cavity;
  INT_ nb[4];
  int count = 0;
  for (int k = 0; k < 4; ++k) {
    const INT_ m = g_.ieliel[4 * left + k];
    if (m > 0 && in(m) && s_.mark[static_cast<std::size_t>(m)].pos < left_pos)
      nb[count++] = m;
  }
  auto pos_of = [&](INT_ m) { return s_.mark[static_cast<std::size_t>(m)].pos; };
  for (int j = 1; j < count; ++j)
    for (int i = j; i > 0 && pos_of(nb[i]) < pos_of(nb[i - 1]); --i)
      std::swap(nb[i], nb[i - 1]);
  for (int j = 0; j < count && bad == 0; ++j)
    for (int k = 0; k < 4; ++k)
      if (g_.ieliel[4 * nb[j] + k] == left) {
        if (!face_ok(nb[j], k)) {
          bad = nb[j];
          bad_k = k;
        }
        break;
      }
  for (std::size_t i = left_pos + 1; i < cavity.size() && bad == 0; ++i) {
    const INT_ cur = cavity[i];
    if (!in(cur))
      continue;
    unsigned outer = 0;
    for (int k = 0; k < 4; ++k) {
      const INT_ m = g_.ieliel[4 * cur + k];
      if (!(m > 0 && in(m)))
        outer |= 1u << k;
    }
    bad_face(cur, outer, bad, bad_k);
  }
}

void DfsApexCavity::list_faces()
{
  s_.faces.clear();
  for (const INT_ m : s_.cavity)
    for (int k = 0; k < 4; ++k) {
      const INT_ across = g_.ieliel[4 * m + k];
      if (!(across > 0 && in(across)))
        s_.faces.emplace_back(m, k);
    }
}

bool DfsApexCavity::no_node_inside()
{
  s_.pts.clear();
  for (const auto &fk : s_.faces)
    for (int k = 0; k < 4; ++k) {
      const INT_ node = g_.iniel[4 * fk.first + k];
      if (k != fk.second && s_.node[static_cast<std::size_t>(node)] != height_) {
        s_.node[static_cast<std::size_t>(node)] = height_;
        s_.pts.push_back(node);
      }
    }
  bool inside = false;
  for (const INT_ m : s_.cavity)
    for (int k = 0; k < 4; ++k)
      inside = inside || s_.node[static_cast<std::size_t>(g_.iniel[4 * m + k])] != height_;
  return !inside;
}

// True when the surface of faces (element, local face) has every edge on
// two faces (no pinched edge); `edges` is scratch.
bool dfs_surface_manifold(const std::vector<std::pair<INT_, int>> &faces, const INT_ *iniel,
                          std::vector<std::pair<INT_, INT_>> &edges)
{
  edges.clear();
  for (const auto &fk : faces) {
    INT_ f3[3], c = 0;
    for (int k = 0; k < 4; ++k)
      if (k != fk.second)
        f3[c++] = iniel[4 * fk.first + k];
    for (int k = 0; k < 3; ++k)
      edges.emplace_back(std::min(f3[k], f3[(k + 1) % 3]), std::max(f3[k], f3[(k + 1) % 3]));
  }
  std::sort(edges.begin(), edges.end());
  bool manifold = edges.size() % 2 == 0;
  for (std::size_t i = 0; manifold && i < edges.size(); i += 2)
    manifold = edges[i] == edges[i + 1] && (i + 2 >= edges.size() || edges[i + 2] != edges[i]);
  return manifold;
}

// The option of the cavity found (s.cavity, its faces s.faces and their
// nodes s.pts): its elements go and each face makes a new element with the
// new node, whose spacing is the mean of the faces' nodes'.
void dfs_apex_made(const DfsScratch &s, const INT_ *iniel, const double *df, DfsOption &o)
{
  o.possible = true;
  o.old = s.cavity;
  o.made.reserve(s.faces.size());
  for (const auto &fk : s.faces) {
    Tet t;
    for (int k = 0; k < 4; ++k)
      t[k] = k == fk.second ? 0 : iniel[4 * fk.first + k];
    o.made.push_back(t);
  }
  for (const INT_ p : s.pts)
    o.pdf += df[p];
  o.pdf /= static_cast<double>(s.pts.size());
}

// The trials of the pattern search that places the apex node of option o
// (its new elements o.made): a trial place counts only when every new
// element passes the volume test, no largest term goes beyond high_cap and
// the smallest term beats `floor` (the best so far): the first element
// that fails either ends it. The element that ended the last trial in the
// same direction is tried first, then the others, those that ended a trial
// (or held the smallest term of a place that passed) most recently ahead:
// each most likely ends the next trial as well. The order changes only how
// soon a trial ends, never its verdict or its smallest term (the least of
// all the elements' terms).
class DfsApexTrials
{
public:
  DfsApexTrials(const DfsApexGrid &g, DfsScratch &s, const DfsOption &o, double high_cap);
  // The trial of place pv in direction dir (2 dd + 0 or 1 by the sign; -1
  // for the start). A place that passes gives the smallest and the largest
  // term of all the new elements (low, high).
  bool trial(const double *pv, int dir, double floor, double &low, double &high);

private:
  static constexpr std::size_t none = SIZE_MAX;
  // Whether new element j passes with the node at pv; its smallest term in
  // tlow, its largest taken into high.
  bool passes(std::size_t j, const double *pv, double floor, double &tlow, double &high)
  {
    DfsCorner &c = corners_[j];
    c.p[c.kv] = pv;
    const double *const *p = c.p;
    if (!dfs_volume_ok(p, g_.mmet, g_.tol))
      return false;
    double q[6];
    qd_dh_terms_moving(p, c.kv, c.fixed, q);
    tlow = *std::min_element(q, q + 6);
    const double m = qd_max_term(q);
    high = std::max(high, m);
    return !(m > high_cap_ || tlow <= floor);
  }

  const DfsApexGrid &g_;
  // Each new element's corners (the new node's taken from the trial place)
  // and the normal of its face opposite the new node, taken once for the
  // search.
  std::vector<DfsCorner> &corners_;
  std::vector<std::size_t> &order_;
  double high_cap_;
  std::size_t ender_[8]; // per direction
};

DfsApexTrials::DfsApexTrials(const DfsApexGrid &g, DfsScratch &s, const DfsOption &o, double high_cap)
    : g_(g), corners_(s.corners), order_(s.order), high_cap_(high_cap)
{
  corners_.resize(o.made.size());
  for (std::size_t j = 0; j < o.made.size(); ++j) {
    const Tet &t = o.made[j];
    DfsCorner &c = corners_[j];
    for (int k = 0; k < 4; ++k) {
      c.p[k] = t[k] == 0 ? o.px : g.x + 3 * t[k];
      if (t[k] == 0)
        c.kv = k;
    }
    c.fixed = qd_moving_face(c.p, c.kv);
  }
  order_.resize(o.made.size());
  for (std::size_t j = 0; j < order_.size(); ++j)
    order_[j] = j;
  std::fill(std::begin(ender_), std::end(ender_), none);
}

bool DfsApexTrials::trial(const double *pv, int dir, double floor, double &low, double &high)
{
  low = 1e300;
  high = -1e300;
  const std::size_t head = dir >= 0 ? ender_[dir] : none;
  double tlow = 0;
  if (head != none) {
    if (!passes(head, pv, floor, tlow, high))
      return false;
    if (tlow < low)
      low = tlow;
  }
  std::size_t least = none; // the place in `order_` of the smallest term
  for (std::size_t i = 0; i < order_.size(); ++i) {
    const std::size_t j = order_[i];
    if (j == head)
      continue;
    if (!passes(j, pv, floor, tlow, high)) {
      std::rotate(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(i),
                  order_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      if (dir >= 0)
        ender_[dir] = j;
      return false;
    }
    if (tlow < low) {
      low = tlow;
      least = i;
    }
  }
  if (least != none)
    std::rotate(order_.begin(), order_.begin() + static_cast<std::ptrdiff_t>(least),
                order_.begin() + static_cast<std::ptrdiff_t>(least) + 1);
  return true;
}

// Moves the apex node of o (from o.px) where the smallest term of its new
// elements is largest: a pattern search along the axes and the base's
// normal, from a quarter of the regular element's height down to a
// hundredth of the base's edges. The smallest and the largest term at the
// place found are those its trial gave (at_low -1e300 when no place
// passed).
void dfs_apex_place(DfsApexTrials &trials, const DfsApexBase &base, DfsOption &o, double &at_low,
                    double &at_high)
{
  at_low = -1e300;
  at_high = -1e300;
  if (!trials.trial(o.px, -1, -1e300, at_low, at_high))
    at_low = -1e300;
  const double len = base.len, edges = base.edges;
  const double dirs[4][3] = {
      {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {base.nv[0] / len, base.nv[1] / len, base.nv[2] / len}};
  double step = 0.25 * apex_regular_height * edges;
  for (int tries = 0; tries < apex_search_steps && step > 0.01 * edges;) {
    bool moved = false;
    for (int dd = 0; dd < 4; ++dd)
      for (const double sgn : {1.0, -1.0}) {
        const double sc = sgn * step;
        const double pv[3] = {o.px[0] + sc * dirs[dd][0], o.px[1] + sc * dirs[dd][1],
                              o.px[2] + sc * dirs[dd][2]};
        double low = 0, high = 0;
        ++tries;
        if (trials.trial(pv, 2 * dd + (sgn > 0.0 ? 0 : 1), at_low, low, high)) {
          at_low = low;
          at_high = high;
          std::copy(pv, pv + 3, o.px);
          moved = true;
        }
      }
    if (!moved)
      step *= 0.5;
  }
}

// The apex option of a flat element e whose face opposite its interior
// node (local kv) lies on the frozen boundary: a new node above that face,
// at several heights up to that of the regular element on it, takes a
// cavity (DfsApexCavity: walked to, grown and shaped until the node sees
// every face), whose surface must have no pinched edge and no node left
// inside. The node then moves within the cavity to where the smallest angle
// of its new elements is largest (dfs_apex_place), every new element
// passing the volume test and no largest angle beyond both the old largest
// and the limit. A thin boundary face next to a node that other faces hold
// too gets an apex of its own. The option raises the smallest angle of the
// elements it replaces and makes no angle larger than both their largest
// and the limit. Its elements, more than those replaced and most of them
// less round than the grid's mean, can lower the grid's mean radius ratio:
// the caller moves the new nodes for the radius ratios afterwards.
// `s` holds the stamps and lists (fitted past nelem and the nodes by the
// caller): membership of the cavity and of the elements reachable from the
// host without a search of either list, the volume tests of the cavity's
// faces at the height and the circumspheres.
void dfs_apex_option(INT_ e, int kv, INT_ first, INT_ nelem, INT_ mmet, double tol, double tlim,
                     const INT_ *ieliel, const INT_ *iniel, const double *df, const double *x, DfsScratch &s,
                     DfsOption &best)
{
  best = DfsOption();
  DfsApexBase base;
  if (!dfs_apex_base(e, kv, iniel, x, base))
    return;
  ++s.option;
  const DfsApexGrid g{first, nelem, mmet, tol, ieliel, iniel, x};
  for (const double height : apex_heights) {
    DfsOption o;
    const double h = height * apex_regular_height * base.edges / base.len;
    for (int d = 0; d < 3; ++d)
      o.px[d] = (base.a[d] + base.b[d] + base.c[d]) / 3.0 + h * base.nv[d];
    DfsApexCavity cavity(g, s, o.px);
    const INT_ host = cavity.walk(e);
    const std::size_t walk_size = s.cavity.size();
    if (host <= 0 || walk_size > apex_cavity_limit)
      continue;
    cavity.grow(e);
    if (!cavity.in(e) || !cavity.shape(host, walk_size) || !cavity.in(e))
      continue;
    cavity.list_faces();
    if (!dfs_surface_manifold(s.faces, iniel, s.edges) || !cavity.no_node_inside())
      continue;
    dfs_apex_made(s, iniel, df, o);
    double old_low = 0, old_high = 0;
    dfs_old_bounds(o.old, iniel, x, old_low, old_high);
    DfsApexTrials trials(g, s, o, std::max(old_high, tlim));
    double at_low = 0, at_high = 0;
    dfs_apex_place(trials, base, o, at_low, at_high);
    // Every new element passes the volume test (the point sees every
    // face); a largest angle above the limit is judged against the old
    // ones below. Without a place that passed nothing passes.
    o.low = at_low;
    o.score = at_high;
    o.passes = at_low > -1e300;
    o.passes = o.passes && o.low > old_low && (o.score < tlim || o.score <= old_high);
    if (o.passes && (!best.passes || o.low > best.low))
      best = std::move(o);
  }
}

// Makes the new node of option o (inside or next to element e, whose
// metric it takes) and puts the option's elements in place of the old ones;
// grows gg and work as needed.
int dfs_add_node(const DfsOption &o, INT_ e, INT_ Message_Flag, INT_ mmet, INT_ *nelem, INT_ *nnode,
                 MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work)
{
  const INT_ more = static_cast<INT_>(o.made.size() - o.old.size());
  if (*nnode >= gg->mnode || *nelem + more > gg->melem) {
    if (const int st = molv3_realloc_gg(Message_Flag, 0, *nelem + more, *nnode + 11, gg); st != 0)
      return st;
    if (const int st = molv3_realloc_work(Message_Flag, 0, 0, gg->melem, 0, gg->mnode, 0, work); st != 0)
      return st;
  }
  const INT_ node = ++*nnode;
  gg->nnode = *nnode;
  std::copy(o.px, o.px + 3, gg->x + 3 * node);
  gg->df[node] = o.pdf;
  if (gg->df2)
    gg->df2[node] = o.pdf;
  if (gg->ielem_srch)
    gg->ielem_srch[node] = 0;
  if (gg->trv) {
    const double id[4] = {1, 0, 0, 1};
    std::copy(id, id + 4, gg->trv + 4 * node);
  }
  if (mmet && gg->met) {
    const INT_ *m = gg->iniel + 4 * e;
    double *logmet = work->nodemet;
    if (const int st = dftr3_met_get_eval_mean(m[0], m[1], m[2], m[3], 0, 0, gg->met, logmet, 0.25, 0.25,
                                               0.25, 0.25, 0.0, 0.0, gg->met + 6 * node, nullptr, nullptr);
        st != 0)
      return st;
    if (logmet)
      if (const INT_ st = dftr3_met_met2log(gg->met + 6 * node, logmet + 6 * node); st != 0)
        return static_cast<int>(st);
  }
  dfs_insert(o, node, nelem, gg->ieliel, gg->iniel);
  gg->nelem = *nelem;
  return 0;
}

// Sweeps of field-sliver deletion at most while flat elements are left.
constexpr int dfs_sweeps = 4;

// The number of elements from first to nelem with a dihedral term below
// -tlim (flat elements); `poor` lists them and those with a term above tlim.
INT_ dfs_flats(INT_ first, INT_ nelem, const INT_ *iniel, const double *x, double tlim,
               std::vector<INT_> &poor)
{
  INT_ n = 0;
  poor.clear();
  for (INT_ e = first; e <= nelem; ++e) {
    double q[6];
    qd_dh_terms(iniel + 4 * e, x, q);
    const bool flat = *std::min_element(q, q + 6) < -tlim;
    n += flat;
    if (flat || qd_max_term(q) > tlim)
      poor.push_back(e);
  }
  return n;
}

// One sweep over the active elements that exist at its start (or over
// those of `only`, when given); counts the new nodes and the collapsed
// edges.
int dfs_sweep(double angdfs, double tol, INT_ ielem_start, INT_ Mode, INT_ Message_Flag, INT_ mmet,
              INT_ *nelem, INT_ *nnode, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, INT_ &added,
              INT_ &collapsed, const std::vector<INT_> *only)
{
  const double tlim = qd_angle_term(angdfs);
  const INT_ first = std::max<INT_>(ielem_start, 1), ne0 = *nelem;
  try {
    std::vector<INT_> shell, ball, dropped; // dropped: the nodes collapses left unused
    std::vector<char> dead(static_cast<std::size_t>(ne0) + 1, 0);
    DfsScratch scratch;
    DfsOption opt[3];
    std::vector<INT_> shells[2];
    DfsCollapse col[2];
    const std::size_t count =
        only ? only->size() : static_cast<std::size_t>(std::max<INT_>(ne0 - first + 1, 0));
    for (std::size_t i = 0; i < count; ++i) {
      const INT_ e = only ? (*only)[i] : first + static_cast<INT_>(i);
      if (e < first || e > ne0 || dead[static_cast<std::size_t>(e)])
        continue;
      const INT_ *n = gg->iniel + 4 * e;
      double q[6];
      qd_dh_terms(n, gg->x, q);
      // Mode 1 also takes the elements with an angle below 180 - angdfs;
      // mode 2 takes only those, and only by an apex node.
      const bool large = Mode != 2 && qd_max_term(q) > tlim,
                 small = Mode != 0 && *std::min_element(q, q + 6) < -tlim;
      if (!large && !small)
        continue;
      DfsOption *chosen = nullptr;
      if (Mode == 2) {
        // A flat element on a frozen boundary face with one interior node.
        int kv = -1, interior = 0;
        for (int k = 0; k < 4; ++k)
          if (n[k] > gg->nnodeb) {
            kv = k;
            ++interior;
          }
        if (interior != 1 || gg->ieliel[4 * e + kv] >= first)
          continue;
        scratch.fit(*nelem, *nnode);
        dfs_apex_option(e, kv, first, *nelem, mmet, tol, tlim, gg->ieliel, gg->iniel, gg->df, gg->x, scratch,
                        opt[2]);
        if (!opt[2].passes || std::any_of(opt[2].old.begin(), opt[2].old.end(), [&](INT_ m) {
              return m > ne0 || dead[static_cast<std::size_t>(m)];
            }))
          continue;
        chosen = &opt[2];
      } else {
        int cls = 0;
        if (q[0] > tlim && q[5] > tlim)
          cls = 1;
        else if (q[1] > tlim && q[4] > tlim)
          cls = 2;
        else if (q[2] > tlim && q[3] > tlim)
          cls = 3;
        // No pair of opposite edges both above the limit: a cap (one large
        // angle) or a sliver whose smallest angle is below the limit's
        // complement while its large ones stay under the limit. It is split
        // at the opposite pair whose angles are largest together, and an
        // option is taken only when it raises the smallest angle of the
        // elements it replaces and makes no angle larger than their largest.
        const bool by_low = cls == 0;
        if (by_low) {
          const double s1 = q[0] + q[5], s2 = q[1] + q[4], s3 = q[2] + q[3];
          cls = s1 >= s2 && s1 >= s3 ? 1 : (s2 >= s3 ? 2 : 3);
        }
        auto raises_low = [&](DfsOption &o) {
          if (!by_low || !o.passes)
            return;
          double old_low = 0, old_high = 0;
          dfs_old_bounds(o.old, gg->iniel, gg->x, old_low, old_high);
          o.passes = o.low > old_low && o.score <= old_high;
        };
        auto better = [by_low](const DfsOption &a, const DfsOption &b) {
          return by_low ? a.low > b.low : a.score < b.score;
        };
        static constexpr int pairs[4][4] = {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 2, 1, 3}, {0, 3, 1, 2}};
        const INT_ E[2][2] = {{n[pairs[cls][0]], n[pairs[cls][1]]}, {n[pairs[cls][2]], n[pairs[cls][3]]}};
        for (int k = 0; k < 2; ++k) {
          dfs_edge_option(e, E[k][0], E[k][1], first, *nelem, mmet, tol, tlim, gg->ieliel, gg->iniel, gg->df,
                          gg->x, shell, opt[k]);
          raises_low(opt[k]);
          shells[k] = shell;
        }
        if (opt[0].passes && opt[1].passes)
          chosen = better(opt[0], opt[1]) ? &opt[0] : &opt[1];
        else if (opt[0].passes)
          chosen = &opt[0];
        else if (opt[1].passes)
          chosen = &opt[1];
        if (opt[0].possible && opt[1].possible) {
          DfsOption &c = opt[2];
          c.reset();
          c.possible = true;
          for (int k = 0; k < 4; ++k) {
            for (int d = 0; d < 3; ++d)
              c.px[d] += 0.25 * gg->x[3 * n[k] + d];
            c.pdf += 0.25 * gg->df[n[k]];
          }
          c.old.push_back(e);
          dfs_split(shells[0], E[0][0], E[0][1], e, gg->iniel, c);
          dfs_split(shells[1], E[1][0], E[1][1], e, gg->iniel, c);
          dfs_judge(c, mmet, tol, tlim, gg->x);
          raises_low(c);
          if (c.passes && (!chosen || better(c, *chosen)))
            chosen = &c;
        }
        if (!chosen) {
          // No split helps: a wedge whose long edge lies on the boundary, or
          // a flat element on a boundary face, whose other edges are short.
          // The edge whose collapse leaves the best elements goes.
          DfsCollapse *best = nullptr;
          scratch.fit(*nelem, *nnode);
          for (int k = 0; k < 6; ++k) {
            DfsCollapse &c = col[best == &col[0] ? 1 : 0];
            dfs_collapse_option(e, n[qd_edge[k][0]], n[qd_edge[k][1]], first, gg->nnodeb, mmet, tol, tlim,
                                gg->ieliel, gg->iniel, gg->x, ball, scratch, c);
            if (c.passes && (!best || c.low > best->low))
              best = &c;
          }
          if (best) {
            dfs_apply_collapse(*best, gg->ieliel, gg->iniel, gg->x, gg->df, dead);
            dropped.push_back(best->drop);
            ++collapsed;
          }
          continue;
        }
      }
      if (const int st = dfs_add_node(*chosen, e, Message_Flag, mmet, nelem, nnode, gg, work); st != 0)
        return st;
      dead.resize(static_cast<std::size_t>(*nelem) + 1, 0);
      ++added;
    }
    if (!dropped.empty())
      dfs_compact(dead, dropped, mmet, nelem, nnode, gg, work);
  } catch (const std::bad_alloc &) {
    return ug_error(100163, "unable to allocate required memory");
  }
  return 0;
}

} // namespace

int molv3_qdfs(double angdfs, double tol, INT_ ielem_start, INT_ Message_Code, INT_ mdfs, INT_ Mode,
               INT_ Message_Flag, INT_ mmet, INT_ *nelem, INT_ *nnode, MOLV3_GG_Struct *gg,
               MOLV3_Work_Struct *work)
{
  if (mdfs == 0)
    return 0;
  // With flat elements taken too, a sweep whose splits and collapses leave
  // flat elements behind (new ones next to those it changed, or ones its
  // options could not take until their neighbours changed) is followed by
  // another while the number of flat elements falls; the later sweeps visit
  // only the elements still poor.
  const double tlim = qd_angle_term(angdfs);
  const INT_ first = std::max<INT_>(ielem_start, 1);
  std::vector<INT_> poor;
  INT_ added = 0, collapsed = 0,
       flats = Mode == 1 ? dfs_flats(first, *nelem, gg->iniel, gg->x, tlim, poor) : 0;
  for (int sweep = 0; sweep < dfs_sweeps; ++sweep) {
    if (const int st = dfs_sweep(angdfs, tol, ielem_start, Mode, Message_Flag, mmet, nelem, nnode, gg, work,
                                 added, collapsed, sweep == 0 ? nullptr : &poor);
        st != 0)
      return st;
    if (Mode != 1)
      break;
    const INT_ left = dfs_flats(first, *nelem, gg->iniel, gg->x, tlim, poor);
    if (left == 0 || left >= flats)
      break;
    flats = left;
  }
  if (Message_Flag == 2 && Mode == 2)
    ug_message(ug_sprintf("Field-Slivers      : Apex Nodes        =%10i", static_cast<int>(added)));
  else if (Message_Flag == 2) {
    ug_message(ug_sprintf("Field-Slivers      : New Nodes         =%10i", static_cast<int>(added)));
    if (collapsed > 0)
      ug_message(ug_sprintf("Field-Slivers      : Edges Collapsed   =%10i", static_cast<int>(collapsed)));
  } else if (Message_Flag == 1)
    molv3_message(Message_Code, *nelem, *nnode);
  return 0;
}

int molv3_qsplit(INT_ e, INT_ a, INT_ b, double t, double tol, INT_ ielem_start, INT_ Message_Flag, INT_ mmet,
                 INT_ *nelem, INT_ *nnode, MOLV3_GG_Struct *gg, MOLV3_Work_Struct *work, bool *done)
{
  *done = false;
  const INT_ first = std::max<INT_>(ielem_start, 1);
  try {
    std::vector<INT_> shell;
    if (e < first || e > *nelem || !qd_shell(e, a, b, first, *nelem, gg->ieliel, gg->iniel, shell))
      return 0;
    DfsOption o;
    for (int d = 0; d < 3; ++d)
      o.px[d] = gg->x[3 * a + d] + t * (gg->x[3 * b + d] - gg->x[3 * a + d]);
    o.pdf = gg->df[a] + t * (gg->df[b] - gg->df[a]);
    dfs_split(shell, a, b, 0, gg->iniel, o);
    // Only the volume test counts here (the limit on the largest angle is
    // no limit).
    dfs_judge(o, mmet, tol, 2.0, gg->x);
    if (!o.passes)
      return 0;
    if (const int st = dfs_add_node(o, e, Message_Flag, mmet, nelem, nnode, gg, work); st != 0)
      return st;
  } catch (const std::bad_alloc &) {
    return ug_error(100163, "unable to allocate required memory");
  }
  *done = true;
  return 0;
}
