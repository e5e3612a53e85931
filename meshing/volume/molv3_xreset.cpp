// Closing steps of field-point generation: the saved copy of the boundary
// coordinates, the reset of boundary nodes that insertion displaced, and the
// metric edge-length histogram ("length.dat" next to the case).
//
// An edge of metric length exactly 0.7071 counts in the bin 0.7071 < L <= 0.9.
#include "molv3_internal.h"

#include "dftr3_met.h"
#include "ru3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// A total of 0 gives 0 rather than a division by zero, so a grid without edges still prints and
// writes plain numbers.
double xr_pct(INT_ count, INT_ total)
{
  return total > 0 ? 100.0 * static_cast<double>(count) / static_cast<double>(total) : 0.0;
}

// Cuts the line after 132 characters before it goes to the message output.
void xr_put(const std::string &line)
{
  ug_message(line.size() > 132 ? line.substr(0, 132) : line);
}

// "length.dat" in the directory of the case name (the current directory when
// the case name has none), so that runs in different directories keep their
// own file.
std::string xr_length_file()
{
  // The starting name has no directory part, so if ug_case_name leaves it as it is, the file goes
  // to the current directory.
  std::string name = "DEBUG";
  ug_case_name(name);
  const std::filesystem::path dir = std::filesystem::path(name).parent_path();
  return dir.empty() ? std::string("length.dat") : (dir / "length.dat").string();
}

// The tests run upwards, so each needs only its upper bound. The bounds 0.2, 0.5 and 0.9 belong to
// the bin below them, the others to the bin above: 2.0 falls in bin 7 and 5.0 in bin 8.
int xr_bin(double L)
{
  return L <= 0.2     ? 0
         : L <= 0.5   ? 1
         : L < 0.7071 ? 2
         : L <= 0.9   ? 3
         : L < 1.111  ? 4
         : L < 1.4142 ? 5
         : L < 2.0    ? 6
         : L < 5.0    ? 7
                      : 8;
}

} // namespace

// Must run while the boundary coordinates are still the wanted ones, since molv3_xreset moves
// nodes back to this copy. Row 0 is copied too, so that the 1-based node numbers index both arrays
// alike.
int molv3_xbsave(MOLV3_GG_Struct *gg)
{
  INT_ err = 0;
  const INT_ nb = gg->nnodeb;
  double *copy = ug_realloc_array<double>(&err, gg->xbsave, ug_entries(nb + 1, 3));
  if (err != 0 || !copy)
    return ug_error(100112, "unable to allocate required memory");
  gg->xbsave = copy;
  std::copy(gg->x, gg->x + 3 * (nb + 1), copy);
  return 0;
}

int molv3_met_histo(INT_ mmet, INT_ nnode, INT_ nelem, const INT_ *iniel, const double *met, const double *x)
{
  if (mmet == 0)
    return 0;
  INT_ err = 0;
  // Two entries more than nodes, because the loop below reads idx[i + 1] up to i = nnode.
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, ug_entries(nnode + 2)));
  ug_unique_ptr<INT_> stamp(ug_alloc_array<INT_>(&err, ug_entries(nnode + 1)));
  if (err != 0)
    return ug_error(100113, "unable to allocate required memory");
  INT_ list_size = 0, length = 0;
  INT_ *list = nullptr;
  const int status = ru3_ielin(1, nelem, &list_size, nnode, &length, iniel, nullptr, &list, index.get());
  // Takes ownership before the status is tested, so that the list is freed on the error return as
  // well.
  ug_unique_ptr<INT_> list_owner(list);
  if (status != 0)
    return status;
  std::fill(stamp.get(), stamp.get() + nnode + 1, 0);

  INT_ nedg = 0, bin[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0}, smin[2] = {0, 0}, smax[2] = {0, 0};
  double sum = 0.0, eff = 0.0, lmin = 1e30, lmax = 0.0;
  const INT_ *idx = index.get();
  INT_ *st = stamp.get();
  for (INT_ i = 1; i <= nnode; ++i)
    for (INT_ l = idx[i]; l < idx[i + 1]; ++l) {
      const INT_ *c = iniel + 4 * list[l];
      for (int k = 0; k < 4; ++k) {
        const INT_ j = c[k];
        // An edge is counted from its lower node, and the stamp skips it in the further elements
        // around that node. Edge 3-7 shared by five tetrahedra is counted once, while i is 3.
        if (j <= i || st[j] == i)
          continue;
        st[j] = i;
        double l1 = 0.0, l2 = 0.0, L = 0.0;
        dftr3_met_crd_len_rie(met + 6 * i, met + 6 * j, &l1, &l2, &L, x[3 * j] - x[3 * i],
                              x[3 * j + 1] - x[3 * i + 1], x[3 * j + 2] - x[3 * i + 2]);
        ++nedg;
        sum += L;
        // Adds min(L, 1/L) - 1, which is 0 at unit length and negative otherwise. Lengths 2 and
        // 0.5 both add -0.5; a grid of such edges alone gets the index exp(-0.5), about 0.61.
        eff += (L > 1.0 ? 1.0 / L : L) - 1.0;
        if (L < lmin)
          lmin = L, smin[0] = i, smin[1] = j;
        if (L > lmax)
          lmax = L, smax[0] = i, smax[1] = j;
        ++bin[xr_bin(L)];
      }
    }

  const auto as_int = [](INT_ v) { return static_cast<int>(v); };
  xr_put("");
  xr_put(ug_sprintf("MOLV2 :  -- RESULTING EDGE LENGTHS (nedg=%d)  ", as_int(nedg)));
  xr_put(ug_sprintf("MOLV2 :     Average length         %12.4f", nedg > 0 ? sum / nedg : 0.0));
  xr_put(ug_sprintf("MOLV2 :     Smallest edge length   %12.4f   %6d %6d", nedg > 0 ? lmin : 0.0,
                    as_int(smin[0]), as_int(smin[1])));
  xr_put(ug_sprintf("MOLV2 :     Largest  edge length   %12.4f   %6d %6d", lmax, as_int(smax[0]),
                    as_int(smax[1])));
  xr_put(ug_sprintf("MOLV2 :     Efficiency index       %12.4f", nedg > 0 ? std::exp(eff / nedg) : 1.0));
  xr_put("");
  xr_put("     HISTOGRAMM");
  const double edge[10] = {0.0, 0.2, 0.5, 0.7071, 0.9, 1.111, 1.4142, 2.0, 5.0, 10.0};
  if (bin[0] != 0)
    xr_put(ug_sprintf("     0.00 < L < 0.20  %8d   %5.2f %%  ", as_int(bin[0]), xr_pct(bin[0], nedg)));
  // With no edge longer than 0.2 everything lies in bin 0, and the other lines would be empty.
  if (lmax > 0.2) {
    for (int i = 1; i < 8; ++i)
      if (bin[i] != 0)
        xr_put(ug_sprintf("   %6.2f < L <%5.2f  %8d   %5.2f %%  ", edge[i], edge[i + 1], as_int(bin[i]),
                          xr_pct(bin[i], nedg)));
    if (bin[8] != 0)
      xr_put(ug_sprintf("     5.   < L         %8d   %5.2f %%  ", as_int(bin[8]), xr_pct(bin[8], nedg)));
  }
  xr_put("");

  const std::string name = xr_length_file();
  FILE *f = ug_fopen(name, "w");
  if (!f) {
    ug_error_message(ug_sprintf("Cannot open file (%s)\n", name.c_str()));
    return -1;
  }
  std::fprintf(f, "# Length\tNbr\tPercent\n");
  // Unlike the printed report, the file also gets the empty ones of these eight bins, each named
  // by its upper bound: bin 3 is the row 0.9.
  for (int i = 0; i < 8; ++i)
    std::fprintf(f, "%le\t%d\t%le\n", edge[i + 1], as_int(bin[i]), xr_pct(bin[i], nedg));
  if (bin[8] != 0)
    std::fprintf(f, "10\t%d\t%le\n", as_int(bin[8]), xr_pct(bin[8], nedg));
  (void)ug_fclose(f);
  return 0;
}

// Moves each boundary node as far back to its saved place as the elements around it allow. Without
// a saved copy it returns 0 with a deviation of 0.
int molv3_xreset(INT_ mmsg, double *dev_max, MOLV3_GG_Struct *gg, double ctol)
{
  *dev_max = 0.0;
  if (!gg->xbsave)
    return 0;
  double eps = 0.0;
  ug_round_off_error(&eps);
  const double tol = std::pow(eps, ctol);
  const INT_ nnode = gg->nnode, nelem = gg->nelem, nb = gg->nnodeb;
  INT_ err = 0;
  ug_unique_ptr<INT_> index(ug_alloc_array<INT_>(&err, ug_entries(nnode + 2)));
  if (err != 0)
    return ug_error(100113, "unable to allocate required memory");
  INT_ list_size = 0, length = 0;
  INT_ *list = nullptr;
  // One list serves the whole reset, since only coordinates change below and never the
  // connectivity.
  const int status = ru3_ielin(1, nelem, &list_size, nnode, &length, gg->iniel, nullptr, &list, index.get());
  ug_unique_ptr<INT_> list_owner(list);
  if (status != 0)
    return ug_error(100113, "unable to allocate required memory");

  double *x = gg->x;
  const double *s = gg->xbsave;
  const INT_ *idx = index.get(), *iniel = gg->iniel;
  // Judges the elements around node i with the coordinates as they stand in x, so the trial
  // position must be stored first. An element that fails the tolerance test still passes if its
  // volume is positive and resolved against its own edges, which lets very small elements through.
  const auto valid_around = [&](INT_ i) {
    for (INT_ l = idx[i]; l < idx[i + 1]; ++l) {
      const INT_ *c = iniel + 4 * list[l];
      double v = 0.0;
      if (ru3_chk_tet_vol(c[0], c[1], c[2], c[3], &v, x, tol) != 0 &&
          !(v > 0.0 &&
            molv3_vol_resolved(x + 3 * c[0], x + 3 * c[1], x + 3 * c[2], x + 3 * c[3], MOLV3_VOL_RESOLVED)))
        return false;
    }
    return true;
  };

  INT_ nfull = 0, npartial = 0;
  // Nodes are handled in turn, each against neighbours already reset, so the result can depend on
  // the node order.
  for (INT_ i = 1; i <= nb; ++i) {
    const double c[3] = {x[3 * i], x[3 * i + 1], x[3 * i + 2]};
    bool kept = false;
    // Tries the saved place first, then steps of a tenth towards the displaced one, and stops at
    // the first valid position, the nearest to the saved place among those tried. From 0 displaced
    // to 1, k = 3 tries 0.3. Both ends are assigned directly, free of rounding.
    for (int k = 0; k <= 10 && !kept; ++k) {
      const double w = k / 10.0;
      for (int d = 0; d < 3; ++d)
        x[3 * i + d] = k == 10 ? c[d] : (k == 0 ? s[3 * i + d] : w * c[d] + (1.0 - w) * s[3 * i + d]);
      if (valid_around(i)) {
        kept = true;
        ++(k == 0 ? nfull : npartial);
      }
    }
    if (!kept)
      for (int d = 0; d < 3; ++d)
        x[3 * i + d] = c[d];
  }

  double dmax = 0.0;
  for (INT_ i = 1; i <= nb; ++i) {
    const double dx = x[3 * i] - s[3 * i], dy = x[3 * i + 1] - s[3 * i + 1], dz = x[3 * i + 2] - s[3 * i + 2];
    const double dist = std::sqrt(dx * dx + dy * dy + dz * dz);
    // The deviation is relative to the node's df where that is positive, else an absolute
    // distance: 0.02 at a df of 0.1 counts as 0.2.
    const double h = gg->df ? gg->df[i] : 0.0;
    dmax = std::max(dmax, h > 0.0 ? dist / h : dist);
  }
  *dev_max = dmax;

  // The copy is dropped only once every boundary node is back in place, and only after the
  // deviation loop has read it. Otherwise it stays, so that a later call can try again.
  if (nfull == nb) {
    ug_free(gg->xbsave);
    gg->xbsave = nullptr;
  }
  if (mmsg == 2) {
    ug_message(
        ug_sprintf("Reset Coordinates  : No Reset          =%10i", static_cast<int>(nb - nfull - npartial)));
    ug_message(ug_sprintf("Reset Coordinates  : Full,Partial Reset=%10i%10i", static_cast<int>(nfull),
                          static_cast<int>(npartial)));
    ug_message(ug_sprintf("Reset Coordinates  : Max-Deviation     =%10g", dmax));
  }
  return 0;
}
