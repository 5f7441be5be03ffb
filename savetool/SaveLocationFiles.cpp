#include "SaveLocationFiles.h"

#include "AnsiText.h"
#include "AtomicRewrite.h"
#include "FileAccess.h"

#include <stdexcept>

namespace savetool {

bool SaveLocationFiles::LoadDescriptor(const ByteString& exePath) {
    // Fields change only on success, so a false or a raise leaves the unit empty.
    ByteString descriptor = WithoutExtension(exePath, IsAnsiLeadByte);
    if (!FileExists(descriptor)) {
        return false;
    }
    const Lines lines = SplitLines(ReadFileBytes(calls, descriptor));
    if (lines.size() < 4) {
        return false;
    }
    ByteString config = ToolFolderOf(exePath, IsAnsiLeadByte) + lines[1];
    // A rewrite that a crash or a kill cut off is put right before the file is
    // looked at, so that the window shows what the game will read.
    AtomicRewrite(calls, config, holdMs).FinishInterruptedRewrite();
    if (!FileExists(config)) {
        return false;
    }
    descriptorPath = std::move(descriptor);
    configPath = std::move(config);
    documentsCaption = lines[2];
    dataPathLine = lines[3];
    return true;
}

SaveLocation SaveLocationFiles::LoadConfiguration() {
    const SaveLocation inForce = LocationOf(SplitLines(ReadFileBytes(calls, configPath)));
    configLoaded = true;
    return inForce;
}

void SaveLocationFiles::Apply(SaveLocation choice) {
    if (!configLoaded) {
        throw std::logic_error("Apply before LoadConfiguration");
    }
    AtomicRewrite(calls, configPath, holdMs).Run([&](std::string_view current, const TextSink& put) {
        RewriteConfiguration(current, choice, dataPathLine, put);
    });
}

} // namespace savetool
