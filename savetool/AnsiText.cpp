/*
 * Asks Windows whether a byte begins a two-byte character; trail bytes may match too.
 */
#include "AnsiText.h"

#include <windows.h>

namespace savetool {

bool IsAnsiLeadByte(unsigned char byte) {
    return IsDBCSLeadByte(byte) != FALSE;
}

} // namespace savetool
