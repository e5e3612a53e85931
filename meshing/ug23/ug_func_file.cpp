// Function files: field data at the nodes of a grid.
//
// SFUNC carries scalar, vector, matrix and symmetric-metric variables, UFUNC
// scalars and vectors only. Both come as text or binary; binary files hold
// 4-byte integers and 8-byte reals in the byte order the name selects, with
// (".r8") or without (".b8") Fortran record markers: a 4-byte byte count
// before and after each record. The file is the header (node count, then the
// variable count of each kind), then every label, kind by kind, then every
// variable's values, kind by kind, node 1 first:
//
//   text               binary, format 2 (records)
//   n ns nv nm nq      [n ns nv nm nq]            20-byte record (12: UFUNC)
//   label              [21-byte zero-ended field] one record per label
//   ...
//    v1 v2 ...         [n * components reals]     one record per variable
//
// SOL/SOLB files go to the outside function writer, when one is registered.
#include "ru3_file.h"
#include "ug23_file.h"

#include <cerrno>
#include <cstring>

namespace
{

using ug23_file::TextWriter;
using ug23_file::write_ints;
using ug23_file::write_marker;
using ug23_file::write_reals;

constexpr std::size_t Label_Field = 21;
constexpr std::size_t Label_Length = 20;

int sfunc_write_error()
{
  ug_error_line("error writing SFUNC function file");
  return 1;
}

// A label field as it goes to a binary file: the caller's text cut to 20
// characters, or "Func-%-4i", zero-filled to 21 bytes so that nothing beyond
// the label's end leaves the process.
void label_field(const char *label, INT_ index, char field[Label_Field])
{
  std::memset(field, 0, Label_Field);
  if (label) {
    const char *text = label + Label_Field * static_cast<std::size_t>(index);
    std::memcpy(field, text, strnlen(text, Label_Length));
  } else {
    std::snprintf(field, Label_Field, "Func-%-4i", index);
  }
}

INT_ components(INT_ kind, INT_ dimensions)
{
  switch (kind) {
  case 0:
    return 1;
  case 1:
    return dimensions;
  case 2:
    return dimensions * dimensions;
  default:
    return 3 * dimensions - 3;
  }
}

int function_file_error()
{
  (void)ug_error(341, "error writing function file");
  return 341;
}

} // namespace

int ru3_write_sfunc_label(FILE *Func_File, INT_ File_Format, INT_ Number_of_Variables, const char *Label)
{
  if (Number_of_Variables <= 0)
    return 0;
  if (File_Format == 1) {
    TextWriter w(Func_File);
    for (INT_ i = 0; i < Number_of_Variables && w.ok(); ++i) {
      if (Label) {
        const char *text = Label + Label_Field * static_cast<std::size_t>(i);
        w.text(text, strnlen(text, Label_Length));
      } else {
        w.text("Func-");
        w.integer(i);
      }
      w.ch('\n');
    }
    return w.finish() ? 0 : sfunc_write_error();
  }
  char field[Label_Field];
  for (INT_ i = 0; i < Number_of_Variables; ++i) {
    label_field(Label, i, field);
    const bool framed = File_Format == 2;
    if ((framed && !write_marker(Func_File, Label_Field)) ||
        std::fwrite(field, 1, Label_Field, Func_File) != Label_Field ||
        (framed && !write_marker(Func_File, Label_Field)))
      return sfunc_write_error();
  }
  return std::fflush(Func_File) == 0 ? 0 : sfunc_write_error();
}

int ru3_write_sfunc_func(FILE *Func_File, INT_ File_Format, INT_ Number_of_Components, INT_ Number_of_Nodes,
                         INT_ Number_of_Variables, const double *Func)
{
  if (Number_of_Variables <= 0 || !Func)
    return 0;
  const INT_ nnode = Number_of_Nodes > 0 ? Number_of_Nodes : 0;
  const std::size_t nc = Number_of_Components > 0 ? static_cast<std::size_t>(Number_of_Components) : 0;
  const std::size_t per_variable = (static_cast<std::size_t>(nnode) + 1) * nc;
  if (File_Format == 1) {
    if (nnode == 0)
      return 0;
    TextWriter w(Func_File);
    for (INT_ v = 0; v < Number_of_Variables && w.ok(); ++v) {
      const double *value = Func + static_cast<std::size_t>(v) * per_variable + nc;
      for (INT_ i = 1; i <= nnode && w.ok(); ++i) {
        for (std::size_t c = 0; c < nc; ++c) {
          w.ch(' ');
          w.real(*value++);
        }
        w.ch('\n');
      }
    }
    return w.finish() ? 0 : sfunc_write_error();
  }
  const std::size_t count = static_cast<std::size_t>(nnode) * nc;
  const bool framed = File_Format == 2;
  for (INT_ v = 0; v < Number_of_Variables; ++v) {
    const double *values = Func + static_cast<std::size_t>(v) * per_variable + nc;
    const auto bytes = static_cast<std::int64_t>(count * sizeof(double));
    if ((framed && !write_marker(Func_File, bytes)) || !write_reals(Func_File, values, count) ||
        (framed && !write_marker(Func_File, bytes)))
      return sfunc_write_error();
  }
  return std::fflush(Func_File) == 0 ? 0 : sfunc_write_error();
}

int ru3_write_sfunc(FILE *Func_File, INT_ File_Format, INT_ Number_of_Dimensions, INT_ Number_of_Nodes,
                    INT_ Number_of_Scalars, INT_ Number_of_Vectors, INT_ Number_of_Matrices,
                    INT_ Number_of_Metrics, INT_ SFUNC_Flag, const char *Scalar_Label,
                    const char *Vector_Label, const char *Matrix_Label, const char *Metric_Label,
                    const double *Scalar_Func, const double *Vector_Func, const double *Matrix_Func,
                    const double *Metric_Func)
{
  const INT_ kinds = SFUNC_Flag ? 4 : 2;
  const char *labels[4] = {Scalar_Label, Vector_Label, Matrix_Label, Metric_Label};
  const double *funcs[4] = {Scalar_Func, Vector_Func, Matrix_Func, Metric_Func};
  const INT_ given[4] = {Number_of_Scalars, Number_of_Vectors, Number_of_Matrices, Number_of_Metrics};
  // A kind without values has no variables in the file, header included.
  INT_ header[5] = {Number_of_Nodes, 0, 0, 0, 0};
  for (INT_ k = 0; k < kinds; ++k)
    header[k + 1] = funcs[k] && given[k] > 0 ? given[k] : 0;

  const std::size_t header_items = SFUNC_Flag ? 5 : 3;
  if (File_Format == 1) {
    TextWriter w(Func_File);
    for (std::size_t k = 0; k < header_items; ++k) {
      if (k > 0)
        w.ch(' ');
      w.integer(header[k]);
    }
    w.ch('\n');
    if (!w.finish())
      return sfunc_write_error();
  } else {
    const bool framed = File_Format == 2;
    const auto bytes = static_cast<std::int64_t>(header_items * sizeof(INT_));
    if ((framed && !write_marker(Func_File, bytes)) || !write_ints(Func_File, header, header_items) ||
        (framed && !write_marker(Func_File, bytes)))
      return sfunc_write_error();
  }

  for (INT_ k = 0; k < kinds; ++k)
    if (ru3_write_sfunc_label(Func_File, File_Format, header[k + 1], labels[k]) != 0)
      return 1;
  for (INT_ k = 0; k < kinds; ++k)
    if (ru3_write_sfunc_func(Func_File, File_Format, components(k, Number_of_Dimensions), Number_of_Nodes,
                             header[k + 1], funcs[k]) != 0)
      return 1;
  return 0;
}

int ru3_write_func_file(const std::string &File_Name, INT_ Message_Flag, INT_ Number_of_Dimensions,
                        INT_ Number_of_Nodes, INT_ Number_of_Scalars, INT_ Number_of_Vectors,
                        INT_ Number_of_Matrices, INT_ Number_of_Metrics, const char *Scalar_Label,
                        const char *Vector_Label, const char *Matrix_Label, const char *Metric_Label,
                        const double *Scalar_Func, const double *Vector_Func, const double *Matrix_Func,
                        const double *Metric_Func)
{
  if (const int status = ug_file_format_check(File_Name); status != 0)
    return status;

  std::string file_type;
  INT_ file_format = 1, file_mode = 0;
  ug_file_info(File_Name, &file_type, &file_format, &file_mode);

  if (Message_Flag > 0) {
    ug_message(" ");
    ug_message("RU3      : OUTPUT FUNCTION DATA");
    ug_message(" ");
    ug_message("RU3      : Writing Data");
    ug_message(" ");
  }

  const bool sfunc = file_type == ".sfunc";
  const bool ufunc = file_type == ".ufunc";
  const bool sol = file_type == ".sol" || file_type == ".solb";
  if (!sfunc && !ufunc && !sol) {
    (void)ug_error(341, "illegal function file type");
    ug_error_message("*** only SFUNC, UFUNC, SOL, SOLB file types are supported ***");
    return 341;
  }
  if (ufunc) {
    Number_of_Matrices = 0;
    Number_of_Metrics = 0;
    Matrix_Label = Metric_Label = nullptr;
    Matrix_Func = Metric_Func = nullptr;
  }

  const bool tmp = file_mode == 1;
  if (sol) {
    // The outside writer creates the file itself. Without one nothing is
    // touched: the forwarder reports the missing format.
    INT_ read_mesh_flag = 0, read_sol_flag = 0, write_mesh_flag = 0, write_sol_flag = 0;
    ru3_check_read_write_mesh_sol(&read_mesh_flag, &read_sol_flag, &write_mesh_flag, &write_sol_flag);
    if (write_sol_flag && !tmp)
      ug_backup_file_before_write(File_Name);
    if (ru3_write_sol(File_Name, Number_of_Dimensions, Number_of_Nodes, Number_of_Scalars, Number_of_Vectors,
                      Number_of_Matrices, Number_of_Metrics, Scalar_Func, Vector_Func, Matrix_Func,
                      Metric_Func) != 0) {
      if (write_sol_flag && !tmp)
        ug23_file::remove_partial_file(File_Name);
      return function_file_error();
    }
  } else {
    const auto write = [&](FILE *stream) {
      return ru3_write_sfunc(stream, file_format, Number_of_Dimensions, Number_of_Nodes, Number_of_Scalars,
                             Number_of_Vectors, Number_of_Matrices, Number_of_Metrics, sfunc ? 1 : 0,
                             Scalar_Label, Vector_Label, Matrix_Label, Metric_Label, Scalar_Func, Vector_Func,
                             Matrix_Func, Metric_Func);
    };
    if (tmp) {
      FILE *stream = ug_fopen(File_Name, "tmp");
      if (!stream)
        return ug_error(341, ug_sprintf("unable to open output function file %s: %s", File_Name.c_str(),
                                        std::strerror(errno))
                                 .c_str());
      if (write(stream) != 0) {
        (void)ug_fclose(stream);
        return function_file_error();
      }
      // A temporary file lives only while its stream is open: keep it open
      // and rewound, ready to be read back through its name.
      (void)ug_rewind(stream);
    } else {
      // Written beside its name and renamed onto it once whole: any
      // failure leaves the former file as it was.
      ug_backup_file_before_write(File_Name);
      UG_Atomic_File partial(File_Name);
      if (!partial)
        return ug_error(341, ug_sprintf("unable to open output function file %s: %s", File_Name.c_str(),
                                        std::strerror(errno))
                                 .c_str());
      int reason = 0;
      if (!ug23_file::place_file(partial, write(partial.stream()), &reason)) {
        if (reason == 0)
          return function_file_error();
        (void)ug_error(
            341, ug_sprintf("error writing function file %s: %s", File_Name.c_str(), std::strerror(reason))
                     .c_str());
        return 341;
      }
    }
  }

  if (Message_Flag > 0) {
    ug_message(ug_sprintf("RU3      : Function File Name= %s", ug23_file::display_name(File_Name).c_str()));
    ug_message(ug_sprintf("RU3      : Scalar Variables  =%10i", Number_of_Scalars));
    ug_message(ug_sprintf("RU3      : Vector Variables  =%10i", Number_of_Vectors));
    ug_message(ug_sprintf("RU3      : Matrix Variables  =%10i", Number_of_Matrices));
    ug_message(ug_sprintf("RU3      : Metric Variables  =%10i", Number_of_Metrics));
    const char *kind_names[4] = {"Scalar", "Vector", "Matrix", "Metric"};
    const char *labels[4] = {Scalar_Label, Vector_Label, Matrix_Label, Metric_Label};
    const INT_ counts[4] = {Number_of_Scalars, Number_of_Vectors, Number_of_Matrices, Number_of_Metrics};
    for (int k = 0; k < 4; ++k) {
      if (!labels[k])
        continue;
      for (INT_ i = 0; i < counts[k]; ++i) {
        const char *text = labels[k] + Label_Field * static_cast<std::size_t>(i);
        const std::string label(text, strnlen(text, Label_Length));
        ug_message(ug_sprintf("RU3      : %s Label %-4i = %s", kind_names[k], i, label.c_str()));
      }
    }
    ug_message(" ");
  }
  return 0;
}
