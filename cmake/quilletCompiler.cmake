# What quillet's headers need from a C++ compiler, checked by the project's own configure
# (prerequisites.cmake) and by find_package(quillet) in a consumer (the package config,
# installed beside this file): either stops, for a compiler without it, with one message
# that names the compilers to use, not with errors from inside the headers.

include(CheckCXXSourceCompiles)

# quillet_compiler_lacks(WHAT): stops the configure, naming WHAT as missing from the
# compiler and the compilers that have it.
function(quillet_compiler_lacks what)
  message(FATAL_ERROR
    "The C++ compiler ${CMAKE_CXX_COMPILER} (${CMAKE_CXX_COMPILER_ID} "
    "${CMAKE_CXX_COMPILER_VERSION}) offers no ${what}, which quillet needs: it is "
    "written in C++23. Use g++ 12 or newer, or clang 19 or newer, for example\n"
    "  CXX=g++-12 pip install .\n"
    "  cmake -DCMAKE_CXX_COMPILER=g++-12 ...\n"
    "(in a build folder configured before, remove CMakeCache.txt first)")
endfunction()

# quillet_require_cxx(RESULT WHAT SOURCE): stops the configure when SOURCE does not
# compile in the project's C++23 mode. RESULT is the cache variable of the check; a
# failed check is not cached, so the next configure checks again.
function(quillet_require_cxx result what source)
  # The targets ask for C++23 through their compile features; the check asks here, for
  # its own scratch build only (this is a function scope).
  set(CMAKE_CXX_STANDARD 23)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  check_cxx_source_compiles("${source}" ${result})
  if(NOT ${result})
    unset(${result} CACHE)
    quillet_compiler_lacks("${what}")
  endif()
endfunction()

# quillet_check_compiler(): stops the configure when the C++ compiler lacks C++23 mode,
# std::expected or coroutines.
function(quillet_check_compiler)
  # A compiler that CMake knows no C++23 mode for would fail the checks below with an
  # error about their scratch project instead.
  if(NOT "cxx_std_23" IN_LIST CMAKE_CXX_COMPILE_FEATURES)
    quillet_compiler_lacks("C++23 mode")
  endif()
  quillet_require_cxx(QUILLET_HAVE_STD_EXPECTED "std::expected (<expected>)" [[
    #include <expected>
    #if !defined(__cpp_lib_expected) || __cpp_lib_expected < 202202L
    #error no std::expected
    #endif
    int main() { std::expected<int, int> e{0}; return *e; }
  ]])
  quillet_require_cxx(QUILLET_HAVE_COROUTINES "coroutines (<coroutine>)" [[
    #include <coroutine>
    #if !defined(__cpp_impl_coroutine)
    #error no coroutines
    #endif
    struct task {
      struct promise_type {
        task get_return_object() { return {}; }
        std::suspend_never initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() {}
      };
    };
    task run() { co_return; }
    int main() { run(); }
  ]])
endfunction()
