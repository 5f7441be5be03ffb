#pragma once

// The one rule for a name that a program reads from a place it does not own (a
// journal, a manifest, the command line) and then acts on inside a folder: a
// plain relative name that stays inside that folder and means nothing else to
// the system. Plain C++, tested on the host.

#include <cstddef>
#include <string_view>

namespace platform {

// One component of a path: not empty, not "." or "..", no control character and
// none of < > : " / \ | ? * (so no drive and no ":" stream), not ending in a dot
// or a space (which Windows drops, so that the name would open another file),
// and not a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9 and their
// superscript forms, CONIN$, CONOUT$), with or without an extension.
bool IsPlainComponent(std::wstring_view component);

// A relative name of at most `maxComponents` plain components separated by
// single backslashes: no root, no drive, nothing that climbs out.
bool IsConfinedName(std::wstring_view name, std::size_t maxComponents);

} // namespace platform
