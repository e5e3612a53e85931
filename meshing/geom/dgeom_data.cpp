// The geometry-database record: creation, the current-record pointer, plain
// settings, edge scale factors and edge point data, and the release of a
// record's contents.
#include <cmath>

#include "dgeom.h"
#include "dgeom_internal.h"

namespace
{

// Process-wide state of the database: the current record. It lives from the
// first creating call (or dgeom_data_inl) until dgeom_data_free with a mode
// of 0 or more; a multi-zone caller swaps it with dgeom_reset_data_struct
// and owns the records that are not current. A forked worker has its copy.
struct DGEOM_Process_State {
  // A plain pointer: assigning it releases nothing, so code that replaces it must know who keeps
  // the old record.
  DGEOM_Data_Struct *dgeom_data_struct_ptr = nullptr;
};
DGEOM_Process_State dgeom_state;

// The glue tolerance of a fresh record, also what the getter answers when
// no record exists yet (callers ask for it before any geometry is loaded).
constexpr double dgeom_default_glue_tol = 1.0e-4;

// Also used on raw memory from ug_malloc, so the whole record is assigned first and the settings
// afterwards. A new field whose starting value differs from the structure's default has to be set
// here, which also makes it visible to view.
void init_data(DGEOM_Data_Struct *d)
{
  *d = DGEOM_Data_Struct{};
  d->geom_status = 0;
  d->glue_tol = dgeom_default_glue_tol;
  d->otb_node_limit = 100;
  d->otb_node_limit_min = 10;
  d->otb_size_factor = 1.0;
  d->search_mode = 2;
  d->search_area_tol = 1.0e-12;
  d->search_bnd_rtol = 0.1;
  d->zone = -1;
}

// Current record or null; for the setters that report a missing record.
DGEOM_Data_Struct *cur()
{
  return dgeom_state.dgeom_data_struct_ptr;
}

// The current record, or a fresh record's settings when none exists yet: the
// getters answer what a new record would hold instead of reading through null.
const DGEOM_Data_Struct &view()
{
  // Built once at the first call and not changed afterwards, so asking for a setting does not
  // create a record.
  static const DGEOM_Data_Struct fresh = [] {
    DGEOM_Data_Struct d;
    init_data(&d);
    return d;
  }();
  // The reference may point into the current record, so it is meant for immediate reading and must
  // not be kept across a free or a swap.
  const DGEOM_Data_Struct *d = cur();
  return d ? *d : fresh;
}

// The edge records, created once from nedge.
int ensure_edges(DGEOM_Data_Struct **data)
{
  if (int status = dgeom_detail::current_or_create(data))
    return status;
  DGEOM_Data_Struct *d = *data;
  // Existing records are kept even if nedge has changed since they were made, which is why users
  // of the array must check nedge_alloc.
  if (d->edge)
    return 0;
  // A negative count is treated as 0. Edges count from 1, so nedge = 3 gives records 0 to 3, with
  // record 0 unused.
  const INT_ n = d->nedge > 0 ? d->nedge : 0;
  INT_ err = 0;
  auto *edge = ug_alloc_array<DGEOM_Edge_Struct>(&err, static_cast<std::size_t>(n) + 1);
  if (err || !edge)
    return ug_error(101826, "unable to allocate required memory");
  // The three array pointers must start as null, because dgeom_set_edge_data and free_edge_data
  // pass them to ug_free without looking at the set flag.
  for (INT_ k = 0; k <= n; ++k)
    edge[k] = DGEOM_Edge_Struct{k, 0, 0, nullptr, nullptr, nullptr};
  d->edge = edge;
  // The allocated size is held apart from nedge, which dgeom_set_nedge and dgeom_alloc_esf can
  // change without touching these records.
  d->nedge_alloc = n;
  return 0;
}

// Releases the scale factors and the edge records together and sets both counts to 0, so that the
// next use sizes the arrays afresh.
void free_edge_data(DGEOM_Data_Struct *d)
{
  ug_free(d->esf);
  d->esf = nullptr;
  if (d->edge) {
    // Runs to the allocated count and not to nedge, or arrays would be lost after nedge was
    // lowered. Record 0 can be skipped, since dgeom_set_edge_data refuses edge 0.
    for (INT_ k = 1; k <= d->nedge_alloc; ++k) {
      ug_free(d->edge[k].arclen);
      ug_free(d->edge[k].t);
      ug_free(d->edge[k].x);
    }
    ug_free(d->edge);
  }
  d->edge = nullptr;
  d->nedge_alloc = 0;
  d->nedge = 0;
}

// Every definition released and forgotten, with the counters that describe
// them.
void release_definitions(DGEOM_Data_Struct *d)
{
  (void)dgeom_def_free_all();
  // The call above works on the current record, so d must be that record; both callers see to it.
  d->def = nullptr;
  d->ncmp = 0;
  d->ncomposite = 0;
  d->ndef = 0;
  d->ndefd = 0;
}

} // namespace

namespace dgeom_detail
{

// Gives the current record and makes one if there is none. On failure *data is null, so a caller
// need not have set it beforehand.
int current_or_create(DGEOM_Data_Struct **data)
{
  if (!dgeom_state.dgeom_data_struct_ptr) {
    if (int status = dgeom_data_inl()) {
      *data = nullptr;
      return status;
    }
  }
  *data = dgeom_state.dgeom_data_struct_ptr;
  return 0;
}

} // namespace dgeom_detail

// Makes a fresh record the current one. The previous record is not released, so a caller with
// several zones must have kept its address. When memory runs out the previous record stays
// current.
int dgeom_data_inl()
{
  INT_ err = 0;
  auto *d = static_cast<DGEOM_Data_Struct *>(ug_malloc(&err, sizeof(DGEOM_Data_Struct)));
  if (err || !d)
    return ug_error(101820, "unable to allocate required memory");
  init_data(d);
  dgeom_state.dgeom_data_struct_ptr = d;
  return 0;
}

// Does not create a record: null is a normal answer that callers have to handle.
DGEOM_Data_Struct *dgeom_get_data_struct()
{
  return dgeom_state.dgeom_data_struct_ptr;
}

// Switches records without freeing or copying. With null there is no current record, and the next
// setter creates one.
void dgeom_reset_data_struct(DGEOM_Data_Struct *data)
{
  dgeom_state.dgeom_data_struct_ptr = data;
}

// The address is good until the array is replaced or grown; dgeom_def_set may do that, so take it
// again afterwards.
DGEOM_Def_Struct *dgeom_get_def_struct()
{
  return cur() ? cur()->def : nullptr;
}

// ndefd is the allocated number of records, not the number in use. The former array is not freed
// here: dgeom_def_set passes the reallocated one, and dgeom_def_free_all has released it before
// calling.
int dgeom_set_def_struct(INT_ ndefd, DGEOM_Def_Struct *def)
{
  DGEOM_Data_Struct *d;
  if (int status = dgeom_detail::current_or_create(&d))
    return status;
  d->ndefd = ndefd;
  d->def = def;
  return 0;
}

// Setter of one field, creating the record first.
#define DGEOM_SETTER(name, type, field)                                                                      \
  int name(type value)                                                                                       \
  {                                                                                                          \
    DGEOM_Data_Struct *d;                                                                                    \
    if (int status = dgeom_detail::current_or_create(&d))                                                    \
      return status;                                                                                         \
    d->field = value;                                                                                        \
    return 0;                                                                                                \
  }

// These setters store the value and do nothing else. In particular dgeom_set_nedge resizes neither
// the edge records nor the scale factors.
DGEOM_SETTER(dgeom_set_glue_tol, double, glue_tol)
DGEOM_SETTER(dgeom_set_ncmp, INT_, ncmp)
DGEOM_SETTER(dgeom_set_ncomposite, INT_, ncomposite)
DGEOM_SETTER(dgeom_set_ndef, INT_, ndef)
DGEOM_SETTER(dgeom_set_ndefd, INT_, ndefd)
DGEOM_SETTER(dgeom_set_nedge, INT_, nedge)
DGEOM_SETTER(dgeom_set_nzone, INT_, nzone)
DGEOM_SETTER(dgeom_set_zone, INT_, zone)
DGEOM_SETTER(dgeom_set_ext_cad_data, void *, ext_cad_data)
#undef DGEOM_SETTER

double dgeom_get_glue_tol()
{
  return view().glue_tol;
}
INT_ dgeom_get_ncmp()
{
  return view().ncmp;
}
INT_ dgeom_get_ncomposite()
{
  return view().ncomposite;
}
INT_ dgeom_get_ndef()
{
  return cur() ? cur()->ndef : 0;
}
INT_ dgeom_get_ndefd()
{
  return view().ndefd;
}
INT_ dgeom_get_nedge()
{
  return cur() ? cur()->nedge : 0;
}
INT_ dgeom_get_nzone()
{
  return cur() ? cur()->nzone : 0;
}
// Without a record the answer is 0, while a fresh record holds -1.
INT_ dgeom_get_zone()
{
  return cur() ? cur()->zone : 0;
}
void *dgeom_get_ext_cad_data()
{
  return cur() ? cur()->ext_cad_data : nullptr;
}
INT_ dgeom_get_geom_status()
{
  return view().geom_status;
}

void dgeom_get_otb_params(INT_ *node_limit, INT_ *node_limit_min, double *size_factor)
{
  // Works before any record exists and then answers 100, 10 and 1.0.
  const DGEOM_Data_Struct &d = view();
  *node_limit = d.otb_node_limit;
  *node_limit_min = d.otb_node_limit_min;
  *size_factor = d.otb_size_factor;
}

int dgeom_set_otb_params(INT_ node_limit, INT_ node_limit_min, double size_factor)
{
  DGEOM_Data_Struct *d;
  if (int status = dgeom_detail::current_or_create(&d))
    return status;
  d->otb_node_limit = node_limit;
  d->otb_node_limit_min = node_limit_min;
  d->otb_size_factor = size_factor;
  return 0;
}

void dgeom_get_search_tol(INT_ *mode, double *area_tol, double *bnd_rtol)
{
  const DGEOM_Data_Struct &d = view();
  *mode = d.search_mode;
  *area_tol = d.search_area_tol;
  *bnd_rtol = d.search_bnd_rtol;
}

// The values are stored as given and reach ug2_srch unchanged at the next walk.
int dgeom_set_search_tol(INT_ mode, double area_tol, double bnd_rtol)
{
  DGEOM_Data_Struct *d;
  if (int status = dgeom_detail::current_or_create(&d))
    return status;
  d->search_mode = mode;
  d->search_area_tol = area_tol;
  d->search_bnd_rtol = bnd_rtol;
  return 0;
}

int dgeom_set_geom_status(INT_ geom_status)
{
  DGEOM_Data_Struct *d;
  if (int status = dgeom_detail::current_or_create(&d))
    return status;
  // The definitions are released only on the step from 1 to 0 or below. A call with 0 while the
  // status is already 0 leaves them in place.
  if (geom_status <= 0 && d->geom_status == 1)
    release_definitions(d);
  // Reduced to 0 or 1, so that the comparison with 1 above works whatever positive value was
  // passed.
  d->geom_status = geom_status > 0 ? 1 : 0;
  return 0;
}

// Releases the record's contents by mode. Definitions and edge data go in each mode. Mode -2 keeps
// the disc_ arrays, -1 releases disc_ibcibf and disc_id_list, and -3 releases the other three
// disc_ arrays too. Negative modes keep the record with its settings; 0 or more releases the
// record itself, with 1 first releasing the same arrays as -3.
int dgeom_data_free(INT_ mode)
{
  DGEOM_Data_Struct *d = cur();
  if (!d)
    return 0;
  d->geom_status = 0;
  // Has to come while the record is still current, because the definitions are reached through the
  // current-record pointer.
  release_definitions(d);
  if (mode == 1 || mode == -3) {
    ug_free(d->disc_idibf);
    ug_free(d->disc_inibf);
    ug_free(d->disc_x);
    d->disc_idibf = nullptr;
    d->disc_inibf = nullptr;
    d->disc_x = nullptr;
    d->disc_nbface = 0;
    d->disc_nnode = 0;
  }
  if (mode != -2) {
    ug_free(d->disc_ibcibf);
    ug_free(d->disc_id_list);
    d->disc_ibcibf = nullptr;
    d->disc_id_list = nullptr;
    d->disc_ibcibf_set = 0;
    d->disc_nid = 0;
  }
  free_edge_data(d);
  if (mode >= 0) {
    ug_free(d);
    // Cleared at once, so that later getters answer defaults and later setters create a new
    // record.
    dgeom_state.dgeom_data_struct_ptr = nullptr;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Edge scale factors
// ---------------------------------------------------------------------------

int dgeom_alloc_esf(INT_ n)
{
  // Unlike the plain setters, this does not create a record when there is none.
  DGEOM_Data_Struct *d = cur();
  if (!d)
    return ug_error(1847, "DGEOM data structure is not set");
  if (n < 0)
    n = 0;
  INT_ err = 0;
  double *esf = ug_realloc_array<double>(&err, d->esf, static_cast<std::size_t>(n) + 1);
  if (err || !esf)
    return ug_error(101823, "unable to allocate required memory");
  // Entries beyond the old count start at the neutral factor 1.0 and earlier ones keep their
  // value: growing from 3 to 5 edges sets entries 4 and 5. The old nedge is needed here, so it is
  // updated afterwards.
  for (INT_ k = (d->esf ? d->nedge : 0) + 1; k <= n; ++k)
    esf[k] = 1.0;
  esf[0] = 1.0;
  d->esf = esf;
  d->nedge = n;
  return 0;
}

// An edge number outside 1 to nedge gets the neutral factor 1.0 without an error. A missing record
// or array is an error and leaves *esf unchanged.
int dgeom_get_esf(INT_ iedge, double *esf)
{
  const DGEOM_Data_Struct *d = cur();
  if (!d)
    return ug_error(1850, "DGEOM data structure is not set");
  if (!d->esf)
    return ug_error(1851, "DGEOM data structure edge scale factor is not set");
  *esf = (iedge >= 1 && iedge <= d->nedge) ? d->esf[iedge] : 1.0;
  return 0;
}

// An edge number outside 1 to nedge is ignored and still returns 0, so the status does not tell
// whether a factor was stored.
int dgeom_set_esf(INT_ iedge, double esf)
{
  DGEOM_Data_Struct *d = cur();
  if (!d)
    return ug_error(1848, "DGEOM data structure is not set");
  if (!d->esf)
    return ug_error(1849, "DGEOM data structure edge scale factor is not set");
  if (iedge >= 1 && iedge <= d->nedge)
    d->esf[iedge] = esf;
  return 0;
}

// ---------------------------------------------------------------------------
// Edge point data
// ---------------------------------------------------------------------------

int dgeom_set_edge_struct()
{
  // The edge count has to be set before this call, because the records are sized once and do not
  // follow later changes of nedge.
  DGEOM_Data_Struct *d;
  return ensure_edges(&d);
}

// Stores copies of an edge's points and computes their running length. Points count from 1: t
// starts at t[1] and the coordinates at x[3]. The caller keeps its arrays.
int dgeom_set_edge_data(INT_ iedge, INT_ n, const double *t, const double *x)
{
  DGEOM_Data_Struct *d;
  if (int status = ensure_edges(&d))
    return status;
  // The records were sized by nedge when they were made; an edge beyond
  // them (or beyond nedge) has no record to store into.
  if (iedge < 1 || iedge > d->nedge_alloc || iedge > d->nedge || n < 0)
    return 0;
  DGEOM_Edge_Struct &e = d->edge[iedge];
  // The first data stored for an edge stay: a second call returns 0 and changes nothing until
  // dgeom_unset_edge_data clears the flag.
  if (e.set == 1)
    return 0;
  // After an unset the old arrays are still attached, and this is where they are released.
  ug_free(e.arclen);
  ug_free(e.t);
  ug_free(e.x);
  // The record is emptied before the allocations, so that a failure below leaves null pointers and
  // no points rather than released addresses.
  e.arclen = e.t = e.x = nullptr;
  e.npt = 0;
  INT_ err = 0;
  const std::size_t m = static_cast<std::size_t>(n) + 1;
  // The arrays are held by owning pointers until all three exist; if one allocation fails, the
  // others are released on return.
  ug_unique_ptr<double> arclen(ug_alloc_array<double>(&err, m));
  ug_unique_ptr<double> tt(ug_alloc_array<double>(&err, m));
  ug_unique_ptr<double> xx(ug_alloc_array<double>(&err, 3 * m));
  if (err)
    return ug_error(101828, "unable to allocate required memory");
  double *a = arclen.get(), *tp = tt.get(), *xp = xx.get();
  a[0] = tp[0] = 0.0;
  xp[0] = xp[1] = xp[2] = 0.0;
  for (INT_ k = 1; k <= n; ++k) {
    tp[k] = t[k];
    for (int c = 0; c < 3; ++c)
      xp[3 * k + c] = x[3 * k + c];
    // The first point has no predecessor and starts the length at 0. Each later one adds the
    // straight distance from the point before: (0,0,0), (3,4,0), (3,4,2) give 0, 5, 7.
    if (k == 1) {
      a[k] = 0.0;
    } else {
      const double dx = xp[3 * k] - xp[3 * k - 3];
      const double dy = xp[3 * k + 1] - xp[3 * k - 2];
      const double dz = xp[3 * k + 2] - xp[3 * k - 1];
      a[k] = a[k - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
    }
  }
  // Ownership passes to the record once nothing can fail any more, and the set flag comes last.
  e.arclen = arclen.release();
  e.t = tt.release();
  e.x = xx.release();
  e.npt = n;
  e.set = 1;
  return 0;
}

// Clears the flags but keeps the arrays, so old data stay readable until dgeom_set_edge_data
// replaces them.
int dgeom_unset_edge_data()
{
  DGEOM_Data_Struct *d;
  if (int status = ensure_edges(&d))
    return status;
  // Bounded by both counts, as nedge may have grown or shrunk since the records were made.
  for (INT_ k = 1; k <= d->nedge_alloc && k <= d->nedge; ++k)
    d->edge[k].set = 0;
  return 0;
}

// Hands out the record's own arrays, not copies. They stay valid until the edge is stored again
// after an unset or the edge data are released.
void dgeom_get_edge_data(INT_ iedge, INT_ *npt, double **arclen, double **t, double **x)
{
  *npt = 0;
  *arclen = *t = *x = nullptr;
  const DGEOM_Data_Struct *d = cur();
  // An unknown edge or a missing record is not an error: the caller sees 0 points and null
  // pointers, set just above.
  if (!d || !d->edge || iedge < 1 || iedge > d->nedge_alloc)
    return;
  const DGEOM_Edge_Struct &e = d->edge[iedge];
  *npt = e.npt;
  *arclen = e.arclen;
  *t = e.t;
  *x = e.x;
}
