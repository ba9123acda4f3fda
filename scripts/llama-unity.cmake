# Included by llama.cpp's configure (scripts/llama.sh passes it as
# CMAKE_PROJECT_INCLUDE): once every target exists, the model graphs (of the
# language models and of the vision encoders) and the server compile in unity
# batches. The ~200 model files are small and each parsed the same headers
# again, which was about a third of the whole build. Only code that compiles
# cleanly so is batched (a file that defines a helper another file also
# defines stays alone); the compute kernels and the rest of the libraries
# compile as llama.cpp has them.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _parvel_llama_unity)

# The model files of `target` in batches; every other source, and the model
# files named in `alone`, compile alone.
function(_parvel_llama_unity_models target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ALONE")
  if(NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 25)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  foreach(src ${sources})
    # Some files are listed by absolute path, others relative to the folder.
    if(IS_ABSOLUTE "${src}")
      set(path "${src}")
    else()
      set(path "${source_dir}/${src}")
    endif()
    get_filename_component(name "${path}" NAME)
    if(NOT path MATCHES "/models/[^/]+\\.cpp$" OR name IN_LIST arg_ALONE)
      set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(_parvel_llama_unity)
  get_property(done GLOBAL PROPERTY PARVEL_LLAMA_UNITY_DONE)
  if(done)
    return()
  endif()
  set_property(GLOBAL PROPERTY PARVEL_LLAMA_UNITY_DONE ON)
  # gemma4.cpp defines a view helper that gemma3n.cpp defines too.
  _parvel_llama_unity_models(llama ALONE gemma4.cpp)
  _parvel_llama_unity_models(mtmd)
  foreach(target server-context llama-server-impl)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    endif()
  endforeach()
endfunction()
