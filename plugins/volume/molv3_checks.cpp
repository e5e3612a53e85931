// Checks pre-analysis makes before anything is meshed: the boundary-layer
// values against what a grid of the model's size can carry, the option
// words of Mesh_Gen_Input_String (out-of-range values the parameter tables
// clamp and words that override the plug-in's own are named, layers asked
// for without their inputs refused), the output grid's name and whether its
// form can hold the grid the run will make; and, for post-analysis, the node
// counts of a MultiDomain run read back.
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

// The smallest boundary-layer length a grid carries, as a fraction of the
// model's largest extent: below it the layers' nodes fall within the
// rounding of the coordinates.
constexpr double molv3_bl_min_fraction = 1e-12;

// Room a writer needs beyond the output grid's name within one path
// component: the longer suffixes of the companion files of the multi-file
// forms, and what a temporary's name adds (".<name>.~part-XXXXXX", cut to
// fit where the name is long).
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
      // An integer is read as the registry reads it: "011" is octal 9.
      char *end = nullptr;
      const long long read = std::strtoll(value.c_str(), &end, 0);
      if (end == value.c_str() || *end != '\0')
        continue;
      given = static_cast<double>(read);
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
                molv3_shown_word(name).c_str(), eq != std::string::npos ? "=" : " ",
                molv3_shown_word(value).c_str(), lo, hi, canonical.c_str(), canonical.c_str(), used);
  }
}

// The words of a text split at blanks.
std::vector<std::string> molv3_words(const char *text)
{
  std::vector<std::string> words;
  const std::string_view all = text ? text : "";
  for (size_t start = all.find_first_not_of(' '); start != std::string_view::npos;) {
    size_t end = all.find(' ', start);
    if (end == std::string_view::npos)
      end = all.size();
    words.emplace_back(all.substr(start, end - start));
    start = all.find_first_not_of(' ', end);
  }
  return words;
}

// The integer entries a word of the option string sets: its own when it
// names one (name=value, or name and value as two words), or those its
// string of settings names when it is an option ("-blc" sets mbl, mrecm,
// ...). The word as written, its value word included, goes to *shown.
std::vector<INT_> molv3_word_targets(const std::vector<std::string> &words, size_t i, UG_Param_Struct *param,
                                     std::string *shown)
{
  std::vector<INT_> targets;
  const std::string &word = words[i];
  const size_t eq = word.find('=');
  const std::string name = word.substr(0, eq);
  *shown = word;
  if (name.empty() || name.find('@') != std::string::npos)
    return targets;
  INT_ value = 0;
  if (const INT_ index = ug_get_int_param_(name.c_str(), &value, param); index >= 0) {
    if (eq == std::string::npos && i + 1 < words.size())
      *shown += " " + words[i + 1];
    *shown = molv3_shown_word(*shown);
    targets.push_back(index);
    return targets;
  }
  std::string text;
  *shown = molv3_shown_word(*shown);
  const INT_ option = ug_get_char_param_(name.c_str(), text, param);
  if (option < 0 || (param->Char_Param_Kind[option] != UG_PARAM_OPTION &&
                     param->Char_Param_Kind[option] != UG_PARAM_OPTION_VALUE))
    return targets;
  for (const std::string &setting : molv3_words(param->Char_Param_Def[option].c_str())) {
    const std::string set = setting.substr(0, setting.find('='));
    if (const INT_ index = ug_get_int_param_(set.c_str(), &value, param); index >= 0)
      targets.push_back(index);
  }
  return targets;
}

// The words of Mesh_Gen_Input_String come after the plug-in's own, so a
// user's word overrides what the plug-in set from an input or by default:
// one line for each word that does. Boundary layers asked for by a word
// without the inputs they are grown from are refused.
int molv3_note_overrides(void *aimInfo, const hostValue *inputs, const char *text, int blFlag,
                         UG_Param_Struct *param)
{
  const bool fromBL = inputs[inBL_Initial_Spacing - 1].vals.real != 0.0;
  const char *blInputs =
      fromBL ? "BL_Initial_Spacing and BL_Thickness" : "the boundary-layer entries of Mesh_Sizing";
  const hostValue &layers = inputs[inBL_Max_Layers - 1], &diff = inputs[inBL_Max_Layer_Diff - 1];
  // What the plug-in sets, and from what.
  struct Own {
    const char *name;
    bool set;
    INT_ value;
    std::string from;
  };
  const Own own[] = {
      {"mbl", true, blFlag ? 1 : 0, blFlag ? blInputs : "the plug-in's mbl=0 (no boundary-layer inputs)"},
      {"nbl", blFlag && layers.nullState == HOST_NOTNULL, layers.vals.integer, "BL_Max_Layers"},
      {"nbldiff", blFlag && diff.nullState == HOST_NOTNULL, diff.vals.integer, "BL_Max_Layer_Diff"},
      {"mblelc", blFlag != 0, 2, "the plug-in's mblelc=2 for boundary layers"},
      {"mrecm", true, 3, "the plug-in's mrecm=3"},
      {"mrecqm", true, 3, "the plug-in's mrecqm=3"},
  };
  const std::vector<std::string> words = molv3_words(text);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string shown;
    for (const INT_ index : molv3_word_targets(words, i, param, &shown))
      for (const Own &o : own) {
        INT_ used = 0;
        if (!o.set || param->Int_Param_Name[index] != o.name || ug_get_int_param(o.name, &used, param) != 1 ||
            used == o.value)
          continue;
        if (std::string(o.name) == "mbl" && !blFlag) {
          MOLV3_ERROR(aimInfo,
                      "Mesh_Gen_Input_String word '%s' asks for boundary layers (mbl = %d), but neither "
                      "BL_Initial_Spacing and BL_Thickness nor the boundary-layer entries of Mesh_Sizing are "
                      "set: give them to grow layers from",
                      shown.c_str(), used);
          return AIM_STRINGERR;
        }
        if (std::string(o.name) == "mbl" && used == 0)
          std::printf("molv3AIM: Mesh_Gen_Input_String word '%s' overrides %s: no boundary layers\n",
                      shown.c_str(), o.from.c_str());
        else
          std::printf("molv3AIM: Mesh_Gen_Input_String word '%s' overrides %s: %s = %d\n", shown.c_str(),
                      o.from.c_str(), o.name, used);
      }
  }
  return 0;
}

// The element forms whose readers build the cells' connectivity from faces
// that match node for node and have no way to say a face is met by four
// finer ones (a hexahedral core's 2:1 step) or by two triangles (the core's
// face with the tetrahedra): solver and mesh-adaptation inputs (GAMBIT
// neutral, CFD++, CGNS element sections, NSU3D, the INRIA MESH files) and
// NASTRAN, whose elements share only the nodes they name. The family's own
// UGRID (whose readers take split faces) and the viewing forms (EnSight,
// FieldView: elements drawn one by one) hold the core whole; the
// face-paired forms are refused by du_de_grid_file_holds.
bool molv3_joins_by_matching_faces(const std::string &type)
{
  for (const char *t : {".gambit", ".cfd++", ".cgns", ".mcell", ".mesh", ".meshb", ".nas", ".bdf"})
    if (type == t)
      return true;
  return false;
}

// The output grid's name: its length, its type, and whether that form
// holds the run's grid (boundary layers, a hexahedral core).
int check_output_grid(void *aimInfo, const std::string &path, bool layers, bool core)
{
  const std::string name = std::filesystem::path(path).filename().string();
  // The files are made in a folder of their own beside the grid, named
  // after it, and a compressed form's in one more inside it.
  if (name.size() + molv3_name_room > NAME_MAX ||
      path.size() + 2 * name.size() + 3 * molv3_name_room >= PATH_MAX) {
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
  else if (core && molv3_joins_by_matching_faces(type))
    missing = "the split faces of its hexahedral core (its readers join cells through matching faces alone: "
              "the core's 2:1 steps and its faces with the tetrahedra would part the grid into unconnected "
              "regions)";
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
                        int numRef, const aimMeshRef *refs, double *angqbf)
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
  if (const char *text = meshInput->molv3Input.meshInputString) {
    note_clamped_words(text, a.param);
    if ((status = molv3_note_overrides(aimInfo, inputs, text, blFlag, a.param)) != 0)
      return status;
  }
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
    if (i >= 0 && (v.vals.integer < a.param->Int_Param_Min[i] || v.vals.integer > a.param->Int_Param_Max[i]))
      std::printf("molv3AIM: %s = %d is outside the range %d to %d of %s: %s = %d is used\n", c.input,
                  v.vals.integer, a.param->Int_Param_Min[i], a.param->Int_Param_Max[i], c.word, c.word, used);
  }
  // The mesher tests its input surface's angles unless it only writes a
  // background grid without setting the surface's codes.
  const INT_ backgen = ug_get_int_param_or("mbackgen", 0, a.param);
  const bool tested = ug_get_int_param_or("msetbc", 0, a.param) != 0 || (backgen != 1 && backgen != 3);
  *angqbf = tested ? ug_get_double_param_or("angqbf", 180.0, a.param) : 180.0;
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
