# Writes the SHA-256 sums of the files given after -P in the form sha256sum -c reads,
# each under its own name alone, so that the sums check beside the unpacked files.
#   cmake -DOUT=SHA256SUMS -P sha256sums.cmake FILE...
set(sums "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 4 ${last})
  set(file "${CMAKE_ARGV${i}}")
  file(SHA256 "${file}" sum)
  get_filename_component(name "${file}" NAME)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE "${OUT}" "${sums}")
