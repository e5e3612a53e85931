// Small helpers shared by the set-up, build, generation and driver files of
// the surface mesher: list parameter reads (empty when the table has no such
// entry) and report lines.
#ifndef MOLV4_GEOM_INTERNAL_H
#define MOLV4_GEOM_INTERNAL_H

#include "ug.h"
#include "ug_param.h"

#include <string>
#include <vector>

namespace molv4_geom
{

// An integer list of the table as a vector (empty when absent).
inline std::vector<INT_> get_int_vector(UG_Param_Struct *param, const char *name)
{
  INT_ n = 0, *values = nullptr;
  if (!param || ug_get_int_param_vector(name, &n, &values, param) != 1 || n <= 0 || !values)
    return {};
  return std::vector<INT_>(values, values + n);
}

inline std::vector<double> get_double_vector(UG_Param_Struct *param, const char *name)
{
  INT_ n = 0;
  double *values = nullptr;
  if (!param || ug_get_double_param_vector(name, &n, &values, param) != 1 || n <= 0 || !values)
    return {};
  return std::vector<double>(values, values + n);
}

inline void blank_line()
{
  ug_message(" ");
}

// Prints head followed by " %d" per id; an id is appended while the line
// stays at most 80 characters long, otherwise the line is printed and the
// next one starts with cont.
inline void wrapped_ids(const std::string &head, const std::vector<INT_> &ids, const std::string &cont)
{
  std::string line = head;
  for (INT_ id : ids) {
    const std::string item = ug_sprintf(" %d", static_cast<int>(id));
    if (line.size() + item.size() > 80) {
      ug_message(line);
      line = cont;
    }
    line += item;
  }
  ug_message(line);
}

// A definition of type itype inside a parent of type itypec is meshed in a
// generation pass: CAD faces and discrete surfaces that are not members of
// a standard composite, and standard composites.
inline bool meshed_in_pass(INT_ itype, INT_ itypec)
{
  return ((itype == 1 || itype == 2) && itypec != 3) || itype == 3;
}

// Allocation-failure report of this module's numbers.
inline int no_memory(int number)
{
  return ug_error(number, "unable to allocate required memory");
}

} // namespace molv4_geom

// Waits for every worker process of the last parallel round that has not
// been reaped yet (after the driver has released the pipes, which ends the
// workers still waiting to send).
void molv4_grid_gen_mp_reap();

#endif
