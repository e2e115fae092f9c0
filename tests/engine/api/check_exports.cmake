# Fails unless the library's dynamic symbol table holds exactly the C interface.
execute_process(COMMAND nm -D --defined-only ${LIBRARY} OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[0-9a-f]+ [TDBRW] [^\n]+" lines "${symbols}")
set(found "")
foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ [TDBRW] " "" name "${line}")
    list(APPEND found "${name}")
endforeach()
list(SORT found)
set(expected
    CloseErasedFiles FindErasedFiles FindErasedFilesOnPartition FindErasedFilesOnPartitionScan
    FindErasedFilesScan FindErasedFilesScanWithOptions GetFileInfo GetFoundFilesCount NorvexGetFileClusters NorvexGetGuessedInitial
    NorvexGetLastError NorvexGetVolumeNotes RestoreErasedFile UpdateFileFirstClusterData)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported symbols differ:\n  found:    ${found}\n  expected: ${expected}")
endif()
