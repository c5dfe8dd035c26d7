# Helpers shared by every target of the project.

# veltor_glob_sources(<out-var> <folder>...): all C++ sources and headers below the
# folders. New files are picked up at the next build (CONFIGURE_DEPENDS), so adding
# a type never means editing a CMake file.
function(veltor_glob_sources out)
  set(files)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
    list(APPEND files ${found})
  endforeach()
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# veltor_configure_target(<target> [NO_SANITIZE]): warnings for all targets and, in
# a VELTOR_SANITIZE build, ASan and UBSan for every target except those that must
# stay free of run-time libraries (the supervisor); in a VELTOR_FUZZ build the
# same plus libFuzzer's coverage instrumentation.
function(veltor_configure_target target)
  cmake_parse_arguments(ARG "NO_SANITIZE" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  veltor_rerun_moc_on_new_sources(${target})
  if(VELTOR_FUZZ AND NOT ARG_NO_SANITIZE)
    # Coverage for libFuzzer in every library; only the fuzz executables link
    # the fuzzer's main (fuzz/CMakeLists.txt).
    target_compile_options(${target} PRIVATE
      -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  elseif(VELTOR_SANITIZE AND NOT ARG_NO_SANITIZE)
    target_compile_options(${target} PRIVATE
      -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PUBLIC -fsanitize=address,undefined)
  endif()
endfunction()

# veltor_forbid_links(<target> <lib>...): fails the configure step when the target,
# directly or through any library it links, depends on one of the named libraries.
function(veltor_forbid_links target)
  set(seen)
  set(queue ${target})
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(libs ${current} LINK_LIBRARIES)
    get_target_property(ilibs ${current} INTERFACE_LINK_LIBRARIES)
    foreach(lib IN LISTS libs ilibs)
      if(lib MATCHES "NOTFOUND$")
        continue()
      endif()
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" lib "${lib}")
      if(lib IN_LIST ARGN)
        message(FATAL_ERROR "${target} must not link ${lib} (reached through ${current})")
      endif()
      if(TARGET ${lib})
        list(APPEND queue ${lib})
      endif()
    endforeach()
  endwhile()
endfunction()

# veltor_add_localisation(<target> <dir>): compiles every "<dir>/<lang>/*.json"
# table into the target as the Qt resource ":/l10n/<lang>/<file>.json".
function(veltor_add_localisation target dir)
  file(GLOB_RECURSE tables CONFIGURE_DEPENDS "${dir}/*.json")
  qt_add_resources(${target} veltor_l10n PREFIX "/l10n" BASE "${dir}" FILES ${tables})
endfunction()


# veltor_rerun_moc_on_new_sources(<target>): with globbed sources, CMake 3.25 with
# Ninja does not rerun a target's AUTOMOC step when files are added to an existing
# build tree (the step's only real inputs are the files it saw last time). When
# the target's source list differs from the one recorded at the last configure,
# dropping the step's timestamp makes the next build run it; together with each
# Q_OBJECT source including its own moc output, new classes build without a
# clean tree.
function(veltor_rerun_moc_on_new_sources target)
  get_target_property(sources ${target} SOURCES)
  list(JOIN sources "\n" content)
  set(list_file "${CMAKE_BINARY_DIR}/autogen-sources/${target}.txt")
  set(previous "")
  if(EXISTS "${list_file}")
    file(READ "${list_file}" previous)
  endif()
  if(NOT previous STREQUAL content)
    file(WRITE "${list_file}" "${content}")
    file(REMOVE "${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/timestamp")
  endif()
endfunction()
