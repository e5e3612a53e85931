// Gluing two volume grids along their coincident boundaries, and matching a
// grid's boundary numbering to a reference surface.
#include "otb_glue.h"

#include "otb.h"
#include "ru3.h"
#include "ru3_vgrid.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace
{

// Holds an array until release() hands it on, so every early return with an error code also frees
// whatever was allocated up to that point.
template <class T> using Owned = ug_unique_ptr<T>;

// One row more than count is requested because nodes, faces and elements are numbered from 1 and
// row 0 stays unused: 10 trias need 11 rows of 3 entries.
std::size_t rows(std::int64_t count, std::int64_t width)
{
  return ug_entries(count + 1, width);
}

// Boundary spacing of nodes 1..nb: the mean length of the boundary-face
// edges at each node.
void face_spacing(INT_ nt, INT_ nq, INT_ nb, const INT_ *tria, const INT_ *quad, INT_ *count,
                  const double *xyz, double *spacing)
{
  std::fill(spacing, spacing + nb + 1, 0.0);
  ru3_df(nt, nb, nq, nullptr, tria, quad, count, xyz, spacing, 1.0, 1.0, 0.0);
}

// Compares the node numbers without regard to order or orientation, since coincident faces of two
// grids can run in opposite directions. Testing only the nodes of a against b is enough as long as
// the three nodes of a are distinct.
bool same_tria(const INT_ *a, const INT_ *b)
{
  auto has = [&](INT_ n) { return b[0] == n || b[1] == n || b[2] == n; };
  return has(a[0]) && has(a[1]) && has(a[2]);
}

// Accepts the same cycle from any start node in either direction. With a = 1 2 3 4 and b = 3 2 1
// 4, the backward test holds at r = 2, reading b[2], b[1], b[0], b[3]. Comparing plain node sets
// would also accept 1 3 2 4, which has the same nodes but different edges.
bool same_quad(const INT_ *a, const INT_ *b)
{
  for (int r = 0; r < 4; ++r) {
    bool forward = true, backward = true;
    for (int k = 0; k < 4; ++k) {
      forward = forward && a[k] == b[(r + k) % 4];
      backward = backward && a[k] == b[(r + 4 - k) % 4];
    }
    if (forward || backward)
      return true;
  }
  return false;
}

// A tria covers half of a quad: one of its edges is a quad edge and its third
// node is one of the quad's other two nodes.
bool tria_on_quad(const INT_ *t, const INT_ *q)
{
  for (int e = 0; e < 3; ++e) {
    const INT_ a = t[e], b = t[(e + 1) % 3], c = t[(e + 2) % 3];
    for (int k = 0; k < 4; ++k) {
      const INT_ p = q[k], r = q[(k + 1) % 4];
      if ((a == p && b == r) || (a == r && b == p)) {
        // Either remaining node will do, because a quad can be split along either diagonal. For
        // quad 1 2 3 4 and edge 1-2, tria 1 2 3 is a half along diagonal 1-3, and tria 1 2 4 is a
        // half along diagonal 2-4.
        const INT_ o1 = q[(k + 2) % 4], o2 = q[(k + 3) % 4];
        if (c == o1 || c == o2)
          return true;
      }
    }
  }
  return false;
}

// Prints one column of counts when b is null and two side by side otherwise. Both arrays must
// follow the order of the labels.
void report_counts(const char *const labels[7], const INT_ a[7], const INT_ *b)
{
  for (int k = 0; k < 7; ++k)
    ug_message(b ? ug_sprintf("OTB      : %s=%10i%10i", labels[k], a[k], b[k])
                 : ug_sprintf("OTB      : %s=%10i", labels[k], a[k]));
}

// The order is shared with countsA, countsB and the result array in otb_glue; changing it in one
// place would print counts under the wrong label.
constexpr const char *Count_Labels[7] = {"B-Tria Faces      ", "B-Quad Faces      ", "Nodes             ",
                                         "Tet Elements      ", "Pyramid Elements  ", "Prism Elements    ",
                                         "Hex Elements      "};

// Faces matched in pairs: a face all of whose nodes merged (mark 0) and a
// coincident such face (the same tria or quad, or a tria on half a quad)
// take each other's number negated in fm (under multimatch only the face
// found, which may cover several faces).
void otb_glue_match_faces(INT_ nt, INT_ nfaces, INT_ multimatch, INT_ *tria, INT_ *quad, const INT_ *list,
                          const INT_ *index, INT_ *fm)
{
  auto face_nodes = [&](INT_ f, int *width) -> const INT_ * {
    *width = f <= nt ? 3 : 4;
    // Faces share one numbering, trias first: with nt = 10, face 12 is row 2 of quad.
    return f <= nt ? tria + 3 * static_cast<std::size_t>(f) : quad + 4 * static_cast<std::size_t>(f - nt);
  };
  // A removed face keeps matching under multimatch (it may cover several
  // faces, as one quad two trias); under one-to-one matching it is spent.
  auto matchable = [&](INT_ f) { return multimatch ? fm[f] <= 0 : fm[f] == 0; };
  for (INT_ l = 1; l <= nfaces; ++l) {
    // Skips faces that have an unmerged node (1) and faces already paired from the other side
    // (negative).
    if (fm[l] != 0)
      continue;
    int wl = 0;
    const INT_ *vl = face_nodes(l, &wl);
    INT_ match = 0;
    // Coincident faces share node numbers once the merge has renumbered them, so the faces listed
    // around the nodes of l include any partner. The faces at node n are list[index[n]] up to, but
    // not including, list[index[n + 1]]. The first match ends both loops.
    for (int k = 0; k < wl && !match; ++k)
      for (INT_ p = index[vl[k]]; p < index[vl[k] + 1] && !match; ++p) {
        const INT_ g = list[p];
        if (g == l || !matchable(g))
          continue;
        int wg = 0;
        const INT_ *vg = face_nodes(g, &wg);
        const bool same = wl == 3 ? (wg == 3 ? same_tria(vl, vg) : tria_on_quad(vl, vg))
                                  : (wg == 4 ? same_quad(vl, vg) : tria_on_quad(vg, vl));
        if (same)
          match = g;
      }
    if (!match)
      continue;
    // Take trias 1 and 2 that together cover quad 3. Under multimatch they get -3 and -3, the quad
    // then finds tria 1 and gets -1, and all three are removed. Under one-to-one matching, tria 1
    // and the quad take each other, tria 2 finds the quad spent, keeps 0 and stays in the grid.
    fm[l] = -match;
    if (!multimatch)
      fm[match] = -l;
  }
}

// Face compaction, in order, with the per-face arrays: the faces not
// matched away keep their order; *keptT trias and *keptQ quads remain.
void otb_glue_compact_faces(INT_ nt, INT_ nfaces, const INT_ *fm, INT_ *tria, INT_ *quad, Owned<INT_> (&F)[4],
                            INT_ *keptT_, INT_ *keptQ_)
{
  // The counters are only incremented here, so the caller must pass them in as zero.
  INT_ &keptT = *keptT_, &keptQ = *keptQ_;
  for (INT_ f = 1; f <= nfaces; ++f) {
    if (fm[f] < 0)
      continue;
    const bool is_tria = f <= nt;
    // The target row is never beyond the source row, so moving rows forward within the same array
    // cannot overwrite a face that is still to be read.
    const INT_ to = is_tria ? ++keptT : ++keptQ;
    if (is_tria)
      std::copy_n(tria + 3 * static_cast<std::size_t>(f), 3, tria + 3 * static_cast<std::size_t>(to));
    else
      std::copy_n(quad + 4 * static_cast<std::size_t>(f - nt), 4, quad + 4 * static_cast<std::size_t>(to));
    // Per-face arrays number quads after the kept trias, which are all
    // placed before the first quad is.
    const INT_ at = is_tria ? to : 0;
    for (auto &a : F)
      if (a && is_tria)
        a.get()[at] = a.get()[f];
  }
  // Quads' per-face entries after the trias' (a second pass, so that the
  // tria entries are final first).
  {
    // With nt = 4 and one tria dropped, keptT is 3 and the first kept quad, say face 5, moves its
    // entries to 4. The target again never passes the source, as keptT is at most nt and q at most
    // f - nt.
    INT_ q = 0;
    for (INT_ f = nt + 1; f <= nfaces; ++f) {
      if (fm[f] < 0)
        continue;
      ++q;
      for (auto &a : F)
        if (a)
          a.get()[keptT + q] = a.get()[f];
    }
  }
}

} // namespace

// How the glue keeps grid A intact on failure: the combined grid is built in
// new arrays (every allocation made before any of A's data is touched), and
// only when all steps have succeeded do A's pointers and counts move to it
// and A's old arrays go. B is read only until then.
int otb_glue(INT_ release, INT_ dupmode, INT_ multimatch, INT_ mmsg, INT_ *nbface, INT_ *nnode, INT_ *nbnode,
             INT_ *nquad, double cbin, double ctol, INT_ *ntet, INT_ *npyr, INT_ *npri, INT_ *nhex,
             INT_ *nbface2, INT_ *nnode2, INT_ *nquad2, INT_ *ntet2, INT_ *npyr2, INT_ *npri2, INT_ *nhex2,
             INT_ nbin, INT_ **f1, INT_ **f2, INT_ **f3, INT_ **f4, INT_ **inibf, INT_ **iniq, INT_ **tet,
             INT_ **pyr, INT_ **pri, INT_ **hex, INT_ **f1b, INT_ **f2b, INT_ **f3b, INT_ **f4b,
             INT_ **inibf2, INT_ **iniq2, INT_ **tet2, INT_ **pyr2, INT_ **pri2, INT_ **hex2, double **na,
             double **nc, double **df, double **met, double **xyz, double **nab, double **ncb, double **df2,
             double **met2, double **xyz2)
{
  // Taken by value before anything changes, since the commit at the end overwrites the counts of
  // A.
  const INT_ countsA[7] = {*nbface, *nquad, *nnode, *ntet, *npyr, *npri, *nhex};
  const INT_ countsB[7] = {*nbface2, *nquad2, *nnode2, *ntet2, *npyr2, *npri2, *nhex2};
  if (mmsg > 0) {
    ug_message(" ");
    ug_message("OTB      : COMBINE GRIDS");
    ug_message(" ");
    ug_cpu_message("");
    report_counts(Count_Labels, countsA, countsB);
  }
  const INT_ ntA = *nbface, nqA = *nquad, nnA = *nnode, ntB = *nbface2, nqB = *nquad2, nnB = *nnode2;
  const INT_ nt = ntA + ntB, nq = nqA + nqB, nfaces = nt + nq, nn = nnA + nnB;
  // The renumbering below relies on each grid having its boundary nodes numbered first: 1..nbA in
  // A and 1..nbB in B, with interior nodes after them.
  INT_ nbA = 0, nbB = 0;
  ru3_nnodeb(ntA, nqA, &nbA, *inibf, *iniq);
  ru3_nnodeb(ntB, nqB, &nbB, *inibf2, *iniq2);
  const INT_ nbAB = nbA + nbB;
  const INT_ elemA[4] = {*ntet, *npyr, *npri, *nhex}, elemB[4] = {*ntet2, *npyr2, *npri2, *nhex2};
  INT_ **elem[4] = {tet, pyr, pri, hex}, **elem2[4] = {tet2, pyr2, pri2, hex2};
  constexpr int Width[4] = {4, 5, 6, 8};
  // Spacing and metric are carried over only when both grids have them; with one side missing
  // there would be no meaningful values for the other grid's nodes.
  const bool carry_df = *df && *df2, carry_met = *met && *met2;

  // Every allocation first.
  INT_ error = 0;
  INT_ **fa[4] = {f1, f2, f3, f4}, **fb[4] = {f1b, f2b, f3b, f4b};
  Owned<INT_> F[4];
  // A per-face array is created as soon as one grid has it; the side without it gets fill values
  // below.
  for (int k = 0; k < 4; ++k)
    if (*fa[k] || *fb[k])
      F[k].reset(ug_alloc_array<INT_>(&error, rows(nfaces, 1)));
  Owned<INT_> tria(ug_alloc_array<INT_>(&error, rows(nt, 3)));
  Owned<INT_> quad(ug_alloc_array<INT_>(&error, rows(nq, 4)));
  Owned<INT_> cells[4];
  for (int k = 0; k < 4; ++k)
    cells[k].reset(ug_alloc_array<INT_>(&error, rows(elemA[k] + elemB[k], Width[k])));
  Owned<double> N1, N2, spacing, metric;
  if (*na || *nab)
    N1.reset(ug_alloc_array<double>(&error, rows(nbAB, 1)));
  if (*nc || *ncb)
    N2.reset(ug_alloc_array<double>(&error, rows(nbAB, 1)));
  if (carry_df)
    spacing.reset(ug_alloc_array<double>(&error, rows(nn, 1)));
  if (carry_met)
    metric.reset(ug_alloc_array<double>(&error, rows(nn, 6)));
  Owned<double> coords(ug_alloc_array<double>(&error, rows(nn, 3)));
  Owned<INT_> map, label, mark, rmap, rmark, count;
  Owned<double> dfA, dfB;
  if (dupmode != 0) {
    map.reset(ug_alloc_array<INT_>(&error, rows(nn, 1)));
    label.reset(ug_alloc_array<INT_>(&error, rows(nn, 1)));
    mark.reset(ug_alloc_array<INT_>(&error, rows(nfaces, 1)));
    rmap.reset(ug_alloc_array<INT_>(&error, rows(nn, 1)));
    rmark.reset(ug_alloc_array<INT_>(&error, rows(nn, 1)));
    // Without spacing on both grids, the merge computes its own from the boundary faces. count
    // serves A and B in turn, hence the larger of the two sizes.
    if (!carry_df) {
      count.reset(ug_alloc_array<INT_>(&error, rows(std::max(nbA, nbB), 1)));
      dfA.reset(ug_alloc_array<double>(&error, rows(nbA, 1)));
      dfB.reset(ug_alloc_array<double>(&error, rows(nbB, 1)));
    }
  }
  if (error)
    return ug_error(101904, "unable to allocate required memory");

  // Merge in the order A's trias, B's trias, A's quads, B's quads; nodes A's
  // boundary, B's boundary, A's interior, B's interior.
  auto nodeA = [&](INT_ n) { return n <= nbA ? n : n + nbB; };
  auto nodeB = [&](INT_ n) { return n <= nbB ? n + nbA : n + nnA; };
  // Also used for the volume elements, which have the same layout of 1-based rows of node numbers;
  // first is the number of rows already filled.
  auto copy_faces = [](INT_ *to, INT_ first, const INT_ *from, INT_ count_, int width, auto &&renumber) {
    for (INT_ f = 1; f <= count_; ++f)
      for (int k = 0; k < width; ++k)
        to[width * static_cast<std::size_t>(first + f) + k] =
            renumber(from[width * static_cast<std::size_t>(f) + k]);
  };
  copy_faces(tria.get(), 0, *inibf, ntA, 3, nodeA);
  copy_faces(tria.get(), ntA, *inibf2, ntB, 3, nodeB);
  copy_faces(quad.get(), 0, *iniq, nqA, 4, nodeA);
  copy_faces(quad.get(), nqA, *iniq2, nqB, 4, nodeB);
  for (int k = 0; k < 4; ++k) {
    copy_faces(cells[k].get(), 0, *elem[k], elemA[k], Width[k], nodeA);
    copy_faces(cells[k].get(), elemA[k], *elem2[k], elemB[k], Width[k], nodeB);
  }
  // Per-face arrays: a missing side is filled (F1 1; F2 2 for B, 1 for A;
  // F3, F4 0); F3 is 0 on every quad.
  for (int k = 0; k < 4; ++k) {
    INT_ *to = F[k].get();
    if (!to)
      continue;
    const INT_ fillA = k == 0 ? 1 : (k == 1 ? 1 : 0), fillB = k == 0 ? 1 : (k == 1 ? 2 : 0);
    // In the source arrays the quads follow that grid's own trias, in the target they follow all
    // trias. With ntA = 4, ntB = 2 and nqA = 3, A's quad 1 moves from entry 5 to 7, and B's quad 1
    // from 3 to 10.
    auto put = [&](INT_ at, const INT_ *from, INT_ index, INT_ fill) { to[at] = from ? from[index] : fill; };
    for (INT_ f = 1; f <= ntA; ++f)
      put(f, *fa[k], f, fillA);
    for (INT_ f = 1; f <= ntB; ++f)
      put(ntA + f, *fb[k], f, fillB);
    for (INT_ f = 1; f <= nqA; ++f)
      put(nt + f, *fa[k], ntA + f, fillA);
    for (INT_ f = 1; f <= nqB; ++f)
      put(nt + nqA + f, *fb[k], ntB + f, fillB);
    if (k == 2)
      std::fill(to + nt + 1, to + nfaces + 1, 0);
  }
  auto copy_nodes = [&](double *to, const double *fromA, const double *fromB, int width, INT_ limitA,
                        INT_ limitB) {
    for (INT_ n = 1; n <= limitA; ++n)
      for (int k = 0; k < width; ++k)
        to[width * static_cast<std::size_t>(nodeA(n)) + k] =
            fromA ? fromA[width * static_cast<std::size_t>(n) + k] : 0.0;
    for (INT_ n = 1; n <= limitB; ++n)
      for (int k = 0; k < width; ++k)
        to[width * static_cast<std::size_t>(nodeB(n)) + k] =
            fromB ? fromB[width * static_cast<std::size_t>(n) + k] : 0.0;
  };
  copy_nodes(coords.get(), *xyz, *xyz2, 3, nnA, nnB);
  if (spacing)
    copy_nodes(spacing.get(), *df, *df2, 1, nnA, nnB);
  if (metric)
    copy_nodes(metric.get(), *met, *met2, 6, nnA, nnB);
  // The limits are the boundary counts here: up to them nodeA and nodeB give only numbers within
  // 1..nbAB, which is all that N1 and N2 have room for.
  if (N1)
    copy_nodes(N1.get(), *na, *nab, 1, nbA, nbB);
  if (N2)
    copy_nodes(N2.get(), *nc, *ncb, 1, nbA, nbB);

  // These stand as the result when nothing is merged, either because dupmode is 0 or because one
  // grid has no boundary nodes.
  INT_ ntR = nt, nqR = nq, nnR = nn, nbR = nbAB;
  if (dupmode != 0 && nbA > 0 && nbB > 0) {
    const double *sA = carry_df ? *df : dfA.get();
    const double *sB = carry_df ? *df2 : dfB.get();
    if (!carry_df) {
      face_spacing(ntA, nqA, nbA, *inibf, *iniq, count.get(), *xyz, dfA.get());
      face_spacing(ntB, nqB, nbB, *inibf2, *iniq2, count.get(), *xyz2, dfB.get());
    }
    OTB_Struct *bins = nullptr;
    if (const int status = otb_create(0, nbB, nbin, sB, *xyz2, &bins, cbin); status != 0)
      return status;
    // Frees the bins on every way out of this block, including the error return after ru3_ifin.
    struct Bins_Owner {
      OTB_Struct *p;
      ~Bins_Owner() { otb_free(p); }
    } bins_owner{bins};
    // A label starts as the node's own number. A negative label marks a merged node, and its
    // absolute value is the node that survives.
    INT_ *lab = label.get();
    for (INT_ k = 1; k <= nn; ++k)
      lab[k] = k;
    for (INT_ j = 1; j <= nbA; ++j) {
      const double *p = *xyz + 3 * static_cast<std::size_t>(j);
      const INT_ k = otb_find_dup(0, 0, *xyz2, bins, sA[j], p[0], p[1], p[2], ctol);
      if (k < 1)
        continue;
      // k is in B's numbering, so its combined number is nbA + k. With nbA = 3, j = 2 and k = 1,
      // dupmode 1 labels nodes 2 and 4 with -2 and A's node survives; any other nonzero mode
      // labels both -4 and B's survives.
      const INT_ keep = dupmode == 1 ? j : nbA + k;
      lab[j] = -keep;
      lab[nbA + k] = -keep;
    }
    INT_ *fm = mark.get();
    for (INT_ f = 1; f <= nfaces; ++f) {
      const bool is_tria = f <= nt;
      const INT_ *v = is_tria ? tria.get() + 3 * static_cast<std::size_t>(f)
                              : quad.get() + 4 * static_cast<std::size_t>(f - nt);
      bool all = true;
      for (int k = 0; k < (is_tria ? 3 : 4); ++k)
        all = all && lab[v[k]] < 0;
      // Has to run before the faces are renumbered, because lab is indexed by the combined
      // numbers. A 0 only makes the face a candidate: all its nodes may have merged without a
      // coincident face on the other side.
      fm[f] = all ? 0 : 1;
    }
    // Node compaction: kept nodes take the next numbers in order; a dropped
    // node takes the number of the node it merged into.
    INT_ *m = map.get();
    INT_ kept = 0, kept_boundary = 0;
    for (INT_ k = 1; k <= nn; ++k) {
      // A survivor's label is its own number, with or without the sign; any other label means the
      // node is dropped. As kept never exceeds k, the node data can be moved down in place.
      if (std::abs(lab[k]) != k) {
        m[k] = 0;
        continue;
      }
      m[k] = ++kept;
      if (k <= nbAB) {
        ++kept_boundary;
        if (N1)
          N1.get()[kept] = N1.get()[k];
        if (N2)
          N2.get()[kept] = N2.get()[k];
      }
      std::copy_n(coords.get() + 3 * static_cast<std::size_t>(k), 3,
                  coords.get() + 3 * static_cast<std::size_t>(kept));
      if (spacing)
        spacing.get()[kept] = spacing.get()[k];
      if (metric)
        std::copy_n(metric.get() + 6 * static_cast<std::size_t>(k), 6,
                    metric.get() + 6 * static_cast<std::size_t>(kept));
    }
    // One lookup is enough, as a surviving node is never itself merged into another. In the
    // example with node 4 merged into 2, node 5 becomes 4 and node 4 takes m[2] = 2.
    for (INT_ k = 1; k <= nn; ++k)
      if (m[k] == 0)
        m[k] = m[std::abs(lab[k])];
    auto renumber = [&](INT_ *a, INT_ count_, int width) {
      // Starts at width to pass over the unused row 0, whose contents are not node numbers.
      for (std::size_t i = width;
           i < static_cast<std::size_t>(width) * (static_cast<std::size_t>(count_) + 1); ++i)
        a[i] = m[a[i]];
    };
    renumber(tria.get(), nt, 3);
    renumber(quad.get(), nq, 4);
    for (int k = 0; k < 4; ++k)
      renumber(cells[k].get(), elemA[k] + elemB[k], Width[k]);
    nnR = kept;

    INT_ *list = nullptr, *index = nullptr;
    // The face list must be built after the renumbering: faces are compared by node number, and
    // only now do coincident faces of A and B carry the same ones.
    if (const int status = ru3_ifin(nt, nq, nnR, tria.get(), quad.get(), &list, &index); status != 0)
      return status;
    Owned<INT_> list_owner(list), index_owner(index);
    otb_glue_match_faces(nt, nfaces, multimatch, tria.get(), quad.get(), list, index, fm);
    INT_ keptT = 0, keptQ = 0;
    otb_glue_compact_faces(nt, nfaces, fm, tria.get(), quad.get(), F, &keptT, &keptQ);
    ntR = keptT;
    nqR = keptQ;
    // Nodes of removed faces may no longer lie on any boundary face, so nbAB is out of date. The
    // count returned here replaces it, and all node data and connectivity go into the call
    // together so that they stay consistent.
    INT_ boundary = 0;
    ru3_reorderb(ntR, elemA[0] + elemB[0], elemA[1] + elemB[1], elemA[2] + elemB[2], elemA[3] + elemB[3], nnR,
                 &boundary, nqR, tria.get(), cells[0].get(), cells[1].get(), cells[2].get(), cells[3].get(),
                 quad.get(), rmap.get(), rmark.get(), N1.get(), spacing.get(), N2.get(), metric.get(),
                 nullptr, nullptr, coords.get());
    nbR = boundary;
    (void)kept_boundary;
  }

  // Commit: A takes the combined grid; its old arrays go.
  auto take = [](auto **slot, auto &owner) {
    ug_free(*slot);
    *slot = owner.release();
  };
  for (int k = 0; k < 4; ++k)
    if (F[k])
      take(fa[k], F[k]);
  take(inibf, tria);
  take(iniq, quad);
  for (int k = 0; k < 4; ++k)
    take(elem[k], cells[k]);
  if (N1)
    take(na, N1);
  if (N2)
    take(nc, N2);
  take(xyz, coords);
  if (carry_df) {
    take(df, spacing);
  } else {
    // Both arrays go in this case, B's as well, whatever release says.
    ug_free(*df); // a spacing of one grid only cannot describe the whole
    *df = nullptr;
    ug_free(*df2);
    *df2 = nullptr;
  }
  if (carry_met) {
    take(met, metric);
  } else if (*met || *met2) {
    ug_free(*met); // the same for a metric of one grid only
    *met = nullptr;
    ug_free(*met2);
    *met2 = nullptr;
  }
  *nbface = ntR;
  *nquad = nqR;
  *nnode = nnR;
  *nbnode = nbR;
  *ntet = elemA[0] + elemB[0];
  *npyr = elemA[1] + elemB[1];
  *npri = elemA[2] + elemB[2];
  *nhex = elemA[3] + elemB[3];
  // Pointers are nulled and counts zeroed along with the freeing, so the caller is left with an
  // empty second grid instead of dangling pointers. With release 0 these arrays and counts of B
  // stay as they were.
  if (release) {
    for (INT_ **a : {f1b, f2b, f3b, f4b, inibf2, iniq2, tet2, pyr2, pri2, hex2}) {
      ug_free(*a);
      *a = nullptr;
    }
    for (double **a : {nab, ncb, df2, met2, xyz2}) {
      ug_free(*a);
      *a = nullptr;
    }
    for (INT_ *c : {nbface2, nnode2, nquad2, ntet2, npyr2, npri2, nhex2})
      *c = 0;
  }
  if (mmsg > 0) {
    const INT_ result[7] = {*nbface, *nquad, *nnode, *ntet, *npyr, *npri, *nhex};
    ug_message(" ");
    report_counts(Count_Labels, result, nullptr);
    ug_message(" ");
    ug_cpu_message("OTB      :");
  }
  return 0;
}

// Finds for each boundary node of the first mesh the coincident node of the second, then moves its
// coordinates and data to that number and rewrites the connectivity to suit. Boundary nodes must
// come first in both meshes; interior nodes keep their numbers. The first mesh is not modified
// until the whole map is known, so an error return leaves its node data and connectivity
// unchanged.
int otb_reorder_bsurf(INT_, INT_ nbface, INT_ nquad, INT_ ntet, INT_ npyr, INT_ npri, INT_ nhex, INT_ nsplit,
                      double cbin, double ctol, INT_ nbface2, INT_ nquad2, INT_ nbin, INT_ *inibf, INT_ *iniq,
                      INT_ *tet, INT_ *pyr, INT_ *pri, INT_ *hex, INT_ *split, INT_ *inibf2, INT_ *iniq2,
                      double *na, double *nc, double *xyz, double *xyz2)
{
  INT_ nb = 0, nb2 = 0;
  ru3_nnodeb(nbface, nquad, &nb, inibf, iniq);
  ru3_nnodeb(nbface2, nquad2, &nb2, inibf2, iniq2);
  // Equal counts, together with the check for taken partners below, make the map a permutation of
  // 1..nb, so every slot is filled exactly once.
  if (nb != nb2)
    return ug_error(1902, "number of boundary nodes in first and second mesh differ");
  INT_ error = 0;
  Owned<INT_> map(ug_alloc_array<INT_>(&error, rows(nb, 1)));
  Owned<INT_> count(ug_alloc_array<INT_>(&error, rows(nb, 1)));
  Owned<INT_> taken(ug_alloc_array<INT_>(&error, rows(nb, 1)));
  Owned<double> df1(ug_alloc_array<double>(&error, rows(nb, 1)));
  Owned<double> df2(ug_alloc_array<double>(&error, rows(nb, 1)));
  Owned<double> na_copy, nc_copy;
  if (na)
    na_copy.reset(ug_alloc_array<double>(&error, rows(nb, 1)));
  if (nc)
    nc_copy.reset(ug_alloc_array<double>(&error, rows(nb, 1)));
  Owned<double> buffer(ug_alloc_array<double>(&error, rows(nb, 3)));
  if (error)
    return ug_error(101905, "unable to allocate required memory");
  if (nb < 1)
    return 0;
  face_spacing(nbface, nquad, nb, inibf, iniq, count.get(), xyz, df1.get());
  face_spacing(nbface2, nquad2, nb, inibf2, iniq2, count.get(), xyz2, df2.get());
  OTB_Struct *bins = nullptr;
  if (const int status = otb_create(0, nb, nbin, df2.get(), xyz2, &bins, cbin); status != 0)
    return status;
  struct Bins_Owner {
    OTB_Struct *p;
    ~Bins_Owner() { otb_free(p); }
  } bins_owner{bins};
  INT_ *m = map.get(), *used = taken.get();
  std::fill(used, used + nb + 1, 0);
  for (INT_ i = 1; i <= nb; ++i) {
    const double *p = xyz + 3 * static_cast<std::size_t>(i);
    m[i] = otb_find_dup(0, 0, xyz2, bins, df1.get()[i], p[0], p[1], p[2], ctol);
    // No partner, or a partner already taken (the map would not be one to
    // one): nothing is renumbered.
    if (m[i] < 1 || used[m[i]])
      return ug_error(1903, "unable to find matching boundary node");
    // If nodes 1 and 2 both found partner 3, the second would see used[3] set and the call would
    // end with 1903.
    used[m[i]] = i;
  }
  double *b = buffer.get();
  // Goes through a buffer because a permutation cannot be applied by direct copies in place: with
  // m = 2, 3, 1, writing node 1 to slot 2 would destroy node 2 before it had moved to slot 3.
  for (INT_ i = 1; i <= nb; ++i) {
    std::copy_n(xyz + 3 * static_cast<std::size_t>(i), 3, b + 3 * static_cast<std::size_t>(m[i]));
    if (na)
      na_copy.get()[m[i]] = na[i];
    if (nc)
      nc_copy.get()[m[i]] = nc[i];
  }
  std::copy_n(b + 3, 3 * static_cast<std::size_t>(nb), xyz + 3);
  if (na)
    std::copy_n(na_copy.get() + 1, nb, na + 1);
  if (nc)
    std::copy_n(nc_copy.get() + 1, nb, nc + 1);
  auto renumber = [&](INT_ *a, INT_ count_, int width, int from) {
    if (!a)
      return;
    for (INT_ r = 1; r <= count_; ++r)
      for (int k = from; k < width; ++k) {
        INT_ &node = a[width * static_cast<std::size_t>(r) + k];
        // The range test leaves interior nodes alone. Each entry must be mapped exactly once,
        // since a second pass would apply the permutation to numbers that are already new.
        if (node >= 1 && node <= nb)
          node = m[node];
      }
  };
  renumber(inibf, nbface, 3, 0);
  renumber(iniq, nquad, 4, 0);
  renumber(tet, ntet, 4, 0);
  renumber(pyr, npyr, 5, 0);
  renumber(pri, npri, 6, 0);
  renumber(hex, nhex, 8, 0);
  // Starts at column 1, so the first entry of each 9-wide row is left as it is.
  renumber(split, nsplit, 9, 1);
  return 0;
}
