// Banner, task headings and count lines of the boundary-layer mesher, and its
// version fields.
//
// kibo3_message is a small state machine over pass codes: the banner once
// (and again after a failure re-arms it with -999), a heading when the pass
// changes, a count line when the counts or the pass change.
#include "kibo3.h"

#include <cstdlib>
#include <cstring>
#include <string>

#ifndef KIBO3_COMPILE_OS
#define KIBO3_COMPILE_OS "unknown"
#endif

namespace
{

// Message state, process-wide for the life of the process: whether the
// banner is due before the next output, the pass of the last heading or
// count line (999: none since a reset) and the counts of the last count line.
struct Kibo3_Message_State {
  INT_ initial_heading_flag = 1;
  INT_ previous_pass = 999;
  INT_ previous_number_of_nodes = 0;
  INT_ previous_number_of_tets = 0;
};
Kibo3_Message_State kibo3_msg_state;

void kibo3_copy_field(char *to, const char *from)
{
  std::strncpy(to, from, 40);
  to[40] = '\0';
}

constexpr const char *kibo3_dashes = "KIBO3    : ---------------------------------------";

void kibo3_banner()
{
  char date[41], os[41], vdate[41], number[41];
  kibo3_version(date, os, vdate, number);
  ug_message(kibo3_dashes);
  ug_message("KIBO3    : KIBO3 LIBRARY");
  ug_message("KIBO3    : BOUNDARY-LAYER (BL)");
  ug_message("KIBO3    : STRUCTURED-LAYER (SL)");
  ug_message("KIBO3    : SPECIFIED NORMAL SPACING (SNS)");
  ug_message("KIBO3    : TETRAHEDRAL/PENTAHEDRAL GRID GENERATOR");
  ug_message(ug_sprintf("KIBO3    : Version Number %s", number));
  ug_message(ug_sprintf("KIBO3    : Version Date   %s", vdate));
  ug_message(ug_sprintf("KIBO3    : Compile OS     %s", os));
  ug_message(ug_sprintf("KIBO3    : Compile Date   %s", date));
  ug_message(kibo3_dashes);
}

const char *kibo3_heading(INT_ pass)
{
  switch (pass) {
  case 1:
    return "KIBO3 BLC: BL BOUNDARY CONDITIONS CHECK";
  case 2:
    return "KIBO3 BLG: BL NODE GENERATION";
  case 3:
    return "KIBO3 BLM: BL VOLUME GRID MERGE";
  case 4:
    return "KIBO3 BLS: BL SURF GRID GENERATION";
  default:
    return nullptr;
  }
}

} // namespace

void kibo3_version(char *Compile_Date, char *Compile_OS, char *Version_Date, char *Version_Number)
{
  kibo3_copy_field(Compile_Date, ug_compile_date(UG_Date_Form::version, __DATE__, __TIME__).c_str());
  kibo3_copy_field(Compile_OS, KIBO3_COMPILE_OS);
  kibo3_copy_field(Version_Date, "12/15/26 @ 08:00AM");
  kibo3_copy_field(Version_Number, "9.34.2");
}

void kibo3_message(INT_ pass, INT_ count2, INT_ count1)
{
  Kibo3_Message_State &s = kibo3_msg_state;
  if (pass == -999) {
    s.initial_heading_flag = 1;
    return;
  }
  if (pass == -998) {
    s.previous_pass = 999;
    s.previous_number_of_nodes = s.previous_number_of_tets = 0;
    ug_cpu_message("reset");
    return;
  }
  if (pass == 999) {
    s.previous_pass = 999;
    ug_cpu_message("reset");
  } else if (pass == 990) {
    s.previous_pass = 999;
    ug_cpu_message("");
  }
  const bool changed = s.previous_pass != pass;

  if (s.initial_heading_flag == 1) {
    s.initial_heading_flag = 0;
    if (pass != 0) {
      ug_message(" ");
      ug_cpu_message("");
    }
    kibo3_banner();
    if (pass != 0)
      ug_cpu_message("");
  }
  if (pass == 990 || pass == 999)
    return;

  if (pass == 0 && s.previous_pass == 999) {
    ug_message(ug_sprintf("KIBO3    : Nodes, Elements   =%10i%10i", count1, count2));
    ug_message(kibo3_dashes);
    return;
  }

  if (changed) {
    if (pass != 900)
      ug_cpu_message("");
    ug_message(" ");
    if (pass == 900)
      ug_cpu_message("KIBO3    :");
    else if (pass == 0)
      ug_message("KIBO3    : DONE");
    else if (const char *heading = kibo3_heading(pass))
      ug_message(heading);
    if (pass != 0 && pass != 900)
      ug_message(" ");
  }
  if (pass != 0 && pass != 900) {
    if (count1 != s.previous_number_of_nodes || count2 != s.previous_number_of_tets || changed) {
      std::string line;
      switch (pass) {
      case 1:
        line = ug_sprintf("KIBO3 BLC: Nodes, Elements   =%10i%10i", count1, count2);
        break;
      case 2:
        line = ug_sprintf("KIBO3 BLG: Nodes, Layer      =%10i%10i", count1, count2);
        break;
      case 3:
        line = count2 < 0 ? ug_sprintf("WARNING  : Elements w/Vol<tol=          %10i", -count2)
                          : ug_sprintf("KIBO3 BLM: Nodes, Elements   =%10i%10i", count1, count2);
        break;
      case 4:
        line = ug_sprintf("KIBO3 BLS: Nodes, Faces      =%10i%10i", count1, count2);
        break;
      default:
        break;
      }
      if (!line.empty())
        ug_message(line.substr(0, 80));
    }
    s.previous_number_of_nodes = count1;
    s.previous_number_of_tets = count2;
  }
  s.previous_pass = pass;
}
