// Banner, phase headings, count lines and CPU lines of the volume mesher, and
// its version fields.
//
// molv3_message is a small state machine over pass codes (10 * pass + step):
// the banner once per run that prints anything, a heading when the pass
// changes, a count line when the counts or the pass change. The background
// and group headings (passes -1 and -2) leave the state alone, so they are
// printed on every such call.
#include "molv3_internal.h"

#include <cstdlib>
#include <cstring>

#ifndef MOLV3_COMPILE_OS
#define MOLV3_COMPILE_OS "unknown"
#endif

namespace
{

// Message state, process-wide for the life of the process (a forked worker
// has its own copy): whether the banner is due before the next output, the
// pass of the last heading or count line (999: none since a reset) and the
// counts of the last count line.
struct Molv3MessageState {
  INT_ initial_heading = 1;
  INT_ previous_pass = 999;
  INT_ previous_nodes = 0;
  INT_ previous_tets = 0;
};
Molv3MessageState g_molv3_msg;

void molv3_copy_field(char *to, const char *from)
{
  std::strncpy(to, from, 40);
  to[40] = '\0';
}

void molv3_banner()
{
  char date[41], os[41], vdate[41], number[41];
  molv3_version(date, os, vdate, number);
  ug_message("MOLV3    : ---------------------------------------");
  ug_message("MOLV3    : MOLV3 LIBRARY");
  ug_message("MOLV3    : TETRAHEDRAL GRID GENERATOR");
  ug_message(ug_sprintf("MOLV3    : Version Number %s", number));
  ug_message(ug_sprintf("MOLV3    : Version Date   %s", vdate));
  ug_message(ug_sprintf("MOLV3    : Compile OS     %s", os));
  ug_message(ug_sprintf("MOLV3    : Compile Date   %s", date));
  ug_message("MOLV3    : ---------------------------------------");
}

const char *molv3_heading(INT_ pass)
{
  switch (pass) {
  case 1:
    return "MOLV3 IC : INPUT SURFACE GRID CHECK";
  case 2:
    return "MOLV3 IG : INITIAL VOLUME GRID GENERATION";
  case 3:
    return "MOLV3 SG : SOURCE NODE GRID GENERATION";
  case 4:
    return "MOLV3 GG : ISOTROPIC VOLUME GRID GENERATION";
  case 5:
    return "MOLV3 QI : QUALITY IMPROVEMENT";
  case 6:
    return "MOLV3 QRG: QUALITY GRID RE-GENERATION";
  default:
    return nullptr;
  }
}

// Prefix of the count line of a pass and step ("" for none).
const char *molv3_count_prefix(INT_ pass, INT_ step)
{
  static const char *const field[] = {
      "MOLV3 GGc:", "MOLV3 GG :", "MOLV3 GGp:", "MOLV3 GGi:", "MOLV3 GGs:", "MOLV3 GGo:", "MOLV3 GGd:"};
  switch (pass) {
  case 1:
    return "MOLV3 IC :";
  case 2:
  case 3:
    if (step == 2)
      return pass == 2 ? "MOLV3 IGb:" : "MOLV3 SGb:";
    if (step == 1 || step == 3 || step == 4)
      return pass == 2 ? "MOLV3 IG :" : "MOLV3 SG :";
    return "";
  case 4:
    return step >= 1 && step <= 7 ? field[step - 1] : "";
  case 5:
    return "MOLV3 QI :";
  case 6:
    return "MOLV3 QRG:";
  default:
    return "";
  }
}

} // namespace

extern "C" void molv3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number)
{
  molv3_copy_field(Compile_Date, ug_compile_date(UG_Date_Form::version, __DATE__, __TIME__).c_str());
  molv3_copy_field(Compile_OS, MOLV3_COMPILE_OS);
  molv3_copy_field(Version_Date, "10/31/23 @ 06:31PM");
  molv3_copy_field(Version_Number, "16.32.50");
}

void molv3_message(INT_ Code, INT_ Number_of_Elements, INT_ Number_of_Nodes)
{
  Molv3MessageState &s = g_molv3_msg;
  if (Code == -999) {
    s.initial_heading = 1;
    return;
  }
  if (Code == -998) {
    s.previous_pass = 999;
    s.previous_nodes = s.previous_tets = 0;
    ug_cpu_message("reset");
    return;
  }

  INT_ pass = Code, step = 0;
  if (Code == 999) {
    s.previous_pass = 999;
    ug_cpu_message("reset");
  } else if (Code == 990) {
    s.previous_pass = 999;
  } else if (Code != 900 && (Code >= 10 || Code <= -10)) {
    pass = Code / 10;
    step = Code % 10;
  }
  const bool new_pass = pass != s.previous_pass;

  if (s.initial_heading == 1) {
    s.initial_heading = 0;
    if (pass != 0)
      ug_message(" ");
    const bool cpu = pass > 0 && pass != 990;
    if (cpu)
      ug_cpu_message("");
    molv3_banner();
    if (cpu)
      ug_cpu_message("");
  }
  if (pass == 990 || pass == 999)
    return;

  if (pass == 0 && s.previous_pass == 999) {
    ug_message(ug_sprintf("MOLV3    : Nodes, Elements   =%10i%10i", Number_of_Nodes, Number_of_Elements));
    return;
  }

  if (new_pass) {
    if (pass != 900)
      ug_cpu_message("");
    ug_message(" ");
    if (pass == -1) {
      ug_message(Number_of_Nodes == 1
                     ? std::string("MOLV3    : BACKGROUND AND SEARCH GRID GENERATION")
                     : ug_sprintf("MOLV3    : SEARCH GRID GENERATION FOR BODY %i", Number_of_Nodes));
      return;
    }
    if (pass == -2) {
      ug_message(ug_sprintf("MOLV3    : GRID GENERATION FOR GROUP %i", Number_of_Nodes));
      return;
    }
    if (pass == 900)
      ug_cpu_message("MOLV3    :");
    else if (pass == 0)
      ug_message("MOLV3    : DONE");
    else if (const char *heading = molv3_heading(pass)) {
      ug_message(heading);
      ug_message(" ");
    }
  }
  if (pass == 0 || pass == 900) {
    s.previous_pass = pass;
    return;
  }

  if (Number_of_Nodes != s.previous_nodes || Number_of_Elements != s.previous_tets || new_pass) {
    if ((pass == 5 || pass == 6) && Number_of_Elements < 0)
      ug_message(ug_sprintf("WARNING  : Elements w/Vol<tol=          %10i", -Number_of_Elements));
    else if (const char *prefix = molv3_count_prefix(pass, step); *prefix)
      ug_message(ug_sprintf("%s Nodes, Elements   =%10i%10i", prefix, Number_of_Nodes, Number_of_Elements));
  }
  s.previous_nodes = Number_of_Nodes;
  s.previous_tets = Number_of_Elements;
  s.previous_pass = pass;
}
