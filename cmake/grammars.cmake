# The tree-sitter runtime and grammar sources come from npm packages
# (npm ci --ignore-scripts); only their C sources are compiled here.
set(NM ${CMAKE_SOURCE_DIR}/node_modules)
if(NOT EXISTS ${NM}/tree-sitter/vendor/tree-sitter/lib/src/lib.c)
  message(FATAL_ERROR "Grammar sources missing: run scripts/setup (npm ci --ignore-scripts) first")
endif()

add_library(tree_sitter_runtime STATIC ${NM}/tree-sitter/vendor/tree-sitter/lib/src/lib.c)
target_include_directories(tree_sitter_runtime
  PUBLIC ${NM}/tree-sitter/vendor/tree-sitter/lib/include
  PRIVATE ${NM}/tree-sitter/vendor/tree-sitter/lib/src)
# An allocation that fails throws out through the runtime (our allocator,
# engines/treesitter_allocator.h) instead of ending the process.
target_compile_options(tree_sitter_runtime PRIVATE -O2 -w -fexceptions)
set_target_properties(tree_sitter_runtime PROPERTIES POSITION_INDEPENDENT_CODE ON)

# grammar directory (holding parser.c and maybe scanner.c) per language
set(GRAMMAR_DIRS
  ${NM}/tree-sitter-python/src
  ${NM}/tree-sitter-javascript/src
  ${NM}/tree-sitter-typescript/typescript/src
  ${NM}/tree-sitter-typescript/tsx/src
  ${NM}/tree-sitter-java/src
  ${NM}/tree-sitter-go/src
  ${NM}/tree-sitter-c-sharp/src
  ${NM}/tree-sitter-rust/src
  ${NM}/tree-sitter-ruby/src
  ${NM}/tree-sitter-php/php/src
  ${NM}/tree-sitter-sql/src
  ${NM}/@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src
  ${NM}/@tree-sitter-grammars/tree-sitter-xml/xml/src
  ${NM}/tree-sitter-json/src
  ${NM}/@tree-sitter-grammars/tree-sitter-yaml/src
  ${NM}/@tree-sitter-grammars/tree-sitter-toml/src)

# Scanners mended here (a hostile file overran their fixed-size state): the
# patch is applied to a copy in the build folder, which is compiled in place of
# the npm source, so `npm ci` never undoes a mend and a grammar update that the
# patch no longer fits fails the build.
set(GRAMMAR_PATCH_DIR ${CMAKE_SOURCE_DIR}/cmake/grammar_patches)
set(GRAMMAR_PATCHES
  ${NM}/tree-sitter-python/src|python_indent
  ${NM}/@tree-sitter-grammars/tree-sitter-markdown/tree-sitter-markdown/src|markdown_block_depth
  ${NM}/@tree-sitter-grammars/tree-sitter-xml/xml/src|xml_tag_depth
  ${NM}/@tree-sitter-grammars/tree-sitter-yaml/src|yaml_indent_depth)
find_program(PATCH_PROGRAM patch REQUIRED)

# The scanner source of a grammar directory: its patched copy when it has a mend.
function(grammar_scanner dir out_var)
  set(${out_var} ${dir}/scanner.c PARENT_SCOPE)
  foreach(entry IN LISTS GRAMMAR_PATCHES)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 patched_dir)
    list(GET entry 1 name)
    if(patched_dir STREQUAL dir)
      set(copy ${CMAKE_BINARY_DIR}/grammar_patches/${name}.c)
      add_custom_command(OUTPUT ${copy}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/grammar_patches
        COMMAND ${PATCH_PROGRAM} --quiet --batch --reject-file=- --no-backup-if-mismatch
                -o ${copy} ${dir}/scanner.c ${GRAMMAR_PATCH_DIR}/${name}.patch
        DEPENDS ${dir}/scanner.c ${GRAMMAR_PATCH_DIR}/${name}.patch
        COMMENT "Mending ${name}")
      set(${out_var} ${copy} PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

set(GRAMMAR_OBJECTS)
set(_i 0)
foreach(dir IN LISTS GRAMMAR_DIRS)
  set(_srcs ${dir}/parser.c)
  if(EXISTS ${dir}/scanner.c)
    grammar_scanner(${dir} _scanner)
    list(APPEND _srcs ${_scanner})
  endif()
  # Each grammar is its own object library: the generated tables are large and
  # the common headers differ between grammar versions.
  add_library(grammar_${_i} OBJECT ${_srcs})
  target_include_directories(grammar_${_i} PRIVATE ${dir})
  target_compile_options(grammar_${_i} PRIVATE -O1 -w)
  list(APPEND GRAMMAR_OBJECTS $<TARGET_OBJECTS:grammar_${_i}>)
  math(EXPR _i "${_i} + 1")
endforeach()
add_library(tree_sitter_grammars STATIC ${GRAMMAR_OBJECTS})
target_link_libraries(tree_sitter_grammars PUBLIC tree_sitter_runtime)
