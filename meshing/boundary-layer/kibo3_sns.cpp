// Specified normal spacing: the surface of every node, and the spacing
// groups of SNS with the surfaces that use them (SNS_IDs).
#include "kibo3_internal.h"
#include "ru3_bsurf.h"

#include <algorithm>

// Gives each node first a surface id and then replaces it by the position of that id in idlist,
// the index kibo3_set_sns uses for its groups.
void kibo3_idminb(INT_ nbface, INT_ nids, INT_ nnode, const INT_ *ibcibf, const INT_ *idibf,
                  const INT_ *idlist, INT_ *idnode, const INT_ *inibf)
{
  std::fill(idnode, idnode + nnode + 1, 0);
  for (INT_ f = 1; f <= nbface; ++f)
    for (INT_ k = 0; k < 3; ++k)
      idnode[inibf[3 * f + k]] = idibf[f];
  // This second pass lets BL generating surfaces win at nodes they share with others, whatever the
  // face order.
  for (INT_ f = 1; f <= nbface; ++f)
    if (ru3_gbc_is_bl_gen(ibcibf[f]))
      for (INT_ k = 0; k < 3; ++k)
        idnode[inibf[3 * f + k]] = idibf[f];
  for (INT_ i = 1; i <= nnode; ++i) {
    // An id missing from the list falls back to the last position.
    INT_ at = nids;
    for (INT_ k = 1; k <= nids; ++k) {
      if (idlist[k] == idnode[i]) {
        at = k;
        break;
      }
    }
    idnode[i] = at;
  }
}

int kibo3_set_sns(INT_ mbl, INT_ mirror, INT_ nids, INT_ nnode, const INT_ *idlist, const INT_ *idnode,
                  INT_ **igsns, INT_ *isns0, INT_ *nsns, double tc, const double *df, double **sns,
                  UG_Param_Struct *param)
{
  if (mbl != -1)
    return 0;
  INT_ error = 0;
  ug_free(*igsns);
  *igsns = ug_alloc_array<INT_>(&error, ug_entries(static_cast<std::int64_t>(nids) + 1));
  if (error || !*igsns) {
    *igsns = nullptr;
    return ug_error(100714, "unable to allocate required memory");
  }
  INT_ *group = *igsns;
  INT_ n = 0;
  double *values = nullptr;
  if (ug_get_double_param_vector("SNS", &n, &values, param) != 1 || n <= 0 || !values)
    return ug_error(717, "error getting specified normal spacing data from parameter structure");
  *sns = values;
  INT_ ni = 0, *ids = nullptr;
  // Without SNS_IDs there is one group, used by all surfaces.
  if (ug_get_int_param_vector("SNS_IDs", &ni, &ids, param) != 1 || !ids)
    ni = 0;
  INT_ groups = 1;
  if (ni > 0) {
    INT_ at = 0;
    groups = 0;
    // SNS_IDs is a run of counts, each followed by that many ids: 2 5 6 1 8 means groups {5, 6}
    // and {8}, with at going 0, 3, 5. A negative or overlong count leaves at different from ni.
    while (at < ni && ids[at] >= 0) {
      at += ids[at] + 1;
      ++groups;
    }
    if (at != ni)
      return ug_error(718, "error setting specified normal spacing data");
  }
  INT_ zeros = 0;
  for (INT_ k = 0; k < n; ++k)
    zeros += values[k] == 0.0 ? 1 : 0;
  if (zeros != groups)
    return ug_error(709, "error setting specified normal spacing data");
  // Surfaces that SNS_IDs does not name stay in group 0.
  std::fill(group, group + nids + 1, 0);
  std::fill(isns0, isns0 + groups, 0);
  std::fill(nsns, nsns + groups, 0);
  if (ni > 0) {
    INT_ j = 0;
    for (INT_ at = 0; at < ni; at += ids[at] + 1, ++j)
      for (INT_ k = 1; k <= ids[at]; ++k)
        for (INT_ p = 1; p <= nids; ++p)
          if (idlist[p] == ids[at + k])
            group[p] = j;
  }
  // Copies groups from the lower half of the ids to the upper: ids 1 to 6 give h = 3, so 4 takes
  // the group of 1.
  if (mirror && nids > 0) {
    const INT_ d = idlist[1], e = idlist[nids];
    const INT_ h = (e - d + 1) / 2;
    for (INT_ p = 1; p <= nids; ++p) {
      if (idlist[p] > e - h)
        continue;
      for (INT_ q = 1; q <= nids; ++q)
        if (idlist[q] == idlist[p] + h)
          group[q] = group[p];
    }
  }
  // Each group runs from its leading 0 to the entry before the next 0.
  INT_ g = 0;
  isns0[0] = 0;
  for (INT_ k = 1; k < n; ++k) {
    if (values[k] == 0.0) {
      // Values 0 0.1 0.3 0 0.2 give starts 0 and 3 and lengths 3 and 2.
      nsns[g] = k - isns0[g];
      ++g;
      isns0[g] = k;
    }
  }
  nsns[g] = n - isns0[g];
  // A group needs a layer beside its surface: a lone 0 gives no spacing.
  for (g = 0; g < groups; ++g)
    if (nsns[g] < 2)
      return ug_error(707, "error setting specified normal spacing data");
  for (INT_ i = 1; i <= nnode; ++i) {
    if (idnode[i] <= 0)
      continue;
    g = group[idnode[i]];
    // Each step must reach tc times the node's df: 0.01 and 0.5 ask for 0.005. The negated test
    // also rejects NaN.
    for (INT_ k = isns0[g] + 1; k < isns0[g] + nsns[g]; ++k)
      if (!(values[k] - values[k - 1] >= tc * df[i]))
        return ug_error(707, "error setting specified normal spacing data");
  }
  return 0;
}
