#include "RunThread.h"

#include <memory>

namespace ombrix {
namespace {

// What the run's thread is given.
struct RunJob {
    HWND window;
    InstallRun run;
    PostFunction post;
    bool allowOlder;
};

// Posts to the window until the message is taken: a full queue (PostMessage
// refuses past ten thousand messages) is waited out, not lost. False when the
// window is gone.
bool PostUntilTaken(const RunJob& job, UINT message, LPARAM lParam) {
    while (!job.post(job.window, message, 0, lParam)) {
        if (!IsWindow(job.window)) {
            return false;
        }
        Sleep(50);
    }
    return true;
}

DWORD WINAPI RunOnItsThread(void* parameter) {
    const std::unique_ptr<RunJob> job(static_cast<RunJob*>(parameter));
    auto outcome = std::make_unique<RunOutcome>();
    outcome->kind = job->run.Kind();
    InstallOptions options;
    options.allowOlder = job->allowOlder;
    options.progress = [&](std::uint64_t done, std::uint64_t total) {
        job->post(job->window, WM_RUN_PROGRESS, static_cast<WPARAM>(done >> RunProgressShift),
                  static_cast<LPARAM>(total >> RunProgressShift));
    };
    // The player hears of success as soon as it holds; the clean-up that
    // follows is no part of what the player waits for. A restore's outcome box
    // comes at its end.
    options.succeeded = [&] {
        if (outcome->kind == RunKind::Install) {
            PostUntilTaken(*job, WM_RUN_SUCCEEDED, 0);
        }
    };
    outcome->result = job->run.Run(options);
    if (PostUntilTaken(*job, WM_RUN_DONE, reinterpret_cast<LPARAM>(outcome.get()))) {
        outcome.release();
    }
    return 0;
}

} // namespace

platform::unique_handle StartRunThread(HWND window, InstallRun run, bool allowOlder,
                                       PostFunction post) {
    auto job = std::make_unique<RunJob>(RunJob{window, std::move(run), post, allowOlder});
    platform::unique_handle thread(CreateThread(nullptr, 0, RunOnItsThread, job.get(), 0, nullptr));
    if (thread) {
        job.release(); // the thread's now
    }
    return thread;
}

} // namespace ombrix
