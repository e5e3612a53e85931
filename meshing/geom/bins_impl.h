// The loose bin tree shared by the oct-tree bins (otb.h) and the quad-tree
// bins (qtb.h), written once over the dimension D: a split bin has 2^D
// children, each bin D extents and D corner values. See otb.h for the tree,
// its arrays and the range rule of a leaf.
//
// The split works on groups: the nodes of every bin waiting to be split are
// kept together, in ascending order, in a work list. Splitting a bin files
// each of its nodes under the first child that takes it, then either moves
// the child's group to the next generation's list or writes it out as a
// leaf, so each generation costs one pass over the nodes it still holds.
//
// Internal to otb.cpp and qtb.cpp. Each passes a traits struct giving:
//   D, Tree (the record type), max_level, its error numbers and texts
//   (err_create, err_record, err_arrays, err_grow, err_incomplete,
//   text_incomplete), box access (set_box, get_box) and its messages on a
//   build (report_start, report_build).
#ifndef BINS_IMPL_H
#define BINS_IMPL_H

#include "ug.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace bins_detail
{

// Growth of the bin and list arrays: by 1.25 (halves rounded away from zero),
// at least to what is needed, never below 100 entries.
inline INT_ grown(INT_ current, INT_ needed)
{
  INT_ m = std::max(static_cast<INT_>(std::lround(1.25 * current)), needed);
  if (m < 101)
    m = 100;
  return m;
}

inline double sq(double x)
{
  return x * x;
}

// A bin waiting to be split: its index and its group in the work list.
struct Pending {
  INT_ bin;
  INT_ start;
  INT_ count;
};

template <class Tr> INT_ bins_realloc(INT_ mbin, INT_ mlist, typename Tr::Tree *t)
{
  constexpr int D = Tr::D;
  // All or nothing: every array first grows to the larger of its old and new
  // sizes, so that a failure leaves each at least as long as the tree's old
  // counts say; only when all have grown do they shrink to the new sizes (a
  // failed shrink keeps the longer block) and the counts change.
  const INT_ old_mbin = t->mbin, old_mlist = t->mlist;
  auto bin_arrays = [&](INT_ *counter, INT_ m) {
    const std::size_t nb = static_cast<std::size_t>(m) + 1;
    t->ibin_found = ug_realloc_array<INT_>(counter, t->ibin_found, 2 * nb - 1);
    t->ibin_first = ug_realloc_array<INT_>(counter, t->ibin_first, nb);
    t->dsbin = ug_realloc_array<double>(counter, t->dsbin, nb);
    t->dxbin = ug_realloc_array<double>(counter, t->dxbin, D * nb);
    t->x0bin = ug_realloc_array<double>(counter, t->x0bin, D * nb);
  };
  INT_ err = 0;
  if (mbin != old_mbin)
    bin_arrays(&err, std::max(mbin, old_mbin));
  if (mlist != old_mlist)
    t->inode_bin =
        ug_realloc_array<INT_>(&err, t->inode_bin, static_cast<std::size_t>(std::max(mlist, old_mlist)) + 1);
  if (err)
    return ug_error(Tr::err_grow, "unable to allocate required memory");
  INT_ shrink_failures = 0;
  if (mbin < old_mbin)
    bin_arrays(&shrink_failures, mbin);
  if (mlist < old_mlist)
    t->inode_bin =
        ug_realloc_array<INT_>(&shrink_failures, t->inode_bin, static_cast<std::size_t>(mlist) + 1);
  t->mbin = mbin;
  t->mlist = mlist;
  return 0;
}

template <class Tr> void bins_free(typename Tr::Tree *t)
{
  if (!t)
    return;
  ug_free(t->ibin_found);
  ug_free(t->inode_bin);
  ug_free(t->ibin_first);
  ug_free(t->dsbin);
  ug_free(t->dxbin);
  ug_free(t->x0bin);
  ug_free(t);
}

template <class Tr> INT_ bins_malloc(INT_ n, typename Tr::Tree **out)
{
  using Tree = typename Tr::Tree;
  constexpr int D = Tr::D;
  INT_ err = 0;
  *out = nullptr;
  Tree *t = static_cast<Tree *>(ug_malloc(&err, sizeof(Tree)));
  if (err)
    return ug_error(Tr::err_record, "unable to allocate required memory");
  *t = Tree{};
  t->nbin = 0;
  t->mbin = 9;
  t->mlist = n + 1;
  t->ibin_found = ug_alloc_array<INT_>(&err, 2 * 9 + 1);
  t->inode_bin = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(n) + 2);
  t->ibin_first = ug_alloc_array<INT_>(&err, 10);
  t->dsbin = ug_alloc_array<double>(&err, 10);
  t->dxbin = ug_alloc_array<double>(&err, 10 * D);
  t->x0bin = ug_alloc_array<double>(&err, 10 * D);
  if (err) {
    bins_free<Tr>(t);
    return ug_error(Tr::err_arrays, "unable to allocate required memory");
  }
  *out = t;
  return 0;
}

template <class Tree> void bins_leaf_range(const Tree *t, INT_ b, INT_ *first, INT_ *last)
{
  *first = t->ibin_first[b];
  INT_ j = b + 1;
  while (j < t->nbin && t->ibin_first[j] < 2)
    ++j;
  *last = t->ibin_first[j];
}

// Whether halving the box of bin k changes it along at least one axis.
template <int D, class Tree> bool shrinks(const Tree *t, INT_ k)
{
  for (int a = 0; a < D; ++a) {
    const double x0 = t->x0bin[D * k + a], dx = t->dxbin[D * k + a];
    const double mid = x0 + 0.5 * dx;
    if (mid > x0 && mid < x0 + dx)
      return true;
  }
  return false;
}

// The first child holding a point is the lower half on every axis where the
// point is not above the midplane.
template <int D> inline int child_across(const double *x, const double *mid)
{
  int child = 0;
  for (int a = 0; a < D; ++a)
    child |= (x[a] > mid[a] ? 1 : 0) << a;
  return child;
}

// The split itself: fills the bins of a record made by bins_malloc.
// node_child and the two lists have n + 1 entries, the pending lists room
// for every bin one generation can mark.
template <class Tr>
INT_ bins_sort(INT_ n, INT_ node_limit, const double *size, const double *xyz, typename Tr::Tree *t,
               double factor, INT_ *node_child, INT_ *list, INT_ *next_list, Pending *pending,
               Pending *next_pending)
{
  constexpr int D = Tr::D;
  constexpr int NC = 1 << D;
  const bool sized = size != nullptr;
  auto radius = [&](INT_ i) { return sized ? std::fabs(size[i]) * factor : 0.0; };

  // Overall box, widened by the node sizes.
  double lo[D], hi[D], S = 0.0, rmax = 0.0;
  for (int a = 0; a < D; ++a)
    lo[a] = hi[a] = 0.0;
  if (n > 0) {
    for (int a = 0; a < D; ++a) {
      lo[a] = HUGE_VAL;
      hi[a] = -HUGE_VAL;
    }
    for (INT_ i = 1; i <= n; ++i) {
      const double s = sized ? std::fabs(size[i]) : 0.0;
      S += s;
      rmax = std::max(rmax, radius(i));
      for (int a = 0; a < D; ++a) {
        lo[a] = std::min(lo[a], xyz[D * i + a] - s);
        hi[a] = std::max(hi[a], xyz[D * i + a] + s);
      }
    }
  }
  double e[D];
  for (int a = 0; a < D; ++a)
    e[a] = hi[a] - lo[a];
  double A = e[D - 1];
  for (int a = D - 2; a >= 0; --a)
    A = std::max(e[a], A);
  const double d0 = n > 0 ? (S == 0.0 ? A / n : S / n) : 0.0;
  for (int a = 0; a < D; ++a)
    if (!sized || e[a] == 0.0) {
      lo[a] -= d0;
      hi[a] += d0;
    }
  Tr::set_box(t, lo, hi);

  const INT_ G = std::min(n / 4, node_limit);
  const double beta = std::max(n > 0 ? static_cast<double>(G) / n : 0.0, 0.01);
  const double A1 = beta * A;

  // Root: at least A1 thick in every direction, reaching further below.
  for (int a = 0; a < D; ++a) {
    const double pad = std::max((A1 - e[a]) * 0.5, 0.0);
    const double lower = lo[a] - pad - beta * A1;
    const double upper = hi[a] + pad + 0.5 * beta * A1;
    t->x0bin[a] = lower;
    t->dxbin[a] = upper - lower;
  }
  t->dsbin[0] = rmax;

  INT_ npending = 1, e_last = 0, p = 1, level = 0;
  pending[0] = {0, 0, n};
  for (INT_ i = 1; i <= n; ++i)
    list[i - 1] = i;

  for (;;) {
    INT_ nnext = 0, next_fill = 0;
    for (INT_ ip = 0; ip < npending; ++ip) {
      const Pending pb = pending[ip];
      const INT_ b = pb.bin;
      if (e_last + NC + 1 > t->mbin) {
        const INT_ status = bins_realloc<Tr>(grown(t->mbin, e_last + NC + 1), t->mlist, t);
        if (status)
          return status;
      }
      const INT_ first_child = e_last + 1;
      t->ibin_first[b] = -first_child;

      // Child boxes: half the parent's extents. Where rounding leaves the
      // upper half short of the parent's top, its extent is raised by ulps
      // until the two halves cover the parent, so that a node inside a bin
      // always lies inside one of its children.
      const double *bx0 = t->x0bin + D * b, *bdx = t->dxbin + D * b;
      double cx0[NC][D], cext[NC][D], cdx[D], udx[D], mid[D];
      for (int a = 0; a < D; ++a) {
        cdx[a] = 0.5 * bdx[a];
        mid[a] = bx0[a] + cdx[a];
        const double top = bx0[a] + bdx[a];
        udx[a] = cdx[a];
        if (mid[a] + udx[a] < top) {
          udx[a] = top - mid[a];
          for (int step = 0; step < 4 && mid[a] + udx[a] < top; ++step)
            udx[a] = std::nextafter(udx[a], HUGE_VAL);
        }
      }
      for (int c = 0; c < NC; ++c)
        for (int a = 0; a < D; ++a) {
          const bool upper = (c >> a) & 1;
          cx0[c][a] = upper ? mid[a] : bx0[a];
          cext[c][a] = upper ? udx[a] : cdx[a];
        }

      // File every node under the first child that takes it.
      INT_ count[NC] = {0}, inside[NC] = {0}, first_inside[NC] = {0};
      bool coincident[NC];
      double rchild[NC] = {0.0};
      for (int c = 0; c < NC; ++c)
        coincident[c] = true;
      for (INT_ j = pb.start; j < pb.start + pb.count; ++j) {
        const INT_ i = list[j];
        const double *x = xyz + D * i;
        const double r = radius(i);
        int child = -1;
        bool in = false;
        if (!sized) {
          child = child_across<D>(x, mid);
          in = true;
        } else {
          for (int c = 0; c < NC && child < 0; ++c) {
            bool inc = true, near = true;
            for (int a = 0; a < D; ++a) {
              const double l = cx0[c][a], u = cx0[c][a] + cext[c][a];
              inc = inc && x[a] >= l && x[a] <= u;
              near = near && x[a] >= l - r && x[a] <= u + r;
            }
            if (inc || near) {
              child = c;
              in = inc;
            }
          }
        }
        if (child < 0) {
          // Outside every child by rounding: the child across the midplanes.
          child = child_across<D>(x, mid);
          in = true;
        }
        node_child[i] = child;
        ++count[child];
        rchild[child] = std::max(rchild[child], r);
        if (in) {
          if (inside[child]++ == 0) {
            first_inside[child] = i;
          } else if (coincident[child]) {
            const double *f = xyz + D * first_inside[child];
            bool same = true;
            for (int a = 0; a < D && same; ++a)
              same = x[a] == f[a];
            coincident[child] = same;
          }
        }
      }

      // Fate of each child: empty leaf, next generation, or leaf.
      INT_ offset[NC];
      bool to_next[NC];
      for (int c = 0; c < NC; ++c) {
        const INT_ k = first_child + c;
        t->dsbin[k] = rchild[c];
        for (int a = 0; a < D; ++a) {
          t->x0bin[D * k + a] = cx0[c][a];
          t->dxbin[D * k + a] = cext[c][a];
        }
        to_next[c] = false;
        if (count[c] == 0) {
          t->ibin_first[k] = p;
        } else if (inside[c] > G && !coincident[c] && level + 1 < Tr::max_level && shrinks<D>(t, k)) {
          to_next[c] = true;
          next_pending[nnext++] = {k, next_fill, count[c]};
          offset[c] = next_fill;
          next_fill += count[c];
        } else {
          if (p + count[c] >= t->mlist) {
            const INT_ status = bins_realloc<Tr>(t->mbin, grown(t->mlist, p + count[c] + 1), t);
            if (status)
              return status;
          }
          t->ibin_first[k] = p;
          offset[c] = p;
          p += count[c];
        }
      }
      for (INT_ j = pb.start; j < pb.start + pb.count; ++j) {
        const INT_ i = list[j];
        const int c = node_child[i];
        if (to_next[c])
          next_list[offset[c]++] = i;
        else
          t->inode_bin[offset[c]++] = i;
      }
      e_last += NC;
    }
    if (nnext == 0)
      break;
    std::swap(list, next_list);
    std::swap(pending, next_pending);
    npending = nnext;
    ++level;
  }
  t->ibin_first[e_last + 1] = p;
  t->nbin = e_last + 1;

  // Every node must lie in the range of some leaf.
  for (INT_ i = 1; i <= n; ++i)
    node_child[i] = 0;
  INT_ next_start = t->ibin_first[t->nbin];
  for (INT_ b = t->nbin - 1; b >= 0; --b) {
    const INT_ first = t->ibin_first[b];
    if (first >= 0)
      for (INT_ j = first; j < next_start; ++j)
        node_child[t->inode_bin[j]] = 1;
    if (first >= 2)
      next_start = first;
  }
  for (INT_ i = 1; i <= n; ++i)
    if (!node_child[i])
      return ug_error(Tr::err_incomplete, Tr::text_incomplete);
  return 0;
}

template <class Tr>
INT_ bins_create(INT_ message_flag, INT_ n, INT_ node_limit, const double *size, const double *xyz,
                 typename Tr::Tree **out, double size_factor)
{
  using Tree = typename Tr::Tree;
  *out = nullptr;
  if (n < 0)
    n = 0;
  // Work arrays: the child of each node, the node groups of this and the next
  // generation, and the bins waiting to be split (a marked bin holds more
  // than G nodes, so a generation marks at most n / (G + 1) of them).
  const INT_ G = std::max<INT_>(std::min(n / 4, node_limit), 0);
  const std::size_t npend = static_cast<std::size_t>(n) / (static_cast<std::size_t>(G) + 1) + 2;
  const std::size_t nn = static_cast<std::size_t>(n) + 1;
  INT_ err = 0;
  ug_unique_ptr<INT_> work(ug_alloc_array<INT_>(&err, 3 * nn));
  ug_unique_ptr<Pending> pend(static_cast<Pending *>(ug_malloc(&err, 2 * npend * sizeof(Pending))));
  if (err)
    return ug_error(Tr::err_create, "unable to allocate required memory");

  Tree *t = nullptr;
  INT_ status = bins_malloc<Tr>(n, &t);
  if (status)
    return status;
  if (message_flag == 2)
    Tr::report_start(node_limit);
  INT_ *w = work.get();
  status = bins_sort<Tr>(n, node_limit, size, xyz, t, size_factor, w, w + nn, w + 2 * nn, pend.get(),
                         pend.get() + npend);
  if (status) {
    bins_free<Tr>(t);
    return status;
  }
  if (message_flag == 2)
    Tr::report_build(n, t);
  *out = t;
  return 0;
}

// Leaf bins whose widened boxes hold p (see otb_srch).
template <class Tr>
INT_ bins_srch(INT_ mode, INT_ box_test, INT_ *count, typename Tr::Tree *t, double factor, double offset,
               const double *p)
{
  constexpr int D = Tr::D;
  constexpr int NC = 1 << D;
  *count = 0;
  if (t->nbin < 2)
    return 0;
  if (box_test == 1) {
    double lo[D], hi[D];
    Tr::get_box(t, lo, hi);
    for (int a = 0; a < D; ++a)
      if (p[a] < lo[a] || p[a] > hi[a])
        return 0;
  }
  // Breadth-first descent. The queue of bins to examine lives in the upper
  // half of ibin_found (positions mbin + 1 .. 2 mbin): every bin but the root
  // enters it at most once, so it never reaches the found leaves below it.
  INT_ *found = t->ibin_found;
  INT_ *queue = t->ibin_found + t->mbin + 1;
  INT_ head = 0, tail = 0, nfound = 0;
  const INT_ root_child = -t->ibin_first[0];
  for (INT_ c = 0; c < NC; ++c)
    queue[tail++] = root_child + c;
  while (head < tail) {
    const INT_ k = queue[head++];
    const double w = (t->dsbin[k] + offset) * factor;
    const double *x0 = t->x0bin + D * k, *dx = t->dxbin + D * k;
    bool hit = true;
    for (int a = 0; a < D && hit; ++a)
      hit = x0[a] - w <= p[a] && p[a] <= x0[a] + dx[a] + w;
    if (!hit)
      continue;
    const INT_ first = t->ibin_first[k];
    if (first >= 0) {
      found[nfound++] = k;
      if (mode != 2)
        break;
    } else {
      for (INT_ c = 0; c < NC; ++c)
        queue[tail++] = -first + c;
    }
  }
  *count = nfound;
  return nfound;
}

template <int D> inline double dist2(const double *x, const double *p)
{
  double d2 = sq(x[0] - p[0]);
  for (int a = 1; a < D; ++a)
    d2 += sq(x[a] - p[a]);
  return d2;
}

// Nearest node to p other than skip (see otb_find).
template <class Tr>
INT_ bins_find(INT_ skip, INT_ message_flag, const double *xyz, typename Tr::Tree *t, const double *p)
{
  constexpr int D = Tr::D;
  INT_ nfound = 0;
  bins_srch<Tr>(2, 0, &nfound, t, 1.0, 0.0, p);
  INT_ best = 0, leaves = 0, compared = 0;
  double best_d2 = 0.0;
  for (INT_ f = 0; f < nfound; ++f) {
    INT_ first, last;
    bins_leaf_range(t, t->ibin_found[f], &first, &last);
    if (last > first) {
      ++leaves;
      compared += last - first;
    }
    for (INT_ j = first; j < last; ++j) {
      const INT_ i = t->inode_bin[j];
      if (i == skip)
        continue;
      const double d2 = dist2<D>(xyz + D * i, p);
      if (best == 0 || d2 < best_d2) {
        best = i;
        best_d2 = d2;
      }
    }
  }
  if (message_flag == 2) {
    if (nfound == 0) {
      ug_message("Given coordinate location is NOT within any bin");
    } else {
      ug_message(ug_sprintf("Given coordinate location is contained in at least %i bins", leaves));
      ug_message(ug_sprintf("Given coordinate location compared to %i nodes", compared));
    }
  }
  return best;
}

// First node other than skip within tolerance x length of p (see
// otb_find_dup); skip 0 skips nothing.
template <class Tr>
INT_ bins_find_dup(INT_ skip, INT_ message_flag, const double *xyz, typename Tr::Tree *t, double length,
                   const double *p, double tolerance)
{
  constexpr int D = Tr::D;
  // The overall box is widened by the duplicate distance so that a point
  // just outside it still finds the node it duplicates.
  const double reach = std::fabs(tolerance * length);
  const double reach2 = sq(tolerance * length);
  INT_ nfound = 0;
  double lo[D], hi[D];
  Tr::get_box(t, lo, hi);
  bool near = true;
  for (int a = 0; a < D && near; ++a)
    near = p[a] >= lo[a] - reach && p[a] <= hi[a] + reach;
  if (near)
    bins_srch<Tr>(2, 0, &nfound, t, 1.0, length, p);
  INT_ dup = 0;
  for (INT_ f = 0; f < nfound && dup == 0; ++f) {
    INT_ first, last;
    bins_leaf_range(t, t->ibin_found[f], &first, &last);
    for (INT_ j = first; j < last; ++j) {
      const INT_ i = t->inode_bin[j];
      if (i == skip)
        continue;
      if (dist2<D>(xyz + D * i, p) < reach2) {
        dup = i;
        break;
      }
    }
  }
  if (message_flag == 2) {
    if (nfound == 0)
      ug_message("Given coordinate location is NOT within any bin.");
    else if (dup)
      ug_message(ug_sprintf("Given coordinate location is duplicated at node %i.", dup));
    else
      ug_message("Given coordinate location is not duplicated in given data.");
  }
  return dup;
}

} // namespace bins_detail

#endif
