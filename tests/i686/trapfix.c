/* trapfix.so: preloaded into every process of the i686 lane's i386 root, where
 * 32-bit Wine runs under qemu-i386 user-mode emulation.
 *
 * qemu (7.2 and 10) puts -1 into sigcontext.trapno for every CPU exception,
 * where Linux puts the x86 vector (14 for a page fault). Wine's i386 signal
 * handlers dispatch on trapno: under qemu no page fault reaches Wine's fault
 * handler, so guard pages, stack growth and some module loading fail with
 * "unexpected trap -1". This wraps the handlers installed for the synchronous
 * signals and, when trapno is -1, fills in the vector Linux would report for
 * that signal and si_code. sigcontext.err (the page fault's error code) is
 * right under qemu and left alone. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stddef.h>
#include <ucontext.h>

typedef void (*handler_fn)(int, siginfo_t *, void *);
typedef int (*sigaction_fn)(int, const struct sigaction *, struct sigaction *);

static handler_fn handlers[_NSIG];

static int is_fault_signal(int sig)
{
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE || sig == SIGTRAP;
}

static int linux_vector(int sig, const siginfo_t *si)
{
    switch (sig) {
    case SIGSEGV: return si->si_code == SI_KERNEL ? 13 : 14; /* #GP : #PF */
    case SIGBUS:  return 11;                                  /* #NP */
    case SIGILL:  return 6;                                   /* #UD */
    case SIGFPE:
        if (si->si_code == FPE_INTDIV) return 0;              /* #DE */
        if (si->si_code == FPE_INTOVF) return 4;              /* #OF */
        return 16;                                            /* #MF */
    default:      return si->si_code == TRAP_TRACE ? 1 : 3;   /* #DB : #BP */
    }
}

static void with_vector(int sig, siginfo_t *si, void *context)
{
    ucontext_t *uc = context;
    if (uc && uc->uc_mcontext.gregs[REG_TRAPNO] == -1)
        uc->uc_mcontext.gregs[REG_TRAPNO] = linux_vector(sig, si);
    handlers[sig](sig, si, context);
}

int sigaction(int sig, const struct sigaction *act, struct sigaction *old)
{
    static sigaction_fn real_sigaction;
    struct sigaction wrapped;
    handler_fn previous;
    int result;

    if (!real_sigaction) real_sigaction = (sigaction_fn)dlsym(RTLD_NEXT, "sigaction");
    if (sig <= 0 || sig >= _NSIG || !is_fault_signal(sig)) return real_sigaction(sig, act, old);

    previous = handlers[sig];
    if (act && (act->sa_flags & SA_SIGINFO) && act->sa_sigaction) {
        wrapped = *act;
        handlers[sig] = act->sa_sigaction;
        wrapped.sa_sigaction = with_vector;
        act = &wrapped;
    }
    result = real_sigaction(sig, act, old);
    /* A caller that asks for the old handler gets its own back, not ours. */
    if (!result && old && (old->sa_flags & SA_SIGINFO) && old->sa_sigaction == with_vector)
        old->sa_sigaction = previous;
    return result;
}
