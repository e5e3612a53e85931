// Oct-tree bins (see otb.h for the tree, its arrays and the range rule).
//
// The split works on groups: the nodes of every bin waiting to be split are
// kept together, in ascending order, in a work list. Splitting a bin files
// each of its nodes under the first child that takes it, then either moves
// the child's group to the next generation's list or writes it out as a
// leaf, so each generation costs one pass over the nodes it still holds.
#include "otb.h"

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
bool shrinks(const OTB_Struct *otb, INT_ k)
{
  for (int a = 0; a < 3; ++a) {
    const double x0 = otb->x0bin[3 * k + a], dx = otb->dxbin[3 * k + a];
    const double mid = x0 + 0.5 * dx;
    if (mid > x0 && mid < x0 + dx)
      return true;
  }
  return false;
}

// The split itself (otb_sort): fills the bins of a record made by otb_malloc.
// node_child and the two lists have n + 1 entries, the pending lists room
// for every bin one generation can mark.
INT_ otb_sort(INT_ n, INT_ node_limit, const double *size, const double *xyz, OTB_Struct *otb, double factor,
              INT_ *node_child, INT_ *list, INT_ *next_list, Pending *pending, Pending *next_pending)
{
  const bool sized = size != nullptr;
  auto radius = [&](INT_ i) { return sized ? std::fabs(size[i]) * factor : 0.0; };

  // Overall box, widened by the node sizes.
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0}, S = 0.0, rmax = 0.0;
  if (n > 0) {
    for (int a = 0; a < 3; ++a) {
      lo[a] = HUGE_VAL;
      hi[a] = -HUGE_VAL;
    }
    for (INT_ i = 1; i <= n; ++i) {
      const double s = sized ? std::fabs(size[i]) : 0.0;
      S += s;
      rmax = std::max(rmax, radius(i));
      for (int a = 0; a < 3; ++a) {
        lo[a] = std::min(lo[a], xyz[3 * i + a] - s);
        hi[a] = std::max(hi[a], xyz[3 * i + a] + s);
      }
    }
  }
  const double e[3] = {hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]};
  const double A = std::max(e[0], std::max(e[1], e[2]));
  const double d0 = n > 0 ? (S == 0.0 ? A / n : S / n) : 0.0;
  for (int a = 0; a < 3; ++a)
    if (!sized || e[a] == 0.0) {
      lo[a] -= d0;
      hi[a] += d0;
    }
  otb->xmin = lo[0], otb->xmax = hi[0];
  otb->ymin = lo[1], otb->ymax = hi[1];
  otb->zmin = lo[2], otb->zmax = hi[2];

  const INT_ G = std::min(n / 4, node_limit);
  const double beta = std::max(n > 0 ? static_cast<double>(G) / n : 0.0, 0.01);
  const double A1 = beta * A;

  // Root: at least A1 thick in every direction, reaching further below.
  for (int a = 0; a < 3; ++a) {
    const double pad = std::max((A1 - e[a]) * 0.5, 0.0);
    const double lower = lo[a] - pad - beta * A1;
    const double upper = hi[a] + pad + 0.5 * beta * A1;
    otb->x0bin[a] = lower;
    otb->dxbin[a] = upper - lower;
  }
  otb->dsbin[0] = rmax;

  INT_ npending = 1, e_last = 0, p = 1, level = 0;
  pending[0] = {0, 0, n};
  for (INT_ i = 1; i <= n; ++i)
    list[i - 1] = i;

  for (;;) {
    INT_ nnext = 0, next_fill = 0;
    for (INT_ ip = 0; ip < npending; ++ip) {
      const Pending pb = pending[ip];
      const INT_ b = pb.bin;
      if (e_last + 9 > otb->mbin) {
        const INT_ status = otb_realloc(grown(otb->mbin, e_last + 9), otb->mlist, otb);
        if (status)
          return status;
      }
      const INT_ first_child = e_last + 1;
      otb->ibin_first[b] = -first_child;

      // Child boxes: half the parent's extents. Where rounding leaves the
      // upper half short of the parent's top, its extent is raised by ulps
      // until the two halves cover the parent, so that a node inside a bin
      // always lies inside one of its children.
      const double *bx0 = otb->x0bin + 3 * b, *bdx = otb->dxbin + 3 * b;
      double cx0[8][3], cext[8][3], cdx[3], udx[3], mid[3];
      for (int a = 0; a < 3; ++a) {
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
      for (int c = 0; c < 8; ++c)
        for (int a = 0; a < 3; ++a) {
          const bool upper = (c >> a) & 1;
          cx0[c][a] = upper ? mid[a] : bx0[a];
          cext[c][a] = upper ? udx[a] : cdx[a];
        }

      // File every node under the first child that takes it.
      INT_ count[8] = {0}, inside[8] = {0}, first_inside[8] = {0};
      bool coincident[8] = {true, true, true, true, true, true, true, true};
      double rchild[8] = {0.0};
      for (INT_ j = pb.start; j < pb.start + pb.count; ++j) {
        const INT_ i = list[j];
        const double *x = xyz + 3 * i;
        const double r = radius(i);
        int child = -1;
        bool in = false;
        if (!sized) {
          // The first child holding the point is the lower half on every
          // axis where the point is not above the midplane.
          child = 0;
          for (int a = 0; a < 3; ++a)
            child |= (x[a] > mid[a] ? 1 : 0) << a;
          in = true;
        } else {
          for (int c = 0; c < 8 && child < 0; ++c) {
            bool inc = true, near = true;
            for (int a = 0; a < 3; ++a) {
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
          child = 0;
          for (int a = 0; a < 3; ++a)
            child |= (x[a] > mid[a] ? 1 : 0) << a;
          in = true;
        }
        node_child[i] = child;
        ++count[child];
        rchild[child] = std::max(rchild[child], r);
        if (in) {
          if (inside[child]++ == 0) {
            first_inside[child] = i;
          } else if (coincident[child]) {
            const double *f = xyz + 3 * first_inside[child];
            coincident[child] = x[0] == f[0] && x[1] == f[1] && x[2] == f[2];
          }
        }
      }

      // Fate of each child: empty leaf, next generation, or leaf.
      INT_ offset[8];
      bool to_next[8];
      for (int c = 0; c < 8; ++c) {
        const INT_ k = first_child + c;
        otb->dsbin[k] = rchild[c];
        for (int a = 0; a < 3; ++a) {
          otb->x0bin[3 * k + a] = cx0[c][a];
          otb->dxbin[3 * k + a] = cext[c][a];
        }
        to_next[c] = false;
        if (count[c] == 0) {
          otb->ibin_first[k] = p;
        } else if (inside[c] > G && !coincident[c] && level + 1 < OTB_MAX_LEVEL && shrinks(otb, k)) {
          to_next[c] = true;
          next_pending[nnext++] = {k, next_fill, count[c]};
          offset[c] = next_fill;
          next_fill += count[c];
        } else {
          if (p + count[c] >= otb->mlist) {
            const INT_ status = otb_realloc(otb->mbin, grown(otb->mlist, p + count[c] + 1), otb);
            if (status)
              return status;
          }
          otb->ibin_first[k] = p;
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
          otb->inode_bin[offset[c]++] = i;
      }
      e_last += 8;
    }
    if (nnext == 0)
      break;
    std::swap(list, next_list);
    std::swap(pending, next_pending);
    npending = nnext;
    ++level;
  }
  otb->ibin_first[e_last + 1] = p;
  otb->nbin = e_last + 1;

  // Every node must lie in the range of some leaf.
  for (INT_ i = 1; i <= n; ++i)
    node_child[i] = 0;
  INT_ next_start = otb->ibin_first[otb->nbin];
  for (INT_ b = otb->nbin - 1; b >= 0; --b) {
    const INT_ first = otb->ibin_first[b];
    if (first >= 0)
      for (INT_ j = first; j < next_start; ++j)
        node_child[otb->inode_bin[j]] = 1;
    if (first >= 2)
      next_start = first;
  }
  for (INT_ i = 1; i <= n; ++i)
    if (!node_child[i])
      return ug_error(1901, "generated oct-tree bins do not contain all of the coordinates");
  return 0;
}

void report_build(INT_ n, const OTB_Struct *otb)
{
  INT_ smallest = n, largest = 0, empty = 0, links = 0;
  for (INT_ b = 0; b < otb->nbin; ++b) {
    if (otb->ibin_first[b] < 0) {
      ++links;
      continue;
    }
    INT_ first, last;
    otb_leaf_range(otb, b, &first, &last);
    const INT_ len = last - first;
    if (len <= 0) {
      ++empty;
    } else {
      smallest = std::min(smallest, len);
      largest = std::max(largest, len);
    }
  }
  ug_message(ug_sprintf("Generated %i oct-tree bins", otb->nbin));
  ug_message(ug_sprintf("Generated %i bins with a range of nodes per bin from %i to %i", otb->nbin, smallest,
                        largest));
  ug_message(ug_sprintf("%i bins are empty and %i bins link to other bins", empty, links));
}

} // namespace

INT_ otb_malloc(INT_ n, OTB_Struct **otb)
{
  INT_ err = 0;
  *otb = nullptr;
  OTB_Struct *t = static_cast<OTB_Struct *>(ug_malloc(&err, sizeof(OTB_Struct)));
  if (err)
    return ug_error(101901, "unable to allocate required memory");
  *t = OTB_Struct{};
  t->nbin = 0;
  t->mbin = 9;
  t->mlist = n + 1;
  t->ibin_found = ug_alloc_array<INT_>(&err, 2 * 9 + 1);
  t->inode_bin = ug_alloc_array<INT_>(&err, static_cast<std::size_t>(n) + 2);
  t->ibin_first = ug_alloc_array<INT_>(&err, 10);
  t->dsbin = ug_alloc_array<double>(&err, 10);
  t->dxbin = ug_alloc_array<double>(&err, 30);
  t->x0bin = ug_alloc_array<double>(&err, 30);
  if (err) {
    otb_free(t);
    return ug_error(101902, "unable to allocate required memory");
  }
  *otb = t;
  return 0;
}

INT_ otb_realloc(INT_ mbin, INT_ mlist, OTB_Struct *otb)
{
  INT_ err = 0;
  const std::size_t nb = static_cast<std::size_t>(mbin) + 1;
  if (mbin != otb->mbin) {
    otb->ibin_found = ug_realloc_array<INT_>(&err, otb->ibin_found, 2 * nb - 1);
    otb->ibin_first = ug_realloc_array<INT_>(&err, otb->ibin_first, nb);
    otb->dsbin = ug_realloc_array<double>(&err, otb->dsbin, nb);
    otb->dxbin = ug_realloc_array<double>(&err, otb->dxbin, 3 * nb);
    otb->x0bin = ug_realloc_array<double>(&err, otb->x0bin, 3 * nb);
  }
  if (mlist != otb->mlist)
    otb->inode_bin = ug_realloc_array<INT_>(&err, otb->inode_bin, static_cast<std::size_t>(mlist) + 1);
  if (err)
    return ug_error(101903, "unable to allocate required memory");
  otb->mbin = mbin;
  otb->mlist = mlist;
  return 0;
}

void otb_free(OTB_Struct *otb)
{
  if (!otb)
    return;
  ug_free(otb->ibin_found);
  ug_free(otb->inode_bin);
  ug_free(otb->ibin_first);
  ug_free(otb->dsbin);
  ug_free(otb->dxbin);
  ug_free(otb->x0bin);
  ug_free(otb);
}

INT_ otb_create(INT_ message_flag, INT_ n, INT_ node_limit, const double *size, const double *xyz,
                OTB_Struct **otb, double size_factor)
{
  *otb = nullptr;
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
    return ug_error(101900, "unable to allocate required memory");

  OTB_Struct *t = nullptr;
  INT_ status = otb_malloc(n, &t);
  if (status)
    return status;
  if (message_flag == 2)
    ug_message(ug_sprintf("Generating oct-tree bin data with a limit of %i nodes per bin", node_limit));
  INT_ *w = work.get();
  status = otb_sort(n, node_limit, size, xyz, t, size_factor, w, w + nn, w + 2 * nn, pend.get(),
                    pend.get() + npend);
  if (status) {
    otb_free(t);
    return status;
  }
  if (message_flag == 2)
    report_build(n, t);
  *otb = t;
  return 0;
}

void otb_leaf_range(const OTB_Struct *otb, INT_ b, INT_ *first, INT_ *last)
{
  *first = otb->ibin_first[b];
  INT_ j = b + 1;
  while (j < otb->nbin && otb->ibin_first[j] < 2)
    ++j;
  *last = otb->ibin_first[j];
}

INT_ otb_srch(INT_ mode, INT_ box_test, INT_ *count, OTB_Struct *otb, double factor, double offset, double x,
              double y, double z)
{
  *count = 0;
  if (otb->nbin < 2)
    return 0;
  if (box_test == 1 &&
      (x < otb->xmin || x > otb->xmax || y < otb->ymin || y > otb->ymax || z < otb->zmin || z > otb->zmax))
    return 0;
  // Breadth-first descent. The queue of bins to examine lives in the upper
  // half of ibin_found (positions mbin + 1 .. 2 mbin): every bin but the root
  // enters it at most once, so it never reaches the found leaves below it.
  INT_ *found = otb->ibin_found;
  INT_ *queue = otb->ibin_found + otb->mbin + 1;
  INT_ head = 0, tail = 0, nfound = 0;
  const double p[3] = {x, y, z};
  const INT_ root_child = -otb->ibin_first[0];
  for (INT_ c = 0; c < 8; ++c)
    queue[tail++] = root_child + c;
  while (head < tail) {
    const INT_ k = queue[head++];
    const double w = (otb->dsbin[k] + offset) * factor;
    const double *x0 = otb->x0bin + 3 * k, *dx = otb->dxbin + 3 * k;
    bool hit = true;
    for (int a = 0; a < 3 && hit; ++a)
      hit = x0[a] - w <= p[a] && p[a] <= x0[a] + dx[a] + w;
    if (!hit)
      continue;
    const INT_ first = otb->ibin_first[k];
    if (first >= 0) {
      found[nfound++] = k;
      if (mode != 2)
        break;
    } else {
      for (INT_ c = 0; c < 8; ++c)
        queue[tail++] = -first + c;
    }
  }
  *count = nfound;
  return nfound;
}

INT_ otb_find(INT_ skip, INT_ message_flag, const double *xyz, OTB_Struct *otb, double x, double y, double z)
{
  INT_ nfound = 0;
  otb_srch(2, 0, &nfound, otb, 1.0, 0.0, x, y, z);
  INT_ best = 0, leaves = 0, compared = 0;
  double best_d2 = 0.0;
  for (INT_ f = 0; f < nfound; ++f) {
    INT_ first, last;
    otb_leaf_range(otb, otb->ibin_found[f], &first, &last);
    if (last > first) {
      ++leaves;
      compared += last - first;
    }
    for (INT_ j = first; j < last; ++j) {
      const INT_ i = otb->inode_bin[j];
      if (i == skip)
        continue;
      const double d2 = sq(xyz[3 * i] - x) + sq(xyz[3 * i + 1] - y) + sq(xyz[3 * i + 2] - z);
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

INT_ otb_find_dup(INT_ skip, INT_ message_flag, const double *xyz, OTB_Struct *otb, double length, double x,
                  double y, double z, double tolerance)
{
  // The overall box is widened by the duplicate distance so that a point
  // just outside it still finds the node it duplicates.
  const double reach = std::fabs(tolerance * length);
  const double reach2 = sq(tolerance * length);
  INT_ nfound = 0;
  if (x >= otb->xmin - reach && x <= otb->xmax + reach && y >= otb->ymin - reach && y <= otb->ymax + reach &&
      z >= otb->zmin - reach && z <= otb->zmax + reach)
    otb_srch(2, 0, &nfound, otb, 1.0, length, x, y, z);
  INT_ dup = 0;
  for (INT_ f = 0; f < nfound && dup == 0; ++f) {
    INT_ first, last;
    otb_leaf_range(otb, otb->ibin_found[f], &first, &last);
    for (INT_ j = first; j < last; ++j) {
      const INT_ i = otb->inode_bin[j];
      if (i == skip)
        continue;
      if (sq(xyz[3 * i] - x) + sq(xyz[3 * i + 1] - y) + sq(xyz[3 * i + 2] - z) < reach2) {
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
