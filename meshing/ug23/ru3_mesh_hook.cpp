// Slots through which an outside library serves the MESH/MESHB grid and
// SOL/SOLB function formats. The library has no reader or writer of these
// formats of its own (apart from the ASCII MESH writer, ru3_write_mesh0);
// callers ask the check functions which slots are filled to pick a file
// type, and the forwarding functions fail with one fixed line when a slot is
// empty, touching no file.
#include "ru3_file.h"

namespace
{

// The eight slots, process-wide for the life of the process and inherited by
// forked workers. Registration belongs to set-up; meshing only reads them.
struct MeshHookSlots {
  // The default null marks a slot as empty. Every check and forwarding function below tests for
  // it, so a new slot needs the same default.
  RU3_Read_Mesh_Function ext_ru3_read_mesh = nullptr;
  // Kept apart from the plain reader above. Filling one does not fill the other, and no call falls
  // back from one to the other.
  RU3_P2_Read_Mesh_Function ext_ru3_p2_read_mesh = nullptr;
  // The SOL slots have no P2 or UG2 counterpart, so this one is reported only by
  // ru3_check_read_write_mesh_sol.
  RU3_Read_Sol_Function ext_ru3_read_sol = nullptr;
  RU3_Write_Mesh_Function ext_ru3_write_mesh = nullptr;
  RU3_P2_Write_Mesh_Function ext_ru3_p2_write_mesh = nullptr;
  RU3_Write_Sol_Function ext_ru3_write_sol = nullptr;
  // The ug2 slots have a signature of their own, with boundary edges and faces in place of surface
  // faces and volume elements.
  UG2_Read_Mesh_Function ext_ug2_read_mesh = nullptr;
  UG2_Write_Mesh_Function ext_ug2_write_mesh = nullptr;
} g_slots;

// Shared by the six grid forwarders, plain, P2 and UG2 alike, so the line printed does not tell
// which slot or direction was empty. It prints and returns the status in one step, which lets a
// forwarder leave with a single return.
int grid_type_not_available()
{
  ug_error_line("MESH grid file type is not available");
  // Nonzero means failure to the caller. A registered function may also return 1, so the value
  // alone does not prove that the slot was empty.
  return 1;
}

// The counterpart of grid_type_not_available for the two SOL forwarders. The status is the same
// and only the wording differs.
int function_type_not_available()
{
  ug_error_line("MESH function file type is not available");
  return 1;
}

} // namespace

// Like the other registration functions, this is a plain assignment: the last call wins, a null
// argument empties the slot again, and the function is not called or tested here.
void ru3_mesh_register_read_grid(RU3_Read_Mesh_Function function)
{
  g_slots.ext_ru3_read_mesh = function;
}
// Serves ru3_p2_read_mesh only. A library that handles both plain and P2 grids has to register
// twice, once for each signature.
void ru3_p2_mesh_register_read_grid(RU3_P2_Read_Mesh_Function function)
{
  g_slots.ext_ru3_p2_read_mesh = function;
}
// Independent of the grid reader: a library may offer grids without functions, and the check
// function then reports 1 for one and 0 for the other.
void ru3_mesh_register_read_func(RU3_Read_Sol_Function function)
{
  g_slots.ext_ru3_read_sol = function;
}
// Reading and writing are registered separately, so a format can be readable without being
// writable.
void ru3_mesh_register_write_grid(RU3_Write_Mesh_Function function)
{
  g_slots.ext_ru3_write_mesh = function;
}
void ru3_p2_mesh_register_write_grid(RU3_P2_Write_Mesh_Function function)
{
  g_slots.ext_ru3_p2_write_mesh = function;
}
void ru3_mesh_register_write_func(RU3_Write_Sol_Function function)
{
  g_slots.ext_ru3_write_sol = function;
}
// Fills the slot behind ug2_read_mesh. The ru3 readers are not affected.
void ug2_mesh_register_read_grid(UG2_Read_Mesh_Function function)
{
  g_slots.ext_ug2_read_mesh = function;
}
void ug2_mesh_register_write_grid(UG2_Write_Mesh_Function function)
{
  g_slots.ext_ug2_write_mesh = function;
}

// Sets all four flags on every call, to exactly 1 or 0, so the caller need not initialise them,
// but no pointer may be null. With only the plain grid reader registered the result is 1, 0, 0, 0.
// The flags describe the moment of the call, and a later registration can change the answer.
void ru3_check_read_write_mesh_sol(INT_ *Read_Mesh_Flag, INT_ *Read_Sol_Flag, INT_ *Write_Mesh_Flag,
                                   INT_ *Write_Sol_Flag)
{
  *Read_Mesh_Flag = g_slots.ext_ru3_read_mesh ? 1 : 0;
  *Read_Sol_Flag = g_slots.ext_ru3_read_sol ? 1 : 0;
  *Write_Mesh_Flag = g_slots.ext_ru3_write_mesh ? 1 : 0;
  *Write_Sol_Flag = g_slots.ext_ru3_write_sol ? 1 : 0;
}

// Covers the P2 grid slots alone. With only the plain reader registered this gives 0, 0 while
// ru3_check_read_write_mesh_sol reports a reader, so ask the function that matches the call to be
// made.
void ru3_p2_check_read_write_mesh_sol(INT_ *Read_Mesh_Flag, INT_ *Write_Mesh_Flag)
{
  *Read_Mesh_Flag = g_slots.ext_ru3_p2_read_mesh ? 1 : 0;
  *Write_Mesh_Flag = g_slots.ext_ru3_p2_write_mesh ? 1 : 0;
}

// Has grid flags only, as there is no UG2 slot for functions.
void ug2_check_read_write_mesh(INT_ *Read_Mesh_Flag, INT_ *Write_Mesh_Flag)
{
  *Read_Mesh_Flag = g_slots.ext_ug2_read_mesh ? 1 : 0;
  *Write_Mesh_Flag = g_slots.ext_ug2_write_mesh ? 1 : 0;
}

// Arguments pass to the registered function unexamined, and its status comes back unchanged.
// Counts and arrays are whatever that function stores through the pointers; nothing is allocated,
// freed or checked here.
int ru3_read_mesh(const std::string &File_Name, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes,
                  INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias,
                  INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
                  INT_ *Number_of_Vol_Tets, INT_ **Surf_ID_Flag, INT_ **Surf_Quad_Connectivity,
                  INT_ **Surf_Tria_Connectivity, INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                  INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity, INT_ **Vol_Tet_Connectivity,
                  double **Coordinates)
{
  // Tested before anything else, so with an empty slot the caller's counts and array pointers keep
  // the values they had.
  if (!g_slots.ext_ru3_read_mesh)
    return grid_type_not_available();
  // Many neighbouring arguments share a type, so two swapped counts or connectivity arrays would
  // still compile. Keep this list in step with the slot's signature. The name is passed as a C
  // string that belongs to File_Name, so a function that keeps it beyond the call must copy it.
  return g_slots.ext_ru3_read_mesh(
      File_Name.c_str(), Read_Task_Flag, Number_of_Bnd_Nodes, Number_of_Nodes, Number_of_Surf_Quads,
      Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
      Number_of_Vol_Tets, Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity,
      Vol_ID_Flag, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
}

// Adds the order and the two P2 connectivity arrays, all as outputs, to the arguments of
// ru3_read_mesh.
int ru3_p2_read_mesh(const std::string &File_Name, INT_ Read_Task_Flag, INT_ *Number_of_Bnd_Nodes,
                     INT_ *Number_of_Nodes, INT_ *Number_of_Surf_Quads, INT_ *Number_of_Surf_Trias,
                     INT_ *Number_of_Vol_Hexs, INT_ *Number_of_Vol_Pents_5, INT_ *Number_of_Vol_Pents_6,
                     INT_ *Number_of_Vol_Tets, INT_ **Surf_ID_Flag, INT_ **Surf_Quad_Connectivity,
                     INT_ **Surf_Tria_Connectivity, INT_ **Vol_Hex_Connectivity, INT_ **Vol_ID_Flag,
                     INT_ **Vol_Pent_5_Connectivity, INT_ **Vol_Pent_6_Connectivity,
                     INT_ **Vol_Tet_Connectivity, double **Coordinates, INT_ *Order,
                     INT_ **Surf_Tria_P2_Connectivity, INT_ **Surf_Quad_P2_Connectivity)
{
  // Looks at the P2 slot alone: a registered plain reader does not keep this call from failing.
  if (!g_slots.ext_ru3_p2_read_mesh)
    return grid_type_not_available();
  return g_slots.ext_ru3_p2_read_mesh(
      File_Name.c_str(), Read_Task_Flag, Number_of_Bnd_Nodes, Number_of_Nodes, Number_of_Surf_Quads,
      Number_of_Surf_Trias, Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6,
      Number_of_Vol_Tets, Surf_ID_Flag, Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity,
      Vol_ID_Flag, Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates, Order,
      Surf_Tria_P2_Connectivity, Surf_Quad_P2_Connectivity);
}

// Returns four kinds of data, each with its own count and array: scalars, vectors, matrices and
// metrics.
int ru3_read_sol(const std::string &File_Name, INT_ *Number_of_Dimensions, INT_ *Number_of_Nodes,
                 INT_ *Number_of_Scalars, INT_ *Number_of_Vectors, INT_ *Number_of_Matrices,
                 INT_ *Number_of_Metrics, double **Scalar_Func, double **Vector_Func, double **Matrix_Func,
                 double **Metric_Func)
{
  // Uses the function message, so the user sees that the function file type is missing and not the
  // grid type.
  if (!g_slots.ext_ru3_read_sol)
    return function_type_not_available();
  return g_slots.ext_ru3_read_sol(File_Name.c_str(), Number_of_Dimensions, Number_of_Nodes, Number_of_Scalars,
                                  Number_of_Vectors, Number_of_Matrices, Number_of_Metrics, Scalar_Func,
                                  Vector_Func, Matrix_Func, Metric_Func);
}

// Counts go by value and arrays as pointers to const, so the registered writer gets the grid for
// reading only.
int ru3_write_mesh(const std::string &File_Name, INT_ Write_Task_Flag, INT_ Number_of_Nodes,
                   INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                   INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                   const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                   const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                   const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                   const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                   const double *Coordinates)
{
  if (!g_slots.ext_ru3_write_mesh)
    return grid_type_not_available();
  return g_slots.ext_ru3_write_mesh(
      File_Name.c_str(), Write_Task_Flag, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias,
      Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag,
      Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag,
      Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates);
}

// Here Order is an input passed by value, while ru3_p2_read_mesh returns it through a pointer.
int ru3_p2_write_mesh(const std::string &File_Name, INT_ Write_Task_Flag, INT_ Number_of_Nodes,
                      INT_ Number_of_Surf_Quads, INT_ Number_of_Surf_Trias, INT_ Number_of_Vol_Hexs,
                      INT_ Number_of_Vol_Pents_5, INT_ Number_of_Vol_Pents_6, INT_ Number_of_Vol_Tets,
                      const INT_ *Surf_ID_Flag, const INT_ *Surf_Quad_Connectivity,
                      const INT_ *Surf_Tria_Connectivity, const INT_ *Vol_Hex_Connectivity,
                      const INT_ *Vol_ID_Flag, const INT_ *Vol_Pent_5_Connectivity,
                      const INT_ *Vol_Pent_6_Connectivity, const INT_ *Vol_Tet_Connectivity,
                      const double *Coordinates, INT_ Order, const INT_ *Surf_Tria_P2_Connectivity,
                      const INT_ *Surf_Quad_P2_Connectivity)
{
  if (!g_slots.ext_ru3_p2_write_mesh)
    return grid_type_not_available();
  return g_slots.ext_ru3_p2_write_mesh(
      File_Name.c_str(), Write_Task_Flag, Number_of_Nodes, Number_of_Surf_Quads, Number_of_Surf_Trias,
      Number_of_Vol_Hexs, Number_of_Vol_Pents_5, Number_of_Vol_Pents_6, Number_of_Vol_Tets, Surf_ID_Flag,
      Surf_Quad_Connectivity, Surf_Tria_Connectivity, Vol_Hex_Connectivity, Vol_ID_Flag,
      Vol_Pent_5_Connectivity, Vol_Pent_6_Connectivity, Vol_Tet_Connectivity, Coordinates, Order,
      Surf_Tria_P2_Connectivity, Surf_Quad_P2_Connectivity);
}

// Takes the counts and arrays in the same order as ru3_read_sol, but as inputs.
int ru3_write_sol(const std::string &File_Name, INT_ Number_of_Dimensions, INT_ Number_of_Nodes,
                  INT_ Number_of_Scalars, INT_ Number_of_Vectors, INT_ Number_of_Matrices,
                  INT_ Number_of_Metrics, const double *Scalar_Func, const double *Vector_Func,
                  const double *Matrix_Func, const double *Metric_Func)
{
  if (!g_slots.ext_ru3_write_sol)
    return function_type_not_available();
  return g_slots.ext_ru3_write_sol(File_Name.c_str(), Number_of_Dimensions, Number_of_Nodes,
                                   Number_of_Scalars, Number_of_Vectors, Number_of_Matrices,
                                   Number_of_Metrics, Scalar_Func, Vector_Func, Matrix_Func, Metric_Func);
}

// The boundary edges and the faces each have their own ID array, and quads and trias share
// Face_ID_Flag.
int ug2_read_mesh(const std::string &File_Name, INT_ *Number_of_Nodes, INT_ *Number_of_Bnd_Edges,
                  INT_ *Number_of_Quads, INT_ *Number_of_Trias, INT_ **Bnd_Edge_ID_Flag,
                  INT_ **Bnd_Edge_Connectivity, INT_ **Face_ID_Flag, INT_ **Quad_Connectivity,
                  INT_ **Tria_Connectivity, double **Coordinates)
{
  if (!g_slots.ext_ug2_read_mesh)
    return grid_type_not_available();
  return g_slots.ext_ug2_read_mesh(File_Name.c_str(), Number_of_Nodes, Number_of_Bnd_Edges, Number_of_Quads,
                                   Number_of_Trias, Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity, Face_ID_Flag,
                                   Quad_Connectivity, Tria_Connectivity, Coordinates);
}

int ug2_write_mesh(const std::string &File_Name, INT_ Number_of_Nodes, INT_ Number_of_Bnd_Edges,
                   INT_ Number_of_Quads, INT_ Number_of_Trias, const INT_ *Bnd_Edge_ID_Flag,
                   const INT_ *Bnd_Edge_Connectivity, const INT_ *Face_ID_Flag, const INT_ *Quad_Connectivity,
                   const INT_ *Tria_Connectivity, const double *Coordinates)
{
  // As the test comes first, a failed call here leaves any existing file of that name as it was.
  if (!g_slots.ext_ug2_write_mesh)
    return grid_type_not_available();
  return g_slots.ext_ug2_write_mesh(File_Name.c_str(), Number_of_Nodes, Number_of_Bnd_Edges, Number_of_Quads,
                                    Number_of_Trias, Bnd_Edge_ID_Flag, Bnd_Edge_Connectivity, Face_ID_Flag,
                                    Quad_Connectivity, Tria_Connectivity, Coordinates);
}
