// Readable report of the topology tables: faces with their settings and
// neighbours, face edges, face loops, loop edges, edges and nodes. Lists of
// numbers wrap before a line would pass 80 characters onto continuation
// lines indented to the section's column.

#include "dgeom.h"
#include "gexon_molv4_internal.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Prints six tables in turn from the current record, whose topology and flag tables must already
// be filled. The report function titles each table with heading and then makes one Row per face,
// loop or edge; the destructor prints the last, partly filled line, so a Row's scope decides when
// its text appears. Face and edge settings come from the database rather than the record, and a
// failed read there ends the report with that status, after the rows already printed. Nodes need
// no wrapping and are printed directly.
class Row
{
public:
  Row(std::string start, int width) : line(std::move(start)), width(width) {}
  void add(int value)
  {
    const std::string item = ug_sprintf(" %i", value);
    // A line may reach exactly 80 characters. After a 19 character start, ten five-digit numbers
    // at 6 characters each end at 79; the eleventh would reach 85, so the line is printed and a
    // new one begun.
    if (line.size() + item.size() > 80) {
      ug_message(line);
      line = "GEXON    :";
      // The maximum keeps the 10 character prefix whole for a smaller width, where resize would
      // cut it.
      line.resize(std::max<std::size_t>(line.size(), width), ' ');
    }
    line += item;
  }
  void add(const char *text) { line += text; }
  ~Row() { ug_message(line); }

private:
  std::string line;
  std::size_t width;
};

// The first line is the title and gets a blank line before and after it. None follows the last
// line, so a section with a legend adds its own before the column headings.
void heading(std::initializer_list<const char *> lines)
{
  ug_message("");
  bool first = true;
  for (const char *l : lines) {
    ug_message(l);
    if (first)
      ug_message("");
    first = false;
  }
}
} // namespace

int gexon_cad_geom_write_topo_data()
{
  gexon_data_struct *rec = gexon_get_data();
  heading({"GEXON    : Face Neighbor-Faces Information", "GEXON    : QC  = Face Quad Combination Flag",
           "GEXON    : IER = Face Isolated Edge Refinement Flag",
           "GEXON    : ER  = Face Edge Refinement Factor",
           "GEXON    :       Not applicable for Faces with a FarField Grid BC.",
           "GEXON    : SF  = Face Scale Factor",
           "GEXON    :       Not applicable for Faces with a FarField Grid BC."});
  // The legend sits between the title's blank line and the headings' one.
  ug_message("");
  ug_message("GEXON    :   Face          Body    QC   IER       ER    Scale   Neighbor");
  ug_message("GEXON    :     ID  Active    ID  Flag  Flag   Weight   Factor   Faces");
  std::vector<INT_> seen;
  for (INT_ f = 1; f <= rec->nface; ++f) {
    const INT_ body = gexon_body_of(rec->face_offset, rec->nbody, f);
    std::string start;
    if (rec->face_flag[f] == 1) {
      INT_ index = -1, ibc = 0, mquad = 0, mier = 0;
      double erw = 0.0, sf = 1.0;
      int status = dgeom_def_get_ibc(f, &index, &ibc);
      if (!status)
        status = dgeom_def_get_mquad(f, &index, &mquad);
      if (!status)
        status = dgeom_def_get_mier(f, &index, &mier);
      if (!status)
        status = dgeom_def_get_sf(f, &index, &sf);
      if (!status)
        status = dgeom_def_get_erw(f, &index, &erw);
      if (status)
        return status;
      // Both formats here and the one for inactive faces come to 63 characters, the width given to
      // Row below, so continuation numbers line up under the first neighbour. A code of 0 is the
      // far-field case and prints NA for both factors.
      start = ibc != 0
                  ? ug_sprintf("GEXON    : %6i     Yes%6i%6i%6i%9.2g%9.2g  ", f, body, mquad, mier, erw, sf)
                  : ug_sprintf("GEXON    : %6i     Yes%6i%6i%6i       NA       NA  ", f, body, mquad, mier);
    } else {
      start = ug_sprintf("GEXON    : %6i      No%6i     -     -        -        -  ", f, body);
    }
    Row row(start, 63);
    // face_face holds a neighbour once per shared edge use, so 4 7 7 9 is printed as 4 7 9. The
    // vector is reused and must be emptied for each face.
    seen.clear();
    for (INT_ m = rec->face_face_index[f]; m < rec->face_face_index[f + 1]; ++m)
      if (std::find(seen.begin(), seen.end(), rec->face_face[m]) == seen.end()) {
        seen.push_back(rec->face_face[m]);
        row.add(rec->face_face[m]);
      }
  }

  heading({"GEXON    : Face Edges Information", "GEXON    :   Face   Edges"});
  for (INT_ f = 1; f <= rec->nface; ++f) {
    Row row(ug_sprintf("GEXON    : %6i  ", f), 19);
    for (INT_ m = rec->face_edge_index[f]; m < rec->face_edge_index[f + 1]; ++m)
      row.add(rec->face_edge[m]);
  }
  heading({"GEXON    : Face Loops Information", "GEXON    :   Face   Loops"});
  for (INT_ f = 1; f <= rec->nface; ++f) {
    Row row(ug_sprintf("GEXON    : %6i  ", f), 19);
    // The sense is 1 or -1, so loop 12 walked backwards is printed as -12.
    for (INT_ m = rec->face_loop_index[f]; m < rec->face_loop_index[f + 1]; ++m)
      row.add(rec->face_loop[m] * rec->face_loop_sense[m]);
  }
  heading({"GEXON    : Loop Edges Information", "GEXON    :   Loop  Active   Edges"});
  for (INT_ l = 1; l <= rec->nloop; ++l) {
    Row row(ug_sprintf(rec->loop_flag[l] == 1 ? "GEXON    : %6i     Yes  " : "GEXON    : %6i      No  ", l),
            33);
    for (INT_ m = rec->loop_edge_index[l]; m < rec->loop_edge_index[l + 1]; ++m)
      row.add(rec->loop_edge[m]);
  }

  heading({"GEXON    : Edge Node, Scale Factor, and Neighbor-Faces Information",
           "GEXON    : ESF = Edge Scale Factor",
           "GEXON    :       Not applicable for DEGENERATE Edges or Edges with a FarField",
           "GEXON    :       Grid BC Neighbor Face."});
  ug_message("");
  ug_message("GEXON    :                                             Neighbor");
  ug_message("GEXON    :   Edge  Body  Active Node1 Node2      ESF   Faces");
  for (INT_ e = 1; e <= rec->nedge; ++e) {
    const INT_ body = gexon_body_of(rec->edge_offset, rec->nbody, e);
    // Edges count from 1, so edge 3 has its nodes at entries 6 and 7, and entries 0 and 1 are
    // unused.
    const INT_ n1 = rec->edge_node[2 * e], n2 = rec->edge_node[2 * e + 1];
    std::string start;
    if (rec->edge_flag[e] != 1) {
      start = ug_sprintf("GEXON    : %6i%6i      No%6i%6i        -  ", e, body, n1, n2);
    } else if (rec->edge_type[e] == GX_DEGENERATE) {
      start = ug_sprintf("GEXON    : %6i%6i   DEGEN%6i%6i        -  ", e, body, n1, n2);
    } else {
      bool far = false;
      for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m) {
        INT_ index = -1, ibc = 1;
        const INT_ f = rec->edge_face[m];
        // Only active faces are asked for their code; a single one with code 0 is enough to print
        // NA for the edge.
        if (rec->face_flag[f] == 1) {
          if (int status = dgeom_def_get_ibc(f, &index, &ibc); status)
            return status;
          far = far || ibc == 0;
        }
      }
      // The factor is fetched even when NA will be printed, so a failure here ends the report in
      // either case.
      double esf = 1.0;
      if (int status = dgeom_get_esf(e, &esf); status)
        return status;
      start = far ? ug_sprintf("GEXON    : %6i%6i     Yes%6i%6i       NA  ", e, body, n1, n2)
                  : ug_sprintf("GEXON    : %6i%6i     Yes%6i%6i%9.2g  ", e, body, n1, n2, esf);
    }
    Row row(start, 19);
    if (rec->edge_face_index[e + 1] == rec->edge_face_index[e])
      row.add(" -");
    for (INT_ m = rec->edge_face_index[e]; m < rec->edge_face_index[e + 1]; ++m)
      row.add(rec->edge_face[m]);
  }

  heading({"GEXON    : Node Information", "GEXON    :   Node  Active      Coordinates"});
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  for (INT_ i = 1; i <= rec->nnode; ++i)
    for (int k = 0; k < 3; ++k) {
      const double c = rec->node_xyz[3 * i + k];
      // The first node sets both bounds; starting from the zeros would pull the origin into the
      // box. Inactive nodes count too.
      lo[k] = i == 1 ? c : std::min(lo[k], c);
      hi[k] = i == 1 ? c : std::max(hi[k], c);
    }
  double round_off = 0.0;
  ug_round_off_error(&round_off);
  // Coordinates within this limit of zero are printed as 0. For box sides 2, 5 and 10 it is 20
  // times the round-off; a flat box has a side of 0, so only exact zeros qualify.
  const double tol = 10.0 * round_off * std::min({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
  for (INT_ i = 1; i <= rec->nnode; ++i) {
    double c[3];
    for (int k = 0; k < 3; ++k)
      c[k] = std::fabs(rec->node_xyz[3 * i + k]) <= tol ? 0.0 : rec->node_xyz[3 * i + k];
    ug_message(ug_sprintf(rec->node_flag[i] == 1 ? "GEXON    : %6i     Yes %16.9g %16.9g %16.9g"
                                                 : "GEXON    : %6i      No %16.9g %16.9g %16.9g",
                          i, c[0], c[1], c[2]));
  }
  return 0;
}
