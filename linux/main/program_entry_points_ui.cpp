/*
 * Passes the name straight to findUiEntryPoint and returns its answer unchanged, in place of the
 * core definition.
 */
#include "app/ui/ui_entry_points.h"
#include "linux/main/program_entry_points.h"

namespace sorvane {

EntryPoint programEntryPoint(std::string_view name) { return findUiEntryPoint(name); }

}  // namespace sorvane
