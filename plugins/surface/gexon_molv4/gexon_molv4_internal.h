// Helpers shared by the adaptor's sources: the error lines, the body that
// holds a global number, kernel-side arrays.
#ifndef GEXON_MOLV4_INTERNAL_H
#define GEXON_MOLV4_INTERNAL_H

#include "gexon_molv4.h"

#include <memory>

// "*** GEXON ERROR n : text ***" (a kernel call failed); returns n.
int gexon_error(int number, const char *text);
// "*** ERROR n : unable to allocate required memory ***"; returns n.
int gexon_alloc_error(int number);
// "*** GEXON ERROR n ***" with a kernel status; returns the status.
int gexon_kernel_status(int status);
// "*** GEXON ERROR n IN call ***" for a failed kernel call; returns the status.
int gexon_kernel_fail(int status, const char *call);

// The active body whose offset range holds global number n (offsets of
// nbody + 1 entries), -1 when none does.
int gexon_body_of(const INT_ *offset, INT_ nbody, INT_ n);

// A face or edge number of the record (evaluators refuse others).
inline bool gexon_face_ok(const gexon_data_struct *rec, INT_ iface)
{
  return rec && rec->face_list && iface >= 1 && iface <= rec->nface;
}
inline bool gexon_edge_ok(const gexon_data_struct *rec, INT_ iedge)
{
  return rec && rec->edge_list && iedge >= 1 && iedge <= rec->nedge;
}

// Class of a body (25, or 35 for an effective body); negative kernel status.
int gexon_body_class(ego body);

// Kernel-side array released with GX_free.
struct GexonFree {
  void operator()(void *p) const noexcept { GX_free(p); }
};
template <class T> using gexon_unique_ptr = std::unique_ptr<T, GexonFree>;

// Topology of one object, children and senses kernel-owned.
struct GexonTopo {
  int oclass = 0, mtype = 0, nchild = 0;
  double limits[4] = {0, 0, 0, 0};
  ego *children = nullptr;
  int *senses = nullptr;
};
inline int gexon_topology(ego object, GexonTopo &t)
{
  ego geom = nullptr;
  return GX_getTopology(object, &geom, &t.oclass, &t.mtype, t.limits, &t.nchild, &t.children, &t.senses);
}

// Builds the object lists and offset arrays of the record over its active
// bodies (counts summed into nface, nedge, nloop, nnode). With a message
// prefix ("" or "FarField ") bodies are described from body first_report on.
// error_topo is reported when a query fails, error_list when the second pass
// fails.
int gexon_build_lists(gexon_data_struct *rec, INT_ message_flag, const char *prefix, INT_ first_report,
                      int error_topo, int error_list);

// Records a context opened by the adaptor (file reading), which clean-up
// with flag 1 may close.
void gexon_note_opened_context(ego context);

// Valid grid boundary-condition code; transparent; boundary-layer generating.
bool gexon_gbc_valid(INT_ code);
bool gexon_gbc_transparent(INT_ code);
bool gexon_gbc_bl(INT_ code);

#endif
