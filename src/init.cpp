// Registers the routines of the R functions, so that R checks the number of
// arguments of every call. The three entry points linear_interpolate_1, _3
// and _d stay unregistered and are found by their symbol names.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

extern "C" {
SEXP tavrel_interpolate(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tavrel_interpolate_grid(SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP, SEXP);
SEXP tavrel_simplex_weights(SEXP, SEXP);

static const R_CallMethodDef routines[] = {
    {"tavrel_interpolate", reinterpret_cast<DL_FUNC>(&tavrel_interpolate), 8},
    {"tavrel_interpolate_grid", reinterpret_cast<DL_FUNC>(&tavrel_interpolate_grid), 8},
    {"tavrel_simplex_weights", reinterpret_cast<DL_FUNC>(&tavrel_simplex_weights), 2},
    {nullptr, nullptr, 0}};

void R_init_Tavrel(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, routines, nullptr, nullptr);
  R_useDynamicSymbols(dll, TRUE);
}
}
