# Assembles orvo-character-lod.js: the project's command-line script, then the simplifier module wrapped
# in the function `loadMeshoptSimplifier()` that the script calls (a function declaration, so it is
# defined before the script's first line runs). The module is an ES module whose only export statement
# is its last line, `export { MeshoptSimplifier };`: the wrapper returns that binding instead.
#
# Inputs: CLI, SIMPLIFIER, OUTPUT.
file(READ "${CLI}" cli)
file(READ "${SIMPLIFIER}" simplifier)
set(export_statement "export { MeshoptSimplifier };\n")
string(FIND "${simplifier}" "${export_statement}" at REVERSE)
string(LENGTH "${simplifier}" simplifier_length)
string(LENGTH "${export_statement}" export_length)
math(EXPR expected_at "${simplifier_length} - ${export_length}")
if(NOT at EQUAL expected_at)
  message(FATAL_ERROR "${SIMPLIFIER} does not end with its single export statement")
endif()
string(SUBSTRING "${simplifier}" 0 ${at} body)
set(header "\nfunction loadMeshoptSimplifier() {\n")
set(footer "return MeshoptSimplifier;\n}\n")
file(WRITE "${OUTPUT}.tmp" "${cli}${header}${body}${footer}")

# CMake strings are not byte strings in every respect: prove that nothing was lost on the way.
file(SIZE "${CLI}" cli_size)
file(SIZE "${SIMPLIFIER}" simplifier_size)
file(SIZE "${OUTPUT}.tmp" output_size)
string(LENGTH "${header}${footer}" wrapper_size)
math(EXPR expected "${cli_size} + ${simplifier_size} - ${export_length} + ${wrapper_size}")
if(NOT output_size EQUAL expected)
  message(FATAL_ERROR "assembled LOD helper script has ${output_size} bytes, expected ${expected}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
