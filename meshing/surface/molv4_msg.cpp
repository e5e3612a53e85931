// Banner, phase headings and progress lines of the surface mesher, and its
// version fields.
//
// molv4_message is a small state machine over the message codes of the
// generation stages (code = 10 * phase + sub-phase): it prints the banner
// once per process, a heading whenever the phase changes and a progress line
// whenever the counts (or the phase) change.
#include "molv4.h"

#include <cstring>

#ifndef MOLV4_COMPILE_OS
#define MOLV4_COMPILE_OS "unknown"
#endif

namespace
{

// Message state, process-wide for the life of the process (forked workers
// have their own copy): whether the banner is still due, the phase of the
// previous call (999: none since a reset) and the counts of the last
// progress line.
struct MessageState {
  bool heading_due = true;
  INT_ previous_phase = 999;
  INT_ previous_nodes = -1;
  INT_ previous_faces = -1;
};
MessageState g_msg;

void copy_field(char *to, const char *from)
{
  std::strncpy(to, from, 40);
  to[40] = '\0';
}

void banner()
{
  char date[41], os[41], vdate[41], number[41];
  molv4_version(date, os, vdate, number);
  ug_message("MOLV4    : ---------------------------------------");
  ug_message("MOLV4    : MOLV4 LIBRARY");
  ug_message("MOLV4    : TRIA/QUAD SURFACE GRID GENERATOR");
  ug_message(ug_sprintf("MOLV4    : Version Number %s", number));
  ug_message(ug_sprintf("MOLV4    : Version Date   %s", vdate));
  ug_message(ug_sprintf("MOLV4    : Compile OS     %s", os));
  ug_message(ug_sprintf("MOLV4    : Compile Date   %s", date));
  ug_message("MOLV4    : ---------------------------------------");
}

const char *heading(INT_ phase, INT_ sub)
{
  switch (phase) {
  case 1:
    return "MOLV4 MAP: UV-MAPPING GENERATION";
  case 2:
    return sub == 1 ? "MOLV4 IG : INITIAL BACKGROUND GRID GENERATION" : "MOLV4 IG : INITIAL GRID GENERATION";
  case 3:
    return "MOLV4 GG : ISOTROPIC FIELD GRID GENERATION";
  case 4:
    return "MOLV4 QI : QUALITY IMPROVEMENT";
  case 5:
    return "MOLV4 IE : ISOLATED EDGE REMOVAL";
  case 0:
    return "MOLV4    : DONE";
  default:
    return nullptr;
  }
}

void progress(INT_ phase, INT_ sub, INT_ faces, INT_ nodes)
{
  const char *counts = "Nodes, Faces      =%10i%10i";
  std::string prefix;
  switch (phase) {
  case 1:
    if (faces < 0) {
      ug_message("MOLV4 MAP: Projected Plane UV-Mapping Used");
      return;
    }
    if (nodes < 0)
      ug_message(ug_sprintf("MOLV4 MAP: Iterations,  Try  =%10i%10i", faces, -nodes));
    else
      ug_message(ug_sprintf("MOLV4 MAP: Iterations, Pass  =%10i%10i", faces, nodes));
    return;
  case 2:
    prefix = sub == 1 ? "MOLV4 IBG: " : "MOLV4 IG : ";
    break;
  case 3: {
    static const char *const field[] = {"MOLV4 SRC: ", "MOLV4 GGc: ", "MOLV4 GG : ", "MOLV4 GGp: ",
                                        "MOLV4 GGi: ", "MOLV4 GGs: ", "MOLV4 GGo: "};
    if (sub == 2 && faces < 0) {
      ug_message(ug_sprintf("RESTART  : Nodes, Faces      =%10i%10i", nodes, -faces));
      return;
    }
    prefix = sub >= 0 && sub <= 6 ? field[sub] : "MOLV4 GG : ";
    break;
  }
  case 4:
    prefix = "MOLV4 QI : ";
    break;
  case 5:
    prefix = "MOLV4 IE : ";
    break;
  default:
    return;
  }
  ug_message(ug_sprintf((prefix + counts).c_str(), nodes, faces));
}

} // namespace

extern "C" void molv4_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number)
{
  copy_field(Compile_Date, ug_compile_date(UG_Date_Form::compiler, __DATE__, __TIME__).c_str());
  copy_field(Compile_OS, MOLV4_COMPILE_OS);
  copy_field(Version_Date, "07/19/24 @ 07:04PM");
  copy_field(Version_Number, "11.5.15");
}

void molv4_message(INT_ Code, INT_ Number_of_Faces, INT_ Number_of_Nodes)
{
  MessageState &s = g_msg;
  if (Code == -999 || Code == -998) {
    if (Code == -999)
      s.heading_due = true;
    s.previous_phase = 999;
    s.previous_nodes = s.previous_faces = -1;
    ug_cpu_message("reset");
    return;
  }

  INT_ phase = Code, sub = 0;
  if (Code == 999) {
    s.previous_phase = 999;
    ug_cpu_message("reset");
  } else if (Code == 990) {
    s.previous_phase = 999;
  } else if (Code != 900 && (Code >= 10 || Code <= -10)) {
    phase = Code / 10;
    sub = (Code < 0 ? -Code : Code) - 10 * (phase < 0 ? -phase : phase);
  }
  const bool new_phase = phase != s.previous_phase;

  if (s.heading_due) {
    s.heading_due = false;
    const bool timed = phase != 0 && phase != 990;
    if (phase != 0)
      ug_message(" ");
    if (timed)
      ug_cpu_message("");
    banner();
    if (timed)
      ug_cpu_message("");
  }
  if (phase == 990 || phase == 999)
    return;

  if (phase == 0 && s.previous_phase == 999) {
    ug_message(ug_sprintf("MOLV4    : Nodes, Faces      =%10i%10i", Number_of_Nodes, Number_of_Faces));
    return;
  }

  if (new_phase) {
    if (phase != 900)
      ug_cpu_message("");
    ug_message(" ");
    if (phase == 900)
      ug_cpu_message("MOLV4    :");
    else if (const char *h = heading(phase, sub))
      ug_message(h);
    if (phase != 0 && phase != 900)
      ug_message(" ");
  }

  if (phase != 0 && phase != 900) {
    if (Number_of_Nodes != s.previous_nodes || Number_of_Faces != s.previous_faces || phase == 1 || new_phase)
      progress(phase, sub, Number_of_Faces, Number_of_Nodes);
    s.previous_nodes = Number_of_Nodes;
    s.previous_faces = Number_of_Faces;
  }
  s.previous_phase = phase;
}
