# Included through CMAKE_PROJECT_INCLUDE by run-brief.sh: reads fuzz/CMakeLists.txt once the top-level
# directory has defined the layer targets (the path is expanded now, not when the call runs).
set(pixqua_fuzz_list "${CMAKE_CURRENT_LIST_DIR}/CMakeLists.txt")
cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\" CALL include \"${pixqua_fuzz_list}\")")
