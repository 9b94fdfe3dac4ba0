// The one boundary between R and the C++ core. R errors and interrupts are
// long jumps that run no destructor, so they leave here only after every C++
// object of the call has been destroyed; C++ failures travel up to here as
// exceptions.
#ifndef TAVREL_R_BOUNDARY_H
#define TAVREL_R_BOUNDARY_H

#include <CGAL/exceptions.h>

#include <csetjmp>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

#include <R.h>
#include <Rinternals.h>

#include "core/failure.h"
#include "core/poll.h"

namespace tavrel {

// An R jump (an interrupt) caught in C++; the boundary resumes it later.
struct R_jump {
  SEXP token;
};

// Asks R for an interrupt without letting R's long jump cross a C++ frame:
// it comes back as an R_jump exception. Only R's own C frames lie between
// the setjmp and the longjmp.
class Interrupt_check {
 public:
  explicit Interrupt_check(SEXP token) : token_(token) {}

  // The core's Poll calls this every few thousand units of work.
  static void check(void* self) { static_cast<Interrupt_check*>(self)->poll(); }

 private:
  static SEXP check_interrupt(void*) {
    R_CheckUserInterrupt();
    return R_NilValue;
  }

  static void jump_back(void* jump, Rboolean jumping) {
    if (jumping) std::longjmp(*static_cast<std::jmp_buf*>(jump), 1);
  }

  void poll() {
    std::jmp_buf jump;
    if (setjmp(jump)) throw R_jump{token_};
    R_UnwindProtect(check_interrupt, nullptr, jump_back, &jump, token_);
  }

  SEXP token_;
};

constexpr const char* unknown_failure = "unknown C++ failure";

// Never empty: an empty message would pass a failure off as success.
inline void copy_message(char* buffer, std::size_t size, const char* text) {
  std::snprintf(buffer, size, "%s", *text != '\0' ? text : unknown_failure);
}

// R's error with `message`; given the user's function `caller`, the
// package's own error that names it, as fail() in R raises it, so that the R
// code of a call needs no handler to name it. Only where no C++ object of
// the call is alive, as Rf_error.
[[noreturn]] inline void raise_error(const char* caller, const char* message) {
  if (caller != nullptr) {
    SEXP name = PROTECT(Rf_mkString(caller));
    SEXP format = PROTECT(Rf_mkString("%s"));
    SEXP text = PROTECT(Rf_mkString(message));
    SEXP call = PROTECT(Rf_lang4(Rf_install("fail"), name, format, text));
    SEXP package = PROTECT(Rf_mkString("Tavrel"));
    Rf_eval(call, R_FindNamespace(package));  // fail() does not return
  }
  Rf_error("%s", message);
}

// Runs `work(poll)`, whose results go to R objects the caller has made and
// protected. Whatever `work` throws is turned into an R error (or a resumed
// interrupt) after the try block, when no C++ object of the call is alive any
// more; with `caller`, into the package's error that names it.
template <class Work>
void run_protected(Work&& work, const char* caller = nullptr) {
  SEXP token = PROTECT(R_MakeUnwindCont());
  char message[1024] = "";
  bool jumped = false;
  try {
    Interrupt_check interrupt(token);
    Poll poll(&Interrupt_check::check, &interrupt);
    work(poll);
  } catch (const R_jump&) {
    jumped = true;
  } catch (const std::bad_alloc&) {
    copy_message(message, sizeof message, "not enough memory");
  } catch (const std::length_error&) {  // a container asked for more than it can hold
    copy_message(message, sizeof message, "not enough memory");
  } catch (const std::system_error& e) {  // a thread that could not start, for one
    const bool memory = e.code() == std::errc::resource_unavailable_try_again ||
                        e.code() == std::errc::not_enough_memory;
    copy_message(message, sizeof message, memory ? "not enough memory" : e.what());
  } catch (const CGAL::Failure_exception& e) {
    std::snprintf(message, sizeof message, "CGAL failure (%s): %s",
                  e.expression().c_str(), e.message().c_str());
  } catch (const std::exception& e) {
    copy_message(message, sizeof message, e.what());
  } catch (...) {
    copy_message(message, sizeof message, unknown_failure);
  }
  if (jumped) R_ContinueUnwind(token);
  if (message[0] != '\0') raise_error(caller, message);
  UNPROTECT(1);
}

// Makes and protects the result vector of `m` doubles, runs `work(out,
// poll)` on it as run_protected() does and returns it.
template <class Work>
SEXP run_guarded(R_xlen_t m, Work&& work) {
  SEXP result = PROTECT(Rf_allocVector(REALSXP, m));
  run_protected([&](Poll& poll) { work(REAL(result), poll); });
  UNPROTECT(1);
  return result;
}

// A C++ result of unknown size for R to copy out: R owns it through an
// external pointer, so that an R error raised while it is copied (an
// allocation that fails) leaks nothing. Trivially destructible itself; the
// caller keeps `holder` protected (one PROTECT) and may release() early.
template <class T>
struct R_owned {
  SEXP holder;

  R_owned() : holder(PROTECT(R_MakeExternalPtr(nullptr, R_NilValue, R_NilValue))) {
    R_RegisterCFinalizerEx(holder, release, TRUE);
  }
  // Inside run_protected(): takes the object made.
  T& own(T made) const {
    T* object = new T(std::move(made));
    R_SetExternalPtrAddr(holder, object);
    return *object;
  }
  // NULL until own().
  const T* get() const { return static_cast<const T*>(R_ExternalPtrAddr(holder)); }
  static void release(SEXP pointer) {
    delete static_cast<T*>(R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
  }
};

// Checks of what a direct .Call may pass; they run before any C++ object
// exists, so Rf_error is safe here.
inline void require_double(SEXP x, const char* caller, const char* name) {
  if (TYPEOF(x) != REALSXP)
    Rf_error("%s(): '%s' must be a double vector, not %s", caller, name,
             Rf_type2char(TYPEOF(x)));
}

// The number of samples n = length(values), after checking the types of the
// three vectors and that `points` holds n points of `dimension` coordinates.
inline R_xlen_t checked_sample_count(SEXP points, SEXP values, SEXP queries,
                                     R_xlen_t dimension, const char* caller) {
  require_double(points, caller, "points");
  require_double(values, caller, "values");
  require_double(queries, caller, "queries");
  const R_xlen_t n = Rf_xlength(values);
  if (Rf_xlength(points) / dimension < n)
    Rf_error("%s(): 'points' has %lld elements, too few for %lld samples of "
             "dimension %lld", caller,
             static_cast<long long>(Rf_xlength(points)),
             static_cast<long long>(n), static_cast<long long>(dimension));
  return n;
}

}  // namespace tavrel

#endif
