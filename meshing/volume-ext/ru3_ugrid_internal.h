// Pieces shared by the UGRID format and its front ends.
#ifndef RU3_UGRID_INTERNAL_H
#define RU3_UGRID_INTERNAL_H

// Reports the family's error line without a number, "*** ERROR : <text> ***",
// which the UGRID and MESH readers and writers use for their own failures
// before the caller's numbered line.
void ru3_ugrid_error_line(const char *text);

#endif
