// Layer generation: the BL nodes' starting state, one candidate above every
// active node per level, and the insertion of the surviving candidates as
// one or several sub-layers, each streamed to the temporary data
// "KIBO3_xbl_Data+".
#include "bl1.h"
#include "kibo3_blgx_internal.h"
#include "kibo3_internal.h"
#include "ug_extra.h"

#include <algorithm>

// Sets the BL nodes' start values and lifts them level by level, with iblact carrying each node's
// state between the steps. Column spacings must enter ds first, because kibo3_blinl copies ds into
// dsbl and ds0bl. At level ibl, kibo3_bladd turns an active node (ibl) into a candidate (-(ibl +
// 1)) with a trial point in xblc, or refuses it (-ibl). kibo3_blins then moves just the nodes that
// still carry the candidate mark and leaves iblact unchanged.
void kibo3_blinl_columns(const kibo3_columns &cols, double *ds)
{
  for (INT_ k = 1; k <= cols.nblcol; ++k)
    if (cols.len[k] > 1 && cols.iblnbinb[cols.col[k]] > 0)
      ds[cols.col[k]] = cols.segment(k, 1);
}

void kibo3_blinl(INT_ nblnb, INT_ nblnb1, INT_ nnode, INT_ *iblact, const INT_ *iblnbinb, INT_ *inbiblnb,
                 const double *del, double *delbl, const double *ds, double *dsbl, double *ds0bl, double *hbl,
                 const double *x, double *xbl)
{
  (void)nblnb;
  for (INT_ i = 1; i <= nnode; ++i) {
    const INT_ d = iblnbinb[i];
    if (d <= 0)
      continue;
    // BL nodes numbered above nblnb1 start at 0, which matches no level from 1 on, so kibo3_bladd
    // passes them over.
    iblact[d] = d <= nblnb1 ? 1 : 0;
    inbiblnb[d] = i;
    delbl[d] = del[i];
    dsbl[d] = ds0bl[d] = ds[i];
    hbl[d] = 0.0;
    std::copy(x + 3 * i, x + 3 * i + 3, xbl + 3 * d);
  }
}

void kibo3_bladd(INT_ ibl, INT_ mmsg, INT_ nblnb, INT_ *nblact, INT_ *iblact, const double *bvbl,
                 const double *dhbl, const double *dsblf, const double *xbl, double *xblc,
                 const kibo3_columns *cols)
{
  // Inactive and refused nodes keep their current position as their entry in xblc.
  std::copy(xbl + 3, xbl + 3 * (nblnb + 1), xblc + 3);
  *nblact = 0;
  INT_ refused = 0;
  for (INT_ i = 1; i <= nblnb; ++i) {
    if (iblact[i] != ibl)
      continue;
    // A node on a fixed face takes the column node of the level's last
    // sub-layer, when its column reaches that far.
    if (const INT_ p = cols ? cols->start(i) : 0; p > 0) {
      const INT_ j1 = cols->jblibl[ibl + 1];
      if (cols->length(p) < j1) {
        iblact[i] = -ibl;
        ++refused;
        continue;
      }
      std::copy(cols->at(p, j1), cols->at(p, j1) + 3, xblc + 3 * i);
    } else {
      const double h = dhbl[i] * dsblf[i];
      for (INT_ k = 0; k < 3; ++k)
        xblc[3 * i + k] = xbl[3 * i + k] + h * bvbl[3 * i + k];
    }
    iblact[i] = -(ibl + 1);
    ++*nblact;
  }
  if (mmsg == 2) {
    ug_message(ug_sprintf("BL Node Creation   : Rejected Nodes    =%10i", refused));
    ug_message(ug_sprintf("BL Node Creation   : Candidate Nodes   =%10i", *nblact));
  }
}

int kibo3_blins(double cblmnr, double cblsmax, INT_ ibl, INT_ mcode, INT_ mbl, INT_ mmsg, INT_ *nbln,
                INT_ nblnb, const INT_ *jblibl, const INT_ *iblact, const INT_ *idmiblnb,
                const kibo3_sns_tables &sns, const double *delbl, const double *dflbl, const double *dhbl,
                const double *ds0bl, double *hbl, double *xbl, const double *xblc, double *xblp,
                const kibo3_columns *cols)
{
  const INT_ mark = -(ibl + 1);
  const INT_ j0 = jblibl[ibl], j1 = jblibl[ibl + 1];
  INT_ inserted = 0;
  for (INT_ i = 1; i <= nblnb; ++i)
    if (iblact[i] == mark) {
      std::copy(xbl + 3 * i, xbl + 3 * i + 3, xblp + 3 * i);
      ++inserted;
    }
  for (INT_ j = j0 + 1; j <= j1; ++j) {
    for (INT_ i = 1; i <= nblnb; ++i) {
      if (iblact[i] != mark)
        continue;
      ++*nbln;
      const INT_ p = cols ? cols->start(i) : 0;
      if (p > 0 && j < j1) {
        // A column node takes the column's node of each sub-layer.
        if (cols->length(p) <= j - 1)
          return ug_error(713, "error during BL node insertion");
        std::copy(cols->at(p, j), cols->at(p, j) + 3, xbl + 3 * i);
      } else if (j < j1) {
        const double a = mbl == 1 ? delbl[i] : 0.0;
        INT_ n = 0;
        const double *sx = mbl == -1 ? sns.heights(idmiblnb[i], &n) : nullptr;
        double s = 0.0, t = 0.0;
        (void)bl1_ds(j, n, &s, &t, sx, a, ds0bl[i], dflbl[i] * cblmnr, a * cblsmax);
        // The height t of sub-layer j becomes a fraction of the level's growth: with hbl 2.0, dhbl
        // 1.0 and t 2.4, f is 0.4 and the node lands 40% of the way from xblp to its candidate. A
        // zero dhbl takes the candidate itself instead of dividing by zero.
        const double f = dhbl[i] != 0.0 ? (t - hbl[i]) / dhbl[i] : 1.0;
        for (INT_ k = 0; k < 3; ++k)
          xbl[3 * i + k] = xblp[3 * i + k] + f * (xblc[3 * i + k] - xblp[3 * i + k]);
      } else {
        const double *top = xblc + 3 * i;
        if (p > 0) {
          if (cols->length(p) < j1)
            return ug_error(714, "error during BL node insertion");
          top = cols->at(p, j1);
        }
        // hbl may grow only at the last sub-layer, as the earlier ones subtract the height at the
        // level's bottom. Afterwards xblp lies one sub-layer below xbl, which is the level's start
        // only when the level has a single sub-layer.
        hbl[i] += dhbl[i];
        std::copy(xbl + 3 * i, xbl + 3 * i + 3, xblp + 3 * i);
        std::copy(top, top + 3, xbl + 3 * i);
      }
    }
    // Each sub-layer writes all nblnb nodes, so a stopped node repeats its last position and an
    // entry's place identifies its BL node.
    if (const int status = ug_save_double_data("KIBO3_xbl_Data+", 3, nblnb, nblnb, xbl + 3))
      return status;
  }
  if (mmsg == 2) {
    ug_message(ug_sprintf("BL Node Insertion  : Inserted Nodes    =%10i", inserted));
    ug_message(ug_sprintf("BL Node Insertion  : BL Nodes          =%10i", *nbln));
  } else if (mmsg == 1) {
    kibo3_message(mcode, j1, *nbln);
  }
  return 0;
}
