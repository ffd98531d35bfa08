# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer for every target.
# Undefined behaviour is not recovered from, so it fails the test like any fault. A float
# too large for the integer it is turned into counts too (GCC's "undefined" leaves it out).
set(RNDQVR_SANITIZER_FLAGS
  -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all
  -fno-omit-frame-pointer)
# The fuzz configuration adds the fuzzer's coverage instrumentation to everything. It
# builds with another compiler than the normal build, whose warnings stay errors; here
# they are shown but do not stop the fuzzing.
if(RNDQVR_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  list(APPEND RNDQVR_SANITIZER_FLAGS -fsanitize=fuzzer-no-link -Wno-error)
endif()
add_compile_options(${RNDQVR_SANITIZER_FLAGS})
# GCC's flow analysis misreads the sanitizers' checks as uses of unset values inside the
# standard headers; the normal build keeps this warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-Wno-maybe-uninitialized)
endif()
add_link_options(-fsanitize=address,undefined,float-cast-overflow)

# The sanitizers' defaults, compiled into every program: tests run the programs they test,
# and those must report the same way without anything set in their environment.
add_library(sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/defaults.cpp)
target_compile_definitions(sanitizer_defaults PRIVATE
  RNDQVR_LEAK_SUPPRESSIONS="${CMAKE_CURRENT_LIST_DIR}/leaks.supp")
link_libraries(sanitizer_defaults)
