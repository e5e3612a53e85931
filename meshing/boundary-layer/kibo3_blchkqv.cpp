// Layer generation: the shape check (kibo3_blchkq) and the volume check
// (kibo3_blchkv) of the layer elements that the surviving candidates of a
// level would create. Both look at the faces around each candidate and send
// a candidate back to its current position at the first test it fails; the
// nodes checked after it then see it standing still.
#include "bl1.h"
#include "kibo3_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{

struct Kibo3_V3 {
  double x = 0, y = 0, z = 0;
};

Kibo3_V3 kibo3_q_at(const double *p)
{
  return {p[0], p[1], p[2]};
}
Kibo3_V3 operator-(const Kibo3_V3 &a, const Kibo3_V3 &b)
{
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Kibo3_V3 operator+(const Kibo3_V3 &a, const Kibo3_V3 &b)
{
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Kibo3_V3 operator-(const Kibo3_V3 &a)
{
  return {-a.x, -a.y, -a.z};
}
double kibo3_q_dot(const Kibo3_V3 &a, const Kibo3_V3 &b)
{
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
Kibo3_V3 kibo3_q_cross(const Kibo3_V3 &a, const Kibo3_V3 &b)
{
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// cos(angle) |cos(angle)| of a limit in degrees.
double kibo3_q_c2(double degrees)
{
  const double c = std::cos(degrees * 0.017453292519943295);
  return c * std::abs(c);
}

// The angle between p and q exceeds the limit whose signed squared cosine
// is c2 (an angle exactly at the limit does not).
bool kibo3_q_exceeds(const Kibo3_V3 &p, const Kibo3_V3 &q, double c2)
{
  const double d = kibo3_q_dot(p, q);
  return d * std::abs(d) < kibo3_q_dot(p, p) * kibo3_q_dot(q, q) * c2;
}

// The dihedral angle between two faces of outward normals m1 and m2
// exceeds the limit whose signed squared cosine is c2.
bool kibo3_q_dihedral(const Kibo3_V3 &m1, const Kibo3_V3 &m2, double c2)
{
  const double d = kibo3_q_dot(m1, m2);
  return d * std::abs(d) + kibo3_q_dot(m1, m1) * kibo3_q_dot(m2, m2) * c2 > 0.0;
}

// The faces around BL node j from its start face, each handed to visit(face,
// a, b) with (j, a, b) in the face's order, until the walk closes, meets a
// free edge, has taken limit steps or visit returns false.
template <class F>
void kibo3_q_walk(INT_ j, INT_ limit, const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iniblf,
                  F visit)
{
  const INT_ start = iblfiblnb[j];
  INT_ f = start;
  for (INT_ n = 0; f > 0 && n < std::max<INT_>(limit, 1); ++n) {
    INT_ p = 0;
    while (p < 3 && iniblf[3 * f + p] != j)
      ++p;
    if (p == 3)
      return;
    if (!visit(f, iniblf[3 * f + (p + 1) % 3], iniblf[3 * f + (p + 2) % 3], p))
      return;
    f = iblfiblf[3 * f + (p + 1) % 3];
    if (f == start)
      return;
  }
}

} // namespace

bool kibo3_blsub::candidate(INT_ n) const
{
  return iblact[n] == -(ibl + 1);
}

void kibo3_blsub::at(INT_ n, INT_ l, double *p) const
{
  const INT_ j0 = jblibl[ibl], j1 = jblibl[ibl + 1];
  const double *b = xbl + 3 * n;
  if (!candidate(n) || l <= j0) {
    std::copy(b, b + 3, p);
    return;
  }
  const INT_ g = inbiblnb[n];
  if (icolinb && col && icolinb[g] > 0) {
    // A node on a fixed surface stands on the column's grid node of the
    // sub-level.
    const INT_ e = icolinb[g];
    const INT_ last = collen && collen[e] > 0 ? e + collen[e] - 1 : e + l - 1;
    const double *c = x + 3 * col[std::min(e + l - 1, last)];
    std::copy(c, c + 3, p);
    return;
  }
  const double *c = xblc + 3 * n;
  if (l >= j1) {
    std::copy(c, c + 3, p);
    return;
  }
  const double a = mbl == 1 ? delbl[n] : 0.0;
  INT_ ns = 0;
  const double *sx = mbl == -1 ? sns.heights(idmiblnb[n], &ns) : nullptr;
  double s = 0.0, t = 0.0;
  (void)bl1_ds(l, ns, &s, &t, sx, a, ds0bl[n], dflbl[n] * cblmnr, a * cblsmax);
  const double f = dhbl[n] != 0.0 ? (t - hbl[n]) / dhbl[n] : 1.0;
  for (INT_ k = 0; k < 3; ++k)
    p[k] = b[k] + f * (c[k] - b[k]);
}

void kibo3_blchkq(const kibo3_blchkq_param &q, INT_ mmsg, INT_ *nblact, INT_ nblf, INT_ nblnb,
                  const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblord, const INT_ *iniblf,
                  const INT_ *jblord, const INT_ *iblsd, const kibo3_blsub &sub)
{
  const INT_ ibl = sub.ibl;
  INT_ *iblact = sub.iblact;
  double *xblc = sub.xblc;
  const double *xbl = sub.xbl, *x = sub.x;
  const INT_ j1 = sub.jblibl[ibl + 1];
  const auto refuse = [&](INT_ n) {
    iblact[n] = -ibl;
    std::copy(xbl + 3 * n, xbl + 3 * n + 3, xblc + 3 * n);
  };
  const auto on_column = [&](INT_ n) { return sub.icolinb && sub.icolinb[sub.inbiblnb[n]] > 0; };
  // 1. Candidates.
  INT_ ncand = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    if (sub.candidate(i))
      ++ncand;
  if (mmsg == 2)
    ug_message(ug_sprintf("Checking BL Quality: Candidate Nodes   =%10i", ncand));
  // 2. The aspect test applies in SNS mode only once every candidate has
  // left its specified heights.
  bool aspect = true;
  if (sub.mbl == -1)
    for (INT_ i = 1; i <= nblnb && aspect; ++i)
      if (sub.candidate(i)) {
        INT_ n = 0;
        (void)sub.sns.heights(sub.idmiblnb[i], &n);
        if (n >= j1)
          aspect = false;
      }
  const double c2qmax = kibo3_q_c2(q.angblqmax), c2qd2 = kibo3_q_c2(q.angblqmaxd2);
  const double c2qf = kibo3_q_c2(q.angblqfmax), c2qf2 = kibo3_q_c2(q.angblqfmax2);
  const double c2sd = kibo3_q_c2(q.angblsd);
  const double cncv2 = q.cblcncv * q.cblcncv, mnr2 = q.cblcncvmnr * q.cblcncvmnr;
  const double dd = q.nbldd > 1 ? static_cast<double>(q.nbldd - 1) : 1.0;
  const bool prism_mode = q.mblelc != 0 || q.mblqfchk == 0;
  enum { aspect_ratio, max_angle, inverted_corner, max_face_angle, included_angle, face_angle, kinds };
  INT_ count[kinds] = {};
  const auto bottom = [&](INT_ n) {
    double p[3];
    sub.at(n, j1 - 1, p);
    return kibo3_q_at(p);
  };
  const auto top = [&](INT_ n) {
    double p[3];
    sub.at(n, j1, p);
    return kibo3_q_at(p);
  };
  // The test an element around j fails first, or -1.
  const auto test = [&](INT_ j, INT_ f, INT_ a, INT_ b, INT_ p) -> int {
    const bool col = on_column(j);
    const Kibo3_V3 Bj = bottom(j), Ba = bottom(a), Bb = bottom(b);
    const Kibo3_V3 Tj = top(j), Ta = top(a), Tb = top(b);
    const Kibo3_V3 h = Tj - Bj;
    // Limits of this face.
    double c2max = c2qd2;
    if (!col) {
      const INT_ la = std::abs(iblsd[j]), lb = std::abs(iblsd[a]), lc = std::abs(iblsd[b]);
      const INT_ L = std::max({la, lb, lc});
      if (L <= 1) {
        c2max = c2qmax;
      } else {
        const double A = std::max({iblsd[j], iblsd[a], iblsd[b]}) >= 1 ? q.angblqmaxd2 : q.angblqmaxd;
        c2max = kibo3_q_c2(q.angblqmax + (A - q.angblqmax) * static_cast<double>(L - 1) / dd);
      }
    }
    double c2min = c2sd;
    if (iblsd[a] < 0 || iblsd[b] < 0) {
      const INT_ l = std::abs(std::min(iblsd[a], iblsd[b]));
      c2min = kibo3_q_c2(q.angblsd + (q.angrbfsd - q.angblsd) * static_cast<double>(l - 1) / dd);
    }
    // 3.1 Aspect ratio in concave regions.
    if (!col && aspect) {
      const double *xj = xbl + 3 * j;
      const auto concave = [&](INT_ o, double *e) {
        const Kibo3_V3 d = kibo3_q_at(xbl + 3 * o) - kibo3_q_at(xj);
        const Kibo3_V3 d0 = kibo3_q_at(x + 3 * sub.inbiblnb[o]) - kibo3_q_at(x + 3 * sub.inbiblnb[j]);
        *e = kibo3_q_dot(d, d);
        return *e < cncv2 * kibo3_q_dot(d0, d0);
      };
      double ea = 0, eb = 0;
      const bool ca = concave(a, &ea), cb = concave(b, &eb);
      if (ca || cb) {
        const double e = ca && cb ? std::max(ea, eb) : (ca ? ea : eb);
        if (kibo3_q_dot(h, h) > mnr2 * e)
          return aspect_ratio;
      }
    }
    // 3.2 Dihedral angles.
    const bool prism = prism_mode && (sub.candidate(a) || sub.candidate(b));
    if (prism) {
      const Kibo3_V3 nbot = kibo3_q_cross(Bb - Bj, Ba - Bj);
      const Kibo3_V3 ntop = kibo3_q_cross(Ta - Tj, Tb - Tj);
      const Kibo3_V3 na = kibo3_q_cross(Ta - Bj, Tj - Ba);
      const Kibo3_V3 nab = kibo3_q_cross(Tb - Ba, Ta - Bb);
      const Kibo3_V3 nb = kibo3_q_cross(Tj - Bb, Tb - Bj);
      for (const Kibo3_V3 *s : {&na, &nab, &nb})
        if (kibo3_q_dihedral(nbot, *s, c2max) || kibo3_q_dihedral(ntop, *s, c2max))
          return max_angle;
      // 3.3 Corners of the side quads at the top of j.
      if (kibo3_q_dot(kibo3_q_cross(Ta - Bj, Tj - Bj), na) < 0.0 ||
          kibo3_q_dot(kibo3_q_cross(Tj - Bj, Tb - Bj), nb) < 0.0)
        return inverted_corner;
      if (kibo3_q_exceeds(Bj - Tj, Ta - Tj, c2max) || kibo3_q_exceeds(Bj - Tj, Tb - Tj, c2max))
        return max_face_angle;
    } else {
      const bool risen = q.mblelc == 0 && q.mblqfchk != 0;
      const auto corner = [&](INT_ n) {
        if (sub.candidate(n))
          return risen && jblord[n] < jblord[j] ? top(n) : bottom(n);
        return kibo3_q_at(xbl + 3 * n);
      };
      const Kibo3_V3 u = corner(a) - Bj, v = corner(b) - Bj;
      const Kibo3_V3 w0 = kibo3_q_cross(v, u), w1 = kibo3_q_cross(u, h), w2 = kibo3_q_cross(h, v);
      const Kibo3_V3 w3 = -(w0 + w1 + w2);
      if (kibo3_q_dihedral(w0, w1, c2max) || kibo3_q_dihedral(w0, w2, c2max) ||
          kibo3_q_dihedral(w0, w3, c2max) || kibo3_q_dihedral(w1, w3, c2max) ||
          kibo3_q_dihedral(w2, w3, c2max))
        return max_angle;
    }
    // 3.4 Included angle with the new face across (a, b).
    if (!col) {
      const INT_ g = iblfiblf[3 * f + p];
      if (g > 0) {
        INT_ o = 0;
        for (INT_ k = 0; k < 3; ++k)
          if (iniblf[3 * g + k] != a && iniblf[3 * g + k] != b)
            o = iniblf[3 * g + k];
        if (o > 0) {
          const Kibo3_V3 F =
              sub.candidate(o) && jblord[o] < jblord[j] ? kibo3_q_at(xblc + 3 * o) : kibo3_q_at(xbl + 3 * o);
          const Kibo3_V3 g1 = kibo3_q_cross(Ta - Tj, Tb - Tj), g2 = kibo3_q_cross(F - Ta, Tb - Ta);
          if (kibo3_q_dot(Tb - Ta, kibo3_q_cross(g1, g2)) < 0.0) {
            const double d = kibo3_q_dot(g1, g2);
            if (d * std::abs(d) + kibo3_q_dot(g1, g1) * kibo3_q_dot(g2, g2) * c2min < 0.0)
              return included_angle;
          }
        }
      }
    }
    // 3.5 Corners of the new front face.
    if (q.mblqfchk != 0 && !col) {
      const auto corners = [&](const Kibo3_V3 &P, const Kibo3_V3 &Q, const Kibo3_V3 &R, double c2,
                               bool *any) {
        *any = kibo3_q_exceeds(Q - P, R - P, c2) || kibo3_q_exceeds(R - Q, P - Q, c2) ||
               kibo3_q_exceeds(P - R, Q - R, c2);
      };
      bool over = false;
      corners(Tj, Ta, Tb, c2qf, &over);
      if (over) {
        bool over2 = false;
        corners(Tj, Ta, Tb, c2qf2, &over2);
        // A corner of at least the limit on the current front.
        const Kibo3_V3 P = kibo3_q_at(xbl + 3 * j), Q = kibo3_q_at(xbl + 3 * a), R = kibo3_q_at(xbl + 3 * b);
        const auto at_least = [&](const Kibo3_V3 &u, const Kibo3_V3 &v) {
          const double d = kibo3_q_dot(u, v);
          return d * std::abs(d) <= kibo3_q_dot(u, u) * kibo3_q_dot(v, v) * c2qf;
        };
        const bool wide = at_least(Q - P, R - P) || at_least(R - Q, P - Q) || at_least(P - R, Q - R);
        if (over2 || !wide)
          return face_angle;
      }
    }
    return -1;
  };
  // 3. Levels of discontinuity from the largest down.
  INT_ refused = 0;
  for (INT_ level = q.nbldd; level >= 0; --level)
    for (INT_ r = 1; r <= nblnb; ++r) {
      const INT_ j = iblord[r];
      if (j <= 0 || std::abs(iblsd[j]) != level || !sub.candidate(j))
        continue;
      int failed = -1;
      kibo3_q_walk(j, nblf, iblfiblf, iblfiblnb, iniblf, [&](INT_ f, INT_ a, INT_ b, INT_ p) {
        failed = test(j, f, a, b, p);
        return failed < 0;
      });
      if (failed >= 0) {
        refuse(j);
        ++count[failed];
        ++refused;
      }
    }
  if (mmsg == 2) {
    static const char *const labels[kinds] = {
        "Checking BL Quality: Max Aspect Ratio  =%10i", "Checking BL Quality: Max Angle         =%10i",
        "Checking BL Quality: Inverted Corner   =%10i", "Checking BL Quality: Max Face Angle    =%10i",
        "Checking BL Quality: Included Angle    =%10i", "Checking BL Quality: Face Angle        =%10i"};
    for (int k = 0; k < kinds; ++k)
      if (count[k] > 0)
        ug_message(ug_sprintf(labels[k], count[k]));
  }
  // 5. Neighbour count, in passes.
  INT_ adjacent = 0;
  std::vector<INT_> ring;
  for (INT_ pass = 0; pass <= nblf; ++pass) {
    INT_ now = 0;
    for (INT_ j = 1; j <= nblnb; ++j) {
      if (!sub.candidate(j) || on_column(j))
        continue;
      ring.clear();
      kibo3_q_walk(j, nblf, iblfiblf, iblfiblnb, iniblf, [&](INT_, INT_ a, INT_ b, INT_) {
        for (const INT_ n : {a, b})
          if (std::find(ring.begin(), ring.end(), n) == ring.end())
            ring.push_back(n);
        return true;
      });
      const INT_ nn = static_cast<INT_>(ring.size());
      INT_ nc = 0;
      for (const INT_ n : ring)
        if (sub.candidate(n))
          ++nc;
      if (nc == 0 || (nc < q.nblpnmin && nn >= q.nblpnmin + 2)) {
        refuse(j);
        ++now;
      }
    }
    adjacent += now;
    if (now == 0)
      break;
  }
  refused += adjacent;
  // 6. Candidates left.
  *nblact = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    if (sub.candidate(i))
      ++*nblact;
  if (mmsg == 2) {
    if (adjacent > 0)
      ug_message(ug_sprintf("Checking BL Quality: Number Adjacent   =%10i", adjacent));
    if (refused > 0)
      ug_message(ug_sprintf("Checking BL Quality: Rejected Nodes    =%10i", refused));
    ug_message(ug_sprintf("Checking BL Quality: Accepted Nodes    =%10i", *nblact));
  }
}

void kibo3_blchkv(double tol, INT_ mblchkv, INT_ mmsg, INT_ *nblact, INT_ nblf, INT_ nblnb,
                  const INT_ *iblfiblf, const INT_ *iblfiblnb, const INT_ *iblord, const INT_ *iniblf,
                  const INT_ *jblord, const kibo3_blsub &sub)
{
  const INT_ ibl = sub.ibl;
  const INT_ j0 = sub.jblibl[ibl], j1 = sub.jblibl[ibl + 1];
  INT_ refused = 0;
  // The positions of a candidate between the level's first and last
  // sub-levels, each worked out once: a candidate's own data stay as they
  // are until it is sent back, and then its positions are no longer asked.
  const std::size_t nsub = j1 - j0 > 1 ? static_cast<std::size_t>(j1 - j0 - 1) : 0;
  std::vector<double> between(3 * nsub * (nsub > 0 ? static_cast<std::size_t>(nblnb) + 1 : 0));
  std::vector<char> known(nsub * (nsub > 0 ? static_cast<std::size_t>(nblnb) + 1 : 0), 0);
  const auto at = [&](INT_ n, INT_ l, double *p) {
    if (l <= j0 || l >= j1) {
      sub.at(n, l, p);
      return;
    }
    const std::size_t i = static_cast<std::size_t>(n) * nsub + static_cast<std::size_t>(l - j0 - 1);
    double *c = between.data() + 3 * i;
    if (!known[i]) {
      sub.at(n, l, c);
      known[i] = 1;
    }
    std::copy(c, c + 3, p);
  };
  const auto point = [&](INT_ n, INT_ l) {
    double p[3];
    at(n, l, p);
    return kibo3_q_at(p);
  };
  for (INT_ r = 1; r <= nblnb; ++r) {
    const INT_ X = iblord[r];
    if (X <= 0 || !sub.candidate(X))
      continue;
    bool ok = true;
    for (INT_ k = j0; k < j1 && ok; ++k) {
      Kibo3_V3 BX = point(X, k), TX = point(X, k + 1);
      const Kibo3_V3 h = TX - BX;
      kibo3_q_walk(X, nblf, iblfiblf, iblfiblnb, iniblf, [&](INT_, INT_ a, INT_ b, INT_) {
        // The choices of each neighbour: one for the order of rising, or
        // both sub-levels of a candidate.
        Kibo3_V3 ca[2], cb[2];
        int na = 1, nb = 1;
        const auto choices = [&](INT_ n, Kibo3_V3 *c, int *m) {
          if (!sub.candidate(n)) {
            c[0] = kibo3_q_at(sub.xbl + 3 * n);
          } else if (mblchkv == 0) {
            c[0] = point(n, jblord[n] < r ? k + 1 : k);
          } else {
            c[0] = point(n, k);
            c[1] = point(n, k + 1);
            *m = 2;
          }
        };
        choices(a, ca, &na);
        choices(b, cb, &nb);
        double v6 = 0.0;
        bool first = true;
        for (int ia = 0; ia < na; ++ia)
          for (int ib = 0; ib < nb; ++ib) {
            const double v = kibo3_q_dot(h, kibo3_q_cross(ca[ia] - BX, cb[ib] - BX));
            v6 = first ? v : std::min(v6, v);
            first = false;
          }
        double lo[3] = {BX.x, BX.y, BX.z}, hi[3] = {BX.x, BX.y, BX.z};
        for (const Kibo3_V3 *p : {&TX, &ca[0], &cb[0]}) {
          const double c[3] = {p->x, p->y, p->z};
          for (int d = 0; d < 3; ++d) {
            lo[d] = std::min(lo[d], c[d]);
            hi[d] = std::max(hi[d], c[d]);
          }
        }
        const double D = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        ok = !(v6 < tol * D * D * D);
        return ok;
      });
    }
    if (!ok) {
      sub.iblact[X] = -ibl;
      std::copy(sub.xbl + 3 * X, sub.xbl + 3 * X + 3, sub.xblc + 3 * X);
      ++refused;
    }
  }
  *nblact -= refused;
  if (mmsg == 2) {
    if (refused > 0)
      ug_message(ug_sprintf("Checking BL Volumes: Rejected Nodes    =%10i", refused));
    ug_message(ug_sprintf("Checking BL Volumes: Accepted Nodes    =%10i", *nblact));
  }
}
