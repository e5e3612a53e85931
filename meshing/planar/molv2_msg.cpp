// Progress messages, version fields and the grid-display hook of the planar
// mesher.
//
// molv2_message is a small state machine over the message codes of the
// meshing steps: it prints the library banner once, a heading whenever the
// pass changes, a count line whenever the counts (or the pass) change, and
// the CPU time at the end of every phase.
#include "molv2_internal.h"

#include <cstring>
#include <string>

#ifndef MOLV2_COMPILE_OS
#define MOLV2_COMPILE_OS "unknown"
#endif

namespace
{

// Message state, process-wide for the life of the process: the pass of the
// last heading (999 while a run has just started or ended), whether the
// banner has been printed, and the counts of the last count line.
struct MessageState {
  INT_ Previous_Pass = 999;
  INT_ Initial_Heading_Flag = 0;
  INT_ Previous_Number_of_Nodes = 0;
  INT_ Previous_Number_of_Trias = 0;
};
MessageState g_msg;

// Display hook state, process-wide: the display case name and the driver
// slot (empty unless an embedding program registers a driver).
struct DisplayState {
  std::string gvis_Case_Name;
  MOLV2_GVIS2_Driver driver = nullptr;
};
DisplayState g_gvis;

// Every line is cut to 80 characters.
void line(const std::string &text)
{
  ug_message(text.size() > 80 ? text.substr(0, 80) : text);
}

void copy_field(char *to, const char *from)
{
  std::strncpy(to, from, 40);
  to[40] = '\0';
}

void banner()
{
  char date[41], os[41], vdate[41], number[41];
  molv2c_version(date, os, vdate, number);
  line("MOLV2    : ---------------------------------------");
  line("MOLV2    : MOLV2 LIBRARY");
  line("MOLV2    : TRIA/QUAD GRID GENERATOR");
  line(ug_sprintf("MOLV2    : Version Number %s", number));
  line(ug_sprintf("MOLV2    : Version Date   %s", vdate));
  line(ug_sprintf("MOLV2    : Compile OS     %s", os));
  line(ug_sprintf("MOLV2    : Compile Date   %s", date));
  line("MOLV2    : ---------------------------------------");
}

const char *heading(INT_ pass)
{
  switch (pass) {
  case 1:
    return nullptr; // by sub-pass, see below
  case 2:
    return "MOLV2 IG : INITIAL GRID GENERATION";
  case 3:
    return "MOLV2 GG : FIELD GRID GENERATION";
  case 4:
    return "MOLV2 QI : QUALITY IMPROVEMENT";
  case 5:
    return "MOLV2 IE : ISOLATED EDGE REMOVAL";
  default:
    return nullptr;
  }
}

// Count-line prefix of a pass and sub-pass, null for codes without one.
const char *count_prefix(INT_ pass, INT_ sub)
{
  static const char *const field[] = {
      "MOLV2 SRC:", "MOLV2 GGc:", "MOLV2 GG :", "MOLV2 GGp:", "MOLV2 GGi:", "MOLV2 GGs:", "MOLV2 GGo:"};
  switch (pass) {
  case 0:
    return "MOLV2    :";
  case 1:
    return sub == 0 ? "MOLV2 IC :" : sub == 1 ? "MOLV2 EG :" : nullptr;
  case 2:
    return "MOLV2 IG :";
  case 3:
    return sub <= 6 ? field[sub] : nullptr;
  case 4:
    return "MOLV2 QI :";
  case 5:
    return "MOLV2 IE :";
  default:
    return nullptr;
  }
}

} // namespace

extern "C" void molv2c_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number)
{
  copy_field(Compile_Date, ug_compile_date(UG_Date_Form::compiler, __DATE__, __TIME__).c_str());
  copy_field(Compile_OS, MOLV2_COMPILE_OS);
  copy_field(Version_Date, "06/11/24 @ 05:52PM");
  copy_field(Version_Number, "9.18.1");
}

void molv2_message(INT_ Code, INT_ Number_of_Faces, INT_ Number_of_Nodes)
{
  MessageState &s = g_msg;
  if (Code == -998 || Code == -999) {
    s.Previous_Pass = 999;
    s.Previous_Number_of_Nodes = s.Previous_Number_of_Trias = 0;
    ug_cpu_message("reset");
    if (Code == -999)
      s.Initial_Heading_Flag = 0;
    return;
  }

  INT_ pass, sub = 0;
  if (Code == 990) {
    s.Previous_Pass = 999;
    pass = 990;
  } else if (Code == 999) {
    s.Previous_Pass = 999;
    ug_cpu_message("reset");
    pass = 999;
  } else if (Code == 900) {
    pass = 900;
  } else if (Code >= -9 && Code <= 9) {
    pass = Code;
  } else {
    pass = Code / 10;
    sub = (Code < 0 ? -Code : Code) - 10 * (pass < 0 ? -pass : pass);
  }
  const bool new_pass = pass != s.Previous_Pass;

  if (s.Initial_Heading_Flag == 0) {
    s.Initial_Heading_Flag = 1;
    if (pass != 0)
      line(" ");
    if (pass != -1 && pass != 990)
      ug_cpu_message("");
    banner();
    if (pass == 990)
      return;
    if (pass != 0)
      ug_cpu_message("");
  }
  if (pass == 990 || pass == 999)
    return;

  if (pass == 0 && s.Previous_Pass == 999) {
    line(ug_sprintf("MOLV2    : Nodes, Faces      =%10i%10i", Number_of_Nodes, Number_of_Faces));
    return;
  }

  if (new_pass) {
    if (pass == 900) {
      line(" ");
      ug_cpu_message("MOLV2    :");
      s.Previous_Pass = 900;
      return;
    }
    ug_cpu_message("");
    line(" ");
    if (pass == -1) {
      line(ug_sprintf("MOLV2    : GRID GENERATION FOR GROUP %i", Number_of_Nodes));
      return;
    }
    if (pass == 0) {
      line("MOLV2    : DONE");
      s.Previous_Pass = 0;
      return;
    }
    const char *h = pass == 1 ? (sub == 0   ? "MOLV2 IC : INPUT DATA CHECK"
                                 : sub == 1 ? "MOLV2 EG : EDGE GRID RE-GENERATION"
                                            : nullptr)
                              : heading(pass);
    if (pass == 3 && sub > 6)
      h = nullptr;
    if (h) {
      line(h);
      line(" ");
    }
  }
  if (pass == 0 || pass == 900) {
    s.Previous_Pass = pass;
    return;
  }

  if (Number_of_Nodes != s.Previous_Number_of_Nodes || Number_of_Faces != s.Previous_Number_of_Trias ||
      new_pass) {
    const char *prefix = count_prefix(pass, sub);
    if (prefix) {
      const char *label = pass == 1 && sub == 1 ? " Nodes, Edges      =" : " Nodes, Faces      =";
      line(ug_sprintf("%s%s%10i%10i", prefix, label, Number_of_Nodes, Number_of_Faces));
    }
  }
  s.Previous_Number_of_Nodes = Number_of_Nodes;
  s.Previous_Number_of_Trias = Number_of_Faces;
  s.Previous_Pass = pass;
}

void molv2_gvis(INT_ Mode, INT_ *Display_Flag, INT_ Number_of_Trias, INT_ Number_of_Nodes,
                INT_ Number_of_Quads, INT_ *Tria_Connectivity, INT_ *Quad_Connectivity, double *Coordinates)
{
  if (!Display_Flag || *Display_Flag == 0)
    return;
  const INT_ answer = molv2_gvis2_driver(g_gvis.gvis_Case_Name.c_str(), "MOLV2", 0, Mode, 0, 0,
                                         Number_of_Nodes, Number_of_Quads, Number_of_Trias, 0, nullptr,
                                         nullptr, Quad_Connectivity, Tria_Connectivity, Coordinates, nullptr);
  *Display_Flag = answer == 0 ? 1 : answer == 2 ? 2 : 0;
}

void molv2_gvis_inl(const char *Name)
{
  g_gvis.gvis_Case_Name = Name ? std::string(Name).substr(0, 1023) : std::string();
}

INT_ molv2_gvis2_driver(const char *Case_Name, const char *Program_Name, INT_ i1, INT_ Mode, INT_ i3, INT_ i4,
                        INT_ Number_of_Nodes, INT_ Number_of_Quads, INT_ Number_of_Trias, INT_ i8, INT_ *a1,
                        INT_ *a2, INT_ *Quad_Connectivity, INT_ *Tria_Connectivity, double *Coordinates,
                        double *a6)
{
  if (!g_gvis.driver)
    return -1;
  return g_gvis.driver(Case_Name, Program_Name, i1, Mode, i3, i4, Number_of_Nodes, Number_of_Quads,
                       Number_of_Trias, i8, a1, a2, Quad_Connectivity, Tria_Connectivity, Coordinates, a6);
}

INT_ molv2_gvis2_driver_check()
{
  return g_gvis.driver ? 1 : 0;
}

void molv2_register_gvis2_driver(MOLV2_GVIS2_Driver Driver)
{
  g_gvis.driver = Driver;
}
