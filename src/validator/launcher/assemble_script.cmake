# Assembles gltf_validator.body.js: the project's command-line script, then the validator bundle wrapped in
# the function `loadValidatorBundle(exports, require, module, __filename, __dirname)` that the script
# calls (a function declaration, so it is defined before the script's first line runs).
#
# Inputs: CLI, BUNDLE, OUTPUT.
file(READ "${CLI}" cli)
file(READ "${BUNDLE}" bundle)
set(header "\nfunction loadValidatorBundle(exports, require, module, __filename, __dirname) {\n")
set(footer "\n}\n")
file(WRITE "${OUTPUT}.tmp" "${cli}${header}${bundle}${footer}")

# CMake strings are not byte strings in every respect: prove that nothing was lost on the way.
file(SIZE "${CLI}" cli_size)
file(SIZE "${BUNDLE}" bundle_size)
file(SIZE "${OUTPUT}.tmp" output_size)
string(LENGTH "${header}${footer}" wrapper_size)
math(EXPR expected "${cli_size} + ${bundle_size} + ${wrapper_size}")
if(NOT output_size EQUAL expected)
  message(FATAL_ERROR "assembled glTF Validator script has ${output_size} bytes, expected ${expected}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
