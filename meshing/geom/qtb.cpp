// Quad-tree bins (see qtb.h; the split follows the oct-tree of otb.cpp with
// two axes and four children).
//
// The split works on groups: the nodes of every bin waiting to be split are
// kept together, in ascending order, in a work list. Splitting a bin files
// each of its nodes under the first child that takes it, then either moves
// the child's group to the next generation's list or writes it out as a
// leaf, so each generation costs one pass over the nodes it still holds.
#include "qtb.h"

#include <algorithm>
#include <cmath>

namespace
{

// Growth of the bin and list arrays: by 1.25 (halves rounded away from zero),
// at least to what is needed, never below 100 entries.
INT_ grown(INT_ current, INT_ needed)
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

// Whether halving the box of bin k changes it along at least one axis.
bool shrinks(const QTB_Struct *qtb, INT_ k)
{
  for (int a = 0; a < 2; ++a) {
    const double x0 = qtb->x0bin[2 * k + a], dx = qtb->dxbin[2 * k + a];
    const double mid = x0 + 0.5 * dx;
    if (mid > x0 && mid < x0 + dx)
      return true;
  }
  return false;
}

// The split (qtb_sort): fills the bins of a record made by qtb_malloc.
// node_child and the two lists have n + 1 entries, the pending lists room
// for every bin one generation can mark.
INT_ qtb_sort(INT_ n, INT_ node_limit, const double *size, const double *xy, QTB_Struct *qtb, double factor,
              INT_ *node_child, INT_ *list, INT_ *next_list, Pending *pending, Pending *next_pending)
{
  const bool sized = size != nullptr;
  auto radius = [&](INT_ i) { return sized ? std::fabs(size[i]) * factor : 0.0; };

  // Overall box, widened by the node sizes.
  double lo[2] = {0.0, 0.0}, hi[2] = {0.0, 0.0}, S = 0.0, rmax = 0.0;
  if (n > 0) {
    lo[0] = lo[1] = HUGE_VAL;
    hi[0] = hi[1] = -HUGE_VAL;
    for (INT_ i = 1; i <= n; ++i) {
      const double s = sized ? std::fabs(size[i]) : 0.0;
      S += s;
      rmax = std::max(rmax, radius(i));
      for (int a = 0; a < 2; ++a) {
        lo[a] = std::min(lo[a], xy[2 * i + a] - s);
        hi[a] = std::max(hi[a], xy[2 * i + a] + s);
      }
    }
  }
  const double e[2] = {hi[0] - lo[0], hi[1] - lo[1]};
  const double A = std::max(e[0], e[1]);
  const double d0 = n > 0 ? (S == 0.0 ? A / n : S / n) : 0.0;
  for (int a = 0; a < 2; ++a)
    if (!sized || e[a] == 0.0) {
      lo[a] -= d0;
      hi[a] += d0;
    }
  qtb->xmin = lo[0], qtb->xmax = hi[0];
  qtb->ymin = lo[1], qtb->ymax = hi[1];

  const INT_ G = std::min(n / 4, node_limit);
  const double beta = std::max(n > 0 ? static_cast<double>(G) / n : 0.0, 0.01);
  const double A1 = beta * A;

  // Root: at least A1 thick in both directions, reaching further below.
  for (int a = 0; a < 2; ++a) {
    const double pad = std::max((A1 - e[a]) * 0.5, 0.0);
    const double lower = lo[a] - pad - beta * A1;
    const double upper = hi[a] + pad + 0.5 * beta * A1;
    qtb->x0bin[a] = lower;
    qtb->dxbin[a] = upper - lower;
  }
  qtb->dsbin[0] = rmax;

  INT_ npending = 1, e_last = 0, p = 1, level = 0;
  pending[0] = {0, 0, n};
  for (INT_ i = 1; i <= n; ++i)
    list[i - 1] = i;

  for (;;) {
    INT_ nnext = 0, next_fill = 0;
    for (INT_ ip = 0; ip < npending; ++ip) {
      const Pending pb = pending[ip];
      const INT_ b = pb.bin;
      if (e_last + 5 > qtb->mbin) {
        const INT_ status = qtb_realloc(grown(qtb->mbin, e_last + 5), qtb->mlist, qtb);
        if (status)
          return status;
      }
      const INT_ first_child = e_last + 1;
      qtb->ibin_first[b] = -first_child;

      // Child boxes: half the parent's extents; where rounding leaves the
      // upper half short of the parent's top, its extent is raised by ulps
      // until the two halves cover the parent.
      const double *bx0 = qtb->x0bin + 2 * b, *bdx = qtb->dxbin + 2 * b;
      double cx0[4][2], cext[4][2], cdx[2], udx[2], mid[2];
      for (int a = 0; a < 2; ++a) {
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
      for (int c = 0; c < 4; ++c)
        for (int a = 0; a < 2; ++a) {
          const bool upper = (c >> a) & 1;
          cx0[c][a] = upper ? mid[a] : bx0[a];
          cext[c][a] = upper ? udx[a] : cdx[a];
        }

      // File every node under the first child that takes it.
      INT_ count[4] = {0}, inside[4] = {0}, first_inside[4] = {0};
      bool coincident[4] = {true, true, true, true};
      double rchild[4] = {0.0};
      for (INT_ j = pb.start; j < pb.start + pb.count; ++j) {
        const INT_ i = list[j];
        const double *x = xy + 2 * i;
        const double r = radius(i);
        int child = -1;
        bool in = false;
        if (!sized) {
          child = (x[0] > mid[0] ? 1 : 0) | (x[1] > mid[1] ? 2 : 0);
          in = true;
        } else {
          for (int c = 0; c < 4 && child < 0; ++c) {
            bool inc = true, near = true;
            for (int a = 0; a < 2; ++a) {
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
          // Outside every child by rounding: the child across the midlines.
          child = (x[0] > mid[0] ? 1 : 0) | (x[1] > mid[1] ? 2 : 0);
          in = true;
        }
        node_child[i] = child;
        ++count[child];
        rchild[child] = std::max(rchild[child], r);
        if (in) {
          if (inside[child]++ == 0) {
            first_inside[child] = i;
          } else if (coincident[child]) {
            const double *f = xy + 2 * first_inside[child];
            coincident[child] = x[0] == f[0] && x[1] == f[1];
          }
        }
      }

      // Fate of each child: empty leaf, next generation, or leaf.
      INT_ offset[4];
      bool to_next[4];
      for (int c = 0; c < 4; ++c) {
        const INT_ k = first_child + c;
        qtb->dsbin[k] = rchild[c];
        for (int a = 0; a < 2; ++a) {
          qtb->x0bin[2 * k + a] = cx0[c][a];
          qtb->dxbin[2 * k + a] = cext[c][a];
        }
        to_next[c] = false;
        if (count[c] == 0) {
          qtb->ibin_first[k] = p;
        } else if (inside[c] > G && !coincident[c] && level + 1 < QTB_MAX_LEVEL && shrinks(qtb, k)) {
          to_next[c] = true;
          next_pending[nnext++] = {k, next_fill, count[c]};
          offset[c] = next_fill;
          next_fill += count[c];
        } else {
          if (p + count[c] >= qtb->mlist) {
            const INT_ status = qtb_realloc(qtb->mbin, grown(qtb->mlist, p + count[c] + 1), qtb);
            if (status)
              return status;
          }
          qtb->ibin_first[k] = p;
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
          qtb->inode_bin[offset[c]++] = i;
      }
      e_last += 4;
    }
    if (nnext == 0)
      break;
    std::swap(list, next_list);
    std::swap(pending, next_pending);
    npending = nnext;
    ++level;
  }
  qtb->ibin_first[e_last + 1] = p;
  qtb->nbin = e_last + 1;

  // Every node must lie in the range of some leaf.
  for (INT_ i = 1; i <= n; ++i)
    node_child[i] = 0;
  INT_ next_start = qtb->ibin_first[qtb->nbin];
  for (INT_ b = qtb->nbin - 1; b >= 0; --b) {
    const INT_ first = qtb->ibin_first[b];
    if (first >= 0)
      for (INT_ j = first; j < next_start; ++j)
        node_child[qtb->inode_bin[j]] = 1;
    if (first >= 2)
      next_start = first;
  }
  for (INT_ i = 1; i <= n; ++i)
    if (!node_child[i])
      return ug_error(2901, "generated quad-tree bins do not contain all of the coordinates");
  return 0;
}

void report_build(INT_ n, const QTB_Struct *qtb)
{
  ug_message(" ");
  ug_message(ug_sprintf("Generated %i quad-tree bins", qtb->nbin));
  ug_message(" ");
  INT_ smallest = n, largest = 0;
  for (INT_ b = 0; b < qtb->nbin; ++b) {
    if (qtb->ibin_first[b] < 0) {
      ug_message(ug_sprintf("bin %i links to bin %i", b, -qtb->ibin_first[b]));
      continue;
    }
    INT_ first, last;
    qtb_leaf_range(qtb, b, &first, &last);
    const INT_ len = last - first;
    if (len > 0) {
      ug_message(ug_sprintf("bin %i contains %i nodes", b, len));
      smallest = std::min(smallest, len);
      largest = std::max(largest, len);
    } else {
      ug_message(ug_sprintf("bin %i is empty", b));
    }
  }
  ug_message(" ");
  ug_message(ug_sprintf("Generated %i bins with a range of nodes per bin from %i to %i", qtb->nbin, smallest,
                        largest));
  ug_message(" ");
}

} // namespace

INT_ qtb_malloc(INT_ n, QTB_Struct **qtb)
{
  INT_ err = 0;
  *qtb = nullptr;
  QTB_Struct *t = static_cast<QTB_Struct *>(ug_malloc(&err, sizeof(QTB_Struct)));
  if (err)
    return ug_error(102901, "unable to allocate required memory");
  *t = QTB_Struct{};
  t->nbin = 0;
  t->mbin = 9;
  t->mlist = n + 1;
  t->ibin_found = ug_alloc_array<INT_>(&err, 2 * 9 + 1);
  t->inode_bin = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(n) + 2);
  t->ibin_first = ug_alloc_array<INT_>(&err, 10);
  t->dsbin = ug_alloc_array<double>(&err, 10);
  t->dxbin = ug_alloc_array<double>(&err, 20);
  t->x0bin = ug_alloc_array<double>(&err, 20);
  if (err) {
    qtb_free(t);
    return ug_error(102902, "unable to allocate required memory");
  }
  *qtb = t;
  return 0;
}

INT_ qtb_realloc(INT_ mbin, INT_ mlist, QTB_Struct *qtb)
{
  INT_ err = 0;
  const std::size_t nb = static_cast<std::size_t>(mbin) + 1;
  if (mbin != qtb->mbin) {
    qtb->ibin_found = ug_realloc_array<INT_>(&err, qtb->ibin_found, 2 * nb - 1);
    qtb->ibin_first = ug_realloc_array<INT_>(&err, qtb->ibin_first, nb);
    qtb->dsbin = ug_realloc_array<double>(&err, qtb->dsbin, nb);
    qtb->dxbin = ug_realloc_array<double>(&err, qtb->dxbin, 2 * nb);
    qtb->x0bin = ug_realloc_array<double>(&err, qtb->x0bin, 2 * nb);
  }
  if (mlist != qtb->mlist)
    qtb->inode_bin = ug_realloc_array<INT_>(&err, qtb->inode_bin, static_cast<std::size_t>(mlist) + 1);
  if (err)
    return ug_error(102903, "unable to allocate required memory");
  qtb->mbin = mbin;
  qtb->mlist = mlist;
  return 0;
}

void qtb_free(QTB_Struct *qtb)
{
  if (!qtb)
    return;
  ug_free(qtb->ibin_found);
  ug_free(qtb->inode_bin);
  ug_free(qtb->ibin_first);
  ug_free(qtb->dsbin);
  ug_free(qtb->dxbin);
  ug_free(qtb->x0bin);
  ug_free(qtb);
}

INT_ qtb_create(INT_ message_flag, INT_ n, INT_ node_limit, const double *size, const double *xy,
                QTB_Struct **qtb, double size_factor)
{
  *qtb = nullptr;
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
    return ug_error(102900, "unable to allocate required memory");

  QTB_Struct *t = nullptr;
  INT_ status = qtb_malloc(n, &t);
  if (status)
    return status;
  if (message_flag == 2)
    ug_message(ug_sprintf("Generating quad-tree bin data with a limit of %i nodes per bin", node_limit));
  INT_ *w = work.get();
  status = qtb_sort(n, node_limit, size, xy, t, size_factor, w, w + nn, w + 2 * nn, pend.get(),
                    pend.get() + npend);
  if (status) {
    qtb_free(t);
    return status;
  }
  if (message_flag == 2)
    report_build(n, t);
  *qtb = t;
  return 0;
}

void qtb_leaf_range(const QTB_Struct *qtb, INT_ b, INT_ *first, INT_ *last)
{
  *first = qtb->ibin_first[b];
  INT_ j = b + 1;
  while (j < qtb->nbin && qtb->ibin_first[j] < 2)
    ++j;
  *last = qtb->ibin_first[j];
}

INT_ qtb_srch(INT_ mode, INT_ box_test, INT_ *count, QTB_Struct *qtb, double factor, double offset, double x,
              double y)
{
  *count = 0;
  if (qtb->nbin < 2)
    return 0;
  if (box_test == 1 && (x < qtb->xmin || x > qtb->xmax || y < qtb->ymin || y > qtb->ymax))
    return 0;
  // Breadth-first descent; the queue lives in the upper half of ibin_found
  // (every bin but the root enters it at most once).
  INT_ *found = qtb->ibin_found;
  INT_ *queue = qtb->ibin_found + qtb->mbin + 1;
  INT_ head = 0, tail = 0, nfound = 0;
  const double p[2] = {x, y};
  const INT_ root_child = -qtb->ibin_first[0];
  for (INT_ c = 0; c < 4; ++c)
    queue[tail++] = root_child + c;
  while (head < tail) {
    const INT_ k = queue[head++];
    const double w = (qtb->dsbin[k] + offset) * factor;
    const double *x0 = qtb->x0bin + 2 * k, *dx = qtb->dxbin + 2 * k;
    if (!(x0[0] - w <= p[0] && p[0] <= x0[0] + dx[0] + w && x0[1] - w <= p[1] && p[1] <= x0[1] + dx[1] + w))
      continue;
    const INT_ first = qtb->ibin_first[k];
    if (first >= 0) {
      found[nfound++] = k;
      if (mode != 2)
        break;
    } else {
      for (INT_ c = 0; c < 4; ++c)
        queue[tail++] = -first + c;
    }
  }
  *count = nfound;
  return nfound;
}

INT_ qtb_find(INT_ skip, INT_ message_flag, const double *xy, QTB_Struct *qtb, double x, double y)
{
  INT_ nfound = 0;
  qtb_srch(2, 0, &nfound, qtb, 1.0, 0.0, x, y);
  INT_ best = 0, leaves = 0, compared = 0;
  double best_d2 = 0.0;
  for (INT_ f = 0; f < nfound; ++f) {
    INT_ first, last;
    qtb_leaf_range(qtb, qtb->ibin_found[f], &first, &last);
    if (last > first) {
      ++leaves;
      compared += last - first;
    }
    for (INT_ j = first; j < last; ++j) {
      const INT_ i = qtb->inode_bin[j];
      if (i == skip)
        continue;
      const double d2 = sq(xy[2 * i] - x) + sq(xy[2 * i + 1] - y);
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

INT_ qtb_find_dup(INT_ message_flag, const double *xy, QTB_Struct *qtb, double length, double x, double y,
                  double tolerance)
{
  // As for the oct-tree, the overall box is widened by the duplicate
  // distance so that a point just outside it still finds its duplicate.
  const double reach = std::fabs(tolerance * length);
  const double reach2 = sq(tolerance * length);
  INT_ nfound = 0;
  if (x >= qtb->xmin - reach && x <= qtb->xmax + reach && y >= qtb->ymin - reach && y <= qtb->ymax + reach)
    qtb_srch(2, 0, &nfound, qtb, 1.0, length, x, y);
  INT_ dup = 0;
  for (INT_ f = 0; f < nfound && dup == 0; ++f) {
    INT_ first, last;
    qtb_leaf_range(qtb, qtb->ibin_found[f], &first, &last);
    for (INT_ j = first; j < last; ++j) {
      const INT_ i = qtb->inode_bin[j];
      if (sq(xy[2 * i] - x) + sq(xy[2 * i + 1] - y) < reach2) {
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
