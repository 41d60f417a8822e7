// Linked into the test programs of a ThreadSanitizer build only.
//
// QProcess starts a program with clone(CLONE_VM | CLONE_VFORK): the child
// runs on the parent's memory until it calls exec, and every call it makes on
// the way goes through ThreadSanitizer's interceptors with the spawning
// thread's bookkeeping, which it leaves changed. From then on the sanitizer
// no longer sees that thread take its locks and reports races on data that
// is properly locked (a test that makes a clip with the ffmpeg program and
// then plays it got dozens). Here such a clone becomes a fork, which the
// sanitizer knows how to handle, with the process descriptor the caller
// asked for: the child still only runs the caller's function up to exec.
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdarg>
#include <dlfcn.h>

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) {
  va_list rest;
  va_start(rest, arg);
  auto *parentTid = va_arg(rest, pid_t *);
  void *tls = va_arg(rest, void *);
  auto *childTid = va_arg(rest, pid_t *);
  va_end(rest);
  if ((flags & (CLONE_VM | CLONE_VFORK)) != (CLONE_VM | CLONE_VFORK)) {
    using TClone = int (*)(int (*)(void *), void *, int, void *, ...);
    static const auto next = reinterpret_cast<TClone>(dlsym(RTLD_NEXT, "clone"));
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
  }
  const pid_t pid = fork();
  if (pid == 0)
    _exit(fn(arg));
  if (pid > 0 && (flags & CLONE_PIDFD)) {
    // CLONE_PIDFD hands the descriptor back where the parent's thread id
    // would go; pidfd_open gives the same close-on-exec descriptor.
    const long pidfd = syscall(SYS_pidfd_open, pid, 0);
    if (pidfd < 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      return -1;
    }
    *reinterpret_cast<int *>(parentTid) = static_cast<int>(pidfd);
  }
  return pid;
}
