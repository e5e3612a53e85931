// The interior-core route end to end: "-fyx" through the mesher's entry
// point, as an embedding program calls it. The case name, the spacing
// evaluator and the message state are process-wide, so every case runs in a
// child process (which also lets LeakSanitizer check that the caller owns
// everything that came back).
#include "dftr2.h"
#include "file_test_util.h"
#include "fyx2_oracle.h"
#include "molv2.h"
#include "planar_fixtures.h"
#include "tet_grid_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using fixtures::CapturedLines;
using planar_fixtures::Domain;

namespace
{

template <class T> T *counted(const std::vector<T> &v)
{
  INT_ error = 0;
  T *p = ug_alloc_array<T>(&error, v.size());
  std::copy(v.begin(), v.end(), p);
  return p;
}

// The caller's side of one call: counts and counted arrays.
struct Caller {
  INT_ nbe = 0, nnode = 0, nquad = 0, ntria = 0, nbg_be = 0, nbg_node = 0, nbg_tria = 0, nsrc = 0;
  INT_ *bc = nullptr, *id = nullptr, *err = nullptr, *edge = nullptr, *quad = nullptr, *tria = nullptr;
  INT_ *bg_id = nullptr, *bg_edge = nullptr, *bg_tria = nullptr;
  double *xy = nullptr, *bg_df = nullptr, *bg_met = nullptr, *bg_xy = nullptr;
  double *src_df = nullptr, *src_met = nullptr, *src_xy = nullptr;

  explicit Caller(const Domain &d)
  {
    nbe = d.nbedge, nnode = d.nnode;
    bc = counted(std::vector<INT_>(static_cast<std::size_t>(nbe) + 1, 0));
    id = counted(d.id);
    edge = counted(d.edge);
    xy = counted(d.xy);
  }
  Caller(const Caller &) = delete;
  Caller &operator=(const Caller &) = delete;
  ~Caller()
  {
    for (INT_ *p : {bc, id, err, edge, quad, tria, bg_id, bg_edge, bg_tria})
      ug_free(p);
    for (double *p : {xy, bg_df, bg_met, bg_xy, src_df, src_met, src_xy})
      ug_free(p);
  }

  int run(std::vector<std::string> words)
  {
    words.insert(words.begin(), "");
    std::vector<char *> argv;
    for (std::string &w : words)
      argv.push_back(w.data());
    const int status = molv2_grid_generator(static_cast<INT_>(argv.size()), argv.data(), 0, &nbe, &nnode,
                                            &nquad, &ntria, &nbg_be, &nbg_node, &nbg_tria, &nsrc, &bc, &id,
                                            &err, &edge, &quad, &tria, &bg_id, &bg_edge, &bg_tria, nullptr,
                                            &xy, &bg_df, &bg_met, &bg_xy, &src_df, &src_met, &src_xy);
    dftr2_eval_free();
    return status;
  }

  fyx2_oracle::Grid grid() const { return {nnode, ntria, nquad, nbe, xy, tria, quad, edge, id}; }
};

int report(bool ok, const std::string &what)
{
  if (!ok)
    std::fprintf(stderr, "%s\n", what.c_str());
  return ok ? 0 : 1;
}

// The graded domains: a core on several levels, triangles in the gap, the
// whole glued on the domain boundary with its edge IDs.
struct GradedCase {
  Domain domain;
  int min_levels;
};

int graded_domains()
{
  const GradedCase cases[] = {
      {fyx2_oracle::square_with_circular_hole(), 4},
      {planar_fixtures::airfoil_in_box(), 2},
  };
  bool ok = true;
  for (const GradedCase &c : cases) {
    CapturedLines lines;
    Caller run(c.domain);
    const int status = run.run({"mmsg=0", "-fyx"});
    const std::string bad = status == 0 ? fyx2_oracle::check(run.grid(), c.domain) : "status";
    int levels = 0;
    const std::string core = status == 0 ? fyx2_oracle::check_core(run.grid(), 1e-6, &levels) : "";
    ok = ok && report(status == 0 && bad.empty() && core.empty() && run.nquad > 0 && run.ntria > 0 &&
                          levels >= c.min_levels,
                      c.domain.name + ": status " + std::to_string(status) + " " + bad + " " + core +
                          " levels " + std::to_string(levels) + " quads " + std::to_string(run.nquad)) == 0;
  }
  return ok ? 0 : 1;
}

TEST(Fyx2Route, GradedDomainsGetAGluedMultiLevelCore)
{
  EXPECT_EXIT(std::exit(graded_domains()), testing::ExitedWithCode(0), "");
}

} // namespace
