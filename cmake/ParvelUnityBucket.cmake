# The batch of a file in a folder of `batches` batches: its path's hash modulo
# the next power of two, folded back onto the lower half where that bucket has
# not split off yet.
function(_parvel_unity_bucket rel batches out)
  string(MD5 digest "${rel}")
  string(SUBSTRING "${digest}" 0 7 head)
  math(EXPR hash "0x${head}")
  set(low 1)
  while(low LESS_EQUAL batches)
    math(EXPR low "${low} * 2")
  endwhile()
  math(EXPR low "${low} / 2") # the largest power of two <= batches
  math(EXPR bucket "${hash} % (${low} * 2)")
  if(bucket GREATER_EQUAL batches)
    math(EXPR bucket "${hash} % ${low}")
  endif()
  set(${out} ${bucket} PARENT_SCOPE)
endfunction()

# Adds the #include lines of `source` that the list `var` does not hold yet:
# a batch puts every file's headers first, so the files' own includes inside
# their namespaces are no-ops.
function(_parvel_batch_includes var source)
  set(includes ${${var}})
  file(STRINGS "${source}" lines REGEX "^#include ")
  foreach(line ${lines})
    if(NOT line IN_LIST includes)
      list(APPEND includes "${line}")
    endif()
  endforeach()
  set(${var} ${includes} PARENT_SCOPE)
endfunction()
