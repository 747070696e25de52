# Writes the SHA-256 sums of the files named after -P in the form sha256sum -c reads.
#   cmake -DOUT=SHA256SUMS -P sha256sums.cmake FILE...
set(sums "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 4 ${last})
  set(file "${CMAKE_ARGV${i}}")
  file(SHA256 "${file}" sum)
  string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${OUT}" "${sums}")
