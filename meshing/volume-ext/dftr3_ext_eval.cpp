// Combination of node metrics and transformation vectors at a point: the
// accumulators of the volume mesher's spacing field and their flags.
#include "dftr3_ext.h"

#include <algorithm>
#include <cmath>

namespace
{

// Every accumulator of the spacing field, the two flags and the cached
// factors, for the life of the process. An accumulator is empty when its
// count is 0; each get empties it. The small-length factor K = eps^0.8 is
// computed once; the logarithm of the growth rate is kept with the rate it
// came from, so a later run with another rate does not grow at the old one.
struct DFTR3_Ext_Eval_State {
  // 1 maps difference vectors into the stretched space, 2 measures with the metric itself.
  INT_ form_flag = 1;
  // 1 makes the max metric keep one of the metrics added, 0 turns it into an interpolation.
  INT_ mm_flag = 1;
  // interpolation: count, weight sum, weighted log-metric sum
  INT_ ni = 0;
  double wi = 0.0;
  double logsum[6] = {};
  // max metric: count, kept metric
  INT_ nmm = 0;
  double metmm[6] = {};
  // transformation sum: count, weight sum, per vector direction and stretch
  INT_ ns = 0;
  double ws = 0.0;
  // Weighted sums, not unit vectors or averages; the division waits for the get.
  double dir[2][3] = {};
  double ssum[2] = {};
  // transformation max: count, kept vectors
  INT_ nx = 0;
  // Also holds the vectors of the kept metric, so metric max and transformation max share these
  // slots and nx.
  double keep[2][4] = {{1, 0, 0, 1}, {1, 0, 0, 1}};
  // nearest-node record of the gradation add
  INT_ near_node = 0;
  // Has a meaning only while near_node is not 0.
  double near_dist = 0.0;
  // A negative value marks the factor as not yet computed.
  double small = -1.0;
  double log_rate = -1.0;
  double log_rate_of = 0.0;
};
// The one instance behind all functions below, without any locking. The adds for one point and
// their get must be finished before the next point starts, unless the state is saved and put back
// through the _data functions.
DFTR3_Ext_Eval_State g_eval;

constexpr double Neutral[4] = {1.0, 0.0, 0.0, 1.0};

// For a round-off of 1e-15 the factor is 1e-12.
double small_factor()
{
  if (g_eval.small < 0.0) {
    double eps = 0.0;
    ug_round_off_error(&eps);
    g_eval.small = std::pow(eps, 0.8);
  }
  return g_eval.small;
}

void clear_interpolation()
{
  g_eval.ni = 0;
  g_eval.wi = 0.0;
  std::fill(g_eval.logsum, g_eval.logsum + 6, 0.0);
}

void clear_mm()
{
  g_eval.nmm = 0;
  std::fill(g_eval.metmm, g_eval.metmm + 6, 0.0);
}

void clear_tmax()
{
  g_eval.nx = 0;
  std::copy(Neutral, Neutral + 4, g_eval.keep[0]);
  std::copy(Neutral, Neutral + 4, g_eval.keep[1]);
}

// The count and the weight sum belong to both vectors and are reset even when just one is cleared.
// What stays in the other is then no longer usable, and the next add wipes it.
void clear_sum(bool first, bool second)
{
  g_eval.ns = 0;
  g_eval.ws = 0.0;
  for (int v = 0; v < 2; ++v)
    if (v == 0 ? first : second) {
      std::fill(g_eval.dir[v], g_eval.dir[v] + 3, 0.0);
      g_eval.ssum[v] = 0.0;
    }
}

// Adds w L to the interpolation accumulator.
void add_log(const double L[6], double w)
{
  if (g_eval.ni == 0)
    clear_interpolation();
  ++g_eval.ni;
  g_eval.wi += w;
  for (int k = 0; k < 6; ++k)
    g_eval.logsum[k] += w * L[k];
}

// Adds a vector to the transformation sum with weight w, oriented against
// the reference r.
void add_vector(int v, const double *trv, const double r[3], double w)
{
  const double s = trv[3];
  // A neutral vector gives no direction but still pulls the mean stretch down: stretches 3 and 1
  // with weights 0.5 each end up as 2.
  g_eval.ssum[v] += w * std::max(s, 1.0);
  if (s > 1.0) {
    // A direction and its opposite describe the same stretching. Without the flip towards r,
    // neighbours that store opposite signs would cancel each other.
    const double sign = trv[0] * r[0] + trv[1] * r[1] + trv[2] * r[2] >= 0.0 ? w : -w;
    for (int k = 0; k < 3; ++k)
      g_eval.dir[v][k] += sign * trv[k];
  }
}

} // namespace

int dftr3_get_met_eval_flag(INT_ *flag)
{
  *flag = g_eval.form_flag;
  return 0;
}

int dftr3_set_met_eval_flag(INT_ value)
{
  // Callers elsewhere test for 1 and 2, so every other value is folded onto one of these.
  g_eval.form_flag = value > 1 ? 2 : 1;
  return 0;
}

int dftr3_get_met_eval_mm_flag(INT_ *flag)
{
  *flag = g_eval.mm_flag;
  return 0;
}

int dftr3_set_met_eval_mm_flag(INT_ value)
{
  g_eval.mm_flag = value > 0 ? 1 : 0;
  return 0;
}

// Metrics are averaged through their logarithms; a ready log-metric saves the conversion. If the
// conversion fails nothing is added.
int dftr3_met_eval_interpol(const double *logmet, const double *met, double w)
{
  double L[6];
  if (logmet) {
    std::copy(logmet, logmet + 6, L);
  } else if (const int status = dftr3_met_met2log(met, L); status != 0) {
    return status;
  }
  add_log(L, w);
  return 0;
}

// Divides by the weight sum, so the weights need not add up to 1, but their sum must not be 0.
// Isotropic spacings 1 and 4 with equal weights give the mean of log 1 and log 1/16, which is log
// 1/4, a spacing of 2.
int dftr3_met_get_eval_interpol(double *met, double *logmet, double *map, double *mapinv)
{
  if (g_eval.ni == 0) {
    clear_interpolation();
    return ug_error(2303, "no data set for metric interpolation");
  }
  double L[6];
  for (int k = 0; k < 6; ++k)
    L[k] = g_eval.logsum[k] / g_eval.wi;
  double scratch[6];
  const int status = dftr3_met_log2met(L, met ? met : scratch, map, mapinv);
  if (logmet)
    std::copy(L, L + 6, logmet);
  // The accumulator is emptied on success only; after a failed conversion the sums are still
  // there.
  if (status != 0)
    return status;
  clear_interpolation();
  return 0;
}

// Slots with node 0 are skipped, so up to six nodes can be averaged. Anything already in the
// interpolation accumulator is averaged in too, so it has to be empty at the call.
int dftr3_met_get_eval_mean(INT_ i1, INT_ i2, INT_ i3, INT_ i4, INT_ i5, INT_ i6, const double *met_array,
                            const double *logmet_array, double w1, double w2, double w3, double w4, double w5,
                            double w6, double *met, double *logmet, double *map)
{
  const INT_ node[6] = {i1, i2, i3, i4, i5, i6};
  const double w[6] = {w1, w2, w3, w4, w5, w6};
  for (int k = 0; k < 6; ++k) {
    if (node[k] == 0)
      continue;
    const std::size_t at = 6 * static_cast<std::size_t>(node[k]);
    if (const int status =
            dftr3_met_eval_interpol(logmet_array ? logmet_array + at : nullptr, met_array + at, w[k]);
        status != 0)
      return status;
  }
  return dftr3_met_get_eval_interpol(met, logmet, map, nullptr);
}

// The count selects the action: positive puts a saved state back, 0 reads the state without
// emptying it, negative empties it. As 0 reads, an empty state must be restored with a negative
// count.
int dftr3_met_eval_interpol_data(INT_ *n, double *wsum, double logsum[6])
{
  if (*n > 0) {
    g_eval.ni = *n;
    g_eval.wi = *wsum;
    std::copy(logsum, logsum + 6, g_eval.logsum);
  } else if (*n == 0) {
    // On an empty accumulator *wsum and logsum keep what the caller had in them; the count 0 is
    // the sign not to use them.
    if (g_eval.ni == 0) {
      clear_interpolation();
      return 0;
    }
    *n = g_eval.ni;
    *wsum = g_eval.wi;
    std::copy(g_eval.logsum, g_eval.logsum + 6, logsum);
  } else {
    clear_interpolation();
  }
  return 0;
}

// Keeps one of the metrics whole instead of combining them. They are ranked by the stretch of the
// first vector that dftr3_met_met2trv derives, so met is needed even if logmet is given.
int dftr3_met_eval_mm(const double *logmet, const double *met, double w)
{
  if (g_eval.mm_flag == 0) {
    // The flag off makes the max metric an interpolation; its status is not
    // passed on (a failed add simply adds nothing).
    (void)dftr3_met_eval_interpol(logmet, met, w);
    return 0;
  }
  double ds = 0.0, t1[4], t2[4];
  if (const int status = dftr3_met_met2trv(met, &ds, t1, t2); status != 0)
    return status;
  if (g_eval.nmm == 0)
    clear_mm();
  // On equal stretch the earlier metric stays, so the result can depend on the order of the adds.
  if (g_eval.nx > 0 && t1[3] <= g_eval.keep[0][3])
    return 0;
  std::copy(t1, t1 + 4, g_eval.keep[0]);
  std::copy(t2, t2 + 4, g_eval.keep[1]);
  g_eval.nx = 1;
  std::copy(met, met + 6, g_eval.metmm);
  g_eval.nmm = 1;
  return 0;
}

int dftr3_met_get_eval_mm(double *met, double *map, double *mapinv)
{
  if (g_eval.mm_flag == 0)
    return dftr3_met_get_eval_interpol(met, nullptr, map, mapinv);
  if (g_eval.nmm == 0) {
    clear_mm();
    return ug_error(2304, "no data set for max metric evaluation");
  }
  if (met)
    std::copy(g_eval.metmm, g_eval.metmm + 6, met);
  if (map || mapinv)
    if (const int status = dftr3_met_map_mapinv(g_eval.metmm, map, mapinv); status != 0)
      return status;
  // Both have to be emptied: a stretch left in keep[0] would be compared with the first metric of
  // the next point and could keep it out.
  clear_mm();
  clear_tmax();
  return 0;
}

int dftr3_met_eval_mm_data(INT_ *n, double met[6])
{
  if (*n > 0) {
    g_eval.nmm = *n;
    std::copy(met, met + 6, g_eval.metmm);
  } else if (*n == 0) {
    if (g_eval.nmm == 0)
      clear_mm();
    *n = g_eval.nmm;
    std::copy(g_eval.metmm, g_eval.metmm + 6, met);
  } else {
    clear_mm();
  }
  return 0;
}

// As soon as one vector is in use the metric is ignored and only vectors are summed. r1 and r2 are
// the reference directions for the signs; weights of 0 or less add nothing and are not counted.
int dftr3_tr_eval_i(INT_ mmet, INT_ use1, INT_ use2, const double *logmet, const double *met,
                    const double *trv1, const double *trv2, double r1x, double r1y, double r1z, double r2x,
                    double r2y, double r2z, double w)
{
  if (w <= 0.0)
    return 0;
  if (!use1 && !use2)
    return mmet ? dftr3_met_eval_interpol(logmet, met, w) : 0;
  if (g_eval.ns == 0)
    clear_sum(true, true);
  const double r1[3] = {r1x, r1y, r1z}, r2[3] = {r2x, r2y, r2z};
  if (use1)
    add_vector(0, trv1, r1, w);
  if (use2)
    add_vector(1, trv2, r2, w);
  ++g_eval.ns;
  g_eval.ws += w;
  return 0;
}

// With vectors in use an empty sum is no error and gives neutral vectors, while an empty metric
// interpolation reports one.
int dftr3_tr_get_eval_i(INT_ mmet, INT_ use1, INT_ use2, double *met, double *logmet, double *map,
                        double *mapinv, double *trv1, double *trv2)
{
  if (!use1 && !use2)
    return mmet ? dftr3_met_get_eval_interpol(met, logmet, map, mapinv) : 0;
  const double K = small_factor();
  for (int v = 0; v < 2; ++v) {
    if (!(v == 0 ? use1 : use2))
      continue;
    double *out = v == 0 ? trv1 : trv2;
    const double *d = g_eval.dir[v];
    const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Directions that cancel leave a length of round-off size, and normalising it would turn noise
    // into a direction. With 2 adds, ws = 1 and K = 1e-12 the length must exceed 5e-13.
    if (g_eval.ns >= 1 && g_eval.ns * len - g_eval.ws * K > 0.0) {
      for (int k = 0; k < 3; ++k)
        out[k] = d[k] / len;
      out[3] = std::max(g_eval.ssum[v] / g_eval.ws, 1.0);
    } else {
      std::copy(Neutral, Neutral + 4, out);
    }
  }
  // This resets the shared count, so both vectors must be fetched in the same call.
  clear_sum(use1 != 0, use2 != 0);
  return 0;
}

// The two vectors are ranked separately, so the kept pair can come from different nodes and need
// not be perpendicular.
int dftr3_tr_eval_mm(INT_ mmet, INT_ use1, INT_ use2, const double *logmet, const double *met,
                     const double *trv1, const double *trv2, double w)
{
  if (!mmet && !use1 && !use2)
    return 0;
  if (use1 || use2) {
    // Taken before the loop so that the first node can fill both slots, even with a stretch of
    // exactly 1. Stretches below 1, such as the 0 of a node without a value, are refused.
    const bool empty = g_eval.nx == 0;
    if (empty)
      clear_tmax();
    bool replaced = false;
    for (int v = 0; v < 2; ++v) {
      const double *t = v == 0 ? trv1 : trv2;
      if ((v == 0 ? use1 : use2) && (empty || t[3] > g_eval.keep[v][3]) && t[3] >= 1.0) {
        std::copy(t, t + 4, g_eval.keep[v]);
        replaced = true;
      }
    }
    if (replaced)
      g_eval.nx = 1;
  }
  return mmet ? dftr3_met_eval_mm(logmet, met, w) : 0;
}

int dftr3_tr_get_eval_mm(INT_ mmet, INT_ use1, INT_ use2, double *met, double *map, double *mapinv,
                         double *trv1, double *trv2)
{
  if (use1 || use2) {
    for (int v = 0; v < 2; ++v) {
      if (!(v == 0 ? use1 : use2))
        continue;
      const double *from = g_eval.nx >= 1 ? g_eval.keep[v] : Neutral;
      std::copy(from, from + 4, v == 0 ? trv1 : trv2);
    }
    // Safe before the metric get below, which reads its metric from metmm and not from these
    // slots.
    clear_tmax();
  }
  return mmet ? dftr3_met_get_eval_mm(met, map, mapinv) : 0;
}

// Follows the same count convention as dftr3_met_eval_interpol_data.
int dftr3_tr_eval_mm_data(INT_ *n, INT_ use1, INT_ use2, double trv1[4], double trv2[4])
{
  if (*n > 0) {
    g_eval.nx = *n;
    if (use1)
      std::copy(trv1, trv1 + 4, g_eval.keep[0]);
    if (use2)
      std::copy(trv2, trv2 + 4, g_eval.keep[1]);
  } else if (*n == 0) {
    if (g_eval.nx == 0) {
      // An empty state reads as zero vectors, whose stretch 0 cannot be mistaken for a neutral
      // one. Later calls are not affected, since with nx = 0 the add resets the slots and the get
      // returns neutral vectors.
      for (int v = 0; v < 2; ++v)
        std::fill(g_eval.keep[v], g_eval.keep[v] + 4, 0.0);
    }
    *n = g_eval.nx;
    if (use1)
      std::copy(g_eval.keep[0], g_eval.keep[0] + 4, trv1);
    if (use2)
      std::copy(g_eval.keep[1], g_eval.keep[1] + 4, trv2);
  } else {
    clear_tmax();
  }
  return 0;
}

// Packs a direction sum and its stretch sum into four values. They are raw sums, so they make
// sense only together with the *n and *wsum read at the same time.
int dftr3_tr_eval_sum_data(INT_ use1, INT_ use2, INT_ *n, double *wsum, double trv1[4], double trv2[4])
{
  if (*n > 0) {
    g_eval.ns = *n;
    g_eval.ws = *wsum;
    for (int v = 0; v < 2; ++v)
      if (v == 0 ? use1 : use2) {
        const double *t = v == 0 ? trv1 : trv2;
        std::copy(t, t + 3, g_eval.dir[v]);
        g_eval.ssum[v] = t[3];
      }
  } else if (*n == 0) {
    *n = g_eval.ns;
    *wsum = g_eval.ws;
    for (int v = 0; v < 2; ++v)
      if (v == 0 ? use1 : use2) {
        double *t = v == 0 ? trv1 : trv2;
        std::copy(g_eval.dir[v], g_eval.dir[v] + 3, t);
        t[3] = g_eval.ssum[v];
      }
  } else {
    clear_sum(use1 != 0, use2 != 0);
  }
  return 0;
}

// Adds node i to the value at point (x, y, z), with its spacing grown by the rate c over the
// distance. Vectors are weighted by the inverse square of the distance, the metric by w alone.
int dftr3_tr_eval_gr(INT_ inode, INT_ mmet, INT_ use1, INT_ use2, INT_ nnode, const double *df,
                     const double *doff, const double *met, double c, double f, double w, double x, double y,
                     double z, const double *trv1, const double *trv2, const double *xyz)
{
  const INT_ i = inode;
  if (i < 1 || i > nnode || w <= 0.0)
    return 0;
  const double d[3] = {x - xyz[3 * i], y - xyz[3 * i + 1], z - xyz[3 * i + 2]};
  const double D = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const double Dc = doff ? D + doff[i] : D;
  // The first of several equally near nodes is kept. Node numbers start at 1, so 0 can stand for
  // no record.
  if (g_eval.near_node == 0 || Dc < g_eval.near_dist) {
    g_eval.near_node = i;
    g_eval.near_dist = Dc;
  }
  if (use1 || use2) {
    const double dfi = df[i];
    // The floor keeps the weight finite when the point lies on the node.
    const double floor = std::max(Dc, small_factor() * dfi);
    const double omega = w / (floor * floor);
    const double g = (c - 1.0) * std::max(D - f * dfi, 0.0);
    if (g_eval.ns == 0)
      clear_sum(true, true);
    for (int v = 0; v < 2; ++v) {
      if (!(v == 0 ? use1 : use2))
        continue;
      const double *t = (v == 0 ? trv1 : trv2) + 4 * static_cast<std::size_t>(i);
      const double s = std::max(t[3], 1.0);
      // The spacing dfi/s along the vector grows by g, and the stretch is recomputed from it. With
      // dfi = 1, s = 10, c = 1.2, f = 1 and D = 2, g is 0.2, the spacing goes from 0.1 to 0.3 and
      // the stretch drops to 3.33.
      const double se = std::max(dfi * s / (dfi + s * g), 1.0);
      g_eval.ssum[v] += omega * se;
      if (t[3] > 1.0) {
        const double sign = t[0] * d[0] + t[1] * d[1] + t[2] * d[2] >= 0.0 ? omega : -omega;
        for (int k = 0; k < 3; ++k)
          g_eval.dir[v][k] += sign * t[k];
      }
    }
    ++g_eval.ns;
    g_eval.ws += omega;
    return 0;
  }
  if (!mmet)
    return 0;
  double eig[3], P[9];
  if (const int status = dftr3_met_eigen(met + 6 * static_cast<std::size_t>(i), eig, P); status != 0)
    return status;
  double limit = 0.0;
  dftr3_get_min_eigval_limit(&limit);
  const double lmin = std::max(std::min({eig[0], eig[1], eig[2]}), limit);
  // The largest spacing of the metric sets the distance f * hmax within which nothing grows.
  const double hmax = 1.0 / std::sqrt(lmin);
  if (std::max(D - f * hmax, 0.0) > 1e-12) {
    if (g_eval.log_rate < 0.0 || c != g_eval.log_rate_of) {
      g_eval.log_rate = std::log(c);
      g_eval.log_rate_of = c;
    }
    for (double &l : eig) {
      // Equivalent to h + D log(c) for the spacing h = 1/sqrt(l). With l = 4, D = 3 and log(c) =
      // 0.1, grow is 1.6, l becomes 1.5625 and h goes from 0.5 to 0.8.
      const double grow = 1.0 + std::sqrt(std::max(l, 0.0)) * D * g_eval.log_rate;
      l /= grow * grow;
    }
  }
  double L[6];
  // The lower limit keeps the logarithm finite. Rebuilding the matrix from the logarithms gives
  // the log-metric directly, ready for add_log.
  for (double &l : eig)
    l = std::log(std::max(l, limit));
  dftr3_met_getmet(eig, P, L);
  add_log(L, w);
  return 0;
}

// Hands out the nearest node with its distance, 0 and 0 if there was none, and forgets it before
// the averaged values are fetched, so the record is gone even if that fetch fails.
int dftr3_tr_get_eval_gr(INT_ *inode, INT_ mmet, INT_ use1, INT_ use2, double *dist, double *met, double *map,
                         double *mapinv, double *trv1, double *trv2)
{
  *inode = g_eval.near_node;
  *dist = g_eval.near_node ? g_eval.near_dist : 0.0;
  g_eval.near_node = 0;
  g_eval.near_dist = 0.0;
  return dftr3_tr_get_eval_i(mmet, use1, use2, met, nullptr, map, mapinv, trv1, trv2);
}

int dftr3_tr_eval_gr_data(INT_ *n, double *dist)
{
  if (*n > 0) {
    g_eval.near_node = *n;
    g_eval.near_dist = *dist;
  } else if (*n == 0) {
    *n = g_eval.near_node;
    *dist = g_eval.near_dist;
  } else {
    // The distance may stay, because the next add replaces it whatever its value while the node is
    // 0.
    g_eval.near_node = 0;
  }
  return 0;
}
