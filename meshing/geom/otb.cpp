// Oct-tree bins (see otb.h for the tree, its arrays and the range rule). The
// build and the searches are those of bins_impl.h with three axes; only the
// build report is the oct-tree's own.
#include "otb.h"

#include "bins_impl.h"

#include <algorithm>

namespace
{

using namespace bins_detail;

// Walks the bins once and sorts them into links, empty leaves and filled leaves. Only filled
// leaves enter the smallest and largest counts: leaves holding 0, 3 and 7 nodes report a range of
// 3 to 7 with one empty bin. If no leaf holds a node, the starting values stay and the range reads
// from n to 0.
void report_tree(INT_ n, const OTB_Struct *otb)
{
  INT_ smallest = n, largest = 0, empty = 0, links = 0;
  for (INT_ b = 0; b < otb->nbin; ++b) {
    // A negative first entry marks a bin that links to other bins, so it is counted and skipped
    // before its range is asked for as a leaf.
    if (otb->ibin_first[b] < 0) {
      ++links;
      continue;
    }
    INT_ first, last;
    otb_leaf_range(otb, b, &first, &last);
    // The range is half-open, so the difference is the node count: first 4 and last 7 give nodes
    // 4, 5 and 6.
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

// The oct-tree's side of the shared bin templates, passed as a template argument and made of
// static members only.
struct OctTree {
  using Tree = OTB_Struct;
  static constexpr int D = 3;
  static constexpr INT_ max_level = OTB_MAX_LEVEL;
  static constexpr INT_ err_create = 101900, err_record = 101901, err_arrays = 101902, err_grow = 101903;
  static constexpr INT_ err_incomplete = 1901;
  static constexpr const char *text_incomplete =
      "generated oct-tree bins do not contain all of the coordinates";
  // Axis order is x, y, z here, in get_box and in the points packed by the searches below; all
  // must agree.
  static void set_box(OTB_Struct *t, const double *lo, const double *hi)
  {
    t->xmin = lo[0], t->xmax = hi[0];
    t->ymin = lo[1], t->ymax = hi[1];
    t->zmin = lo[2], t->zmax = hi[2];
  }
  static void get_box(const OTB_Struct *t, double *lo, double *hi)
  {
    lo[0] = t->xmin, hi[0] = t->xmax;
    lo[1] = t->ymin, hi[1] = t->ymax;
    lo[2] = t->zmin, hi[2] = t->zmax;
  }
  static void report_start(INT_ node_limit)
  {
    ug_message(ug_sprintf("Generating oct-tree bin data with a limit of %i nodes per bin", node_limit));
  }
  static void report_build(INT_ n, const OTB_Struct *t) { report_tree(n, t); }
};

} // namespace

INT_ otb_malloc(INT_ n, OTB_Struct **otb)
{
  return bins_malloc<OctTree>(n, otb);
}

INT_ otb_realloc(INT_ mbin, INT_ mlist, OTB_Struct *otb)
{
  return bins_realloc<OctTree>(mbin, mlist, otb);
}

void otb_free(OTB_Struct *otb)
{
  bins_free<OctTree>(otb);
}

INT_ otb_create(INT_ message_flag, INT_ n, INT_ node_limit, const double *size, const double *xyz,
                OTB_Struct **otb, double size_factor)
{
  return bins_create<OctTree>(message_flag, n, node_limit, size, xyz, otb, size_factor);
}

void otb_leaf_range(const OTB_Struct *otb, INT_ b, INT_ *first, INT_ *last)
{
  bins_leaf_range(otb, b, first, last);
}

// The bins found are left in the tree: dgeom_replace_face reads the first count entries of
// ibin_found afterwards.
INT_ otb_srch(INT_ mode, INT_ box_test, INT_ *count, OTB_Struct *otb, double factor, double offset, double x,
              double y, double z)
{
  const double p[3] = {x, y, z};
  return bins_srch<OctTree>(mode, box_test, count, otb, factor, offset, p);
}

// The result is a node number, not a status; dgeom_intp_uv_at_xyz takes a value below 1 as nothing
// found.
INT_ otb_find(INT_ skip, INT_ message_flag, const double *xyz, OTB_Struct *otb, double x, double y, double z)
{
  const double p[3] = {x, y, z};
  return bins_find<OctTree>(skip, message_flag, xyz, otb, p);
}

INT_ otb_find_dup(INT_ skip, INT_ message_flag, const double *xyz, OTB_Struct *otb, double length, double x,
                  double y, double z, double tolerance)
{
  const double p[3] = {x, y, z};
  return bins_find_dup<OctTree>(skip, message_flag, xyz, otb, length, p, tolerance);
}
