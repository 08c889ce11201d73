# Writes OUT, a C++ source holding every file of the expert advisor under ROOT (ea/): the two
# shells and the QV_Receiver include folder, as ea_bundle() returns them, so the program can
# put them into the terminals' data folders. Run by the build whenever one of them changes.
file(GLOB shells RELATIVE "${ROOT}" "${ROOT}/*.mq5" "${ROOT}/*.mq4")
file(GLOB includes RELATIVE "${ROOT}" "${ROOT}/QV_Receiver/*.mqh")
set(files ${shells} ${includes})
list(SORT files)
set(body "")
foreach(file IN LISTS files)
  file(READ "${ROOT}/${file}" text)
  string(FIND "${text}" ")qv_mql\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${file} holds the raw string's end mark")
  endif()
  string(APPEND body "    {\"${file}\", R\"qv_mql(${text})qv_mql\"},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from ea/ by cmake/EmbedExpertAdvisor.cmake.\n"
  "#include \"ui/ea_install.h\"\n\nnamespace qv {\n\n"
  "std::span<const EaFile> ea_bundle() {\n  static const EaFile files[] = {\n${body}  };\n"
  "  return files;\n}\n\n}  // namespace qv\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
