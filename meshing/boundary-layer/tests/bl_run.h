// Harness of boundary-layer runs, shared by the tests and benchmarks of the
// boundary-layer mesher (no GoogleTest here).
//
// The unit icosphere (surface 1) in the box [-5, 5]^3 (surface 2) of the
// volume fixtures, run through the volume mesher with the boundary-layer
// mesher in its slots, or task by task straight through the boundary-layer
// entry. Every run works in a scratch folder of its own (case name and
// temporary files) and hands back the arrays and every line it printed.
#ifndef BL_RUN_H
#define BL_RUN_H

#include "kibo3.h"
#include "molv3.h"
#include "molv3_kibo3.h"
#include "volume_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

// The lines printed while a BlRunLines is alive: informational and error
// lines apart and in order.
struct BlRunLines {
  std::vector<std::string> out, err;
  static BlRunLines *&current()
  {
    static BlRunLines *c = nullptr;
    return c;
  }
  static INT_ on_message(FILE *, INT_, const char *text)
  {
    current()->out.emplace_back(text);
    return 0;
  }
  static INT_ on_error(FILE *, const char *text)
  {
    current()->err.emplace_back(text);
    return 0;
  }
  BlRunLines()
  {
    current() = this;
    ug_register_message(on_message);
    ug_register_error_message(on_error);
  }
  ~BlRunLines()
  {
    ug_register_message(nullptr);
    ug_register_error_message(nullptr);
    current() = nullptr;
  }
  BlRunLines(const BlRunLines &) = delete;
  BlRunLines &operator=(const BlRunLines &) = delete;
  // Every line caught, the error lines marked "E: ", for a failure message.
  std::string dump() const
  {
    std::string s;
    for (const std::string &t : out)
      s += t + "\n";
    for (const std::string &t : err)
      s += "E: " + t + "\n";
    return s;
  }
  bool has_out(const std::string &line) const
  {
    for (const std::string &l : out)
      if (l == line)
        return true;
    return false;
  }
  bool has_err(const std::string &line) const
  {
    for (const std::string &l : err)
      if (l == line)
        return true;
    return false;
  }
};

// A folder below the working directory, removed with its contents.
struct BlRunDir {
  std::string path;
  BlRunDir()
  {
    std::string templ = (std::filesystem::current_path() / "blrun_XXXXXX").string();
    if (mkdtemp(templ.data()))
      path = templ;
  }
  ~BlRunDir()
  {
    std::error_code ec;
    if (!path.empty())
      std::filesystem::remove_all(path, ec);
  }
  BlRunDir(const BlRunDir &) = delete;
  BlRunDir &operator=(const BlRunDir &) = delete;
};

// The grid of a run in the counted 1-based arrays the meshers take, freed
// with whatever the run left in them. ds and del start absent.
struct BlRunGrid {
  INT_ nbl = 0, nnodebg = 0, nelembg = 0, nnode = 0, nnodesrc = 0, nquad = 0, nbface = 0, nelemc8 = 0,
       nelemc5 = 0, nelemc6 = 0, nelem = 0;
  INT_ *ierribf = nullptr, *ibcibf = nullptr, *idibf = nullptr, *irfibf = nullptr, *iniq = nullptr,
       *inibf = nullptr, *inielc8 = nullptr, *inielc5 = nullptr, *inielc6 = nullptr, *iniel = nullptr,
       *ielielbg = nullptr, *inielbg = nullptr, *iqibf = nullptr;
  double *x = nullptr, *ds = nullptr, *del = nullptr, *xbg = nullptr, *dfbg = nullptr, *metbg = nullptr,
         *xsrc = nullptr, *dfsrc = nullptr, *metsrc = nullptr;

  template <class T> static T *copy(const std::vector<T> &v)
  {
    INT_ error = 0;
    T *a = ug_alloc_array<T>(&error, v.size());
    for (size_t i = 0; a && i < v.size(); ++i)
      a[i] = v[i];
    return a;
  }
  explicit BlRunGrid(const volume_fixtures::Surface &s)
  {
    nnode = s.nnode;
    nbface = s.nbface;
    x = copy(s.x);
    inibf = copy(s.inibf);
    ibcibf = copy(s.ibcibf);
    idibf = copy(s.idibf);
    irfibf = copy(s.irfibf);
  }
  ~BlRunGrid()
  {
    for (INT_ *a : {ierribf, ibcibf, idibf, irfibf, iniq, inibf, inielc8, inielc5, inielc6, iniel, ielielbg,
                    inielbg, iqibf})
      ug_free(a);
    for (double *a : {x, ds, del, xbg, dfbg, metbg, xsrc, dfsrc, metsrc})
      ug_free(a);
  }
  BlRunGrid(const BlRunGrid &) = delete;
  BlRunGrid &operator=(const BlRunGrid &) = delete;
};

// The icosphere of 1280 trias in the box of 2 x 2 x 2 cells a side.
inline volume_fixtures::Surface bl_run_surface()
{
  return volume_fixtures::sphere_in_box(3, 2);
}

// Fills the six slots of the volume mesher with the boundary-layer mesher.
inline void bl_run_register()
{
  molv3_kibo3_register_grid_generator(kibo3_grid_generator);
  molv3_kibo3_register_initialize_param(kibo3_initialize_param);
  molv3_kibo3_register_be_set_surf_edge_data(kibo3_be_set_surf_edge_data);
  molv3_kibo3_register_be_set_surf_edge_data_def(kibo3_be_set_surf_edge_data_def);
  molv3_kibo3_register_be_get_surf_edge_data(kibo3_be_get_surf_edge_data);
  molv3_kibo3_register_be_free_data(kibo3_be_free_data);
}

// An argument vector of the family's kind: a program word, then the words.
struct BlRunArgv {
  std::vector<std::string> words;
  std::vector<char *> argv;
  explicit BlRunArgv(const std::vector<std::string> &w) : words(w)
  {
    words.insert(words.begin(), "bl_run");
    for (std::string &s : words)
      argv.push_back(s.data());
    argv.push_back(nullptr);
  }
  INT_ argc() const { return static_cast<INT_>(words.size()); }
};

// One run of the volume mesher on the grid with the given option words as
// they stand, under the case name set before. Returns the run's status.
inline int bl_run_generator(BlRunGrid &g, const std::vector<std::string> &words)
{
  BlRunArgv a(words);
  return molv3_grid_generator(a.argc(), a.argv.data(), &g.nbl, &g.nnodebg, &g.nelembg, &g.nnode, &g.nnodesrc,
                              &g.nquad, &g.nbface, &g.nelemc8, &g.nelemc5, &g.nelemc6, &g.nelem, &g.ierribf,
                              &g.ibcibf, &g.idibf, &g.irfibf, &g.iniq, &g.inibf, &g.inielc8, &g.inielc5,
                              &g.inielc6, &g.iniel, &g.ielielbg, &g.inielbg, &g.x, &g.ds, &g.del, &g.xbg,
                              &g.dfbg, &g.metbg, &g.xsrc, &g.dfsrc, &g.metsrc);
}

// One run of the volume mesher on the grid with the given option words
// ("mpfrmt=0", the case name and the temporary folder are added). Returns
// the run's status.
inline int bl_run_volume(BlRunGrid &g, std::vector<std::string> words, const BlRunDir &dir)
{
  bl_run_register();
  ug_set_case_name((dir.path + "/case").c_str());
  words.push_back("mpfrmt=0");
  words.push_back("TMP_File_Dir=" + dir.path + "/tmp");
  return bl_run_generator(g, words);
}

// The registry of a run built from the words, with the boundary-layer table
// in its slot; null when it could not be built (*status says why).
inline UG_Param_Struct *bl_run_param(std::vector<std::string> words, int *status)
{
  bl_run_register();
  words.push_back("mpfrmt=0");
  BlRunArgv a(words);
  UG_Param_Struct *p = nullptr;
  *status = molv3_setup_param(0, a.argc(), a.argv.data(), &p);
  if (*status != 0) {
    ug_free_param(p);
    return nullptr;
  }
  return p;
}

// One task of the boundary-layer entry on the grid.
inline int bl_run_task(BlRunGrid &g, INT_ mmsg, INT_ task, UG_Param_Struct *p)
{
  INT_ nbl = 0;
  return kibo3_grid_generator(mmsg, task, &g.nnode, &g.nquad, &g.nbface, &nbl, &g.nelemc5, &g.nelemc6,
                              &g.nelemc8, &g.nelem, &g.ierribf, &g.ibcibf, &g.idibf, &g.iqibf, &g.irfibf,
                              &g.iniq, &g.inibf, &g.inielc5, &g.inielc6, &g.inielc8, &g.iniel, &g.x, &g.ds,
                              &g.del, p);
}

#endif
