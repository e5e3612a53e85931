// The kernel's own first tessellation of a body (GX_makeTessBody).
//
// Edges first: each edge gets points evenly spaced in arc length, as many as
// the length, deviation and angle limits ask for, or exactly the points its
// ".nPos" / ".rPos" attributes give. Faces then take those points as their
// boundary, so the points along an edge are the same numbers on both faces.
//
// A face is meshed in its parameter plane: the loops (outer counter-clockwise,
// holes clockwise) form a polygon, holes are bridged to the outer loop, and
// the polygon is cut into triangles by ear clipping. The triangles are then
// refined by splitting interior sides at their parameter midpoint (longest
// first) while a side is longer than the length limit (as a chord, or as
// measured with the surface's derivatives at its midpoint), its midpoint lies
// further from the surface than the deviation limit, the normals at its ends
// differ by more than the angle limit, or the side wraps the long way round a
// periodic face (its derivative length far above its chord: a side joining
// the two sides of a seam). After each round of splits, sides are flipped
// towards the Delaunay criterion measured in space (opposite angles summing
// to less than pi), keeping every triangle positive in the parameter plane.
// A degenerate edge (a pole) keeps its copies of the node, one per triangle
// fan, and the triangles that collapse onto the pole are dropped.

#include "gexon_tess_io.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_set>

namespace gexon
{

namespace
{

constexpr long long max_points = 20000000; // refuse tessellations beyond this size
constexpr int pole_copies = 16;

struct Limits {
  double length = 0; // 0: none
  double sag = 0;
  double angle = 0; // radians
};

int read_limits(ego object, const Limits &base, Limits &out)
{
  out = base;
  int atype = 0, len = 0;
  const double *reals = nullptr;
  if (GX_attributeRet(object, ".tParam", &atype, &len, nullptr, &reals, nullptr) != GX_SUCCESS)
    return GX_SUCCESS;
  if (atype != GX_ATTRREAL || len < 3)
    return GX_BADTYPE;
  out.length = std::fabs(reals[0]);
  out.sag = std::fabs(reals[1]);
  out.angle = std::fabs(reals[2]) * M_PI / 180.0;
  if (!std::isfinite(out.length) || !std::isfinite(out.sag) || !std::isfinite(out.angle))
    return GX_RANGERR;
  if (out.length == 0 && out.sag == 0 && out.angle == 0)
    out.angle = 15.0 * M_PI / 180.0;
  return GX_SUCCESS;
}

double dist3(const double *a, const double *b)
{
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                   (a[2] - b[2]) * (a[2] - b[2]));
}

// ---------------------------------------------------------------------------
// Edges

int edge_points(ego edge, const Limits &base, double diag, std::vector<double> &xyz, std::vector<double> &ts)
{
  Limits lim;
  int st = read_limits(edge, base, lim);
  if (st != GX_SUCCESS)
    return st;
  const auto &l = edge->priv->topo->limits;
  const double t0 = l[0], t1 = l[1];
  // Arc-length table from samples.
  const int ns = 256;
  std::vector<double> tab_t(ns + 1), tab_s(ns + 1);
  std::vector<double> p(3 * (ns + 1));
  for (int i = 0; i <= ns; ++i) {
    double r[9];
    tab_t[i] = t0 + (t1 - t0) * i / ns;
    if ((st = eval_edge(edge, tab_t[i], r)) != GX_SUCCESS)
      return st;
    std::copy(r, r + 3, &p[3 * i]);
    tab_s[i] = i == 0 ? 0.0 : tab_s[i - 1] + dist3(&p[3 * i], &p[3 * (i - 1)]);
  }
  const double L = tab_s[ns];
  std::vector<double> interior; // t of interior points
  int atype = 0, len = 0;
  const int *ints = nullptr;
  const double *reals = nullptr;
  if (GX_attributeRet(edge, ".rPos", &atype, &len, nullptr, &reals, nullptr) == GX_SUCCESS) {
    if (atype != GX_ATTRREAL)
      return GX_BADTYPE;
    for (int k = 0; k < len; ++k) {
      if (!(reals[k] > 0.0 && reals[k] < 1.0) || (k > 0 && !(reals[k] > reals[k - 1])))
        return GX_RANGERR;
      interior.push_back(t0 + reals[k] * (t1 - t0));
    }
  } else {
    long long n = -1;
    if (GX_attributeRet(edge, ".nPos", &atype, &len, &ints, nullptr, nullptr) == GX_SUCCESS) {
      if (atype != GX_ATTRINT || len < 1)
        return GX_BADTYPE;
      if (ints[0] < 0)
        return GX_RANGERR;
      n = ints[0];
    } else {
      // Segments from the limits: length, turning angle, and chord height
      // (a chord of length c on a curve of curvature k lies k c^2 / 8 off).
      double turning = 0, sagsum = 0;
      for (int i = 1; i < ns; ++i) {
        double a[3], b[3];
        for (int k = 0; k < 3; ++k) {
          a[k] = p[3 * i + k] - p[3 * (i - 1) + k];
          b[k] = p[3 * (i + 1) + k] - p[3 * i + k];
        }
        const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        const double lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
        if (la <= 0 || lb <= 0)
          continue;
        const double c = std::clamp((a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (la * lb), -1.0, 1.0);
        const double ang = std::acos(c);
        turning += ang;
        const double kappa = ang / (0.5 * (la + lb));
        if (lim.sag > 0)
          sagsum += std::sqrt(kappa / (8 * lim.sag)) * 0.5 * (la + lb);
      }
      double segs = 1;
      if (lim.length > 0)
        segs = std::max(segs, std::ceil(L / lim.length));
      if (lim.angle > 0)
        segs = std::max(segs, std::ceil(turning / lim.angle));
      if (lim.sag > 0)
        segs = std::max(segs, std::ceil(sagsum));
      if (turning > 1e-6)
        segs = std::max(segs, 2.0);
      if (edge->mtype == GX_ONENODE)
        segs = std::max(segs, 3.0);
      if (segs > static_cast<double>(max_points) || (diag > 0 && L / segs < 1e-9 * diag && segs > 1))
        return GX_RANGERR;
      n = static_cast<long long>(segs) - 1;
    }
    for (long long k = 1; k <= n; ++k) {
      const double s = L * k / (n + 1);
      const auto it = std::lower_bound(tab_s.begin(), tab_s.end(), s);
      const size_t i = std::clamp<size_t>(it - tab_s.begin(), 1, ns);
      const double w = (s - tab_s[i - 1]) / std::max(tab_s[i] - tab_s[i - 1], 1e-300);
      interior.push_back(tab_t[i - 1] + w * (tab_t[i] - tab_t[i - 1]));
    }
  }
  ts.clear();
  xyz.clear();
  ts.push_back(t0);
  ts.insert(ts.end(), interior.begin(), interior.end());
  ts.push_back(t1);
  // Ends exactly on the nodes, so that every edge meeting there agrees.
  const auto &kids = edge->priv->topo->children;
  for (size_t j = 0; j < ts.size(); ++j) {
    double r[9];
    if (j == 0 || j + 1 == ts.size()) {
      const auto &np = (j == 0 || kids.size() == 1 ? kids[0] : kids[1])->priv->topo->limits;
      xyz.insert(xyz.end(), np.begin(), np.begin() + 3);
      continue;
    }
    if ((st = eval_edge(edge, ts[j], r)) != GX_SUCCESS)
      return st;
    xyz.insert(xyz.end(), r, r + 3);
  }
  return GX_SUCCESS;
}

// ---------------------------------------------------------------------------
// Faces

struct Pt {
  double uv[2];
  double xyz[3];
  double nrm[3]; // unit normal Su x Sv, zero where undefined
  double su[3], sv[3];
  int ptype, pindex;
  bool boundary;
  bool pole; // on a degenerate edge
};

struct FaceMesh {
  ego face;
  std::vector<Pt> pts;
  std::vector<std::array<int, 3>> tri;
  std::vector<std::array<int, 3>> nbr; // across the side opposite each corner, -1 on the boundary
};

int surface_point(ego face, const double uv[2], Pt &p)
{
  double r[18];
  const int st = eval_face(face, uv[0], uv[1], r);
  if (st != GX_SUCCESS)
    return st;
  p.uv[0] = uv[0];
  p.uv[1] = uv[1];
  std::copy(r, r + 3, p.xyz);
  std::copy(r + 3, r + 6, p.su);
  std::copy(r + 6, r + 9, p.sv);
  const double n[3] = {r[4] * r[8] - r[5] * r[7], r[5] * r[6] - r[3] * r[8], r[3] * r[7] - r[4] * r[6]};
  const double ln = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const double scale =
      std::max(r[3] * r[3] + r[4] * r[4] + r[5] * r[5], r[6] * r[6] + r[7] * r[7] + r[8] * r[8]);
  for (int k = 0; k < 3; ++k)
    p.nrm[k] = ln > 1e-12 * scale ? n[k] / ln : 0.0;
  return GX_SUCCESS;
}

double orient(const double *a, const double *b, const double *c)
{
  return (b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1]);
}

// Whether segment a-b crosses segment c-d, or passes through c or d.
bool segments_cross(const double *a, const double *b, const double *c, const double *d)
{
  const double d1 = orient(a, b, c), d2 = orient(a, b, d), d3 = orient(c, d, a), d4 = orient(c, d, b);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
    return true;
  auto on = [&](const double *p, double o) {
    if (o != 0.0 || (p[0] == a[0] && p[1] == a[1]) || (p[0] == b[0] && p[1] == b[1]))
      return false;
    return std::min(a[0], b[0]) <= p[0] && p[0] <= std::max(a[0], b[0]) && std::min(a[1], b[1]) <= p[1] &&
           p[1] <= std::max(a[1], b[1]);
  };
  return on(c, d1) || on(d, d2);
}

// Polygon of the face's loops (point indices), holes bridged in: each hole,
// taken by decreasing largest u, is joined from its point of largest u to the
// nearest point of the polygon so far whose joining segment crosses no side.
std::vector<int> bridge(const FaceMesh &m, std::vector<std::vector<int>> loops)
{
  std::vector<int> poly = loops.at(0);
  std::vector<size_t> holes;
  for (size_t h = 1; h < loops.size(); ++h)
    if (!loops[h].empty())
      holes.push_back(h);
  auto umax = [&](size_t h) {
    size_t best = 0;
    for (size_t j = 1; j < loops[h].size(); ++j)
      if (m.pts[loops[h][j]].uv[0] > m.pts[loops[h][best]].uv[0])
        best = j;
    return best;
  };
  std::sort(holes.begin(), holes.end(), [&](size_t a, size_t b) {
    return m.pts[loops[a][umax(a)]].uv[0] > m.pts[loops[b][umax(b)]].uv[0];
  });
  std::vector<char> joined(loops.size(), 0);
  for (size_t h : holes) {
    const auto &hole = loops[h];
    const size_t bj = umax(h);
    const double *q = m.pts[hole[bj]].uv;
    std::vector<std::pair<double, size_t>> order;
    for (size_t i = 0; i < poly.size(); ++i) {
      const double *p = m.pts[poly[i]].uv;
      order.push_back({(p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]), i});
    }
    std::sort(order.begin(), order.end());
    size_t bi = order.empty() ? 0 : order[0].second;
    for (const auto &[d, i] : order) {
      const double *p = m.pts[poly[i]].uv;
      bool clear = true;
      auto check = [&](const std::vector<int> &ring) {
        for (size_t k = 0; k < ring.size() && clear; ++k) {
          const int a = ring[k], b = ring[(k + 1) % ring.size()];
          if (a == poly[i] || b == poly[i] || a == hole[bj] || b == hole[bj])
            continue;
          clear = !segments_cross(p, q, m.pts[a].uv, m.pts[b].uv);
        }
      };
      check(poly);
      for (size_t o = 1; o < loops.size() && clear; ++o)
        if (!joined[o])
          check(loops[o]);
      if (clear) {
        bi = i;
        break;
      }
    }
    // poly[..bi], hole[bj..], hole[..bj], poly[bi..]
    std::vector<int> merged(poly.begin(), poly.begin() + bi + 1);
    for (size_t k = 0; k <= hole.size(); ++k)
      merged.push_back(hole[(bj + k) % hole.size()]);
    merged.insert(merged.end(), poly.begin() + bi, poly.end());
    poly = std::move(merged);
    joined[h] = 1;
  }
  return poly;
}

int ear_clip(FaceMesh &m, std::vector<int> poly)
{
  auto uv = [&](int i) { return m.pts[i].uv; };
  size_t start = 0; // large polygons: go on searching where the last ear was cut
  while (poly.size() > 3) {
    const size_t n = poly.size();
    size_t ear = n, convex_any = n;
    double best = -HUGE_VAL;
    for (size_t step = 0; step < n; ++step) {
      const size_t i = (start + step) % n;
      const int a = poly[(i + n - 1) % n], b = poly[i], c = poly[(i + 1) % n];
      const double area = orient(uv(a), uv(b), uv(c));
      if (!(area > 0))
        continue;
      if (convex_any == n)
        convex_any = i;
      bool empty = true;
      for (size_t k = 0; k < n && empty; ++k) {
        const int p = poly[k];
        if (p == a || p == b || p == c)
          continue;
        const double *x = uv(p);
        if ((x[0] == uv(a)[0] && x[1] == uv(a)[1]) || (x[0] == uv(b)[0] && x[1] == uv(b)[1]) ||
            (x[0] == uv(c)[0] && x[1] == uv(c)[1]))
          continue;
        empty =
            !(orient(uv(a), uv(b), x) >= 0 && orient(uv(b), uv(c), x) >= 0 && orient(uv(c), uv(a), x) >= 0);
      }
      if (!empty)
        continue;
      // Small polygons: the ear of the best shape; large ones: the first.
      const double la = dist3(m.pts[a].xyz, m.pts[b].xyz), lb = dist3(m.pts[b].xyz, m.pts[c].xyz),
                   lc = dist3(m.pts[c].xyz, m.pts[a].xyz);
      const double q = area / std::max(la * la + lb * lb + lc * lc, 1e-300);
      if (q > best) {
        best = q;
        ear = i;
      }
      if (n > 64)
        break;
    }
    if (ear == n)
      ear = convex_any;
    if (ear == n)
      return GX_GEOMERR;
    const int a = poly[(ear + n - 1) % n], b = poly[ear], c = poly[(ear + 1) % n];
    m.tri.push_back({a, b, c});
    poly.erase(poly.begin() + ear);
    start = ear == 0 ? 0 : ear - 1;
  }
  if (poly.size() == 3)
    m.tri.push_back({poly[0], poly[1], poly[2]});
  return GX_SUCCESS;
}

void build_neighbours(FaceMesh &m)
{
  m.nbr.assign(m.tri.size(), {-1, -1, -1});
  std::vector<std::array<int, 4>> sides; // lo, hi, tri, corner
  for (size_t t = 0; t < m.tri.size(); ++t)
    for (int k = 0; k < 3; ++k) {
      const int a = m.tri[t][(k + 1) % 3], b = m.tri[t][(k + 2) % 3];
      sides.push_back({std::min(a, b), std::max(a, b), static_cast<int>(t), k});
    }
  std::sort(sides.begin(), sides.end());
  for (size_t i = 0; i + 1 < sides.size(); ++i)
    if (sides[i][0] == sides[i + 1][0] && sides[i][1] == sides[i + 1][1]) {
      m.nbr[sides[i][2]][sides[i][3]] = sides[i + 1][2];
      m.nbr[sides[i + 1][2]][sides[i + 1][3]] = sides[i][2];
      ++i;
    }
}

int corner_of(const FaceMesh &m, int t, int a, int b)
{
  // The corner of t opposite side (a, b).
  for (int k = 0; k < 3; ++k)
    if (m.tri[t][k] != a && m.tri[t][k] != b)
      return k;
  return -1;
}

void replace_nbr(FaceMesh &m, int t, int from, int to)
{
  if (t < 0)
    return;
  for (int k = 0; k < 3; ++k)
    if (m.nbr[t][k] == from)
      m.nbr[t][k] = to;
}

// Splits the side opposite corner k of t at the new point p.
void split(FaceMesh &m, int t, int k, int p)
{
  const int c = m.tri[t][k], a = m.tri[t][(k + 1) % 3], b = m.tri[t][(k + 2) % 3];
  const int n = m.nbr[t][k];
  const int kk = corner_of(m, n, a, b);
  const int d = m.tri[n][kk];
  const int ta = m.nbr[t][(k + 1) % 3], tb = m.nbr[t][(k + 2) % 3]; // across (b,c), (c,a)
  // n = (d, b, a) from corner kk.
  const int nb = m.nbr[n][(kk + 1) % 3], na = m.nbr[n][(kk + 2) % 3]; // across (a,d), (d,b)
  const int t2 = static_cast<int>(m.tri.size()), n2 = t2 + 1;
  m.tri[t] = {c, a, p};
  m.tri.push_back({c, p, b});
  m.tri[n] = {d, b, p};
  m.tri.push_back({d, p, a});
  m.nbr[t] = {n2, t2, tb};
  m.nbr.push_back({n, ta, t});
  m.nbr[n] = {t2, n2, na};
  m.nbr.push_back({t, nb, n});
  replace_nbr(m, ta, t, t2);
  replace_nbr(m, nb, n, n2);
}

double angle_at(const double *p, const double *a, const double *b)
{
  double u[3], v[3];
  for (int k = 0; k < 3; ++k) {
    u[k] = a[k] - p[k];
    v[k] = b[k] - p[k];
  }
  const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
  const double lv = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (lu <= 0 || lv <= 0)
    return 0;
  return std::acos(std::clamp((u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / (lu * lv), -1.0, 1.0));
}

// A side's parameter midpoint on the surface: its distance from the chord
// midpoint (dev), and the side's length measured with the surface's first
// derivatives there (metric), which exceeds the chord by far only for a side
// that wraps the long way round a periodic face.
int side_measures(FaceMesh &m, int a, int b, double &dev, double &metric, Pt &mid)
{
  const double du = m.pts[b].uv[0] - m.pts[a].uv[0], dv = m.pts[b].uv[1] - m.pts[a].uv[1];
  const double uv[2] = {m.pts[a].uv[0] + 0.5 * du, m.pts[a].uv[1] + 0.5 * dv};
  const int st = surface_point(m.face, uv, mid);
  if (st != GX_SUCCESS)
    return st;
  double c[3], tv[3];
  for (int k = 0; k < 3; ++k) {
    c[k] = 0.5 * (m.pts[a].xyz[k] + m.pts[b].xyz[k]);
    tv[k] = mid.su[k] * du + mid.sv[k] * dv;
  }
  dev = dist3(c, mid.xyz);
  metric = std::sqrt(tv[0] * tv[0] + tv[1] * tv[1] + tv[2] * tv[2]);
  return GX_SUCCESS;
}

bool wraps(double metric, double len, double hmin)
{
  return metric > 1.5 * len + hmin;
}

int flip_pass(FaceMesh &m, int max_sweeps, double hmin)
{
  for (int sweep = 0; sweep < max_sweeps; ++sweep) {
    int flips = 0;
    for (int t = 0; t < static_cast<int>(m.tri.size()); ++t)
      for (int k = 0; k < 3; ++k) {
        const int n = m.nbr[t][k];
        if (n < 0 || n < t)
          continue;
        const int c = m.tri[t][k], a = m.tri[t][(k + 1) % 3], b = m.tri[t][(k + 2) % 3];
        const int kk = corner_of(m, n, a, b);
        if (kk < 0)
          continue;
        const int d = m.tri[n][kk];
        const Pt &P = m.pts[c], &Q = m.pts[d];
        // The new triangles (c, a, d) and (d, b, c) must stay positive.
        if (!(orient(P.uv, m.pts[a].uv, Q.uv) > 0) || !(orient(Q.uv, m.pts[b].uv, P.uv) > 0))
          continue;
        // Delaunay test in the surface's tangent plane at the quad's centre:
        // the four corners mapped by the first derivatives there.
        Pt ctr;
        const double uv0[2] = {0.25 * (P.uv[0] + Q.uv[0] + m.pts[a].uv[0] + m.pts[b].uv[0]),
                               0.25 * (P.uv[1] + Q.uv[1] + m.pts[a].uv[1] + m.pts[b].uv[1])};
        if (surface_point(m.face, uv0, ctr) != GX_SUCCESS)
          continue;
        auto plane = [&](int i, double *x) {
          const double du = m.pts[i].uv[0] - uv0[0], dv = m.pts[i].uv[1] - uv0[1];
          for (int q = 0; q < 3; ++q)
            x[q] = ctr.su[q] * du + ctr.sv[q] * dv;
        };
        double xc[3], xa[3], xb[3], xd[3];
        plane(c, xc), plane(a, xa), plane(b, xb), plane(d, xd);
        if (angle_at(xc, xa, xb) + angle_at(xd, xb, xa) <= M_PI + 1e-9)
          continue;
        // The new side must not wrap round a seam.
        double dev, metric;
        Pt mid;
        if (side_measures(m, c, d, dev, metric, mid) != GX_SUCCESS ||
            wraps(metric, dist3(P.xyz, Q.xyz), hmin))
          continue;
        const int ta = m.nbr[t][(k + 1) % 3], tb = m.nbr[t][(k + 2) % 3];
        const int nb = m.nbr[n][(kk + 1) % 3], na = m.nbr[n][(kk + 2) % 3];
        m.tri[t] = {c, a, d};
        m.tri[n] = {d, b, c};
        m.nbr[t] = {nb, n, tb};
        m.nbr[n] = {ta, t, na};
        replace_nbr(m, nb, n, t);
        replace_nbr(m, ta, t, n);
        ++flips;
      }
    if (flips == 0)
      break;
  }
  return GX_SUCCESS;
}

int refine(FaceMesh &m, const Limits &lim, double diag, long long &budget)
{
  const double hmin = 1e-5 * diag;
  // Sides found fine once stay fine (the tests depend on their ends only).
  std::unordered_set<uint64_t> fine;
  auto key = [](int a, int b) {
    return (static_cast<uint64_t>(std::min(a, b)) << 32) | static_cast<uint32_t>(std::max(a, b));
  };
  for (int pass = 0; pass < 64; ++pass) {
    struct Cand {
      double len;
      int t, k, a, b;
    };
    std::vector<Cand> cands;
    for (int t = 0; t < static_cast<int>(m.tri.size()); ++t)
      for (int k = 0; k < 3; ++k) {
        const int n = m.nbr[t][k];
        if (n < 0 || n < t)
          continue;
        const int a = m.tri[t][(k + 1) % 3], b = m.tri[t][(k + 2) % 3];
        if (fine.count(key(a, b)))
          continue;
        const double len = dist3(m.pts[a].xyz, m.pts[b].xyz);
        double dev = 0, metric = 0;
        Pt mid;
        const int st = side_measures(m, a, b, dev, metric, mid);
        if (st != GX_SUCCESS)
          return st;
        bool need = lim.length > 0 && std::max(len, metric) > lim.length;
        need = need || wraps(metric, len, hmin) || (lim.sag > 0 && dev > lim.sag && len > hmin);
        if (!need && lim.angle > 0 && len > hmin) {
          const double *na = m.pts[a].nrm, *nb = m.pts[b].nrm;
          const double dot = na[0] * nb[0] + na[1] * nb[1] + na[2] * nb[2];
          const bool defined =
              (na[0] != 0 || na[1] != 0 || na[2] != 0) && (nb[0] != 0 || nb[1] != 0 || nb[2] != 0);
          need = defined && std::acos(std::clamp(dot, -1.0, 1.0)) > lim.angle;
        }
        if (need)
          cands.push_back({len, t, k, a, b});
        else
          fine.insert(key(a, b));
      }
    if (cands.empty())
      return GX_SUCCESS;
    std::sort(cands.begin(), cands.end(), [](const Cand &x, const Cand &y) { return x.len > y.len; });
    budget -= static_cast<long long>(cands.size());
    if (budget < 0)
      return GX_RANGERR;
    std::vector<char> touched(m.tri.size() + 2 * cands.size(), 0);
    for (const Cand &c : cands) {
      if (touched[c.t] || m.tri[c.t][(c.k + 1) % 3] != c.a || m.tri[c.t][(c.k + 2) % 3] != c.b)
        continue;
      const int n = m.nbr[c.t][c.k];
      if (n < 0 || touched[n])
        continue;
      double dev, metric;
      Pt mid;
      const int st = side_measures(m, c.a, c.b, dev, metric, mid);
      if (st != GX_SUCCESS)
        return st;
      // The new point must sit strictly inside the quad in (u, v).
      const int d = m.tri[n][corner_of(m, n, c.a, c.b)], e = m.tri[c.t][c.k];
      if (!(orient(m.pts[e].uv, m.pts[c.a].uv, mid.uv) > 0) ||
          !(orient(m.pts[e].uv, mid.uv, m.pts[c.b].uv) > 0) ||
          !(orient(m.pts[d].uv, m.pts[c.b].uv, mid.uv) > 0) ||
          !(orient(m.pts[d].uv, mid.uv, m.pts[c.a].uv) > 0))
        continue;
      mid.ptype = -1;
      mid.pindex = -1;
      mid.boundary = false;
      mid.pole = false;
      m.pts.push_back(mid);
      touched[c.t] = touched[n] = 1;
      split(m, c.t, c.k, static_cast<int>(m.pts.size()) - 1);
      touched[m.tri.size() - 1] = touched[m.tri.size() - 2] = 1;
    }
    flip_pass(m, 4, hmin);
  }
  return GX_SUCCESS;
}

int mesh_face(ego tess, ego face, int findex, const Limits &base, double diag, long long &budget)
{
  Limits lim;
  int st = read_limits(face, base, lim);
  if (st != GX_SUCCESS)
    return st;
  FaceMesh m;
  m.face = face;
  std::vector<std::vector<int>> loops;
  const auto &lps = face->priv->topo->children;
  for (size_t l = 0; l < lps.size(); ++l) {
    std::vector<int> ring;
    const auto &edges = lps[l]->priv->topo->children;
    const auto &senses = lps[l]->priv->topo->senses;
    for (size_t u = 0; u < edges.size(); ++u) {
      ego edge = edges[u];
      const int e = edge->priv->topo->index;
      int np = 0;
      const double *xyz = nullptr, *t = nullptr;
      if ((st = GX_getTessEdge(tess, e, &np, &xyz, &t)) != GX_SUCCESS)
        return st;
      if (np < 2)
        return GX_NOTFOUND;
      const bool degen = edge->mtype == GX_DEGENERATE;
      // A degenerate edge is a segment in (u, v) but a point in space: it gets
      // several copies of its node, so that the triangles next to it reach it
      // at about their own u and do not wrap around the pole.
      const int nuse = degen ? pole_copies : np - 1;
      for (int s = 0; s < nuse; ++s) {
        const int j = senses[u] > 0 ? s : np - 1 - s; // 0-based local point
        const double tj =
            degen ? (senses[u] > 0 ? t[0] + (t[1] - t[0]) * s / nuse : t[1] - (t[1] - t[0]) * s / nuse)
                  : t[j];
        Pt p{};
        if ((st = loop_use_uv(face, static_cast<int>(l), static_cast<int>(u), tj, p.uv)) != GX_SUCCESS)
          return st;
        Pt sp;
        if ((st = surface_point(face, p.uv, sp)) != GX_SUCCESS)
          return st;
        std::copy(sp.nrm, sp.nrm + 3, p.nrm);
        std::copy(xyz + 3 * (degen ? 0 : j), xyz + 3 * (degen ? 0 : j) + 3, p.xyz);
        p.boundary = true;
        p.pole = degen;
        if (degen || j == 0 || j == np - 1) {
          const auto &kids = edge->priv->topo->children;
          p.ptype = 0;
          p.pindex = (j == np - 1 && !degen && kids.size() > 1 ? kids[1] : kids[0])->priv->topo->index;
        } else {
          p.ptype = j + 1;
          p.pindex = e;
        }
        ring.push_back(static_cast<int>(m.pts.size()));
        m.pts.push_back(p);
      }
    }
    loops.push_back(std::move(ring));
  }
  if (loops.empty() || loops[0].size() < 3)
    return GX_GEOMERR;
  if ((st = ear_clip(m, bridge(m, loops))) != GX_SUCCESS)
    return st;
  build_neighbours(m);
  flip_pass(m, 8, 1e-5 * diag);
  if ((st = refine(m, lim, diag, budget)) != GX_SUCCESS)
    return st;
  // A pole keeps its copies: each triangle reaches the pole at its own
  // (u, v), so that it stays counter-clockwise in the parameter plane (one
  // merged point would lie beyond the neighbouring points' u for most of
  // the triangles at the pole). The triangles with two corners on one pole
  // (the copies along its degenerate edge and the ends of the edges that meet
  // there) are points in space and are dropped, and so are the copies that
  // no triangle uses any more.
  std::vector<int> pole_nodes;
  for (const Pt &p : m.pts)
    if (p.pole)
      pole_nodes.push_back(p.pindex);
  auto at_pole = [&](const Pt &p) {
    return p.ptype == 0 && std::find(pole_nodes.begin(), pole_nodes.end(), p.pindex) != pole_nodes.end();
  };
  auto collapsed = [&](const std::array<int, 3> &t) {
    for (int k = 0; k < 3; ++k) {
      const Pt &p = m.pts[t[k]], &q = m.pts[t[(k + 1) % 3]];
      if (at_pole(p) && at_pole(q) && p.pindex == q.pindex)
        return true;
    }
    return false;
  };
  std::vector<char> used(m.pts.size(), 0);
  for (const auto &t : m.tri)
    if (!collapsed(t))
      for (int k = 0; k < 3; ++k)
        used[t[k]] = 1;
  std::vector<int> local(m.pts.size(), 0);
  std::vector<double> xyz, uv;
  std::vector<int> ptype, pindex, tris;
  for (size_t i = 0; i < m.pts.size(); ++i) {
    const Pt &p = m.pts[i];
    if (!used[i] && at_pole(p))
      continue;
    local[i] = static_cast<int>(ptype.size()) + 1;
    xyz.insert(xyz.end(), p.xyz, p.xyz + 3);
    uv.insert(uv.end(), p.uv, p.uv + 2);
    ptype.push_back(p.ptype);
    pindex.push_back(p.pindex);
  }
  const bool flip = face->mtype == GX_SREVERSE; // triangles face outwards
  for (const auto &t : m.tri) {
    if (collapsed(t))
      continue;
    const int a = local[t[0]], b = local[t[1]], c = local[t[2]];
    if (flip)
      tris.insert(tris.end(), {a, c, b});
    else
      tris.insert(tris.end(), {a, b, c});
  }
  return tess_put_face(tess, findex, std::move(xyz), std::move(uv), std::move(ptype), std::move(pindex),
                       std::move(tris));
}

} // namespace

} // namespace gexon

using namespace gexon;

int GX_makeTessBody(ego body, const double *params, ego *tess)
{
  int st = check_class(body, GX_BODY, GX_NOTBODY);
  if (st != GX_SUCCESS)
    return st;
  if (params == nullptr || tess == nullptr)
    return GX_NODATA;
  *tess = nullptr;
  Limits base;
  base.length = std::fabs(params[0]);
  base.sag = std::fabs(params[1]);
  base.angle = std::fabs(params[2]) * M_PI / 180.0;
  if (!std::isfinite(base.length) || !std::isfinite(base.sag) || !std::isfinite(base.angle))
    return GX_RANGERR;
  if (base.length == 0 && base.sag == 0 && base.angle == 0)
    base.angle = 15.0 * M_PI / 180.0;
  const double diag = bbox_diagonal(body);
  ego t = nullptr;
  if ((st = new_tess(body, &t)) != GX_SUCCESS)
    return st;
  long long budget = max_points;
  try {
    const BodyData &b = *body->priv->body;
    for (size_t e = 0; e < b.edges.size() && st == GX_SUCCESS; ++e) {
      if (b.edges[e]->mtype == GX_DEGENERATE)
        continue;
      std::vector<double> xyz, ts;
      st = edge_points(b.edges[e], base, diag, xyz, ts);
      if (st == GX_SUCCESS)
        st = GX_setTessEdge(t, static_cast<int>(e) + 1, static_cast<int>(ts.size()), xyz.data(), ts.data());
    }
    for (size_t f = 0; f < b.faces.size() && st == GX_SUCCESS; ++f)
      st = mesh_face(t, b.faces[f], static_cast<int>(f) + 1, base, diag, budget);
  } catch (const std::bad_alloc &) {
    st = GX_MALLOC;
  }
  if (st != GX_SUCCESS) {
    delete_tess(t);
    return st;
  }
  *tess = t;
  return GX_SUCCESS;
}
