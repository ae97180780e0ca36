cmake_minimum_required(VERSION 3.25)
# cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake
# Installs the build into PREFIX and checks what a desktop needs of it: the program, a launcher
# entry whose Exec is that installed program, the icon the entry names, and the README with the
# section the program opens.
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(program "${PREFIX}/bin/Tessarquindle")
set(entry "${PREFIX}/share/applications/Tessarquindle.desktop")
set(icon "${PREFIX}/share/icons/hicolor/scalable/apps/Tessarquindle.svg")
set(readme "${PREFIX}/share/doc/Tessarquindle/README.md")
foreach(file IN ITEMS "${program}" "${entry}" "${icon}" "${readme}")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "not installed: ${file}")
    endif()
endforeach()

file(STRINGS "${entry}" lines)
foreach(required IN ITEMS "[Desktop Entry]" "Type=Application" "Name=Tessarquindle"
                          "Exec=${program}" "Icon=Tessarquindle" "Terminal=false")
    if(NOT required IN_LIST lines)
        message(FATAL_ERROR "${entry} lacks the line \"${required}\"")
    endif()
endforeach()
file(READ "${icon}" svg)
if(NOT svg MATCHES "<svg")
    message(FATAL_ERROR "${icon} is no SVG image")
endif()
# The section the settings' accessibility warning opens.
file(STRINGS "${readme}" headings REGEX "^#+ Allowing the paste keystroke$")
if(NOT headings)
    message(FATAL_ERROR "${readme} has no section \"Allowing the paste keystroke\"")
endif()
file(REMOVE_RECURSE "${PREFIX}")
message(STATUS "installed layout is complete")
