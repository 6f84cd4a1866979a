# sorvane_deploy_qt(<target>)
# Makes the folder of <target> a runnable installation, as windeployqt would:
# the Qt DLLs, the plugins (platform, SVG images and icons), the QML modules,
# a qt.conf that points Qt at them, the MinGW runtime the Qt DLLs were built
# against, and the fonts the screens use (Windows has no icon font, and Wine
# has no Latin UI font), all copied when they change.

# Qt6ShaderTools is left out: nothing loads it at run time.
set(_qt_dlls Core Gui OpenGL Qml QmlModels QmlWorkerScript Quick QuickControls2 QuickControls2Impl QuickLayouts
             QuickShapes QuickTemplates2 Svg)
set(_qt_plugins platforms/qwindows.dll imageformats/qsvg.dll iconengines/qsvgicon.dll)
set(_deploy_fonts
  /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
  /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)

function(sorvane_deploy_qt target)
  set(qt "${SORVANE_QT_WINDOWS}")
  set(out "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
  set(sources "")
  set(outputs "")
  set(commands "")
  macro(_deploy source destination)
    list(APPEND sources "${source}")
    list(APPEND outputs "${out}/${destination}")
    list(APPEND commands COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${out}/${destination}")
  endmacro()

  foreach(name IN LISTS _qt_dlls)
    _deploy("${qt}/bin/Qt6${name}.dll" "Qt6${name}.dll")
  endforeach()
  foreach(plugin IN LISTS _qt_plugins)
    _deploy("${qt}/plugins/${plugin}" "plugins/${plugin}")
  endforeach()
  # Every QML module but the tooling types, which only development tools read.
  file(GLOB_RECURSE qml_files RELATIVE "${qt}/qml" "${qt}/qml/*")
  list(FILTER qml_files EXCLUDE REGEX "^QtQuick/tooling/")
  foreach(file IN LISTS qml_files)
    _deploy("${qt}/qml/${file}" "qml/${file}")
  endforeach()
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "The MinGW runtime ${runtime} is missing (looked at '${path}')")
    endif()
    get_filename_component(path "${path}" REALPATH)
    _deploy("${path}" "${runtime}")
  endforeach()
  foreach(font IN LISTS _deploy_fonts)
    if(NOT EXISTS "${font}")
      message(FATAL_ERROR "The font ${font} is missing: scripts/setup installs it")
    endif()
    get_filename_component(name "${font}" NAME)
    _deploy("${font}" "fonts/${name}")
  endforeach()
  # Paths relative to the program's folder.
  set(conf "${CMAKE_CURRENT_BINARY_DIR}/qt-deploy/qt.conf")
  file(WRITE "${conf}" "[Paths]\nPrefix = .\nPlugins = plugins\nQmlImports = qml\n")
  _deploy("${conf}" "qt.conf")

  add_custom_command(OUTPUT ${outputs} ${commands} DEPENDS ${sources}
                     COMMENT "Deploying Qt beside ${target}" VERBATIM)
  add_custom_target(${target}_qt_deploy ALL DEPENDS ${outputs})
  add_dependencies(${target} ${target}_qt_deploy)
endfunction()
