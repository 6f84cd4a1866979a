# MinGW-w64 10 lacks the UI Automation client interfaces, and its
# uiautomationcoreapi.h does not compile as C++: the headers and GUIDs are
# generated here by widl from the IDL files of Debian's libwine-dev, with
# MinGW-w64's own headers first on the IDL path.
find_program(SORVANE_WIDL NAMES x86_64-w64-mingw32-widl widl REQUIRED)
find_path(SORVANE_WINE_IDL_DIR uiautomationclient.idl PATHS /usr/include/wine/wine/windows
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(_mingw_include /usr/x86_64-w64-mingw32/include)

set(SORVANE_UIA_INCLUDE ${CMAKE_CURRENT_BINARY_DIR}/uia)
file(MAKE_DIRECTORY ${SORVANE_UIA_INCLUDE})
set(SORVANE_UIA_SOURCES "")
foreach(_idl uiautomationcore uiautomationclient)
  set(_header ${SORVANE_UIA_INCLUDE}/${_idl}.h)
  set(_guids ${SORVANE_UIA_INCLUDE}/${_idl}_i.c)
  add_custom_command(
    OUTPUT ${_header} ${_guids}
    COMMAND ${SORVANE_WIDL} -I${_mingw_include} -I${SORVANE_WINE_IDL_DIR} -I${SORVANE_UIA_INCLUDE}
            -h -o ${_header} ${SORVANE_WINE_IDL_DIR}/${_idl}.idl
    COMMAND ${SORVANE_WIDL} -I${_mingw_include} -I${SORVANE_WINE_IDL_DIR} -I${SORVANE_UIA_INCLUDE}
            -u -o ${_guids} ${SORVANE_WINE_IDL_DIR}/${_idl}.idl
    DEPENDS ${SORVANE_WINE_IDL_DIR}/${_idl}.idl
    COMMENT "widl ${_idl}.idl"
    VERBATIM)
  list(APPEND SORVANE_UIA_SOURCES ${_header} ${_guids})
endforeach()
