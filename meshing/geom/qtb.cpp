// Quad-tree bins (see qtb.h). The build and the searches are those of
// bins_impl.h, the oct-tree's with two axes and four children; only the
// build report is the quad-tree's own.
#include "qtb.h"

#include "bins_impl.h"

#include <algorithm>

namespace
{

using namespace bins_detail;

// Takes its leaf ranges from qtb_leaf_range, so the report follows the same range rule as every
// other reader of the bins.
void report_tree(INT_ n, const QTB_Struct *qtb)
{
  ug_message(" ");
  ug_message(ug_sprintf("Generated %i quad-tree bins", qtb->nbin));
  ug_message(" ");
  // A leaf holds at most n nodes, so n is a starting value any leaf can lower. Empty leaves do not
  // enter the range: leaves of 2, 0 and 5 nodes report 2 to 5.
  INT_ smallest = n, largest = 0;
  for (INT_ b = 0; b < qtb->nbin; ++b) {
    // Bin 0 is never a child, so a link is always below zero. An entry of -5 means children 5 to
    // 8, of which only the first is printed.
    if (qtb->ibin_first[b] < 0) {
      ug_message(ug_sprintf("bin %i links to bin %i", b, -qtb->ibin_first[b]));
      continue;
    }
    INT_ first, last;
    qtb_leaf_range(qtb, b, &first, &last);
    // Entries 4, 4, 7 in successive leaves give lengths 0 and 3 for the first two.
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

// Passed as a template argument to the shared code, which takes the dimension, limits, error codes
// and box access from it; it holds no state.
struct QuadTree {
  using Tree = QTB_Struct;
  static constexpr int D = 2;
  static constexpr INT_ max_level = QTB_MAX_LEVEL;
  // qtb_glue returns the build's codes unchanged, so they must stay distinct from its own 102904
  // and 102905.
  static constexpr INT_ err_create = 102900, err_record = 102901, err_arrays = 102902, err_grow = 102903;
  static constexpr INT_ err_incomplete = 2901;
  static constexpr const char *text_incomplete =
      "generated quad-tree bins do not contain all of the coordinates";
  // Index 0 is x and 1 is y, the same order as in get_box and in the points the searches pass.
  static void set_box(QTB_Struct *t, const double *lo, const double *hi)
  {
    t->xmin = lo[0], t->xmax = hi[0];
    t->ymin = lo[1], t->ymax = hi[1];
  }
  static void get_box(const QTB_Struct *t, double *lo, double *hi)
  {
    lo[0] = t->xmin, hi[0] = t->xmax;
    lo[1] = t->ymin, hi[1] = t->ymax;
  }
  static void report_start(INT_ node_limit)
  {
    ug_message(ug_sprintf("Generating quad-tree bin data with a limit of %i nodes per bin", node_limit));
  }
  static void report_build(INT_ n, const QTB_Struct *t) { report_tree(n, t); }
};

} // namespace

INT_ qtb_malloc(INT_ n, QTB_Struct **qtb)
{
  return bins_malloc<QuadTree>(n, qtb);
}

// Both sizes are highest indices, not counts: mbin 20 needs 21 entries in ibin_first, 42 in dxbin
// and 41 in ibin_found.
INT_ qtb_realloc(INT_ mbin, INT_ mlist, QTB_Struct *qtb)
{
  return bins_realloc<QuadTree>(mbin, mlist, qtb);
}

// qtb_glue calls this even when it built no bins, so null must stay acceptable.
void qtb_free(QTB_Struct *qtb)
{
  bins_free<QuadTree>(qtb);
}

INT_ qtb_create(INT_ message_flag, INT_ n, INT_ node_limit, const double *size, const double *xy,
                QTB_Struct **qtb, double size_factor)
{
  return bins_create<QuadTree>(message_flag, n, node_limit, size, xy, qtb, size_factor);
}

void qtb_leaf_range(const QTB_Struct *qtb, INT_ b, INT_ *first, INT_ *last)
{
  bins_leaf_range(qtb, b, first, last);
}

INT_ qtb_srch(INT_ mode, INT_ box_test, INT_ *count, QTB_Struct *qtb, double factor, double offset, double x,
              double y)
{
  const double p[2] = {x, y};
  return bins_srch<QuadTree>(mode, box_test, count, qtb, factor, offset, p);
}

// A skip of 0 excludes no node.
INT_ qtb_find(INT_ skip, INT_ message_flag, const double *xy, QTB_Struct *qtb, double x, double y)
{
  const double p[2] = {x, y};
  return bins_find<QuadTree>(skip, message_flag, xy, qtb, p);
}

// The quad-tree's duplicate search skips no node: node indices start at 1.
INT_ qtb_find_dup(INT_ message_flag, const double *xy, QTB_Struct *qtb, double length, double x, double y,
                  double tolerance)
{
  const double p[2] = {x, y};
  return bins_find_dup<QuadTree>(0, message_flag, xy, qtb, length, p, tolerance);
}
