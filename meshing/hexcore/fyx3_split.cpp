// The merged core (levels glued into record 0), the triangulation of its
// surface quads around hanging nodes, and the gap-region surface with its
// gap groups.
#include "fyx3_internal.h"
#include "ru3.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <utility>
#include <vector>

namespace
{

// Objects joined into groups (union-find): each group's root is its
// smallest member.
class Fyx3Joins
{
public:
  explicit Fyx3Joins(std::size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
  std::size_t size() const { return parent_.size(); }
  INT_ find(INT_ a)
  {
    while (parent_[a] != a) {
      parent_[a] = parent_[parent_[a]];
      a = parent_[a];
    }
    return a;
  }
  void join(INT_ a, INT_ b)
  {
    a = find(a);
    b = find(b);
    if (a != b)
      parent_[std::max(a, b)] = std::min(a, b);
  }

private:
  std::vector<INT_> parent_;
};

// Split trias of one quad: corners c1..c4 are 1..4, edge nodes e12, e23,
// e34, e41 are 5..8 and the centre ec is 9, with the reconnection flag of
// each tria.
struct Fyx3_Split_Row {
  unsigned mask; // bit 0 e12, 1 e23, 2 e34, 3 e41, 4 ec
  int ntria;
  int tria[8][3];
  int flag[8];
};

constexpr int C1 = 1, C2 = 2, C3 = 3, C4 = 4, E12 = 5, E23 = 6, E34 = 7, E41 = 8, EC = 9;

// In the order the rows are tested: the count first, adjacent pairs before
// opposite ones.
constexpr Fyx3_Split_Row fyx3_split_rows[] = {
    {0x0, 2, {{C2, C3, C1}, {C4, C1, C3}}, {6, 6}},
    {0x1, 3, {{E12, C2, C3}, {E12, C3, C4}, {E12, C4, C1}}, {7, 7, 7}},
    {0x2, 3, {{E23, C3, C4}, {E23, C4, C1}, {E23, C1, C2}}, {7, 7, 7}},
    {0x4, 3, {{E34, C4, C1}, {E34, C1, C2}, {E34, C2, C3}}, {7, 7, 7}},
    {0x8, 3, {{E41, C1, C2}, {E41, C2, C3}, {E41, C3, C4}}, {7, 7, 7}},
    {0x3, 4, {{E12, C2, E23}, {E12, E23, C4}, {E12, C4, C1}, {E23, C3, C4}}, {7, 7, 7, 7}},
    {0x6, 4, {{E23, C3, E34}, {E23, E34, C1}, {E23, C1, C2}, {E34, C4, C1}}, {7, 7, 7, 7}},
    {0xC, 4, {{E34, C4, E41}, {E34, E41, C2}, {E34, C2, C3}, {E41, C1, C2}}, {7, 7, 7, 7}},
    {0x9, 4, {{E41, C1, E12}, {E41, E12, C3}, {E41, C3, C4}, {E12, C2, C3}}, {7, 7, 7, 7}},
    {0xA, 4, {{E23, C3, E41}, {E41, C1, E23}, {C2, E23, C1}, {C4, E41, C3}}, {6, 6, 6, 6}},
    {0x5, 4, {{C2, C3, E12}, {E34, E12, C3}, {E12, E34, C1}, {C4, C1, E34}}, {6, 6, 6, 6}},
    {0x7,
     5,
     {{E12, C2, E23}, {E12, E23, E34}, {E12, E34, C1}, {C4, C1, E34}, {E34, E23, C3}},
     {7, 7, 6, 6, 7}},
    {0xB,
     5,
     {{E41, C1, E12}, {E41, E12, E23}, {E23, C3, E41}, {C4, E41, C3}, {E23, E12, C2}},
     {7, 7, 6, 6, 7}},
    {0xD,
     5,
     {{E34, C4, E41}, {E34, E41, E12}, {E34, E12, C3}, {C2, C3, E12}, {E12, E41, C1}},
     {7, 7, 6, 6, 7}},
    {0xE,
     5,
     {{E23, C3, E34}, {E23, E34, E41}, {E41, C1, E23}, {C2, E23, C1}, {E41, E34, C4}},
     {7, 7, 6, 6, 7}},
    {0xF,
     6,
     {{E12, C2, E23}, {E12, E23, E41}, {E12, E41, C1}, {E34, C4, E41}, {E34, E41, E23}, {E34, E23, C3}},
     {7, 6, 7, 7, 6, 7}},
    {0x1F,
     8,
     {{E12, EC, C1},
      {E41, C1, EC},
      {C2, E23, E12},
      {EC, E12, E23},
      {E34, EC, C3},
      {E23, C3, EC},
      {C4, E41, E34},
      {EC, E34, E41}},
     {6, 6, 6, 6, 6, 6, 6, 6}},
};

const Fyx3_Split_Row *fyx3_split_row(unsigned mask)
{
  for (const auto &row : fyx3_split_rows)
    if (row.mask == mask)
      return &row;
  return nullptr;
}

template <class T> bool fyx3_grow(INT_ *err, T **p, std::int64_t n)
{
  T *g = fyx3_realloc_array<T>(err, *p, ug_entries(n));
  if (*err != 0)
    return false;
  *p = g;
  return true;
}

// A face of the gap-region surface as a ray meets it: its three nodes and
// the object it belongs to (core objects 1..ncore, input objects ncore + k).
struct Fyx3_Ray_Face {
  INT_ n[3];
  INT_ owner;
};

// Where a ray from p along d first meets a face other than `skip`: the face
// (-1 when the hit is not clear: near a face's edge or corner, at two faces
// at once, or at a core face met from its core side; 0 when nothing is
// hit). Core faces (owners 1..ncore) point into the core, input faces into
// the domain.
INT_ fyx3_ray_first_face(const std::vector<Fyx3_Ray_Face> &faces, std::size_t skip, INT_ ncore,
                         const double *x, const double p[3], const double d[3], double tmin)
{
  constexpr double edge_eps = 1e-6;
  auto sub = [](const double *a, const double *b, double *c) {
    for (int k = 0; k < 3; ++k)
      c[k] = a[k] - b[k];
  };
  auto cross = [](const double *a, const double *b, double *c) {
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
  };
  auto dot = [](const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  double best = HUGE_VAL;
  INT_ found = 0;
  bool clear = true;
  for (std::size_t f = 0; f < faces.size(); ++f) {
    if (f == skip)
      continue;
    const double *a = x + 3 * faces[f].n[0], *b = x + 3 * faces[f].n[1], *c = x + 3 * faces[f].n[2];
    double e1[3], e2[3], pv[3], tv[3], qv[3], nf[3];
    sub(b, a, e1);
    sub(c, a, e2);
    cross(d, e2, pv);
    const double det = dot(e1, pv);
    cross(e1, e2, nf);
    const double area2 = std::sqrt(dot(nf, nf));
    // Parallel to the ray (or degenerate): never a clear hit, and one in
    // the ray's line can only be grazed.
    if (!(std::fabs(det) > 1e-9 * area2))
      continue;
    sub(p, a, tv);
    const double u = dot(tv, pv) / det;
    if (u < -edge_eps || u > 1 + edge_eps)
      continue;
    cross(tv, e1, qv);
    const double v = dot(d, qv) / det;
    if (v < -edge_eps || u + v > 1 + edge_eps)
      continue;
    const double t = dot(e2, qv) / det;
    if (t <= tmin || t > best * (1 + 1e-9))
      continue;
    // A second face at the same distance: the ray passes an edge.
    const bool tie = found != 0 && t >= best * (1 - 1e-9);
    const bool near_edge = u < edge_eps || v < edge_eps || u + v > 1 - edge_eps;
    // A core face is met from its gap side: the ray goes on into the core.
    const bool facing = faces[f].owner > ncore || dot(nf, d) > 0;
    if (tie) {
      clear = false;
      best = std::min(best, t);
      continue;
    }
    best = t;
    found = static_cast<INT_>(f) + 1;
    clear = !near_edge && facing;
  }
  if (found == 0)
    return 0;
  return clear ? found : -1;
}

// Core objects that face no input object: the input objects spread through
// the gap cells of one level's lattice at a time, so that a small island of
// core cells inside a gap region, or a closed cavity of gap cells inside the
// core, can be met by none. Left without a group, its faces would never be
// meshed and the grid would keep a hole there. A ray from one of the
// object's trias into the gap (against its normal) meets first a face of
// the gap region on that side: an island (its faces, pointing into the core,
// enclose a negative volume) takes that face's group; a cavity (a positive
// volume) meets its own faces or what lies inside it and, unless that has a
// group, becomes a group of its own (tetrahedra alone), with any object
// found only through it. An input object without a group met this way
// joins its finder's group. Returns the new group count.
INT_ fyx3_group_unpaired(const fyx3_bmesh_struct &S, const fyx3_ic_struct &R, INT_ nbface0, INT_ ngroup,
                         std::vector<INT_> &gcore, std::vector<INT_> &ginput)
{
  const INT_ ncore = R.nbobj, ninput = S.nbobj;
  std::vector<std::vector<std::size_t>> trias_of(static_cast<std::size_t>(ncore) + 1);
  bool any = false;
  for (INT_ j = 1; j <= ncore; ++j)
    any = any || gcore[j] == 0;
  if (!any)
    return ngroup;
  // Every face as trias: the input trias, the core trias, the input quads
  // in two trias each.
  std::vector<Fyx3_Ray_Face> faces;
  faces.reserve(static_cast<std::size_t>(S.nbface) + 2 * static_cast<std::size_t>(S.nquad));
  for (INT_ i = 1; i <= S.nbface; ++i) {
    const INT_ *n = S.inibf + 3 * static_cast<std::size_t>(i);
    INT_ owner = 0;
    if (i <= nbface0) {
      const INT_ k = S.iobjbf[i];
      owner = k >= 1 && k <= ninput ? ncore + k : 0;
    } else {
      const INT_ q = S.iqibf[i];
      const INT_ j = q >= 1 && q <= R.nquad ? R.iobjq[q] : 0;
      owner = j >= 1 && j <= ncore ? j : 0;
      if (owner != 0 && gcore[j] == 0)
        trias_of[static_cast<std::size_t>(j)].push_back(faces.size());
    }
    faces.push_back({{n[0], n[1], n[2]}, owner});
  }
  for (INT_ q = 1; q <= S.nquad; ++q) {
    const INT_ *n = S.iniq + 4 * static_cast<std::size_t>(q);
    const INT_ k = S.iobjbf[nbface0 + q];
    const INT_ owner = k >= 1 && k <= ninput ? ncore + k : 0;
    faces.push_back({{n[0], n[1], n[2]}, owner});
    faces.push_back({{n[0], n[2], n[3]}, owner});
  }
  // Each object without a group points at the object its ray met.
  Fyx3Joins joins(static_cast<std::size_t>(ncore) + ninput + 1);
  const double *x = S.x;
  std::vector<char> cavity(static_cast<std::size_t>(ncore) + 1, 0);
  for (INT_ j = 1; j <= ncore; ++j) {
    const std::vector<std::size_t> &own = trias_of[static_cast<std::size_t>(j)];
    if (gcore[j] != 0 || own.empty())
      continue;
    // With its faces pointing into the core, a cavity encloses a positive
    // volume, an island a negative one.
    double vol6 = 0;
    for (const std::size_t f : own) {
      const double *a = x + 3 * faces[f].n[0], *b = x + 3 * faces[f].n[1], *c = x + 3 * faces[f].n[2];
      vol6 += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
              a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    cavity[static_cast<std::size_t>(j)] = vol6 > 0 ? 1 : 0;
    // A few trias spread over the object until one ray meets a face
    // clearly.
    const std::size_t tries = std::min<std::size_t>(own.size(), 16), step = own.size() / tries;
    for (std::size_t t = 0; t < tries; ++t) {
      const std::size_t f = own[t * step];
      const double *a = x + 3 * faces[f].n[0], *b = x + 3 * faces[f].n[1], *c = x + 3 * faces[f].n[2];
      double p[3], d[3], e1[3], e2[3];
      for (int k = 0; k < 3; ++k) {
        p[k] = (a[k] + b[k] + c[k]) / 3;
        e1[k] = b[k] - a[k];
        e2[k] = c[k] - a[k];
      }
      d[0] = e1[1] * e2[2] - e1[2] * e2[1];
      d[1] = e1[2] * e2[0] - e1[0] * e2[2];
      d[2] = e1[0] * e2[1] - e1[1] * e2[0];
      const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      if (!(len > 0))
        continue;
      // Into the gap: against the core face's normal.
      for (double &v : d)
        v /= -len;
      const double size = std::sqrt(len);
      const INT_ hit = fyx3_ray_first_face(faces, f, ncore, x, p, d, 1e-9 * size);
      const INT_ owner = hit > 0 ? faces[static_cast<std::size_t>(hit) - 1].owner : 0;
      // An island bent round meets its own faces across a notch: another
      // ray then. A cavity meets its own faces or what lies inside it.
      if (owner == 0 || (owner == j && cavity[static_cast<std::size_t>(j)] == 0))
        continue;
      joins.join(j, owner);
      break;
    }
  }
  // A component takes the group one of its members has; a cavity (with the
  // objects found through it) a new one; one that leads to an object no ray
  // left clearly stays without a group.
  std::vector<INT_> group_of(joins.size(), 0);
  for (INT_ j = 1; j <= ncore; ++j)
    if (gcore[j] != 0)
      group_of[joins.find(j)] = gcore[j];
  for (INT_ k = 1; k <= ninput; ++k)
    if (ginput[k] != 0)
      group_of[joins.find(ncore + k)] = ginput[k];
  for (INT_ j = 1; j <= ncore; ++j)
    if (cavity[static_cast<std::size_t>(j)] != 0 && group_of[joins.find(j)] == 0)
      group_of[joins.find(j)] = ++ngroup;
  for (INT_ j = 1; j <= ncore; ++j)
    if (gcore[j] == 0)
      gcore[j] = group_of[joins.find(j)];
  for (INT_ k = 1; k <= ninput; ++k)
    if (ginput[k] == 0)
      ginput[k] = group_of[joins.find(ncore + k)];
  return ngroup;
}

} // namespace

INT_ fyx3_group_objects(INT_ ncore, INT_ ninput, const INT_ *pair_index, const INT_ *pair_list,
                        INT_ *grp_core, INT_ *grp_input)
{
  // Union-find over core objects 1..ncore and input objects ncore+1..
  Fyx3Joins joins(static_cast<std::size_t>(ncore) + ninput + 1);
  for (INT_ j = 1; j <= ncore; ++j)
    for (INT_ p = pair_index[j]; p < pair_index[j + 1]; ++p) {
      joins.join(j, ncore + pair_list[p]);
    }
  std::vector<INT_> number(joins.size(), 0);
  INT_ g = 0;
  for (INT_ j = 1; j <= ncore; ++j)
    grp_core[j] = 0;
  for (INT_ k = 1; k <= ninput; ++k)
    grp_input[k] = 0;
  for (INT_ j = 1; j <= ncore; ++j)
    for (INT_ p = pair_index[j]; p < pair_index[j + 1]; ++p) {
      const INT_ root = joins.find(j);
      if (number[root] == 0)
        number[root] = ++g;
      grp_core[j] = number[root];
      grp_input[pair_list[p]] = number[root];
    }
  return g;
}

int fyx3_set_qtria_split(INT_ *ntria, INT_ nquad, const INT_ *idq, INT_ **idt, INT_ **inibfc,
                         const INT_ *iniqc, INT_ **iqt, INT_ **irft, const INT_ *isplitq, const INT_ *inis)
{
  INT_ err = 0;
  std::int64_t cap = 2 * static_cast<std::int64_t>(nquad);
  if (!fyx3_grow(&err, idt, cap + 1) || !fyx3_grow(&err, iqt, cap + 1) || !fyx3_grow(&err, irft, cap + 1) ||
      !fyx3_grow(&err, inibfc, 3 * (cap + 1)))
    return ug_error(102513, "unable to allocate required memory");
  std::int64_t n = 0;
  for (INT_ q = 1; q <= nquad; ++q) {
    INT_ node[10] = {0};
    for (int m = 0; m < 4; ++m)
      node[1 + m] = iniqc[4 * static_cast<std::size_t>(q) + m];
    unsigned mask = 0;
    int k = 0;
    const INT_ s = isplitq != nullptr ? isplitq[q] : 0;
    if (s > 0) {
      const INT_ *rec = &inis[9 * static_cast<std::size_t>(s)];
      // Turn the record so that its first corner is the quad's first.
      int turn = 0;
      for (int m = 0; m < 4; ++m)
        if (rec[5 + m] == node[1])
          turn = m;
      for (int m = 0; m < 4; ++m)
        node[5 + m] = rec[(m + turn) % 4];
      node[9] = rec[4];
      for (int m = 0; m < 5; ++m)
        if (node[5 + m] != 0) {
          mask |= 1u << m;
          ++k;
        }
    }
    const Fyx3_Split_Row *row = fyx3_split_row(mask);
    if (row == nullptr)
      row = fyx3_split_row(mask & 0xF); // a centre without all four edge nodes: split by the edge nodes
    const std::int64_t need = n + 2 + k + (k == 5 ? 8 : 0);
    if (cap < need) {
      cap += 100;
      if (cap < need)
        cap = need;
      if (!fyx3_grow(&err, idt, cap + 1) || !fyx3_grow(&err, iqt, cap + 1) ||
          !fyx3_grow(&err, irft, cap + 1) || !fyx3_grow(&err, inibfc, 3 * (cap + 1)))
        return ug_error(102514, "unable to allocate required memory");
    }
    for (int t = 0; t < row->ntria; ++t) {
      ++n;
      for (int m = 0; m < 3; ++m)
        (*inibfc)[3 * n + m] = node[row->tria[t][m]];
      (*idt)[n] = idq != nullptr ? idq[q] : 0;
      (*iqt)[n] = q;
      (*irft)[n] = row->flag[t];
    }
  }
  if (!fyx3_grow(&err, idt, n + 1) || !fyx3_grow(&err, iqt, n + 1) || !fyx3_grow(&err, irft, n + 1) ||
      !fyx3_grow(&err, inibfc, 3 * (n + 1)))
    return ug_error(102515, "unable to allocate required memory");
  *ntria = static_cast<INT_>(n);
  return 0;
}

int fyx3_glue_mesh_data(INT_ mmsg, INT_ mw_fyx, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  const int status = fyx3_glue_levels(mmsg, bmesh, ic);
  return status != 0 ? status : fyx3_split_core_surface(mmsg, mw_fyx, bmesh, ic);
}

int fyx3_glue_levels(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  const INT_ nlevel = ic[1].nlevel;
  INT_ first = 0;
  for (INT_ l = 1; l <= nlevel && first == 0; ++l)
    if (ic[l].nx > 0 && ic[l].nhex > 0)
      first = l;
  for (INT_ l = 1; l <= nlevel && first == 0; ++l)
    if (ic[l].nx > 0)
      first = l;
  fyx3_ic_struct &R = ic[0];
  if (first != 0) {
    fyx3_ic_struct &F = ic[first];
    R.nhex = F.nhex;
    R.nnode = F.nnode;
    R.nnodeb = F.nnodeb;
    R.nquad = F.nquad;
    R.nbobj = F.nbobj;
    R.nsplit = F.nsplit;
    R.msplit = F.msplit;
    R.dsize = F.dsize;
    for (auto m : {&fyx3_ic_struct::xc})
      std::swap(R.*m, F.*m);
    for (auto m :
         {&fyx3_ic_struct::inielc8, &fyx3_ic_struct::iniqc, &fyx3_ic_struct::ihexq, &fyx3_ic_struct::ifaceq,
          &fyx3_ic_struct::isplitq, &fyx3_ic_struct::idq, &fyx3_ic_struct::iobjq, &fyx3_ic_struct::iobjadj,
          &fyx3_ic_struct::ihexs, &fyx3_ic_struct::ifaces, &fyx3_ic_struct::inis})
      std::swap(R.*m, F.*m);
    F.nhex = F.nnode = F.nnodeb = F.nquad = F.nbobj = F.nsplit = F.msplit = 0;
  }
  for (INT_ l = 1; l <= nlevel; ++l)
    fyx3_free_ic_flag_i(l, ic);
  for (INT_ l = first + 1; first != 0 && l <= nlevel; ++l) {
    fyx3_ic_struct &B = ic[l];
    if (B.nhex == 0 || B.nnode == 0)
      continue;
    INT_ nt = 0, ne = 0, n5 = 0, n6 = 0, nt_b = 0, ne_b = 0, n5_b = 0, n6_b = 0, nnodeb = 0;
    INT_ *null_a[8] = {nullptr}, *null_b[8] = {nullptr};
    double *dn_a[2] = {nullptr, nullptr}, *dn_b[2] = {nullptr, nullptr};
    const int status = fyx3_glue(
        1, 1, mmsg, 1, &nt, &R.nnode, &nnodeb, &R.nquad, bmesh->bdfmchk, bmesh->gtol_ic, &ne, &n5, &n6,
        &R.nhex, bmesh->nmnrealloc, &R.nsplit, &R.msplit, &nt_b, &B.nnode, &B.nquad, &ne_b, &n5_b, &n6_b,
        &B.nhex, &B.nsplit, bmesh->nnpbchk, &R.iobjq, &R.idq, &null_a[0], &R.iobjadj, &null_a[1], &R.iniqc,
        &null_a[2], &null_a[3], &null_a[4], &R.inielc8, &R.ihexq, &R.ifaceq, &R.isplitq, &R.ihexs, &R.ifaces,
        &R.inis, &B.iobjq, &B.idq, &null_b[0], &B.iobjadj, &null_b[1], &B.iniqc, &null_b[2], &null_b[3],
        &null_b[4], &B.inielc8, &B.ihexq, &B.ifaceq, &B.isplitq, &B.ihexs, &B.ifaces, &B.inis, &dn_a[0],
        &dn_a[1], &R.xc, &dn_b[0], &dn_b[1], &B.xc);
    for (INT_ *p : null_a)
      ug_free(p);
    for (INT_ *p : null_b)
      ug_free(p);
    for (double *p : dn_a)
      ug_free(p);
    for (double *p : dn_b)
      ug_free(p);
    if (status != 0)
      return status;
    R.nnodeb = nnodeb;
    fyx3_free_ic_struct_i(l, ic);
    ic[l].nlevel = nlevel;
  }
  return 0;
}

namespace
{

// One pass of fyx3_conform_core_surface: every core tria with finer nodes
// on an open edge of its own is fanned from its third node through them (an
// open T-junction the gap mesher would refuse). Sets *changed when a tria
// was fanned. Returns 0 or 102514.
int fyx3_conform_pass(fyx3_ic_struct &R, bool *changed)
{
  *changed = false;
  if (R.ntria < 1)
    return 0;
  auto key = [](INT_ a, INT_ b) { return std::make_pair(std::min(a, b), std::max(a, b)); };
  std::map<std::pair<INT_, INT_>, int> uses;
  for (INT_ t = 1; t <= R.ntria; ++t)
    for (int e = 0; e < 3; ++e)
      ++uses[key(R.inibfc[3 * t + e], R.inibfc[3 * t + (e + 1) % 3])];
  std::set<INT_> open_nodes;
  for (const auto &u : uses)
    if (u.second == 1) {
      open_nodes.insert(u.first.first);
      open_nodes.insert(u.first.second);
    }
  if (open_nodes.empty())
    return 0;
  const double *x = R.xc;
  // The open-edge nodes strictly inside segment a-b, ordered from a.
  auto inside = [&](INT_ a, INT_ b) {
    std::vector<std::pair<double, INT_>> on;
    const double *pa = x + 3 * a, *pb = x + 3 * b;
    double d[3], len2 = 0;
    for (int k = 0; k < 3; ++k) {
      d[k] = pb[k] - pa[k];
      len2 += d[k] * d[k];
    }
    if (!(len2 > 0))
      return on;
    for (const INT_ m : open_nodes) {
      if (m == a || m == b)
        continue;
      const double *pm = x + 3 * m;
      double s = 0;
      for (int k = 0; k < 3; ++k)
        s += (pm[k] - pa[k]) * d[k];
      s /= len2;
      if (s <= 1e-6 || s >= 1 - 1e-6)
        continue;
      double off2 = 0;
      for (int k = 0; k < 3; ++k) {
        const double o = pa[k] + s * d[k] - pm[k];
        off2 += o * o;
      }
      if (off2 <= 1e-12 * len2)
        on.emplace_back(s, m);
    }
    std::sort(on.begin(), on.end());
    return on;
  };
  struct Tria {
    INT_ n[3], id, q, rf;
  };
  std::vector<Tria> out;
  for (INT_ t = 1; t <= R.ntria; ++t) {
    const INT_ *n = &R.inibfc[3 * t];
    int edge = -1;
    std::vector<std::pair<double, INT_>> on;
    for (int e = 0; e < 3 && edge < 0; ++e) {
      const INT_ a = n[e], b = n[(e + 1) % 3];
      if (uses[key(a, b)] != 1)
        continue;
      on = inside(a, b);
      if (!on.empty())
        edge = e;
    }
    if (edge < 0) {
      out.push_back({{n[0], n[1], n[2]}, R.idt[t], R.iqt[t], R.irft[t]});
      continue;
    }
    *changed = true;
    const INT_ a = n[edge], b = n[(edge + 1) % 3], c = n[(edge + 2) % 3];
    INT_ prev = a;
    for (const auto &m : on) {
      out.push_back({{prev, m.second, c}, R.idt[t], R.iqt[t], 7});
      prev = m.second;
    }
    out.push_back({{prev, b, c}, R.idt[t], R.iqt[t], 7});
  }
  if (!*changed)
    return 0;
  const std::int64_t nt = static_cast<std::int64_t>(out.size());
  INT_ err = 0;
  if (!fyx3_grow(&err, &R.inibfc, 3 * (nt + 1)) || !fyx3_grow(&err, &R.idt, nt + 1) ||
      !fyx3_grow(&err, &R.iqt, nt + 1) || !fyx3_grow(&err, &R.irft, nt + 1))
    return ug_error(102514, "unable to allocate required memory");
  for (std::int64_t i = 1; i <= nt; ++i) {
    const Tria &t = out[static_cast<std::size_t>(i) - 1];
    for (int c = 0; c < 3; ++c)
      R.inibfc[3 * i + c] = t.n[c];
    R.idt[i] = t.id;
    R.iqt[i] = t.q;
    R.irft[i] = t.rf;
  }
  R.ntria = static_cast<INT_>(nt);
  return 0;
}

} // namespace

int fyx3_conform_core_surface(fyx3_ic_struct &R, int max_passes)
{
  for (int pass = 1; pass <= max_passes; ++pass) {
    bool changed = false;
    if (const int status = fyx3_conform_pass(R, &changed); status != 0 || !changed)
      return status;
  }
  return ug_error(FYX3_ERROR_CORE_SURFACE_OPEN,
                  ug_sprintf("the interior core's surface still has trias with finer nodes on an open edge "
                             "(passes allowed: %i)",
                             max_passes)
                      .c_str());
}

int fyx3_split_core_surface(INT_ mmsg, INT_ mw_fyx, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  fyx3_ic_struct &R = ic[0];
  int status = fyx3_set_qtria_split(&R.ntria, R.nquad, R.idq, &R.idt, &R.inibfc, R.iniqc, &R.iqt, &R.irft,
                                    R.isplitq, R.inis);
  if (status == 0)
    status = fyx3_conform_core_surface(R);
  if (status != 0)
    return status;
  R.nbobj = 0;
  if (R.ntria > 0)
    status = fyx3_set_bnd_obj_map(0, mmsg, 0, R.ntria, &R.nbobj, R.nquad, &R.iobjq, nullptr, R.idt, nullptr,
                                  R.inibfc, nullptr, R.iqt, R.irft, R.xc);
  if (status != 0 && mw_fyx != 0)
    (void)fyx3_write_ugrid_file2(mmsg, 0, bmesh, ic); // diagnostics only
  return status;
}

int fyx3_qtria_split_add(INT_ *nbface, INT_ ntria, INT_ *nnode, INT_ **ibcibf, INT_ **idibf, const INT_ *idt,
                         INT_ **inibf, const INT_ *inibfc, INT_ **iqibf, const INT_ *iqt, INT_ **irfibf,
                         const INT_ *irft, double **rnode, double **x, const double *xc)
{
  INT_ nb = 0, m = 0;
  ru3_nnodeb(*nbface, 0, &nb, *inibf, nullptr);
  ru3_nnodeb(ntria, 0, &m, inibfc, nullptr);
  const std::int64_t nf = static_cast<std::int64_t>(*nbface) + ntria + 1;
  const std::int64_t nn = static_cast<std::int64_t>(nb) + m + 1;
  INT_ err = 0;
  const bool had_iqibf = *iqibf != nullptr;
  if (!fyx3_grow(&err, ibcibf, nf) || !fyx3_grow(&err, idibf, nf) || !fyx3_grow(&err, iqibf, nf) ||
      !fyx3_grow(&err, irfibf, nf) || !fyx3_grow(&err, inibf, 3 * nf) ||
      (*rnode != nullptr && !fyx3_grow(&err, rnode, nn)) || !fyx3_grow(&err, x, 3 * nn))
    return ug_error(102512, "unable to allocate required memory");
  const INT_ n0 = *nbface;
  if (!had_iqibf)
    for (INT_ i = 0; i <= n0; ++i)
      (*iqibf)[i] = 0;
  for (INT_ i = 1; i <= ntria; ++i) {
    const INT_ f = n0 + i;
    (*ibcibf)[f] = 1;
    (*idibf)[f] = idt[i];
    (*iqibf)[f] = iqt[i];
    (*irfibf)[f] = irft[i];
    for (int c = 0; c < 3; ++c)
      (*inibf)[3 * static_cast<std::size_t>(f) + c] = inibfc[3 * static_cast<std::size_t>(i) + c] + nb;
  }
  for (INT_ i = 1; i <= m; ++i) {
    for (int c = 0; c < 3; ++c)
      (*x)[3 * static_cast<std::size_t>(nb + i) + c] = xc[3 * static_cast<std::size_t>(i) + c];
    if (*rnode != nullptr)
      (*rnode)[nb + i] = 0.0;
  }
  *nbface = n0 + ntria;
  *nnode = nb + m;
  return 0;
}

int fyx3_set_bnd_data(INT_ mmsg, fyx3_bmesh_struct *bmesh, fyx3_ic_struct *ic)
{
  fyx3_bmesh_struct &S = *bmesh;
  fyx3_ic_struct &R = ic[0];
  if (mmsg >= 1) {
    fyx3_message(7, 0, 0, 0, 0.0);
    fyx3_message(71, S.nbface, S.nquad, S.nnodeb, 0.0);
    fyx3_message(72, 0, R.nquad, R.nnodeb, 0.0);
    // The core's faces met by finer faces or by the gap's trias around
    // hanging nodes (its split records).
    fyx3_message(74, R.nsplit, 0, 0, 0.0);
  }
  const INT_ nbface0 = S.nbface;
  INT_ nnode = S.nnodeb;
  int status = fyx3_qtria_split_add(&S.nbface, R.ntria, &nnode, &S.ibcibf, &S.idibf, R.idt, &S.inibf,
                                    R.inibfc, &S.iqibf, R.iqt, &S.irfibf, R.irft, &S.rnode, &S.x, R.xc);
  if (status != 0)
    return status;
  S.nnodeb = nnode;
  if (mmsg >= 1)
    fyx3_message(71, S.nbface, S.nquad, S.nnodeb, 0.0);
  INT_ err = 0;
  if (!fyx3_grow(&err, &S.iwrkbf, static_cast<std::int64_t>(S.nbface) + 1) ||
      !fyx3_grow(&err, &S.igrpbf, static_cast<std::int64_t>(S.nbface) + S.nquad + 1))
    return ug_error(102504, "unable to allocate required memory");
  // Pairs (core object, input object) through the quads facing the gap.
  const INT_ ncore = R.nbobj, ninput = S.nbobj;
  std::vector<std::pair<INT_, INT_>> pairs;
  for (INT_ q = 1; q <= R.nquad; ++q) {
    const INT_ j = R.iobjq[q], k = R.iobjadj[q];
    if (j >= 1 && j <= ncore && k >= 1 && k <= ninput)
      pairs.emplace_back(j, k);
  }
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  std::vector<INT_> index(static_cast<std::size_t>(ncore) + 2, 0), list(pairs.size() + 1);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    ++index[pairs[p].first + 1];
    list[p] = pairs[p].second;
  }
  for (INT_ j = 1; j <= ncore + 1; ++j)
    index[j] += index[j - 1];
  std::vector<INT_> gcore(static_cast<std::size_t>(ncore) + 1), ginput(static_cast<std::size_t>(ninput) + 1);
  S.ngroup = fyx3_group_objects(ncore, ninput, index.data() + 0, list.data(), gcore.data(), ginput.data());
  // Without a core (every cell fell to the gap or outside) the gap region is
  // the whole domain: one group of every input object, filled with
  // tetrahedra alone. With no group its faces would never be meshed.
  if (ncore == 0 && ninput > 0) {
    S.ngroup = 1;
    std::fill(ginput.begin() + 1, ginput.end(), 1);
  }
  S.ngroup = fyx3_group_unpaired(S, R, nbface0, S.ngroup, gcore, ginput);
  // index[j]..index[j+1]-1 are the pairs of core object j (0-based list).
  auto obj_group = [&](INT_ k) { return k >= 1 && k <= ninput ? ginput[k] : 0; };
  for (INT_ i = 1; i <= nbface0; ++i)
    S.igrpbf[i] = obj_group(S.iobjbf[i]);
  for (INT_ i = nbface0 + 1; i <= S.nbface; ++i) {
    const INT_ q = S.iqibf[i];
    const INT_ j = q >= 1 && q <= R.nquad ? R.iobjq[q] : 0;
    S.igrpbf[i] = j >= 1 && j <= ncore ? gcore[j] : 0;
  }
  for (INT_ q = 1; q <= S.nquad; ++q)
    S.igrpbf[S.nbface + q] = obj_group(S.iobjbf[nbface0 + q]);
  for (INT_ i = 1; i <= S.nbface; ++i)
    S.iwrkbf[i] = 0;
  if (mmsg >= 1) {
    for (INT_ g = 1; g <= S.ngroup; ++g) {
      for (INT_ k = 1; k <= ninput; ++k)
        if (ginput[k] == g)
          fyx3_message(73, g, k, 0, 0.0);
      for (INT_ j = 1; j <= ncore; ++j)
        if (gcore[j] == g)
          fyx3_message(73, g, -j, 0, 0.0);
    }
    fyx3_message(900, 0, 0, 0, 0.0);
  }
  return 0;
}
