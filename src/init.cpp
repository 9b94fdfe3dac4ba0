// Registers the routines of the R functions, so that R checks the number of
// arguments of every call. The three entry points linear_interpolate_1, _3
// and _d stay unregistered and are found by their symbol names.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" {
SEXP tavrel_triangulate(SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tavrel_is_live(SEXP);
SEXP tavrel_shape(SEXP);
SEXP tavrel_cores();
SEXP tavrel_live_count();
SEXP tavrel_evaluate(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tavrel_evaluate_tiled(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP,
                           SEXP);
SEXP tavrel_hull_vertices(SEXP, SEXP, SEXP);
SEXP tavrel_first_halo(SEXP, SEXP);
SEXP tavrel_locate(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tavrel_gradient(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tavrel_layers(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tavrel_simplices(SEXP);
SEXP tavrel_all_simplices(SEXP);
SEXP tavrel_edge_lengths(SEXP);
SEXP tavrel_simplex_weights(SEXP, SEXP);
SEXP tavrel_versions();

// Through void (*)(), the type that stands for any function, to R's DL_FUNC.
#define ROUTINE(name, arguments) \
  {#name, reinterpret_cast<DL_FUNC>(reinterpret_cast<void (*)()>(&name)), arguments}
static const R_CallMethodDef routines[] = {
    ROUTINE(tavrel_triangulate, 5),
    ROUTINE(tavrel_is_live, 1),
    ROUTINE(tavrel_shape, 1),
    ROUTINE(tavrel_cores, 0),
    ROUTINE(tavrel_live_count, 0),
    ROUTINE(tavrel_evaluate, 10),
    ROUTINE(tavrel_evaluate_tiled, 13),
    ROUTINE(tavrel_hull_vertices, 3),
    ROUTINE(tavrel_first_halo, 2),
    ROUTINE(tavrel_locate, 6),
    ROUTINE(tavrel_gradient, 10),
    ROUTINE(tavrel_layers, 12),
    ROUTINE(tavrel_simplices, 1),
    ROUTINE(tavrel_all_simplices, 1),
    ROUTINE(tavrel_edge_lengths, 1),
    ROUTINE(tavrel_simplex_weights, 2),
    ROUTINE(tavrel_versions, 0),
    {nullptr, nullptr, 0}};

void R_init_Tavrel(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
}
