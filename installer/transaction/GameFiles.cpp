/*
 * Bare names that callers append straight to the game folder's path, so none starts with a
 * backslash.
 */
#include "GameFiles.h"

namespace ombrix {

const wchar_t GameExecutableName[] = L"brevanto.exe";
const wchar_t VersionFileName[] = L"ver";
const wchar_t ReadmeName[] = L"汉化说明.txt";
const wchar_t ArchiveName[] = L"patch.xp3";
const wchar_t JournalName[] = L"ombrix-install.journal";
const wchar_t RunFolderName[] = L"ombrix-install.files";
// Under a changed name, ReadBackup would find no earlier backup, and InstallPatch could keep
// patched files as the game's own.
const wchar_t BackupFolderName[] = L"汉化补丁备份";
const wchar_t ManifestName[] = L"备份清单.txt";

} // namespace ombrix
