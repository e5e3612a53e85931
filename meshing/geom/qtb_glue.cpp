// Combining two planar grids along the boundary nodes they share (qtb.h).
//
// The combined grid is assembled in new arrays and handed to the first grid
// only once everything has succeeded, so that any failure leaves both grids
// exactly as they came. Node marks carry the merging: a node marked with its
// own index (positive or negative) stays a node; a second-grid node marked
// -k becomes first-grid node k. A boundary edge stays unless both its end
// nodes carry negative marks.
#include "qtb.h"
#include "ug2.h"
#include "ug2_df.h"
#include "ug2_srch.h"

#include <algorithm>

namespace
{

void report_counts(const char *label, INT_ a, const INT_ *b)
{
  if (b)
    ug_message(ug_sprintf("QTB      : %-18s=%10i%10i", label, a, *b));
  else
    ug_message(ug_sprintf("QTB      : %-18s=%10i", label, a));
}

template <class T> T *copy_rows(T *dst, const T *src, INT_ rows, int width)
{
  if (rows > 0)
    std::copy(src + width, src + width * (rows + 1), dst + width);
  return dst;
}

// Gives an owned array exactly n entries; false (the array unchanged) when
// that fails.
template <class T> bool shrink(ug_unique_ptr<T> &owner, std::size_t n)
{
  INT_ err = 0;
  return ug_realloc_owned(&err, owner, n);
}

} // namespace

INT_ qtb_glue(INT_ midpoint_check, INT_ release_second, INT_ message_level, INT_ node_limit,
              INT_ *Number_of_Bnd_Edges_1, INT_ *Number_of_Nodes_1, double size_factor, double tolerance,
              INT_ *Number_of_Quads_1, INT_ *Number_of_Trias_1, INT_ *Number_of_Bnd_Edges_2,
              INT_ *Number_of_Nodes_2, INT_ *Number_of_Quads_2, INT_ *Number_of_Trias_2,
              INT_ **Bnd_Edge_Flag_1, INT_ **Bnd_Edge_ID_1, INT_ **Bnd_Edge_Connectivity_1,
              INT_ **Quad_Connectivity_1, INT_ **Tria_Connectivity_1, INT_ **Bnd_Edge_Flag_2,
              INT_ **Bnd_Edge_ID_2, INT_ **Bnd_Edge_Connectivity_2, INT_ **Quad_Connectivity_2,
              INT_ **Tria_Connectivity_2, double **Coordinates_1, double **Coordinates_2)
{
  const INT_ ne1 = *Number_of_Bnd_Edges_1, nn1 = *Number_of_Nodes_1, nq1 = *Number_of_Quads_1,
             nt1 = *Number_of_Trias_1;
  const INT_ ne2 = *Number_of_Bnd_Edges_2, nn2 = *Number_of_Nodes_2, nq2 = *Number_of_Quads_2,
             nt2 = *Number_of_Trias_2;
  const INT_ ne = ne1 + ne2, nn = nn1 + nn2, nq = nq1 + nq2, nt = nt1 + nt2;
  const INT_ *be1 = *Bnd_Edge_Connectivity_1, *be2 = *Bnd_Edge_Connectivity_2;
  const double *xy1 = *Coordinates_1, *xy2 = *Coordinates_2;

  if (message_level > 0) {
    ug_message(" ");
    ug_message("QTB      : COMBINE GRIDS");
    ug_message(" ");
    ug_cpu_message("");
    report_counts("Boundary Edges", ne1, &ne2);
    report_counts("Nodes", nn1, &nn2);
    report_counts("Quad Faces", nq1, &nq2);
    report_counts("Tria Faces", nt1, &nt2);
  }

  // Identifiers: the second grid's smallest follows the first grid's largest
  // (0 when the first grid has no edges, so that it starts at 1).
  INT_ id1 = ne1 > 0 ? (*Bnd_Edge_ID_1)[1] : 0, id2 = ne2 > 0 ? (*Bnd_Edge_ID_2)[1] : 1;
  for (INT_ e = 2; e <= ne1; ++e)
    id1 = std::max(id1, (*Bnd_Edge_ID_1)[e]);
  for (INT_ e = 2; e <= ne2; ++e)
    id2 = std::min(id2, (*Bnd_Edge_ID_2)[e]);
  const INT_ id_shift = id1 - id2 + 1;

  INT_ nb1 = 0, nb2 = 0;
  ug2_nnodeb(ne1, &nb1, be1);
  ug2_nnodeb(ne2, &nb2, be2);

  // Everything that can fail is allocated before anything is written.
  INT_ err = 0;
  auto n1 = [](INT_ n) { return static_cast<std::size_t>(std::max<INT_>(n, 0)) + 1; };
  ug_unique_ptr<INT_> flag(ug_alloc_array<INT_>(&err, n1(ne)));
  ug_unique_ptr<INT_> ids(ug_alloc_array<INT_>(&err, n1(ne)));
  ug_unique_ptr<INT_> edges(ug_alloc_array<INT_>(&err, 2 * n1(ne)));
  ug_unique_ptr<double> xy(ug_alloc_array<double>(&err, 2 * n1(nn)));
  ug_unique_ptr<INT_> quads(nq > 0 ? ug_alloc_array<INT_>(&err, 4 * n1(nq)) : nullptr);
  ug_unique_ptr<INT_> trias(nt > 0 ? ug_alloc_array<INT_>(&err, 3 * n1(nt)) : nullptr);
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, n1(nn)));
  ug_unique_ptr<INT_> mark(ug_alloc_array<INT_>(&err, n1(nn)));
  ug_unique_ptr<INT_> keep(ug_alloc_array<INT_>(&err, n1(ne)));
  ug_unique_ptr<double> df1(ug_alloc_array<double>(&err, n1(nb1)));
  ug_unique_ptr<double> df2(ug_alloc_array<double>(&err, n1(nb2)));
  if (err)
    return ug_error(102904, "unable to allocate required memory");

  // Boundary spacing of each grid (the node map serves as count array).
  ug2_df(ne1, nb1, be1, map.get(), xy1, df1.get(), 1.0);
  ug2_df(ne2, nb2, be2, map.get(), xy2, df2.get(), 1.0);

  // Bins over the second grid's boundary nodes.
  QTB_Struct *qtb = nullptr;
  if (nb2 > 0) {
    const INT_ status = qtb_create(message_level, nb2, node_limit, df2.get(), xy2, &qtb, size_factor);
    if (status)
      return status;
  }
  struct BinsOwner {
    QTB_Struct *&q;
    ~BinsOwner() { qtb_free(q); }
  } bins_owner{qtb};

  // The second grid appended to the first.
  INT_ *f = flag.get(), *id = ids.get(), *be = edges.get(), *mk = mark.get(), *kp = keep.get();
  copy_rows(f, *Bnd_Edge_Flag_1, ne1, 1);
  copy_rows(id, *Bnd_Edge_ID_1, ne1, 1);
  copy_rows(be, be1, ne1, 2);
  for (INT_ e = 1; e <= ne2; ++e) {
    f[ne1 + e] = (*Bnd_Edge_Flag_2)[e];
    id[ne1 + e] = (*Bnd_Edge_ID_2)[e] + id_shift;
    be[2 * (ne1 + e)] = be2[2 * e] + nn1;
    be[2 * (ne1 + e) + 1] = be2[2 * e + 1] + nn1;
  }
  if (nq > 0) {
    copy_rows(quads.get(), *Quad_Connectivity_1, nq1, 4);
    for (INT_ k = 4; k < 4 * (nq2 + 1); ++k)
      quads.get()[4 * nq1 + k] = (*Quad_Connectivity_2)[k] + nn1;
  }
  if (nt > 0) {
    copy_rows(trias.get(), *Tria_Connectivity_1, nt1, 3);
    for (INT_ k = 3; k < 3 * (nt2 + 1); ++k)
      trias.get()[3 * nt1 + k] = (*Tria_Connectivity_2)[k] + nn1;
  }
  copy_rows(xy.get(), xy1, nn1, 2);
  copy_rows(xy.get() + 2 * nn1, xy2, nn2, 2);

  // Merge the first grid's boundary nodes with their duplicates.
  for (INT_ i = 1; i <= nn; ++i)
    mk[i] = i;
  if (qtb)
    for (INT_ k = 1; k <= nb1; ++k) {
      const INT_ m =
          qtb_find_dup(message_level, xy2, qtb, df1.get()[k], xy1[2 * k], xy1[2 * k + 1], tolerance);
      if (m > 0) {
        mk[k] = -k;
        mk[nn1 + m] = -k;
      }
    }
  auto stays = [&](INT_ e) { return !(mk[be[2 * e]] < 0 && mk[be[2 * e + 1]] < 0); };
  for (INT_ e = 1; e <= ne; ++e)
    kp[e] = stays(e);

  // A coarse first-grid edge facing two fine ones: the node at its midpoint
  // stays, and the fine edges to it drop out with the coarse edge.
  if (midpoint_check && qtb) {
    for (INT_ e = 1; e <= ne1; ++e) {
      if (kp[e])
        continue;
      const INT_ a = be1[2 * e], b = be1[2 * e + 1];
      const double length = 0.5 * (df1.get()[a] + df1.get()[b]);
      const double x = 0.5 * (xy1[2 * a] + xy1[2 * b]), y = 0.5 * (xy1[2 * a + 1] + xy1[2 * b + 1]);
      const INT_ m = qtb_find_dup(message_level, xy2, qtb, length, x, y, tolerance);
      if (m == 0)
        kp[e] = 1;
      else if (mk[nn1 + m] > 0)
        mk[nn1 + m] = -(nn1 + m);
    }
    for (INT_ e = ne1 + 1; e <= ne; ++e)
      if (kp[e])
        kp[e] = stays(e);
  }

  INT_ ne_new = 0;
  for (INT_ e = 1; e <= ne; ++e)
    if (kp[e]) {
      ++ne_new;
      f[ne_new] = f[e];
      id[ne_new] = id[e];
      be[2 * ne_new] = be[2 * e];
      be[2 * ne_new + 1] = be[2 * e + 1];
    }

  INT_ *mp = map.get();
  double *c = xy.get();
  for (INT_ i = 1; i <= nn1; ++i)
    mp[i] = i;
  INT_ nn_new = nn1;
  for (INT_ j = nn1 + 1; j <= nn; ++j) {
    const INT_ a = mk[j] < 0 ? -mk[j] : mk[j];
    if (a == j) {
      mp[j] = ++nn_new;
      c[2 * nn_new] = c[2 * j];
      c[2 * nn_new + 1] = c[2 * j + 1];
    } else {
      mp[j] = a;
    }
  }
  for (INT_ k = 2; k < 2 * (ne_new + 1); ++k)
    be[k] = mp[be[k]];
  for (INT_ k = 4; k < 4 * (nq + 1); ++k)
    quads.get()[k] = mp[quads.get()[k]];
  for (INT_ k = 3; k < 3 * (nt + 1); ++k)
    trias.get()[k] = mp[trias.get()[k]];

  if (nq + nt > 0) {
    INT_ nb = nb1 + nb2;
    ug2_reorderb(nn_new, &nb, ne_new, nt, nq, be, trias.get(), quads.get(), mp, mk, c);
  }

  // The final arrays take exactly the final counts.
  const bool shrunk = shrink(flag, n1(ne_new)) & shrink(ids, n1(ne_new)) & shrink(edges, 2 * n1(ne_new)) &
                      shrink(xy, 2 * n1(nn_new));
  if (!shrunk)
    return ug_error(102905, "unable to allocate required memory");

  // Success: hand the combined grid over.
  auto replace = [](auto **slot, auto &owner) {
    ug_free(*slot);
    *slot = owner.release();
  };
  replace(Bnd_Edge_Flag_1, flag);
  replace(Bnd_Edge_ID_1, ids);
  replace(Bnd_Edge_Connectivity_1, edges);
  replace(Coordinates_1, xy);
  if (nq > 0)
    replace(Quad_Connectivity_1, quads);
  if (nt > 0)
    replace(Tria_Connectivity_1, trias);
  *Number_of_Bnd_Edges_1 = ne_new;
  *Number_of_Nodes_1 = nn_new;
  *Number_of_Quads_1 = nq;
  *Number_of_Trias_1 = nt;

  if (release_second) {
    for (INT_ **p : {Bnd_Edge_Flag_2, Bnd_Edge_ID_2, Bnd_Edge_Connectivity_2, Quad_Connectivity_2,
                     Tria_Connectivity_2}) {
      ug_free(*p);
      *p = nullptr;
    }
    ug_free(*Coordinates_2);
    *Coordinates_2 = nullptr;
    *Number_of_Bnd_Edges_2 = *Number_of_Quads_2 = *Number_of_Trias_2 = *Number_of_Nodes_2 = 0;
  }

  if (message_level > 0) {
    ug_message(" ");
    report_counts("Boundary Edges", ne_new, nullptr);
    report_counts("Nodes", nn_new, nullptr);
    report_counts("Quad Faces", nq, nullptr);
    report_counts("Tria Faces", nt, nullptr);
    ug_message(" ");
    ug_cpu_message("QTB      :");
  }
  return 0;
}
