/* compat32-probe: can this host run 32-bit x86 code in a 64-bit process, as Wine's
 * WoW64 mode needs? Wine enters 32-bit mode through the user code segment 0x23 and gets
 * its %fs selector from the i386 set_thread_area call (int $0x80). Some kernels and
 * hypervisors offer neither, even where the kernel is built with IA32 emulation.
 * Each is tried in a child process, since a host without them kills the process.
 * Exit 0 when both work, 1 (with the reason on standard error) when not. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

/* getpid through the i386 system call gate. */
static int TrySyscallGate(void) {
  long result;
  __asm__ volatile("int $0x80" : "=a"(result) : "a"(20L) : "memory");
  return result == getpid() ? 0 : 1;
}

/* A far return into 32-bit code (mov eax, 42; retf) placed below 4 GiB, and back. */
static int TryCompatMode(void) {
  uint8_t *low = mmap((void *)0x10000000, 4096, PROT_READ | PROT_WRITE | PROT_EXEC,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  if (low == MAP_FAILED) return 1;
  static const uint8_t code32[] = {0xb8, 42, 0, 0, 0, 0xcb};
  memcpy(low, code32, sizeof code32);
  long result;
  __asm__ volatile(
      "mov %%rsp, %%r12\n\t"
      "mov $0x10000800, %%rsp\n\t"
      "lea 1f(%%rip), %%rcx\n\t"
      "movl %%ecx, 0(%%rsp)\n\t"  /* the 32-bit retf's frame: eip, then cs 0x33 */
      "movl $0x33, 4(%%rsp)\n\t"
      "pushq $0x23\n\t"
      "pushq $0x10000000\n\t"
      "lretq\n"
      "1:\n\t"
      "mov %%r12, %%rsp\n\t"
      : "=a"(result)
      :
      : "rcx", "r12", "memory");
  return result == 42 ? 0 : 1;
}

static int InChild(int (*attempt)(void)) {
  fflush(NULL);
  const pid_t child = fork();
  if (child == 0) _exit(attempt());
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return 1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}

int main(void) {
  if (InChild(TryCompatMode) != 0) {
    fputs("this host runs no 32-bit x86 code (a far return to code segment 0x23 faults)\n", stderr);
    return 1;
  }
  if (InChild(TrySyscallGate) != 0) {
    fputs("this host has no i386 system call gate (int $0x80 faults)\n", stderr);
    return 1;
  }
  return 0;
}
