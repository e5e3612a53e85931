// Links between the service layer's own files; not for use outside meshing/ug.
#ifndef UG_INTERNAL_H
#define UG_INTERNAL_H

#include <cstdio>

// Async-signal-safe: removes the temporary directory this layer created (its
// files are unlinked as they are made, with signals held off meanwhile).
void ug_tmp_signal_cleanup();

// Descriptor of the open log file for the signal handler (-1 when none).
int ug_log_descriptor();

// Releases a registry entry of a temporary file by index, closing its stream
// when it is open; used by ug_fclose.
void ug_tmp_release_entry(int index);

#endif
