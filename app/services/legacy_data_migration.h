#pragma once

namespace sorvane {

// Copies the settings and history of the product's earlier names ("Nerimo",
// then "Tolvik") into the app folder, once: only while the app folder does
// not exist yet. The old folder is left as it is. Never fails; a file-system
// error stops the copying and keeps what was copied.
void migrateLegacyAppData();

}  // namespace sorvane
