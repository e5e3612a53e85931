#pragma once
// Small helpers shared by the grid-geometry files of the solver
// (kadu_geom.cpp and the files beside it that kadu_geom.h declares).

#include <string>

namespace kadu_geom_detail
{

// An integer for a message, after one blank.
inline std::string num(int v)
{
  return " " + std::to_string(v);
}

// z component of the cross product of (ax, ay) and (bx, by).
inline double cross(double ax, double ay, double bx, double by)
{
  return ax * by - ay * bx;
}

} // namespace kadu_geom_detail
