// The volume mesher's argument vector of a run and the output grid it names.
#include "molv3_Interface_internal.h"

#include "molv3.h"
#include "ug_param.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <string_view>
#include <strings.h>
#include <vector>

namespace
{

// The index counts from 1, so index 1 reads inputs[0]; passing 0 would read before the array.
const hostValue &input(const hostValue *inputs, int index)
{
  return inputs[index - 1];
}

// The words molv3_args_tail sets after the user's (so that a user's value
// would be silently replaced), each with what sets it.
struct OwnWord {
  const char *name, *from;
};
// Keep this table in step with molv3_args_tail: a word added there without an entry here would
// override the user's value with no message. The words molv3_args_head sets are left out, since
// the user's string comes after them.
const OwnWord own_words[] = {
    {"mpfrmt", "its own output (the grid it reads back)"},
    {"mmsg", "Mesh_Quiet_Flag"},
    {"BC_IDs", "the faces of the bodies"},
    {"BL_DS", "BL_Initial_Spacing and the sizing entries"},
    {"BL_DEL", "BL_Thickness and the sizing entries"},
};

int failed(void *aimInfo, INT_ status)
{
  MOLV3_STATUS_MSG(aimInfo, AIM_SYSTEMERR, "argument vector status = %d", status);
  return AIM_SYSTEMERR;
}

} // namespace

// Shortens a word for messages to at most 64 characters: one of 65 becomes its first 61 plus
// "...".
std::string molv3_shown_word(const std::string &word)
{
  constexpr size_t longest = 64;
  return word.size() <= longest ? word : word.substr(0, longest - 3) + "...";
}

// Returns what sets the word, or nullptr when the user is free to set it. Null counts as an empty
// name and matches nothing.
const char *molv3_word_set_by_plugin(const char *word)
{
  // The name: a leading "-" and anything from "=" or "@" on left out.
  std::string name = word ? word : "";
  if (!name.empty() && name[0] == '-')
    name.erase(0, 1);
  // "-BL_DS=0.1" has lost its dash by now and becomes "BL_DS" here; without "=" or "@" the whole
  // word is kept.
  name = name.substr(0, name.find_first_of("=@"));
  for (const OwnWord &w : own_words)
    if (strcasecmp(name.c_str(), w.name) == 0)
      return w.from;
  return nullptr;
}

// Starts the vector afresh, so it has to run before molv3_args_tail, which only appends. On an
// error the words added so far stay in *argv for the caller to release.
int molv3_args_head(void *aimInfo, const hostValue *inputs, const meshInputStruct *meshInput, int blFlag,
                    INT_ *argc, char ***argv)
{
  *argc = 0;
  *argv = nullptr;
  INT_ status = ug_add_new_arg(argv, UG_ARGV_CREATE);
  if (status != 0)
    return failed(aimInfo, status);
  *argc = 1;
  if (blFlag) {
    status = ug_add_flag_arg("mbl=1", argc, argv);
    const hostValue &layers = input(inputs, inBL_Max_Layers), &diff = input(inputs, inBL_Max_Layer_Diff);
    // A null input adds neither the flag nor a value. Flag and number are separate words, so the
    // number may only follow a flag that was added.
    if (status == 0 && layers.nullState == HOST_NOTNULL && (status = ug_add_flag_arg("nbl", argc, argv)) == 0)
      status = ug_add_int_arg(layers.vals.integer, argc, argv);
    if (status == 0 && diff.nullState == HOST_NOTNULL &&
        (status = ug_add_flag_arg("nbldiff", argc, argv)) == 0)
      status = ug_add_int_arg(diff.vals.integer, argc, argv);
    if (status == 0)
      status = ug_add_flag_arg("mblelc=2", argc, argv);
  } else {
    status = ug_add_flag_arg("mbl=0", argc, argv);
  }
  if (status == 0 && (status = ug_add_flag_arg("mrecm=3", argc, argv)) == 0)
    status = ug_add_flag_arg("mrecqm=3", argc, argv);
  if (status != 0)
    return failed(aimInfo, status);
  const char *text = meshInput->molv3Input.meshInputString;
  if (!text)
    return 0;
  // One pass over the words for the checks, then the whole list appended
  // at once (a word at a time counts and copies the vector for every word).
  const std::string_view all = text;
  // Runs of spaces are skipped, so "a  b" gives two words and a blank string gives none.
  for (size_t start = all.find_first_not_of(' '); start != std::string_view::npos;) {
    size_t end = all.find(' ', start);
    if (end == std::string_view::npos)
      end = all.size();
    const std::string word(all.substr(start, end - start));
    start = all.find_first_not_of(' ', end);
    // Compares only the first 12 characters, so "Program_Flag=1" is refused as well.
    if (strncasecmp(word.c_str(), "Program_Flag", 12) == 0) {
      MOLV3_ERROR(aimInfo, "Mesh_Gen_Input_String may not set Program_Flag ('%s')",
                  molv3_shown_word(word).c_str());
      return AIM_STRINGERR;
    }
    // Applies whatever blFlag is: BL_DS is refused even in a run where molv3_args_tail would not
    // add it.
    if (const char *from = molv3_word_set_by_plugin(word.c_str())) {
      MOLV3_ERROR(aimInfo, "Mesh_Gen_Input_String may not set '%s': the plug-in sets it from %s",
                  molv3_shown_word(word).c_str(), from);
      return AIM_STRINGERR;
    }
  }
  if ((status = ug_add_list_arg(text, argc, argv)) != 0) {
    std::printf("Error: Failed to parse input string: %s\n", text);
    return failed(aimInfo, status);
  }
  return 0;
}

// Appends the plug-in's words last, after the user's. With blFlag set, blSpacing and blThickness
// must each hold nface values, in face order.
int molv3_args_tail(void *aimInfo, const meshInputStruct *meshInput, int blFlag, int nface,
                    const double *blSpacing, const double *blThickness, INT_ *argc, char ***argv)
{
  INT_ status = 0;
  if (blFlag) {
    std::vector<INT_> ids(static_cast<size_t>(nface));
    // The IDs are the face numbers from 1: for nface 3 they are 1, 2, 3, matching entries 0, 1, 2
    // of the two arrays.
    std::iota(ids.begin(), ids.end(), 1);
    if ((status = ug_add_flag_arg("BC_IDs", argc, argv)) == 0 &&
        (status = ug_add_int_vector_arg(nface, ids.data(), argc, argv)) == 0 &&
        (status = ug_add_flag_arg("BL_DS", argc, argv)) == 0 &&
        (status = ug_add_double_vector_arg(nface, blSpacing, argc, argv)) == 0 &&
        (status = ug_add_flag_arg("BL_DEL", argc, argv)) == 0)
      status = ug_add_double_vector_arg(nface, blThickness, argc, argv);
  }
  if (status == 0 && (status = ug_add_flag_arg("mpfrmt=0", argc, argv)) == 0 &&
      (status = ug_add_flag_arg("mmsg", argc, argv)) == 0)
    status = ug_add_int_arg(meshInput->quietFlag == 1 ? 0 : 1, argc, argv);
  return status != 0 ? failed(aimInfo, status) : 0;
}

// Finds the grid file the arguments name. A return of 0 with an empty path means that no grid is
// to be written; on an error the path is empty too.
int molv3_output_grid_path(void *aimInfo, INT_ argc, char **argv, const char *refName, std::string *path)
{
  path->clear();
  // Only the words that name the grid: the others belong to tables this
  // program code does not hold and would be reported as unknown.
  std::vector<char *> words{argc > 0 ? argv[0] : nullptr};
  // Takes both forms, "name=value" in one word and the name followed by its value in the next. The
  // pointers are borrowed from argv, not copied.
  for (INT_ i = 1; i < argc; ++i)
    if (argv[i] && strncasecmp(argv[i], "Output_Grid_File_Name", 21) == 0) {
      words.push_back(argv[i]);
      if (!std::strchr(argv[i], '=') && i + 1 < argc)
        words.push_back(argv[++i]);
    }
  UG_Param_Struct *param = nullptr;
  int status = molv3_setup_param2(3, 0, static_cast<INT_>(words.size()), words.data(), &param);
  std::string name;
  if (status >= 0 && ug_get_char_param("Output_Grid_File_Name", name, param) != 1)
    name = ".b8.ugrid";
  // Freed before the status check so that the failure path releases it too; name is a separate
  // string and stays valid.
  ug_free_param(param);
  if (status < 0) {
    MOLV3_STATUS(aimInfo, status);
    return status;
  }
  if (name == "_null_")
    return 0;
  // A name starting with a dot is a suffix of refName: "/tmp/run/case" and ".b8.ugrid" give
  // "/tmp/run/case.b8.ugrid". Other plain names replace the last part, so "grid.ugrid" gives
  // "/tmp/run/grid.ugrid".
  if (!name.empty() && name[0] == '.' && molv3_plain_file_name(name.c_str()) && name != "..") {
    *path = std::string(refName) + name;
    return 0;
  }
  if (!molv3_plain_file_name(name.c_str())) {
    MOLV3_ERROR(aimInfo, "Output_Grid_File_Name '%s' must be a plain file name", name.c_str());
    return AIM_STRINGERR;
  }
  *path = (std::filesystem::path(refName).parent_path() / name).string();
  return 0;
}
