#pragma once

namespace platform {

// Both programs are started from folders that others may be able to write to (a
// download folder, a game folder): no DLL may be loaded from there or from the
// current folder, only from the system folder.
void RestrictDllSearch();

} // namespace platform
