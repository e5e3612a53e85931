// Checks pre-analysis makes before anything is meshed: the boundary-layer
// values against what a grid of the model's size can carry, the option
// words of Mesh_Gen_Input_String (out-of-range values the parameter tables
// clamp are named), the output grid's name and whether its form can hold
// the grid the run will make; and, for post-analysis, the node counts of a
// MultiDomain run read back.
#include "molv3_Interface_internal.h"

#include "du_de.h"
#include "molv3.h"
#include "ug_param.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace
{

#define MOLV3_STATUS(ctx, st) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 0)
#define MOLV3_STATUS_MSG(ctx, st, ...) aim_status(ctx, st, "molv3AIM", __LINE__, __func__, 1, __VA_ARGS__)
#define MOLV3_ERROR(ctx, ...) aim_message(ctx, AIM_ERROR, 0, "molv3AIM", __LINE__, __func__, __VA_ARGS__)

// The smallest boundary-layer length a grid carries, as a fraction of the
// model's largest extent: below it the layers' nodes fall within the
// rounding of the coordinates.
constexpr double molv3_bl_min_fraction = 1e-12;

// Room a writer needs beyond the output grid's name within one path
// component: its temporary name's ".XXXXXX.part" and the longer suffixes of
// the companion files of the multi-file forms.
constexpr size_t molv3_name_room = 20;

// Owns an argument vector and the parameter set made from it.
struct CheckArgs {
  INT_ argc = 0;
  char **argv = nullptr;
  UG_Param_Struct *param = nullptr;
  ~CheckArgs()
  {
    ug_free_argv(argv);
    ug_free_param(param);
  }
};

// A number that is the whole text.
bool molv3_number(const std::string &text, double *value)
{
  if (text.empty())
    return false;
  char *end = nullptr;
  errno = 0;
  *value = std::strtod(text.c_str(), &end);
  return end && *end == '\0';
}

// One line for each word of the option string whose value lies outside
// the range of its (scalar) parameter, which the tables then clamp.
void note_clamped_words(const char *text, UG_Param_Struct *param)
{
  std::vector<std::string> words;
  const std::string_view all = text;
  for (size_t start = all.find_first_not_of(' '); start != std::string_view::npos;) {
    size_t end = all.find(' ', start);
    if (end == std::string_view::npos)
      end = all.size();
    words.emplace_back(all.substr(start, end - start));
    start = all.find_first_not_of(' ', end);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    std::string name = words[i], value;
    const size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.erase(eq);
    } else if (i + 1 < words.size()) {
      value = words[i + 1];
    }
    double given = 0.0;
    if (name.empty() || name.find('@') != std::string::npos || !molv3_number(value, &given))
      continue;
    INT_ ivalue = 0;
    double dvalue = 0.0;
    const INT_ ii = ug_get_int_param_(name.c_str(), &ivalue, param);
    const INT_ id = ii >= 0 ? -1 : ug_get_double_param_(name.c_str(), &dvalue, param);
    double lo = 0.0, hi = 0.0, used = 0.0;
    std::string canonical;
    if (ii >= 0) {
      lo = param->Int_Param_Min[ii], hi = param->Int_Param_Max[ii], used = ivalue;
      canonical = param->Int_Param_Name[ii];
    } else if (id >= 0) {
      lo = param->Double_Param_Min[id], hi = param->Double_Param_Max[id], used = dvalue;
      canonical = param->Double_Param_Name[id];
    } else {
      continue;
    }
    if (!(lo < hi) || (given >= lo && given <= hi))
      continue;
    std::printf("molv3AIM: Mesh_Gen_Input_String word '%s%s%s' is outside the range %.15g to %.15g of %s: "
                "%s = %.15g is used\n",
                name.c_str(), eq != std::string::npos ? "=" : " ", value.c_str(), lo, hi, canonical.c_str(),
                canonical.c_str(), used);
  }
}

// The output grid's name: its length, its type, and whether that form
// holds the run's grid (boundary layers, a hexahedral core).
int check_output_grid(void *aimInfo, const std::string &path, bool layers, bool core)
{
  const std::string name = std::filesystem::path(path).filename().string();
  if (name.size() + molv3_name_room > NAME_MAX || path.size() + molv3_name_room >= PATH_MAX) {
    MOLV3_ERROR(aimInfo, "Output_Grid_File_Name '%s' is too long: %zu characters, at most %zu", name.c_str(),
                name.size(), static_cast<size_t>(NAME_MAX) - molv3_name_room);
    return AIM_STRINGERR;
  }
  std::string file = path, caseName, compression, format, mode, type;
  INT_ code = 0, fileFormat = 0, fileMode = 0, flag = 0;
  const int status = du_de_file_info(file, &caseName, &compression, &format, &mode, &type, 0, 3, &code,
                                     &fileFormat, &fileMode, &flag);
  const INT_ holds = status == 0 && (code == 3 || code == 4) ? du_de_grid_file_holds(type, fileFormat) : 0;
  if (holds == 0) {
    MOLV3_ERROR(aimInfo, "Output_Grid_File_Name '%s' is not a grid file form this run can write%s%s%s",
                name.c_str(), type.empty() ? "" : ": ", format.c_str(), type.c_str());
    return AIM_STRINGERR;
  }
  // A surface form is asked for the boundary alone, which it holds.
  if (!(holds & DU_DE_HOLDS_TETS))
    return 0;
  const char *missing = nullptr;
  if (layers && !(holds & DU_DE_HOLDS_MIXED))
    missing = "the prisms of its boundary layers (the form holds tetrahedra alone)";
  else if (core && !(holds & DU_DE_HOLDS_MIXED))
    missing = "its hexahedral core (the form holds tetrahedra alone)";
  else if (core && !(holds & DU_DE_HOLDS_SPLIT_FACES))
    missing = "the split faces of its hexahedral core (the form pairs every face with one other)";
  if (missing) {
    MOLV3_ERROR(aimInfo, "Output_Grid_File_Name '%s': the %s form cannot hold %s", name.c_str(), type.c_str(),
                missing);
    return AIM_STRINGERR;
  }
  return 0;
}

} // namespace

int molv3_bl_range(void *aimInfo, double spacing, double thickness, double refLength, int numBody,
                   ego *bodies)
{
  double size = 0.0;
  for (int i = 0; i < numBody; ++i) {
    double box[6];
    const int status = GX_getBoundingBox(bodies[i], box);
    if (status != 0) {
      MOLV3_STATUS(aimInfo, status);
      return status;
    }
    for (int d = 0; d < 3; ++d)
      size = std::max(size, box[d + 3] - box[d]);
  }
  const double smallest = molv3_bl_min_fraction * size;
  const struct {
    const char *name;
    double value;
  } values[] = {{"BL_Initial_Spacing", spacing}, {"BL_Thickness", thickness}};
  for (const auto &v : values)
    if (v.value * refLength < smallest) {
      MOLV3_ERROR(aimInfo,
                  "%s = %g is out of range: times vornMeshLength (%g) it must be at least %g, %g of the "
                  "model's size %g",
                  v.name, v.value, refLength, smallest, molv3_bl_min_fraction, size);
      return AIM_RANGEERR;
    }
  if (spacing >= thickness) {
    MOLV3_ERROR(aimInfo, "BL_Initial_Spacing = %g must be below BL_Thickness = %g", spacing, thickness);
    return AIM_RANGEERR;
  }
  return 0;
}

int molv3_check_options(void *aimInfo, const hostValue *inputs, const meshInputStruct *meshInput, int blFlag,
                        int numRef, const aimMeshRef *refs)
{
  molv3_install_hooks();
  CheckArgs a;
  int status = molv3_args_head(aimInfo, inputs, meshInput, blFlag, &a.argc, &a.argv);
  if (status == 0)
    status = molv3_args_tail(aimInfo, meshInput, 0, 0, nullptr, nullptr, &a.argc, &a.argv);
  if (status != 0)
    return status;
  if (molv3_setup_param2(-3, 0, a.argc, a.argv, &a.param) != 0) {
    MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "Mesh_Gen_Input_String holds an unknown or bad option");
    return AIM_SYSTEMERR;
  }
  if (const char *text = meshInput->molv3Input.meshInputString)
    note_clamped_words(text, a.param);
  // The layer counts the plug-in passes on from its own inputs.
  const struct {
    int index;
    const char *input, *word;
  } counts[] = {{inBL_Max_Layers, "BL_Max_Layers", "nbl"},
                {inBL_Max_Layer_Diff, "BL_Max_Layer_Diff", "nbldiff"}};
  for (const auto &c : counts) {
    const hostValue &v = inputs[c.index - 1];
    INT_ used = 0;
    const INT_ i = blFlag && v.nullState == HOST_NOTNULL ? ug_get_int_param_(c.word, &used, a.param) : -1;
    if (i >= 0 && used != v.vals.integer)
      std::printf("molv3AIM: %s = %d is outside the range %d to %d of %s: %s = %d is used\n", c.input,
                  v.vals.integer, a.param->Int_Param_Min[i], a.param->Int_Param_Max[i], c.word, c.word, used);
  }
  INT_ core = 0;
  if (ug_get_int_param("m_fyx", &core, a.param) != 1)
    core = 0;
  for (int i = 0; i < numRef; ++i) {
    std::string path;
    if ((status = molv3_output_grid_path(aimInfo, a.argc, a.argv, refs[i].fileName, &path)) != 0)
      return status;
    if (!path.empty() && (status = check_output_grid(aimInfo, path, blFlag != 0, core != 0)) != 0)
      return status;
  }
  return 0;
}

int molv3_read_node_counts(void *aimInfo, const std::string &path, int numBody, int numNode,
                           std::vector<int> *counts)
{
  counts->clear();
  std::ifstream in(path);
  if (!in) {
    MOLV3_ERROR(aimInfo, "Failed to open '%s'!", path.c_str());
    return AIM_IOERR;
  }
  long long total = 0;
  for (int i = 0; i < numBody; ++i) {
    std::string word;
    long long count = 0;
    size_t used = 0;
    if (!(in >> word)) {
      MOLV3_ERROR(aimInfo, "Failed to read the node count of body %d from '%s'", i + 1, path.c_str());
      return AIM_IOERR;
    }
    errno = 0;
    char *end = nullptr;
    count = std::strtoll(word.c_str(), &end, 10);
    used = static_cast<size_t>(end - word.c_str());
    if (used != word.size() || errno != 0 || count < 0 || count > INT_MAX) {
      MOLV3_ERROR(aimInfo, "Node count '%s' of body %d in '%s' is not a count of nodes (0 or more)",
                  word.c_str(), i + 1, path.c_str());
      return AIM_RANGEERR;
    }
    total += count;
    if (total > numNode) {
      MOLV3_ERROR(aimInfo,
                  "Node counts of bodies 1 to %d in '%s' add up to %lld, more than the grid's %d nodes",
                  i + 1, path.c_str(), total, numNode);
      return AIM_RANGEERR;
    }
    counts->push_back(static_cast<int>(count));
  }
  return 0;
}
