# Build step (cmake -P): writes the copyright notices of the Debian packages that own the given
# files (the libraries the SDK links and the headers of the header-only ones) into one text.
#   -DPROBES=<file;file;...>  -DOUTPUT=<text file>
# A probe that no package owns is reported and skipped; a package without a copyright file
# fails the step, so a notice can never silently go missing.

if(NOT DEFINED OUTPUT)
    message(FATAL_ERROR "third_party_notices: OUTPUT is not set")
endif()

# The package owning `file`, or "" when dpkg knows none. Debian's merged /usr means a library
# may be registered under /lib as well as /usr/lib, so both spellings are asked.
function(owning_package file out)
    # The file a development symlink points to first: it names the run-time package.
    get_filename_component(real "${file}" REALPATH)
    set(candidates "")
    foreach(path ${real} ${file})
        list(APPEND candidates "${path}")
        if(path MATCHES "^/usr(/lib.*)$")
            list(APPEND candidates "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    list(REMOVE_DUPLICATES candidates)
    foreach(candidate ${candidates})
        execute_process(COMMAND dpkg-query -S "${candidate}"
            OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE rc)
        if(rc EQUAL 0 AND owner MATCHES "^([^:,]+)")
            set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

set(packages "")
foreach(probe ${PROBES})
    if(NOT EXISTS "${probe}")
        message(STATUS "third_party_notices: ${probe} does not exist, skipped")
        continue()
    endif()
    owning_package("${probe}" package)
    if(package STREQUAL "")
        message(STATUS "third_party_notices: no package owns ${probe}, skipped")
        continue()
    endif()
    list(APPEND packages "${package}")
endforeach()
list(REMOVE_DUPLICATES packages)
list(SORT packages)

set(rule "================================================================================")
set(text "Third-party software notices\n\nThis software uses the libraries below. Their copyright and licence notices follow, one\nsection per Debian package, as the package ships them.\n")
foreach(package ${packages})
    set(copyright "/usr/share/doc/${package}/copyright")
    if(NOT EXISTS "${copyright}")
        message(FATAL_ERROR "third_party_notices: ${copyright} is missing")
    endif()
    file(READ "${copyright}" body)
    string(APPEND text "\n${rule}\n${package}\n${rule}\n\n${body}")
endforeach()

file(WRITE "${OUTPUT}" "${text}")
