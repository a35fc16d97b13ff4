# Fails when a widget-free folder includes a widget header or a header of a layer above it.
#
#   cmake -DROOT=<source dir> -DLAYERS="db=db;core=db,core;reports/engine=db,reports/engine"
#         -DWIDGET_DIRS="<QtWidgets include dir>;..." [-DSTAMP=<file>] -P CheckLayers.cmake
#
# Each layer is "folder=allowed,folders": a quoted include naming a project folder must name one
# of the allowed folders. An angle include that names a widget module (QtWidgets/...) or a file
# found in one of WIDGET_DIRS (<QWidget>) is refused everywhere in the layer.
cmake_minimum_required(VERSION 3.22)

set(widget_modules QtWidgets QtPrintSupport QtCharts QtOpenGLWidgets)
set(project_folders accounts admin analyzers app audit bench calls catalogue core dayview db history
    instruments lab labels legacy printqueue qc qc_windows ranges reception registers reports tests
    ui)
set(problems "")

foreach(layer IN LISTS LAYERS)
    string(REPLACE "=" ";" parts "${layer}")
    list(GET parts 0 folder)
    list(GET parts 1 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
    file(GLOB_RECURSE sources "${ROOT}/${folder}/*.h" "${ROOT}/${folder}/*.cpp")
    foreach(source IN LISTS sources)
        file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
        file(RELATIVE_PATH shown "${ROOT}" "${source}")
        foreach(line IN LISTS lines)
            if(line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
                set(header "${CMAKE_MATCH_1}")
                string(REGEX REPLACE "/.*" "" module "${header}")
                set(widget FALSE)
                if(module IN_LIST widget_modules)
                    set(widget TRUE)
                endif()
                foreach(dir IN LISTS WIDGET_DIRS)
                    if(EXISTS "${dir}/${header}" AND NOT IS_DIRECTORY "${dir}/${header}")
                        set(widget TRUE)
                    endif()
                endforeach()
                if(widget)
                    string(APPEND problems "  ${shown}: <${header}> is a widget header\n")
                endif()
            elseif(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
                set(header "${CMAKE_MATCH_1}")
                if(header MATCHES "^([^/]+)/")
                    set(top "${CMAKE_MATCH_1}")
                    if(top IN_LIST project_folders)
                        set(ok FALSE)
                        foreach(a IN LISTS allowed)
                            string(LENGTH "${a}/" n)
                            string(SUBSTRING "${header}" 0 ${n} start)
                            if(start STREQUAL "${a}/")
                                set(ok TRUE)
                            endif()
                        endforeach()
                        if(NOT ok)
                            string(APPEND problems
                                   "  ${shown}: \"${header}\" is above ${folder}/\n")
                        endif()
                    endif()
                endif()
            endif()
        endforeach()
    endforeach()
endforeach()

if(problems)
    message(FATAL_ERROR "Layer rule broken (these folders stay free of widgets and of the "
                        "layers above them):\n${problems}")
endif()
if(STAMP)
    file(TOUCH "${STAMP}")
endif()
