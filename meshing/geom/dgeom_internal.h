// Helpers shared by the geometry-database sources; not part of the API.
#ifndef DGEOM_INTERNAL_H
#define DGEOM_INTERNAL_H

#include "dgeom.h"

namespace dgeom_detail
{

// The current record, created with the defaults when none is current.
// 0 or 101820.
int current_or_create(DGEOM_Data_Struct **data);

// Lookup by the convention of dgeom.h. On success *def points at the record.
// silent: the error channel is switched off around the search.
int lookup(INT_ idef, INT_ *index, DGEOM_Def_Struct **def, bool silent);

// A record with the creation defaults.
void init_def(DGEOM_Def_Struct *def, INT_ idef, INT_ idefc, INT_ itype);

// Releases every array of a record held by index (dgeom_def_free's body).
void free_def_data(DGEOM_Def_Struct *def, INT_ flag);

// Releases the bins, work data and dx (dgeom_def_mod's body).
void free_derived(DGEOM_Def_Struct *def);

// Frees a generated-grid array unless it is the surface array of that name.
void free_gen_array(void *gen, const void *surface);

// The generated grid becomes the surface grid itself: counts copied, arrays
// shared (not copied; free_gen_array leaves them to the surface).
void gen_is_surface(DGEOM_Def_Struct *def);

} // namespace dgeom_detail

#endif
