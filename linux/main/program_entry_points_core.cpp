/*
 * Passes the name straight to findEntryPoint; linking the UI definition as well would define
 * programEntryPoint twice.
 */
#include "linux/main/program_entry_points.h"

namespace sorvane {

EntryPoint programEntryPoint(std::string_view name) { return findEntryPoint(name); }

}  // namespace sorvane
