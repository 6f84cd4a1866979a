# Qt for the Windows edition's screens: the prefix SORVANE_QT_WINDOWS names
# (from the environment, else the one scripts/setup unpacked and recorded in
# build/qt-windows.path). Without one, the Windows edition builds with the
# headless engine.

set(_qt_windows_default "$ENV{SORVANE_QT_WINDOWS}")
if(NOT _qt_windows_default AND EXISTS ${PROJECT_SOURCE_DIR}/build/qt-windows.path)
  file(STRINGS ${PROJECT_SOURCE_DIR}/build/qt-windows.path _qt_windows_default LIMIT_COUNT 1)
endif()
set(SORVANE_QT_WINDOWS "${_qt_windows_default}" CACHE PATH "Qt 6.4 for MinGW-w64 (an install prefix); OFF for the headless engine")
# A tree configured before scripts/setup unpacked Qt picks it up.
if(SORVANE_QT_WINDOWS STREQUAL "" AND _qt_windows_default)
  set_property(CACHE SORVANE_QT_WINDOWS PROPERTY VALUE "${_qt_windows_default}")
endif()

if(SORVANE_QT_WINDOWS AND EXISTS ${SORVANE_QT_WINDOWS}/lib/cmake/Qt6/Qt6Config.cmake)
  # Like Qt's own qt.toolchain.cmake: the prefix is a find root of the cross
  # build, and the host tools (moc, rcc, qmlcachegen, ...) are Debian's.
  list(PREPEND CMAKE_FIND_ROOT_PATH "${SORVANE_QT_WINDOWS}")
  list(PREPEND CMAKE_PREFIX_PATH "${SORVANE_QT_WINDOWS}/lib/cmake")
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt for the build tools")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake packages")
  set(SORVANE_QT ON)
  message(STATUS "Windows edition with Qt Quick from ${SORVANE_QT_WINDOWS}")
else()
  set(SORVANE_QT OFF)
  message(STATUS "Windows edition without Qt (no SORVANE_QT_WINDOWS): the headless engine")
endif()
