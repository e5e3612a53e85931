// Gluing of composite definitions.
//
// A composite (type 3) or a glue-only composite (type 4) is filled by
// concatenating the surfaces of its members, recording for every face the
// member and the member's own face number, and then merging the nodes that
// the members share along their common boundaries. The merge looks only at
// the first node of every boundary edge of the concatenated surface (the
// candidates): each candidate gets a tolerance length of a quarter of each
// boundary edge at it, candidates are binned in an oct-tree widened by those
// lengths, and a candidate glues every other candidate that lies within a
// fraction of its length in every coordinate (the glue tolerance first,
// then a quarter when some candidate stayed alone whose member's boundary
// does not close on itself there).
//
// The composite is rebuilt from scratch on every call. Its previous surface
// is held aside until the new one is complete, and put back if anything
// fails, so that a failed call leaves the composite as it was.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "dgeom.h"
#include "dgeom_eval.h"
#include "dgeom_internal.h"
#include "ru3_surf.h"

namespace
{

using dgeom_detail::lookup;

std::size_t n1(INT_ n)
{
  return static_cast<std::size_t>(n > 0 ? n : 0) + 1;
}

bool transparent(INT_ ibc)
{
  const INT_ a = std::abs(ibc);
  return ibc == 3 || ibc == 4 || a == 5 || a == 6 || a == 105 || a == 106;
}

// Grid boundary-condition flag of every face of a composite, from its
// members (consecutive faces usually share one: search only on a change).
int member_ibc(const DGEOM_Def_Struct *def, INT_ *ibc)
{
  INT_ last_id = 0, last_ibc = 0;
  ibc[0] = 0;
  for (INT_ f = 1; f <= def->nbface; ++f) {
    const INT_ id = def->idefibf ? def->idefibf[f] : def->idef;
    if (f == 1 || id != last_id) {
      INT_ m = -1;
      DGEOM_Def_Struct *member;
      if (int status = lookup(id, &m, &member, false))
        return status;
      last_id = id;
      last_ibc = member->ibc;
    }
    ibc[f] = last_ibc;
  }
  return 0;
}

// Moves a record's data out into *saved and leaves the record empty (as a
// release would), its identity and settings kept.
void detach(DGEOM_Def_Struct *def, DGEOM_Def_Struct *saved)
{
  *saved = *def;
  DGEOM_Def_Struct blank;
  dgeom_detail::init_def(&blank, def->idef, def->idefc, def->itype);
  // Identity and settings stay with the record.
  blank.eff = def->eff;
  blank.geom = def->geom;
  blank.ibc = def->ibc;
  blank.icmp = def->icmp;
  blank.irf = def->irf;
  blank.jdef = def->jdef;
  blank.mier = def->mier;
  blank.uvmod_dir = def->uvmod_dir;
  blank.m_uv_type = def->m_uv_type;
  blank.mquad = def->mquad;
  for (int k = 0; k < 4; ++k)
    blank.uv_corners[k] = def->uv_corners[k];
  blank.zone = def->zone;
  blank.cpu_time = def->cpu_time;
  for (int k = 0; k < 3; ++k) {
    blank.max_x[k] = def->max_x[k];
    blank.min_x[k] = def->min_x[k];
    blank.uvmod_c[k] = def->uvmod_c[k];
  }
  blank.erw = def->erw;
  blank.sf = def->sf;
  for (int k = 0; k < 12; ++k)
    blank.proj_uv[k] = def->proj_uv[k];
  for (int k = 0; k < 4; ++k)
    blank.uvmm[k] = def->uvmm[k];
  blank.uvmod_scale = def->uvmod_scale;
  blank.uvmod_sector = def->uvmod_sector;
  *def = blank;
}

// The surface a member contributes: its own for the given type, else its
// generated grid.
struct Member_Grid {
  INT_ nbedge, nbface, nnode;
  const INT_ *idibe, *inibe, *inibf, *idibf;
  const double *u, *x;
};

Member_Grid member_grid(const DGEOM_Def_Struct *m, INT_ own_type)
{
  if (m->itype == own_type)
    return {m->nbedge, m->nbface, m->nnode, m->idibe, m->inibe, m->inibf, m->idibf, m->u, m->x};
  return {m->nbedge_gen, m->nbface_gen, m->nnode_gen, m->idibe_gen, m->inibe_gen,
          m->inibf_gen,  m->idibf_gen,  m->u_gen,     m->x_gen};
}

// After the first pass, a candidate left alone whose boundary edges all
// meet an edge running the other way between the same glued nodes needs no
// partner: the member's boundary closes on itself there (the end of a seam
// at a degenerate edge: the pole of a sphere, the apex of a cone). Such a
// candidate is marked -1 so that the second pass, whose wider reach is
// meant for boundaries that did not quite meet, neither glues it nor is
// run for it: with a quarter of an edge's length it would join, say, the
// poles of a sphere and of a hollow round it closer than that, two bodies
// at one node. The marks go back to 0 after the passes. False when out of
// memory.
bool set_aside_closed(INT_ nnode, INT_ nb, const INT_ *inibe, const INT_ *cand, const INT_ *cand_of_node,
                      INT_ *m)
{
  bool any = false;
  for (INT_ k = 1; k <= nb && !any; ++k)
    any = m[k] == 0;
  if (!any)
    return true;
  // The glued node of each boundary node: its candidate's seeker's.
  auto glued = [&](INT_ n) {
    const INT_ k = cand_of_node[n];
    return k != 0 && m[k] > 0 ? cand[m[k]] : n;
  };
  try {
    std::vector<std::pair<INT_, INT_>> edges(static_cast<std::size_t>(nb));
    for (INT_ e = 1; e <= nb; ++e)
      edges[static_cast<std::size_t>(e - 1)] = {glued(inibe[2 * e]), glued(inibe[2 * e + 1])};
    std::vector<std::pair<INT_, INT_>> sorted = edges;
    std::sort(sorted.begin(), sorted.end());
    // The nodes at an unmatched boundary edge (its own end nodes).
    std::vector<char> open(n1(nnode), 0);
    for (INT_ e = 1; e <= nb; ++e) {
      const auto &[a, b] = edges[static_cast<std::size_t>(e - 1)];
      if (a != b && std::binary_search(sorted.begin(), sorted.end(), std::make_pair(b, a)))
        continue;
      open[static_cast<std::size_t>(inibe[2 * e])] = 1;
      open[static_cast<std::size_t>(inibe[2 * e + 1])] = 1;
    }
    for (INT_ k = 1; k <= nb; ++k)
      if (m[k] == 0 && !open[static_cast<std::size_t>(cand[k])])
        m[k] = -1;
  } catch (const std::bad_alloc &) {
    return false;
  }
  return true;
}

// Renumbers the nodes of a glue-only composite so that the nodes of its
// boundary edges come first, each group in ascending order.
int boundary_nodes_first(DGEOM_Def_Struct *def)
{
  const INT_ nnode = def->nnode;
  INT_ err = 0;
  ug_unique_ptr<INT_> on_edge(static_cast<INT_ *>(ug_calloc(&err, n1(nnode), sizeof(INT_))));
  ug_unique_ptr<INT_> map(ug_alloc_array<INT_>(&err, n1(nnode)));
  ug_unique_ptr<double> u(ug_alloc_array<double>(&err, 2 * n1(nnode)));
  ug_unique_ptr<double> x(ug_alloc_array<double>(&err, 3 * n1(nnode)));
  if (err)
    return ug_error(101827, "unable to allocate required memory");
  for (INT_ e = 1; e <= def->nbedge; ++e)
    for (int k = 0; k < 2; ++k)
      on_edge.get()[def->inibe[2 * e + k]] = 1;
  INT_ next = 0;
  for (int pass = 1; pass >= 0; --pass)
    for (INT_ n = 1; n <= nnode; ++n)
      if (on_edge.get()[n] == pass)
        map.get()[n] = ++next;
  for (INT_ n = 1; n <= nnode; ++n) {
    const INT_ m = map.get()[n];
    for (int c = 0; c < 2; ++c)
      u.get()[2 * m + c] = def->u[2 * n + c];
    for (int c = 0; c < 3; ++c)
      x.get()[3 * m + c] = def->x[3 * n + c];
  }
  ug_copy_double(2, 2 * nnode + 1, u.get(), def->u);
  ug_copy_double(3, 3 * nnode + 2, x.get(), def->x);
  for (INT_ e = 1; e <= def->nbedge; ++e)
    for (int k = 0; k < 2; ++k)
      def->inibe[2 * e + k] = map.get()[def->inibe[2 * e + k]];
  for (INT_ f = 1; f <= def->nbface; ++f)
    for (int k = 0; k < 3; ++k)
      def->inibf[3 * f + k] = map.get()[def->inibf[3 * f + k]];
  return 0;
}

// Of each pair of edges with ids v and -v on the same two nodes in the same
// direction, the one with -v is turned around.
void reverse_opposite_edges(DGEOM_Def_Struct *def)
{
  if (!def->idibe)
    return;
  for (INT_ e = 1; e <= def->nbedge; ++e) {
    const INT_ v = def->idibe[e];
    if (v <= 0)
      continue;
    for (INT_ g = 1; g <= def->nbedge; ++g) {
      if (def->idibe[g] != -v)
        continue;
      INT_ *a = &def->inibe[2 * e], *b = &def->inibe[2 * g];
      if (a[0] == b[0] && a[1] == b[1])
        std::swap(b[0], b[1]);
    }
  }
}

int fill_and_glue(INT_ glue_transparent, INT_ idefc, INT_ index, INT_ check_mode, INT_ message_flag,
                  INT_ *nfree, INT_ zone)
{
  DGEOM_Data_Struct *data = dgeom_get_data_struct();
  const INT_ itype = data->def[index].itype;
  const INT_ want_status = itype == DGEOM_COMPOSITE ? 0 : 2;
  const INT_ own_type = itype == DGEOM_COMPOSITE ? DGEOM_DISCRETE : DGEOM_CAD;

  auto is_member = [&](const DGEOM_Def_Struct &m) {
    return m.idefc == idefc && m.idef != m.idefc && m.status == want_status && (zone < 0 || m.zone == zone);
  };
  INT_ nbedge = 0, nbface = 0, nnode = 0;
  for (INT_ i = 0; i < data->ndef; ++i)
    if (is_member(data->def[i])) {
      const Member_Grid g = member_grid(&data->def[i], own_type);
      nbedge += g.nbedge;
      nbface += g.nbface;
      nnode += g.nnode;
    }

  INT_ idx = index;
  INT_ *idibe = nullptr, *inibe = nullptr, *inibf = nullptr, *idibf = nullptr;
  double *u = nullptr, *x = nullptr;
  if (int status =
          dgeom_def_reset(idefc, &idx, nbedge, nbface, nnode, &idibe, &inibe, &inibf, &idibf, &u, &x))
    return status;
  INT_ *idefibf, *jbfibf;
  if (int status = dgeom_def_get_idefibf(idefc, &idx, &idefibf, &jbfibf))
    return status;
  DGEOM_Def_Struct *def = &data->def[index];

  INT_ nn = 0, ne = 0, nf = 0, max_id = 0;
  for (INT_ i = 0; i < data->ndef; ++i) {
    const DGEOM_Def_Struct &m = data->def[i];
    if (!is_member(m))
      continue;
    if (message_flag && itype == DGEOM_COMPOSITE)
      ug_message(
          ug_sprintf("DGEOM    : Add surface definition %i to composite definition %i", m.idef, idefc));
    const Member_Grid g = member_grid(&m, own_type);
    for (INT_ k = 1; k <= g.nnode; ++k) {
      for (int c = 0; c < 2; ++c)
        def->u[2 * (nn + k) + c] = g.u ? g.u[2 * k + c] : 0.0;
      for (int c = 0; c < 3; ++c)
        def->x[3 * (nn + k) + c] = g.x[3 * k + c];
    }
    for (INT_ k = 1; k <= g.nbedge; ++k) {
      def->idibe[ne + k] = g.idibe ? g.idibe[k] : 0;
      def->inibe[2 * (ne + k)] = g.inibe[2 * k] + nn;
      def->inibe[2 * (ne + k) + 1] = g.inibe[2 * k + 1] + nn;
    }
    const INT_ offset = max_id;
    for (INT_ k = 1; k <= g.nbface; ++k) {
      const INT_ f = nf + k;
      def->idefibf[f] = m.idef;
      def->jbfibf[f] = k;
      for (int c = 0; c < 3; ++c)
        def->inibf[3 * f + c] = g.inibf[3 * k + c] + nn;
      const INT_ id = g.idibf ? g.idibf[k] : 0;
      def->idibf[f] = id == 0 ? 0 : id + offset;
      if (def->idibf[f] > max_id)
        max_id = def->idibf[f];
    }
    nn += g.nnode;
    ne += g.nbedge;
    nf += g.nbface;
  }

  if (message_flag)
    ug_message(ug_sprintf("DGEOM    : Glue composite surface definition %i", idefc));
  if (int status = dgeom_glue_comp(idefc, glue_transparent, check_mode, message_flag, nfree))
    return status;
  if (itype == DGEOM_COMPOSITE)
    return 0;

  def = &data->def[index];
  if (int status = boundary_nodes_first(def))
    return status;
  reverse_opposite_edges(def);
  def->status = 2;
  dgeom_detail::free_derived(def);
  if (message_flag) {
    ug_message(
        ug_sprintf("DGEOM    : Nodes,Faces,BEdges=%10i%10i%10i", def->nnode, def->nbface, def->nbedge));
    if (*nfree > 0) {
      ug_message("");
      ug_message(ug_sprintf("---------> WARNING - %i FREE BOUNDARY EDGES FOUND <---------", *nfree));
    }
  }
  return 0;
}

} // namespace

int dgeom_add_and_glue_comp(INT_ glue_transparent, INT_ idefc, INT_ check_mode, INT_ message_flag,
                            INT_ *nfree, INT_ zone)
{
  *nfree = 0;
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idefc, &index, &def, false))
    return status;
  if (def->itype != DGEOM_COMPOSITE && def->itype != DGEOM_GLUE_ONLY)
    return ug_error(1802, "definition must be a composite");
  if (message_flag) {
    ug_message("");
    if (def->itype == DGEOM_GLUE_ONLY)
      ug_message(ug_sprintf("DGEOM    : Add surface definitions to composite definition %i", idefc));
  }
  DGEOM_Def_Struct saved;
  detach(def, &saved);
  const int status = fill_and_glue(glue_transparent, idefc, index, check_mode, message_flag, nfree, zone);
  def = &dgeom_get_data_struct()->def[index];
  if (status) {
    // Back to the surface the composite had before the call.
    dgeom_detail::free_def_data(def, 1);
    *def = saved;
    return status;
  }
  dgeom_detail::free_def_data(&saved, 1);
  return 0;
}

int dgeom_glue_comp(INT_ idefc, INT_ glue_transparent, INT_ check_mode, INT_ message_flag, INT_ *nfree)
{
  *nfree = 0;
  INT_ index = -1;
  DGEOM_Def_Struct *def;
  if (int status = lookup(idefc, &index, &def, false))
    return status;
  if (def->itype != DGEOM_COMPOSITE && def->itype != DGEOM_GLUE_ONLY)
    return 0;
  if (def->nbface < 1 || def->nnode < 1)
    return 0;
  INT_ nb, *ibfibe, *ibfibf, *ibfin, *inibe_work, *ibfin_index;
  if (int status =
          dgeom_def_get_work(idefc, &index, &nb, &ibfibe, &ibfibf, &ibfin, &inibe_work, &ibfin_index))
    return status;
  def = &dgeom_get_def_struct()[index];
  const INT_ nnode = def->nnode;
  const INT_ nbface = def->nbface;

  INT_ err = 0;
  ug_unique_ptr<INT_> ibc(ug_alloc_array<INT_>(&err, n1(nbface)));
  ug_unique_ptr<INT_> node_map(ug_alloc_array<INT_>(&err, n1(nnode)));
  ug_unique_ptr<INT_> cand_of_node(static_cast<INT_ *>(ug_calloc(&err, n1(nnode), sizeof(INT_))));
  ug_unique_ptr<INT_> cand(ug_alloc_array<INT_>(&err, n1(nb)));
  ug_unique_ptr<INT_> mark(static_cast<INT_ *>(ug_calloc(&err, n1(nb), sizeof(INT_))));
  ug_unique_ptr<INT_> transp(ug_alloc_array<INT_>(&err, n1(nb)));
  ug_unique_ptr<double> len(ug_alloc_array<double>(&err, n1(nb)));
  ug_unique_ptr<double> cxyz(ug_alloc_array<double>(&err, 3 * n1(nb)));
  if (err)
    return ug_error(101806, "unable to allocate required memory");
  if (int status = member_ibc(def, ibc.get()))
    return status;

  INT_ *node = node_map.get();
  for (INT_ n = 0; n <= nnode; ++n)
    node[n] = n;

  if (nb > 0) {
    // Candidates: the first node of every boundary edge, by edge.
    for (INT_ k = 1; k <= nb; ++k) {
      const INT_ a = inibe_work[2 * k];
      cand.get()[k] = a;
      cand_of_node.get()[a] = k;
      transp.get()[k] = transparent(ibc.get()[ibfibe[k]]) ? 1 : 0;
      len.get()[k] = 0.0;
      for (int c = 0; c < 3; ++c)
        cxyz.get()[3 * k + c] = def->x[3 * a + c];
    }
    for (INT_ k = 1; k <= nb; ++k) {
      const INT_ a = inibe_work[2 * k], b = inibe_work[2 * k + 1];
      double d2 = 0.0;
      for (int c = 0; c < 3; ++c)
        d2 += (def->x[3 * b + c] - def->x[3 * a + c]) * (def->x[3 * b + c] - def->x[3 * a + c]);
      const double q = 0.25 * std::sqrt(d2);
      len.get()[k] += q;
      if (const INT_ kb = cand_of_node.get()[b])
        len.get()[kb] += q;
    }

    INT_ node_limit, node_limit_min;
    double size_factor;
    dgeom_get_otb_params(&node_limit, &node_limit_min, &size_factor);
    OTB_Struct *otb_raw = nullptr;
    if (int status = otb_create(message_flag, nb, node_limit, len.get(), cxyz.get(), &otb_raw, size_factor))
      return status;
    std::unique_ptr<OTB_Struct, void (*)(OTB_Struct *)> otb(otb_raw, otb_free);

    INT_ *m = mark.get();
    auto takes_part = [&](INT_ k) { return m[k] == 0 && (glue_transparent || !transp.get()[k]); };
    const double glue_tol = dgeom_get_glue_tol();
    for (int pass = 1; pass <= 2; ++pass) {
      const double f = pass == 1 ? glue_tol : 0.25;
      for (INT_ i = 1; i <= nb; ++i) {
        if (!takes_part(i))
          continue;
        const double *p = &cxyz.get()[3 * i];
        const double tol = f * len.get()[i];
        INT_ count = 0;
        otb_srch(2, 1, &count, otb.get(), 1.0, len.get()[i], p[0], p[1], p[2]);
        for (INT_ b = 0; b < count; ++b) {
          INT_ first, last;
          otb_leaf_range(otb.get(), otb->ibin_found[b], &first, &last);
          for (INT_ q = first; q < last; ++q) {
            const INT_ j = otb->inode_bin[q];
            if (j == i || !takes_part(j))
              continue;
            const double *o = &cxyz.get()[3 * j];
            if (std::fabs(o[0] - p[0]) <= tol && std::fabs(o[1] - p[1]) <= tol &&
                std::fabs(o[2] - p[2]) <= tol) {
              m[j] = i;
              m[i] = i;
            }
          }
        }
      }
      if (pass == 1 && !set_aside_closed(nnode, nb, inibe_work, cand.get(), cand_of_node.get(), m))
        return ug_error(101806, "unable to allocate required memory");
      bool alone = false;
      for (INT_ k = 1; k <= nb && !alone; ++k)
        alone = takes_part(k);
      if (!alone)
        break;
    }
    for (INT_ k = 1; k <= nb; ++k)
      if (m[k] < 0)
        m[k] = 0;
    // Every glued candidate goes to its seeker's node, also one that comes
    // before its seeker (it searched first and missed, with a shorter
    // length): leaving it would split the pair into a crack.
    for (INT_ k = 1; k <= nb; ++k)
      if (m[k] != 0 && m[k] != k)
        node[cand.get()[k]] = cand.get()[m[k]];
  }

  // Apply the map, then drop the merged nodes and close the numbering.
  for (INT_ e = 1; e <= def->nbedge; ++e)
    for (int k = 0; k < 2; ++k)
      def->inibe[2 * e + k] = node[def->inibe[2 * e + k]];
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k)
      def->inibf[3 * f + k] = node[def->inibf[3 * f + k]];
  INT_ kept = 0;
  for (INT_ n = 1; n <= nnode; ++n) {
    if (node[n] != n) {
      node[n] = 0;
      continue;
    }
    ++kept;
    node[n] = kept;
    for (int c = 0; c < 2; ++c)
      def->u[2 * kept + c] = def->u[2 * n + c];
    for (int c = 0; c < 3; ++c)
      def->x[3 * kept + c] = def->x[3 * n + c];
  }
  for (INT_ e = 1; e <= def->nbedge; ++e)
    for (int k = 0; k < 2; ++k)
      def->inibe[2 * e + k] = node[def->inibe[2 * e + k]];
  for (INT_ f = 1; f <= nbface; ++f)
    for (int k = 0; k < 3; ++k)
      def->inibf[3 * f + k] = node[def->inibf[3 * f + k]];
  if (int status = dgeom_def_mod_nnode(idefc, &index, kept))
    return status;
  def = &dgeom_get_def_struct()[index];

  // The check gets a copy of the flags: it may mark open pieces transparent.
  ug_unique_ptr<INT_> check_bc(ug_alloc_array<INT_>(&err, n1(nbface)));
  if (err)
    return ug_error(101806, "unable to allocate required memory");
  ug_copy_int(0, nbface, ibc.get(), check_bc.get());
  INT_ nobj = 0, *nbrs = nullptr, *obj = nullptr;
  const int status = ru3_chkbsurf2(message_flag, 1, check_mode, 1, 1, nbface, &nobj, kept, check_bc.get(),
                                   &nbrs, &obj, def->inibf, def->x);
  if (nbrs)
    for (INT_ f = 1; f <= nbface; ++f)
      if (!transparent(ibc.get()[f]))
        for (int k = 0; k < 3; ++k)
          if (nbrs[3 * f + k] == 0)
            ++*nfree;
  ug_free(nbrs);
  ug_free(obj);
  return status;
}
