// Quad formation on a surface grid: an advancing sweep from the boundary
// pairs each front tria with one of the two neighbours that lie ahead of its
// front edge, preferring the candidate whose centre continues the direction
// in which the front came in (the reference point); after the sweep the final
// pass merges closed fans of four unpaired trias around an interior node into
// one quad. Pairing state lives in the generation work record:
//   W14 status (0 untouched, 1 queued, 2 deferred, -1 paired), W10 partner,
//   W12 queue, W9 front position (local index of the front edge's first
//   node), W38 reference point (3 doubles), W23 node flags.
// Local numbering: side k of a tria is opposite its node k (0-based); the
// neighbour entry k is the tria across side k.

#include "molv4.h"
#include "molv4_gg.h"
#include "ru3_surf.h"

#include <algorithm>
#include <cmath>

namespace
{

struct Quad_Sweep {
  MOLV4_Grid_Struct *g;
  MOLV4_Work_Struct *w;

  INT_ node(INT_ t, INT_ k) const { return g->Tria_Connectivity[3 * t + k]; }
  INT_ nbr(INT_ t, INT_ k) const { return g->Tria_Neighbors[3 * t + k]; }
  // Local index of node n in tria t, -1 when absent.
  INT_ local(INT_ t, INT_ n) const
  {
    for (INT_ k = 0; k < 3; ++k)
      if (node(t, k) == n)
        return k;
    return -1;
  }
  // The tria across the side (a, b) of tria t (the side opposite its third
  // node); 0 when t does not hold both.
  INT_ across(INT_ t, INT_ a, INT_ b) const
  {
    for (INT_ k = 0; k < 3; ++k)
      if (node(t, k) != a && node(t, k) != b)
        return local(t, a) >= 0 && local(t, b) >= 0 ? nbr(t, k) : 0;
    return 0;
  }
  const double *uv(INT_ n) const { return g->Node_UV + 2 * n; }
  const double *xyz(INT_ n) const { return g->Node_XYZ + 3 * n; }
  double area(INT_ a, INT_ b, INT_ c) const
  {
    const double *p = uv(a), *q = uv(b), *r = uv(c);
    return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0]);
  }
  // Every 3-D interior angle of the quad (a, b, c, d) below the limit: the
  // cosine at each corner strictly above cos_limit.
  bool angles_ok(const INT_ q[4], double cos_limit) const
  {
    for (int j = 0; j < 4; ++j) {
      const double *c = xyz(q[j]), *p = xyz(q[(j + 3) % 4]), *n = xyz(q[(j + 1) % 4]);
      double u[3], v[3];
      for (int k = 0; k < 3; ++k) {
        u[k] = p[k] - c[k];
        v[k] = n[k] - c[k];
      }
      const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
      if (uu <= 0.0 || vv <= 0.0)
        return false;
      const double cosine = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / std::sqrt(uu * vv);
      if (!(cosine > cos_limit))
        return false;
    }
    return true;
  }
  void centroid(const INT_ q[4], double c[3]) const
  {
    for (int k = 0; k < 3; ++k)
      c[k] = 0.25 * (xyz(q[0])[k] + xyz(q[1])[k] + xyz(q[2])[k] + xyz(q[3])[k]);
  }
  // |cos| of the angle between (centroid - front midpoint) and (centroid -
  // reference point); -1 when either vector vanishes.
  double alignment(INT_ t, INT_ P, INT_ Q, const INT_ q[4]) const
  {
    double c[3], a[3], b[3];
    centroid(q, c);
    const double *ref = w->W38 + 3 * t;
    for (int k = 0; k < 3; ++k) {
      a[k] = c[k] - 0.5 * (xyz(P)[k] + xyz(Q)[k]);
      b[k] = c[k] - ref[k];
    }
    const double aa = a[0] * a[0] + a[1] * a[1] + a[2] * a[2], bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
    if (aa <= 0.0 || bb <= 0.0)
      return -1.0;
    return std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / std::sqrt(aa * bb);
  }
  // Marks tria m (across a side of a new quad) with the quad's centroid and
  // a front starting at node `front`.
  void mark(INT_ m, INT_ front, const double c[3], INT_ status)
  {
    w->W14[m] = status;
    w->W9[m] = local(m, front);
    std::copy(c, c + 3, w->W38 + 3 * m);
  }
  // A quad whose other diagonal (a, b) runs over a third of a short turn
  // about a point where the face closes: split along that diagonal
  // (molv4_qtria takes the better one), its two trias would lie on the same
  // nodes once the seam's two sides are one.
  bool wide(INT_ a, INT_ b) const
  {
    return molv4_apx_wide_edge(apx, g->Node_UV, g->Node_Spacing, turn_reach, a, b);
  }

  const MOLV4_Apx_Struct *apx = nullptr;
  double turn_reach = 0.0;
  INT_ ntria = 0;
  // The sweep's queue (W12[0, nqueue)), the corner-angle limit in force and
  // whether an empty queue may still take untouched trias next to a quad.
  INT_ nqueue = 0;
  double cos_limit = 1.0;
  bool rescue = true;

  void seed_front();
  void refill();
  bool pair(INT_ t, INT_ &next);
  void sweep(double cos_aligned, double cos_nonaligned);
  bool merge_fans(double cos_final);
  void renumber();
};

// Seeds the front with the trias on the boundary edges: each with its edge
// as front and a reference point a unit inward from the edge's middle.
void Quad_Sweep::seed_front()
{
  nqueue = 0;
  for (INT_ e = 1; e <= g->Number_of_Bnd_Edges; ++e) {
    const INT_ t = w->W8[e];
    if (t <= 0 || w->W14[t] != 0)
      continue;
    const INT_ A = g->Bnd_Edge_Connectivity[2 * e], B = g->Bnd_Edge_Connectivity[2 * e + 1];
    const INT_ p = local(t, A);
    if (p < 0)
      continue;
    const INT_ T = node(t, (p + 2) % 3);
    const double *a = xyz(A), *b = xyz(B), *c = xyz(T);
    double ab[3], at[3], n[3], m[3];
    for (int k = 0; k < 3; ++k) {
      ab[k] = b[k] - a[k];
      at[k] = c[k] - a[k];
    }
    n[0] = ab[1] * at[2] - ab[2] * at[1];
    n[1] = ab[2] * at[0] - ab[0] * at[2];
    n[2] = ab[0] * at[1] - ab[1] * at[0];
    m[0] = n[1] * ab[2] - n[2] * ab[1];
    m[1] = n[2] * ab[0] - n[0] * ab[2];
    m[2] = n[0] * ab[1] - n[1] * ab[0];
    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    w->W12[nqueue++] = t;
    w->W14[t] = 1;
    w->W9[t] = p;
    for (int k = 0; k < 3; ++k)
      w->W38[3 * t + k] = 0.5 * (a[k] + b[k]) + (len > 0.0 ? m[k] / len : 0.0);
  }
}

// Refills an empty queue: deferred trias first, then (once per success)
// untouched trias next to a quad.
void Quad_Sweep::refill()
{
  for (INT_ t = 1; t <= ntria; ++t)
    if (w->W14[t] == 2) {
      w->W14[t] = 1;
      w->W12[nqueue++] = t;
    }
  if (nqueue == 0 && rescue) {
    for (INT_ t = 1; t <= ntria; ++t) {
      if (w->W14[t] != 0)
        continue;
      for (INT_ k = 0; k < 3; ++k) {
        const INT_ m = nbr(t, k);
        if (m > 0 && w->W14[m] == -1) {
          w->W14[t] = 1;
          w->W12[nqueue++] = t;
          break;
        }
      }
    }
    rescue = false;
  }
}

// Pairs the queued tria t with the neighbour ahead of its front edge that
// makes the better aligned quad within the angle limit, queues the tria
// beyond the quad's far side (W12[next]) and defers those beside it. False
// when neither neighbour makes a quad.
bool Quad_Sweep::pair(INT_ t, INT_ &next)
{
  const INT_ p = w->W9[t];
  const INT_ P = node(t, p), Q = node(t, (p + 1) % 3), R = node(t, (p + 2) % 3);
  const INT_ n1 = nbr(t, p), n2 = nbr(t, (p + 1) % 3);
  INT_ q1[4] = {P, Q, 0, R}, q2[4] = {P, Q, R, 0};
  bool ok1 = false, ok2 = false;
  if (n1 > 0 && w->W14[n1] >= 0) {
    for (INT_ k = 0; k < 3; ++k)
      if (node(n1, k) != Q && node(n1, k) != R)
        q1[2] = node(n1, k);
    ok1 = area(P, Q, q1[2]) > 0.0 && area(P, q1[2], R) > 0.0 && angles_ok(q1, cos_limit) && !wide(P, q1[2]);
  }
  if (n2 > 0 && w->W14[n2] >= 0) {
    for (INT_ k = 0; k < 3; ++k)
      if (node(n2, k) != R && node(n2, k) != P)
        q2[3] = node(n2, k);
    ok2 = area(P, Q, q2[3]) > 0.0 && area(Q, R, q2[3]) > 0.0 && angles_ok(q2, cos_limit) && !wide(Q, q2[3]);
  }
  int choice = 0;
  if (ok1 && ok2) {
    const double a1 = alignment(t, P, Q, q1), a2 = alignment(t, P, Q, q2);
    choice = a1 > a2 ? 1 : 2;
  } else if (ok1) {
    choice = 1;
  } else if (ok2) {
    choice = 2;
  }
  if (choice == 0)
    return false;
  const INT_ m = choice == 1 ? n1 : n2;
  const INT_ *q = choice == 1 ? q1 : q2;
  const INT_ X = q[2], Y = q[3];
  w->W14[t] = w->W14[m] = -1;
  w->W10[t] = m;
  w->W10[m] = t;
  ++g->Number_of_Quads;
  std::copy(q, q + 4, g->Quad_Connectivity + 4 * g->Number_of_Quads);
  double c[3];
  centroid(q, c);
  // The trias around the other three sides: the side (X, Y) lies in the
  // tria that holds both, likewise (Q, X) and (Y, P).
  auto outside = [&](INT_ a, INT_ b) {
    INT_ o = across(t, a, b);
    if (local(t, a) < 0 || local(t, b) < 0)
      o = across(m, a, b);
    return o;
  };
  if (const INT_ o = outside(X, Y); o > 0 && (w->W14[o] == 0 || w->W14[o] == 2)) {
    mark(o, Y, c, 1);
    w->W12[next++] = o;
  }
  if (const INT_ o = outside(Q, X); o > 0 && w->W14[o] == 0)
    mark(o, X, c, 2);
  if (const INT_ o = outside(Y, P); o > 0 && w->W14[o] == 0)
    mark(o, P, c, 2);
  return true;
}

// The advancing sweep from the boundary: pass after pass over the queue,
// at the aligned limit until a pass forms no quad, then at the non-aligned
// one.
void Quad_Sweep::sweep(double cos_aligned, double cos_nonaligned)
{
  for (INT_ t = 0; t <= ntria; ++t)
    w->W14[t] = w->W10[t] = w->W12[t] = 0;
  seed_front();
  cos_limit = cos_aligned;
  rescue = true;
  if (nqueue == 0) {
    cos_limit = cos_nonaligned;
    refill();
  }
  INT_ passes = 0;
  while (nqueue > 0 && passes < ntria) {
    ++passes;
    const INT_ current = nqueue;
    INT_ next = 0, formed = 0;
    for (INT_ i = 0; i < current; ++i) {
      const INT_ t = w->W12[i];
      if (w->W14[t] != 1)
        continue;
      w->W14[t] = 0;
      if (pair(t, next))
        ++formed;
    }
    nqueue = next;
    if (formed == 0)
      cos_limit = cos_nonaligned;
    else
      rescue = true;
    if (nqueue == 0)
      refill();
  }
}

// Closed fans of four unpaired trias around an interior node become one
// quad (A, B, D, E); the centre node goes. W14 marks the trias (1 unpaired,
// -1 removed), W23 counts each node's trias (-1 removed). True when a fan
// was merged.
bool Quad_Sweep::merge_fans(double cos_final)
{
  INT_ *status = w->W14, *flag = w->W23;
  for (INT_ t = 1; t <= ntria; ++t)
    status[t] = w->W10[t] == 0 ? 1 : 0;
  for (INT_ n = 0; n <= g->Number_of_Nodes; ++n)
    flag[n] = 0;
  for (INT_ t = 1; t <= ntria; ++t)
    for (INT_ k = 0; k < 3; ++k)
      ++flag[node(t, k)];
  for (INT_ t = 1; t <= ntria; ++t)
    if (status[t] == 0)
      for (INT_ k = 0; k < 3; ++k)
        flag[node(t, k)] = 0;
  bool removed = false;
  for (INT_ t = 1; t <= ntria; ++t) {
    if (status[t] != 1)
      continue;
    INT_ mk = -1;
    for (INT_ k = 0; k < 3 && mk < 0; ++k)
      if (flag[node(t, k)] == 4)
        mk = k;
    if (mk < 0)
      continue;
    const INT_ M = node(t, mk), A = node(t, (mk + 1) % 3), B = node(t, (mk + 2) % 3);
    const INT_ t1 = nbr(t, (mk + 1) % 3); // across (B, M)
    const INT_ t3 = nbr(t, (mk + 2) % 3); // across (M, A)
    if (t1 <= 0 || t3 <= 0 || status[t1] != 1 || status[t3] != 1)
      continue;
    const INT_ m1 = local(t1, M);
    if (m1 < 0 || node(t1, (m1 + 1) % 3) != B)
      continue;
    const INT_ D = node(t1, (m1 + 2) % 3);
    const INT_ t2 = nbr(t1, (m1 + 1) % 3); // across (D, M)
    if (t2 <= 0 || status[t2] != 1)
      continue;
    const INT_ m2 = local(t2, M);
    if (m2 < 0 || node(t2, (m2 + 1) % 3) != D)
      continue;
    const INT_ E = node(t2, (m2 + 2) % 3);
    if (nbr(t2, (m2 + 1) % 3) != t3) // across (E, M)
      continue;
    bool bad = false;
    for (INT_ n : {A, B, D, E})
      bad = bad || flag[n] == 4 || flag[n] == -1;
    const INT_ q[4] = {A, B, D, E};
    if (bad || !(area(B, D, E) > 0.0 && area(A, B, E) > 0.0 && area(A, B, D) > 0.0 && area(A, D, E) > 0.0) ||
        !angles_ok(q, cos_final) || wide(A, D) || wide(B, E))
      continue;
    // Outer neighbours of the four trias, before they change.
    const INT_ o_ab = across(t, A, B), o_bd = across(t1, B, D), o_de = across(t2, D, E),
               o_ea = across(t3, E, A);
    flag[M] = -1;
    status[t1] = status[t2] = -1;
    INT_ *c = g->Tria_Connectivity, *nb = g->Tria_Neighbors;
    c[3 * t] = A, c[3 * t + 1] = B, c[3 * t + 2] = D;
    c[3 * t3] = A, c[3 * t3 + 1] = D, c[3 * t3 + 2] = E;
    nb[3 * t] = o_bd, nb[3 * t + 1] = t3, nb[3 * t + 2] = o_ab;
    nb[3 * t3] = o_de, nb[3 * t3 + 1] = o_ea, nb[3 * t3 + 2] = t;
    // Back-references of the outer trias and of the boundary edges.
    auto repoint = [&](INT_ o, INT_ from, INT_ to) {
      if (o > 0) {
        for (INT_ k = 0; k < 3; ++k)
          if (nb[3 * o + k] == from)
            nb[3 * o + k] = to;
      } else if (o < 0 && -o <= g->Number_of_Bnd_Edges && w->W8[-o] == from) {
        w->W8[-o] = to;
      }
    };
    repoint(o_bd, t1, t);
    repoint(o_de, t2, t3);
    status[t] = status[t3] = 0;
    w->W10[t] = t3;
    w->W10[t3] = t;
    ++g->Number_of_Quads;
    std::copy(q, q + 4, g->Quad_Connectivity + 4 * g->Number_of_Quads);
    removed = true;
  }
  return removed;
}

// Renumbers nodes and trias after merge_fans, skipping the removed ones.
// W12 holds the new tria numbers, W23 (the flags) becomes the new node
// numbers.
void Quad_Sweep::renumber()
{
  const INT_ *status = w->W14;
  INT_ *tmap = w->W12, *nmap = w->W23;
  INT_ nt = 0, nn = 0;
  for (INT_ t = 1; t <= ntria; ++t)
    tmap[t] = status[t] == -1 ? 0 : ++nt;
  for (INT_ n = 1; n <= g->Number_of_Nodes; ++n)
    nmap[n] = nmap[n] == -1 ? 0 : ++nn;
  nmap[0] = tmap[0] = 0;
  INT_ *c = g->Tria_Connectivity, *nb = g->Tria_Neighbors;
  for (INT_ t = 1; t <= ntria; ++t) {
    const INT_ to = tmap[t];
    if (to == 0)
      continue;
    for (INT_ k = 0; k < 3; ++k) {
      c[3 * to + k] = nmap[c[3 * t + k]];
      const INT_ o = nb[3 * t + k];
      nb[3 * to + k] = o > 0 ? tmap[o] : o;
    }
    w->W10[to] = w->W10[t] > 0 ? tmap[w->W10[t]] : 0;
    w->W14[to] = w->W14[t];
  }
  for (INT_ e = 1; e <= g->Number_of_Bnd_Edges; ++e) {
    g->Bnd_Edge_Connectivity[2 * e] = nmap[g->Bnd_Edge_Connectivity[2 * e]];
    g->Bnd_Edge_Connectivity[2 * e + 1] = nmap[g->Bnd_Edge_Connectivity[2 * e + 1]];
    w->W8[e] = w->W8[e] > 0 ? tmap[w->W8[e]] : w->W8[e];
  }
  for (INT_ k = 1; k <= 4 * g->Number_of_Quads + 3; ++k)
    if (k >= 4)
      g->Quad_Connectivity[k] = nmap[g->Quad_Connectivity[k]];
  for (INT_ n = 1; n <= g->Number_of_Nodes; ++n) {
    const INT_ to = nmap[n];
    if (to == 0 || to == n)
      continue;
    g->Node_UV[2 * to] = g->Node_UV[2 * n];
    g->Node_UV[2 * to + 1] = g->Node_UV[2 * n + 1];
    for (int k = 0; k < 3; ++k)
      g->Node_XYZ[3 * to + k] = g->Node_XYZ[3 * n + k];
    if (g->Node_Spacing)
      g->Node_Spacing[to] = g->Node_Spacing[n];
  }
  g->Number_of_Trias = nt;
  g->Number_of_Nodes = nn;
}

} // namespace

void molv4_quad(INT_ Final_Pass, INT_ Message_Mode, INT_ mquad, INT_ Message_Code, MOLV4_Grid_Struct *Grid,
                MOLV4_Work_Struct *Work, double Aligned_Angle, double Nonaligned_Angle,
                const MOLV4_Apx_Struct *Apx, double Turn_Reach)
{
  MOLV4_Grid_Struct *g = Grid;
  g->Number_of_Quads = 0;
  if (mquad == 0)
    return;
  if (Message_Mode == 1)
    molv4_message(Message_Code, g->Number_of_Trias, g->Number_of_Nodes);
  else if (Message_Mode == 2)
    ug_message(ug_sprintf("Quad Formation     : Nodes, Faces      =%10i%10i", g->Number_of_Nodes,
                          g->Number_of_Trias));

  Quad_Sweep s{g, Work};
  s.apx = Apx;
  s.turn_reach = Turn_Reach;
  s.ntria = g->Number_of_Trias;
  const double deg = M_PI / 180.0;
  const double cos_aligned = std::cos(Aligned_Angle * deg), cos_nonaligned = std::cos(Nonaligned_Angle * deg);
  g->First_Quad = 1;
  s.sweep(cos_aligned, cos_nonaligned);
  if (Final_Pass == 1 && s.merge_fans(cos_nonaligned))
    s.renumber();

  const INT_ nq = g->Number_of_Quads;
  if (Message_Mode == 1) {
    molv4_message(Message_Code, g->Number_of_Trias - 2 * nq, g->Number_of_Nodes);
    molv4_message(Message_Code, nq, g->Number_of_Nodes);
  } else if (Message_Mode == 2) {
    ug_message(ug_sprintf("Quad Formation     : Nodes, Trias      =%10i%10i", g->Number_of_Nodes,
                          g->Number_of_Trias - 2 * nq));
    ug_message(ug_sprintf("Quad Formation     :        Quads      =%20i", nq));
  }
}

int molv4_quadm(INT_ mquad, MOLV4_Grid_Struct *Grid, MOLV4_Work_Struct *Work)
{
  if (mquad == 0)
    return 0;
  MOLV4_Grid_Struct *g = Grid;
  INT_ kept = 0;
  for (INT_ t = 1; t <= g->Number_of_Trias; ++t) {
    if (Work->W10[t] != 0)
      continue;
    ++kept;
    for (INT_ k = 0; k < 3; ++k)
      g->Tria_Connectivity[3 * kept + k] = g->Tria_Connectivity[3 * t + k];
    Work->W10[kept] = 0;
  }
  for (INT_ t = kept + 1; t <= g->Number_of_Trias; ++t)
    Work->W10[t] = 0;
  g->Number_of_Trias = kept;
  ug_free(g->Tria_Neighbors);
  g->Tria_Neighbors = nullptr;
  if (kept == 0)
    return 0;
  return ru3_ibfibf2(0, 0, 0, 0, kept, nullptr, g->Tria_Connectivity, nullptr, nullptr, &g->Tria_Neighbors,
                     nullptr, g->Node_XYZ);
}
