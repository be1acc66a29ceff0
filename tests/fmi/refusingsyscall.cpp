// Runs a command with one system call refused: a seccomp filter makes that call
// (unshare or mount) fail with EPERM, as a container's profile does, and lets
// every other call through. The filter is inherited by the command and all it
// starts, so that the tests can play out a kernel's policy on one that has none.
//
//   refusingsyscall unshare|mount COMMAND [ARGUMENT...]
//
// Exit status: the command's; seccompRefused, after a line, where the kernel
// refuses the filter; 2 on a bad command line; 127 when the command cannot be
// started.
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "refusingsyscall.h"

namespace {

#if defined(__x86_64__)
constexpr __u32 nativeArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr __u32 nativeArch = AUDIT_ARCH_AARCH64;
#else
#error "the audit architecture of this machine is not known here"
#endif

struct NamedCall {
  const char* name;
  long        number;
};
constexpr NamedCall refusable[] = {{"unshare", SYS_unshare}, {"mount", SYS_mount}};

}  // namespace

int main(int argc, char** argv) {
  const NamedCall* call = nullptr;
  for (const NamedCall& c : refusable) {
    if (argc >= 3 && std::strcmp(argv[1], c.name) == 0) call = &c;
  }
  if (!call) {
    std::fprintf(stderr, "usage: refusingsyscall unshare|mount COMMAND [ARGUMENT...]\n");
    return 2;
  }
  // A call numbered for another architecture is another call: it passes, as
  // does every other call of this one.
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, nativeArch, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call->number), 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
  // Without root's privileges, a filter needs no_new_privs first.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    std::fprintf(stderr, "refusingsyscall: this kernel refuses no_new_privs: %s\n",
                 std::strerror(errno));
    return seccompRefused;
  }
  if (prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) != 0) {
    std::fprintf(stderr, "refusingsyscall: this kernel refuses a seccomp filter: %s\n",
                 std::strerror(errno));
    return seccompRefused;
  }
  execvp(argv[2], argv + 2);
  std::fprintf(stderr, "refusingsyscall: %s: %s\n", argv[2], std::strerror(errno));
  return 127;
}
